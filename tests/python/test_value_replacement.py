"""Replacing one exact value by another, in one column or in all columns."""

import contextlib
import html
import re
import warnings

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError, WindowWithLoaderAndErrorModal
from frondwise.transformations import REPLACE_IN_ALL_COLUMNS_STRING, ValueReplacement
from frondwise.widgets.focus_frame import FocusFrame
from frondwise.transformations.type_converter import TypeConverter
from conftest import manager_of, replay
from test_step_contract import convert
from test_refusal_pairs import PATTERN_CATEGORIES, RENAMES_CATEGORIES, fails_or_warns

pytestmark = pytest.mark.usefixtures("inline")

ALL = "[All columns]"


def frame():
    return pd.DataFrame({
        "n": [0, 1, 0],
        "s": pd.Series(["0", "a", None], dtype=object),
        "c": pd.Categorical(["lo", "hi", "lo"]),
        "k": pd.Series(["yes", "yes", "yes"], dtype=object),
    })


def choose(step, label):
    """Chooses the dropdown option shown as `label`."""
    [value] = [o["value"] for o in step.column_dropdown.options if o["label"] == label]
    step.column_dropdown.value = value


def value(selector, kind, text=None):
    selector.type_dropdown.value = kind
    if text is not None:
        selector.value_input.value = text


def objects(*values):
    return pd.Series(values, dtype=object)


# Object and categorical columns keep their type on both pandas lines, as
# pandas 3's replace keeps it: pandas 2.2's replace would make numbers of an
# object column whose texts all became numbers and drop a replaced category,
# warning about both. Where it would, object columns are replaced under
# pandas' opt-in to the coming behaviour and categorical ones with mask.
CONVERTS = fails_or_warns(lambda: pd.Series([None], dtype=object).replace(np.nan, 0))
KEEPING_OBJECTS = "with pd.option_context('future.no_silent_downcasting', True):\n    "


def on_lines(keeping, converting):
    """The code where pandas' replace keeps object and categorical columns
    (`keeping`), or else the code that keeps them where it would not."""
    return converting if CONVERTS else keeping


def objects_kept(line):
    return on_lines(line, KEEPING_OBJECTS + line)


CASES = [
    # id, column label, find, replacement, expected frame changes, code
    ("string-in-one-column", "s", ("string value", "0"), ("string value", "zero"),
     {"s": objects("zero", "a", None)}, "df['s'] = df['s'].replace('0', 'zero')"),
    ("non-string-in-one-column", "n", ("non-string value", "0"), ("non-string value", "5"),
     {"n": [5, 1, 5]}, "df['n'] = df['n'].replace(0, 5)"),
    ("missing-value-found", "s", ("missing value",), ("string value", "none"),
     {"s": objects("0", "a", "none")}, "df['s'] = df['s'].replace(np.nan, 'none')"),
    ("texts-to-numbers", "k", ("string value", "yes"), ("non-string value", "1"),
     {"k": objects(1, 1, 1)}, objects_kept("df['k'] = df['k'].replace('yes', 1)")),
    ("missing-value-to-number", "s", ("missing value",), ("non-string value", "0"),
     {"s": objects("0", "a", 0)}, objects_kept("df['s'] = df['s'].replace(np.nan, 0)")),
    ("category-value", "c", ("value", "lo"), ("value", "hi"),
     {"c": pd.Categorical(["hi", "hi", "hi"], categories=["hi", "lo"])},
     on_lines("df['c'] = df['c'].replace('lo', 'hi')",
              "df['c'] = df['c'].mask(df['c'].eq('lo'), 'hi')")),
    ("non-string-in-all-columns", ALL, ("non-string value", "0"), ("non-string value", "9"),
     {"n": [9, 1, 9]},
     on_lines("df = df.replace(0, 9)",
              "df[['c']] = df[['c']].mask(df[['c']].isin([0]), 9)\n" + KEEPING_OBJECTS +
              "df[['n', 's', 'k']] = df[['n', 's', 'k']].replace(0, 9)")),
    ("string-in-all-columns", ALL, ("string value", "0"), ("string value", "a"),
     {"s": objects("a", "a", None)}, "df = df.replace('0', 'a')"),
    ("texts-to-truth-values-in-all-columns", ALL, ("string value", "yes"),
     ("non-string value", "True"), {"k": objects(True, True, True)},
     objects_kept("df = df.replace('yes', True)")),
    ("category-in-all-columns", ALL, ("string value", "lo"), ("string value", "hi"),
     {"c": pd.Categorical(["hi", "hi", "hi"], categories=["hi", "lo"])},
     on_lines("df = df.replace('lo', 'hi')",
              "df[['c']] = df[['c']].mask(df[['c']].eq('lo'), 'hi')\n"
              "df[['n', 's', 'k']] = df[['n', 's', 'k']].replace('lo', 'hi')")),
    # values to find paired with replacements, each at its place, as replace
    # pairs them, each finding its cells in the values as they were, so that
    # two values can swap (with mask: one mask per pair)
    ("values-paired-in-numbers", "n", ("non-string value", "[0, 1]"),
     ("non-string value", "(5, 6)"), {"n": [5, 6, 5]},
     "df['n'] = df['n'].replace([0, 1], (5, 6))"),
    ("values-swapped-in-objects", "s", ("non-string value", "('0', 'a')"),
     ("non-string value", "['a', '0']"), {"s": objects("a", "0", None)},
     objects_kept("df['s'] = df['s'].replace(('0', 'a'), ['a', '0'])")),
    ("values-paired-in-all-columns", ALL, ("non-string value", "[0, 'yes']"),
     ("non-string value", "[9, 'no']"), {"n": [9, 1, 9], "k": objects("no", "no", "no")},
     on_lines("df = df.replace([0, 'yes'], [9, 'no'])",
              "df[['c']] = df[['c']].mask(df[['c']].isin([0]), 9)"
              ".mask(df[['c']].isin(['yes']), 'no')\n" + KEEPING_OBJECTS +
              "df[['n', 's', 'k']] = df[['n', 's', 'k']].replace([0, 'yes'], [9, 'no'])")),
]


def replacement(fm, column, find, replacement):
    step = ValueReplacement(frame_manager=fm, column="s")
    choose(step, column)
    value(step.find_value, *find)
    value(step.replace_value, *replacement)
    return step


@pytest.mark.parametrize("column, find, replacement_, changes, code",
                         [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_exact_values_are_replaced(column, find, replacement_, changes, code):
    original = frame()
    fm = manager_of(original)
    step = replacement(fm, column, find, replacement_)
    assert step.get_final_code() == code
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    expected = original.copy()
    for name, values in changes.items():
        expected[name] = values
    pd.testing.assert_frame_equal(fm.get_current_df(), expected)
    assert fm.get_current_df_name() == "df"


# A missing value typed to find finds the column's missing values on every
# kind of column, as np.nan finds them with pandas' own replace: pd.NA and
# pd.NaT too, which pandas' replace would find in no column of numbers. In
# a categorical column pandas 3 replaces them as mask does (pandas 2.2's
# replace finds none there); a replacement that is no category fails
# pandas, and the step refuses it. None is no value to find at all.
MISSING_MARKERS = ["np.nan", "pd.NA", "pd.NaT", "None", "float('nan')", "nan", "na"]
HELD_MISSING = {"nan": np.nan, "na": pd.NA}
KINDS = {
    "float64": pd.Series([1.5, np.nan, 1.5, np.nan]),
    "float32": pd.Series([1.5, np.nan, 1.5, np.nan], dtype="float32"),
    "Int64": pd.array([1, None, 1, None], dtype="Int64"),
    "Float64": pd.array([1.5, None, 1.5, None], dtype="Float64"),
    "objects": objects("a", None, np.nan, pd.NA),
    "string": pd.array(["a", None, "a", None], dtype="string"),
    # pandas 3's text columns, Python objects on pandas 2.2
    "text": pd.Series(["a", None, "a", None]),
    "datetime": pd.to_datetime(["2024-01-31", None, "2024-01-31", None]),
    "timedelta": pd.to_timedelta(["1D", None, "1D", None]),
    "category": pd.Categorical(["a", None, "a", None]),
    "bool": [True, False, True, True],
    "boolean": pd.array([True, None, True, None], dtype="boolean"),
}
REPLACEMENTS = {"a-number": ("non-string value", "0", 0),
                "a-missing-value": ("missing value", None, np.nan)}


def missing_replaced(column, replacement):
    """pandas' own replace of the missing values of `column` by `replacement`,
    found by np.nan; in a categorical column as pandas 3's replace does it."""
    if isinstance(column.dtype, pd.CategoricalDtype):
        return column.mask(column.isna(), replacement)
    with (pd.option_context("future.no_silent_downcasting", True) if CONVERTS
          else contextlib.nullcontext()):
        return column.replace(np.nan, replacement)


# A categorical column offers its categories and "missing value" to find:
# nothing is typed there.
PLACES = [(kind, place) for kind in KINDS for place in ("one-column", "all-columns")
          if not (kind == "category" and place == "one-column")]


@pytest.mark.parametrize("replacement_", REPLACEMENTS)
@pytest.mark.parametrize("kind, place", PLACES)
@pytest.mark.parametrize("marker", MISSING_MARKERS)
def test_a_missing_value_typed_to_find_finds_the_missing_values_of_every_kind(
        marker, kind, place, replacement_):
    # beside every kind, a column of numbers with missing values
    original = pd.DataFrame({"x": KINDS[kind], "f": [np.nan, 2.0, 2.0, np.nan]})
    fm = manager_of(original)
    fm.symbols.update(HELD_MISSING)
    kind_of_replacement, text, replacement_value = REPLACEMENTS[replacement_]
    step = replacement(fm, ALL if place == "all-columns" else "x",
                       ("non-string value", marker), (kind_of_replacement, text))
    if marker == "None":
        with pytest.raises(FrondwiseError, match="<b>None</b> stands for a missing value"):
            step.execute()
        assert fm.transformations == []
        return
    columns = ["x", "f"] if place == "all-columns" else ["x"]
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            expected = original.assign(**{c: missing_replaced(original[c], replacement_value)
                                          for c in columns})
    except TypeError:
        # no category, or no nullable truth value, or on pandas 2.2 no text
        with pytest.raises(FrondwiseError, match="does not fit"):
            step.execute()
        assert fm.transformations == [] and fm.get_current_df() is original
        return
    step.execute()
    pd.testing.assert_frame_equal(fm.get_current_df(), expected)
    replay(fm, original, frames=HELD_MISSING)


# The code finds a missing value by np.nan, where pandas' replace would find
# no missing number by what was typed, alone or among values; what pandas
# finds by itself is written as typed. The preview shows it before Execute.
@pytest.mark.parametrize("typed, code, finds_missing", [
    ("pd.NA", "np.nan", True),
    ("pd.NaT", "np.nan", True),
    ("na", "np.nan", True),
    ("np.nan", "np.nan", True),
    ("nan", "nan", True),
    ("float('nan')", "float('nan')", True),
    ("[pd.NA, 1.5]", "[np.nan, 1.5]", True),
    ("(na,)", "(np.nan,)", True),
    ("{pd.NaT, 1.5}", "{np.nan, 1.5}", True),
    ("[*rest, pd.NaT]", "[*rest, np.nan]", True),
    ("[1.5, 2.0]", "[1.5, 2.0]", False),
    ("rest", "rest", False),
])
def test_a_missing_value_is_written_as_the_code_finds_it(typed, code, finds_missing):
    original = pd.DataFrame({"f": [1.5, np.nan, 2.0, 3.5, np.nan]})
    fm = manager_of(original)
    held = {**HELD_MISSING, "rest": [3.5]}
    fm.symbols.update(held)
    step = replacement(fm, "f", ("non-string value", typed), ("non-string value", "0"))
    line = f"df['f'] = df['f'].replace({code}, 0)"
    assert html.escape(line) in step.code_preview_outlet.value
    step.execute()
    assert step.get_final_code() == line
    result = fm.get_current_df()["f"]
    assert result.isna().any() != finds_missing
    pd.testing.assert_series_equal(
        result, original["f"].replace(eval(code, {"pd": pd, "np": np, **held}), 0))
    replay(fm, original, frames=held)


# Code that gives pd.NA only when it runs finds the missing values of a
# categorical column, which pandas 3's replace finds by it and the code of
# pandas 2.2 masks with isin: only a column of numbers whose missing values
# it would leave is refused, and np.nan from the same code runs there.
@pytest.mark.parametrize("price", [[2.5, 4.0, 2.5, 4.0], [2.5, np.nan, 2.5, 4.0]],
                         ids=["numbers-without-gaps", "numbers-with-a-gap"])
def test_code_giving_a_missing_value_finds_the_missing_categories(price):
    original = pd.DataFrame({
        "day": pd.to_datetime(["2024-01-31", "2024-01-31", "2024-02-29", "2024-02-29"]),
        "size": pd.Categorical([1.5, None, 1.5, 3.0]),
        "price": price,
    })
    fm = manager_of(original)
    fm.symbols["d"] = {}
    step = replacement(fm, ALL, ("non-string value", "d.get('k', pd.NA)"),
                       ("non-string value", "3.0"))
    if original["price"].isna().any():
        with pytest.raises(FrondwiseError) as refused:
            step.execute()
        assert str(refused.value).startswith(
            "<b>d.get(&#x27;k&#x27;, pd.NA)</b> is not a valid value: it gives <b>&lt;NA&gt;</b>, "
            "by which pandas finds none of the missing values of the column <b>price</b>.<br>")
        assert fm.transformations == [] and fm.get_current_df() is original
        value(step.find_value, "non-string value", "d.get('k', np.nan)")
    step.execute()
    pd.testing.assert_frame_equal(fm.get_current_df(), original.assign(
        size=original["size"].mask(original["size"].isna(), 3.0),
        price=original["price"].fillna(3.0)))
    replay(fm, original, frames={"d": {}})


def test_a_missing_value_typed_to_find_is_found_again_after_an_edit():
    original = pd.DataFrame({
        "day": pd.to_datetime(["2024-01-31", None, "2024-01-31", None]),
        "price": [2.5, np.nan, 2.5, np.nan],
        "city": objects("Oslo", None, "Oslo", "Rome"),
    })
    fm = manager_of(original)
    step = replacement(fm, "price", ("non-string value", "pd.NA"), ("non-string value", "0"))
    step.execute()
    assert fm.get_current_df()["price"].tolist() == [2.5, 0.0, 2.5, 0.0]
    choose(step, "day")
    value(step.find_value, "non-string value", "pd.NaT")
    value(step.replace_value, "non-string value", "pd.Timestamp('2024-02-29')")
    step.execute()
    assert len(fm.transformations) == 1
    pd.testing.assert_frame_equal(fm.get_current_df(), original.assign(
        day=original["day"].replace(np.nan, pd.Timestamp("2024-02-29"))))
    assert step.get_final_code() == (
        "df['day'] = df['day'].replace(np.nan, pd.Timestamp('2024-02-29'))")
    replay(fm, original)


# pandas 2.2 gives a column of Python objects the type of its values once a
# pattern is among the values to find (refused; see the refusal pairs);
# pandas 3 keeps the column's type.
@pytest.mark.parametrize("typed", ["re.compile('x')", "pat"])
def test_a_pattern_to_find_keeps_a_column_of_objects_or_is_refused(typed):
    original = pd.DataFrame({"o": objects(1, 2.5, "x"),
                             "d": pd.to_datetime(["2024-01-31", None, "2024-01-31"])})
    fm = manager_of(original)
    fm.symbols.update(re=re, pat=re.compile("x"))
    step = replacement(fm, ALL, ("non-string value", typed), ("non-string value", "0"))
    if CONVERTS:
        with pytest.raises(FrondwiseError, match="it gives a pattern .* changes the data type of "
                                                 "the column <b>o</b> from <b>object</b>"):
            step.execute()
        assert fm.transformations == [] and fm.get_current_df() is original
        return
    step.execute()
    pd.testing.assert_frame_equal(fm.get_current_df(), original.assign(o=objects(1, 2.5, 0)))
    replay(fm, original, frames={"pat": re.compile("x")},
           code="import re\n" + fm.get_transformations_code())


# A pattern to find that the form reads as one (a call of re.compile, under
# any name of the module; a variable holding a pattern) is replaced by
# pandas' own replace in a categorical column as in any other, on both
# lines: the code is the plain replace, and the result pandas' own, the
# categories kept ("x" made "y", "xy" made "yy").
@pytest.mark.parametrize("typed", ["re.compile('x')", "regex.compile('x')",
                                   "re.compile('X', re.IGNORECASE)", "pat"])
def test_a_pattern_the_form_reads_is_replaced_by_pandas_in_categories(typed):
    original = PATTERN_CATEGORIES()
    fm = manager_of(original)
    fm.symbols.update(re=re, regex=re, pat=re.compile("x"))
    step = replacement(fm, ALL, ("non-string value", typed), ("string value", "y"))
    assert step.get_final_code() == f"df = df.replace({typed}, 'y')"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        expected = original.replace(re.compile("x"), "y")
        step.execute()
    pd.testing.assert_frame_equal(fm.get_current_df(), expected)
    assert fm.get_current_df()["c"].tolist()[:3] == ["y", "y", "yy"]
    replay(fm, original, frames={"pat": re.compile("x")},
           code="import re\nregex = re\n" + fm.get_transformations_code())


# A replacement that does not fit a column of pandas' own data types fails
# pandas: nullable truth values and numbers take no text, and pandas 2.2's
# text takes no number where a pattern finds values (pandas 3 makes a column
# of objects of it). The step is refused naming the columns where it fails,
# also when it replaces in all columns; where pandas runs, it runs as pandas.
FITTING = lambda: pd.DataFrame({
    "b": pd.array([True, None, False], dtype="boolean"),
    "i": pd.array([5, None, 2], dtype="Int64"),
    "t": pd.array(["x", "ax", None], dtype="string"),
    "o": objects("q", 1, None),
})


@pytest.mark.parametrize("column, find, with_, values, says", [
    (ALL, ("non-string value", "[True, 5]"), ("string value", "y"), ([True, 5], "y"),
     "<b>y</b> does not fit the columns <b>b</b>, <b>i</b>, whose data types are "
     "<b>boolean</b>, <b>Int64</b>.<br>Please enter a value of that type, or change the "
     "column's data type first with \"Change data type\", or choose the column to replace in"),
    ("t", ("non-string value", "re.compile('x')"), ("non-string value", "0"),
     (re.compile("x"), 0),
     "<b>0</b> does not fit the column <b>t</b>, whose data type is <b>string</b>.<br>Please "
     "choose the value type <b>string value</b> for a text, or change the column's data type "
     "first with \"Change data type\""),
    (ALL, ("non-string value", "re.compile('x')"), ("non-string value", "0"),
     (re.compile("x"), 0),
     "<b>0</b> does not fit the column <b>t</b>, whose data type is <b>string</b>.<br>Please "
     "choose the value type <b>string value</b> for a text, or change the column's data type "
     "first with \"Change data type\", or choose the column to replace in"),
    ("t", ("non-string value", "re.compile('x')"), ("string value", "0"), (re.compile("x"), "0"),
     None),
], ids=["truth-value-by-text-in-all-columns", "pattern-in-text-by-a-number",
        "pattern-by-a-number-in-all-columns", "pattern-in-text-by-a-text"])
def test_a_replacement_that_does_not_fit_is_refused_naming_the_columns(column, find, with_,
                                                                        values, says):
    original = FITTING()
    fm = manager_of(original)
    fm.symbols["re"] = re

    def pandas_own(frame):
        if column == ALL:
            return frame.replace(*values)
        return frame.assign(**{column: frame[column].replace(*values)})

    step = replacement(fm, column, find, with_)
    if fails_or_warns(lambda: pandas_own(original.copy())):
        assert says is not None
        with pytest.raises(FrondwiseError) as error:
            step.execute()
        assert says in str(error.value)
        assert fm.transformations == [] and fm.get_current_df() is original
        return
    step.execute()
    pd.testing.assert_frame_equal(fm.get_current_df(), pandas_own(original.copy()))
    replay(fm, original, code="import re\n" + fm.get_transformations_code())


# A variable holding values to find finds each of them, in a categorical
# column too (which pandas 3 replaces as mask with isin does).
@pytest.mark.parametrize("typed, values", [("several", ["lo", "yes"]), ("one", ("lo",))])
def test_a_variable_holding_values_to_find_finds_each_in_every_column(typed, values):
    original = frame()
    fm = manager_of(original)
    fm.symbols[typed] = values
    step = replacement(fm, ALL, ("non-string value", typed), ("string value", "hi"))
    step.execute()
    expected = original.drop(columns="c").replace(list(values), "hi").assign(
        c=original["c"].mask(original["c"].isin(values), "hi"))[original.columns]
    pd.testing.assert_frame_equal(fm.get_current_df(), expected)
    replay(fm, original, frames={typed: values})


# A value to find typed as code beside categorical columns, as pandas'
# replace reads it: one value, several (any list-like) or values by column
# label (a dict, a Series), typed in brackets or braces, as a call or as a
# variable. pandas 3 replaces as its own replace does; on pandas 2.2, whose
# replace would rename the categories it finds, each categorical column
# gets the values pandas finds there masked, its categories kept, and the
# other columns are replaced by pandas.
BESIDE_CATEGORIES = lambda: pd.DataFrame({
    "o": objects("x", "o", None, "q"),
    "c": pd.Categorical(["x", "y", "x", None], categories=["x", "y"]),
    "d": pd.Categorical(["y", "x", "y", "y"]),
    "n": [1, 2, 1, 3],
})
HELD_BESIDE_CATEGORIES = {
    "held_list": ["x"], "held_frozenset": frozenset({"x"}), "held_dict": {"c": "x", "o": "x"},
    "held_array": np.array(["x"]), "held_index": pd.Index(["x"]),
    "held_series": pd.Series({"d": "x"}), "col": "c"}
EVERYWHERE = (["x"], ["x"])

# typed, the values found in c and in d (None: the column is left)
TYPED_BESIDE_CATEGORIES = [
    ("'x'", *EVERYWHERE),
    ("['x']", *EVERYWHERE),
    ("('x',)", *EVERYWHERE),
    ("{'x'}", *EVERYWHERE),
    ("frozenset({'x'})", *EVERYWHERE),
    ("np.array(['x'])", *EVERYWHERE),
    ("pd.Index(['x'])", *EVERYWHERE),
    ("{'o': 'x'}", None, None),
    ("{'c': 'x'}", ["x"], None),
    ("{'o': 'x', 'c': 'x', 'd': ['x', 'y']}", ["x"], ["x", "y"]),
    ("{'z': 'x'}", None, None),
    ("{col: 'x'}", ["x"], None),
    ("{'c': np.nan}", [np.nan], None),
    ("{'d': frozenset({'x'})}", None, ["x"]),
    # a pattern by column is replaced by pandas itself, which keeps the categories
    ("{'c': re.compile('^x$'), 'd': 'y'}", ["x"], ["y"]),
    ("dict(o='x')", None, None),
    ("dict(c='x', d=['x'])", *EVERYWHERE),
    # a Series by its labels: here 0, no column
    ("pd.Series(['x'])", None, None),
    ("held_list", *EVERYWHERE),
    ("held_frozenset", *EVERYWHERE),
    ("held_dict", ["x"], None),
    ("held_array", *EVERYWHERE),
    ("held_index", *EVERYWHERE),
    ("held_series", None, ["x"]),
]


def beside_categories_replaced(original, found, in_c, in_d):
    """pandas' own replace of `found` by "y" in the columns that are no
    categories, and the categorical columns with the values `in_c` and
    `in_d` (None: none) replaced, their categories kept."""
    def masked(column, values):
        column = original[column]
        return column if values is None else column.mask(column.isin(values), "y")

    with warnings.catch_warnings():
        warnings.simplefilter("error")
        return original[["o", "n"]].replace(found, "y").assign(
            c=masked("c", in_c), d=masked("d", in_d))[original.columns]


@pytest.mark.parametrize("typed, in_c, in_d", TYPED_BESIDE_CATEGORIES,
                         ids=[c[0] for c in TYPED_BESIDE_CATEGORIES])
def test_a_value_typed_beside_categorical_columns_finds_what_pandas_finds(typed, in_c, in_d):
    original = BESIDE_CATEGORIES()
    fm = manager_of(original)
    fm.symbols.update(HELD_BESIDE_CATEGORIES, re=re)
    step = replacement(fm, ALL, ("non-string value", typed), ("string value", "y"))
    found = eval(typed, {"pd": pd, "np": np, "re": re, **HELD_BESIDE_CATEGORIES})
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    pd.testing.assert_frame_equal(fm.get_current_df(),
                                  beside_categories_replaced(original, found, in_c, in_d))
    assert fm.get_current_df()["c"].cat.categories.tolist() == ["x", "y"]
    if not RENAMES_CATEGORIES:
        pd.testing.assert_frame_equal(fm.get_current_df(), original.replace(found, "y"))
        assert step.get_final_code() == f"df = df.replace({typed}, 'y')"
    replay(fm, original, frames=HELD_BESIDE_CATEGORIES,
           code="import re\n" + fm.get_transformations_code())


# What typed code gives only when it runs, the form cannot read when it
# writes the code that keeps the categories on pandas 2.2: where replace
# reads it otherwise there (several values where the form reads one, values
# by label it cannot read, a pattern), the step is refused naming the
# columns and what the value gives, and the same form then runs the way out
# the refusal names; pandas 3 replaces as its own replace does. The typed
# code runs at Execute only, never while the form is filled in.
@pytest.mark.parametrize("typed, says, instead, in_c, in_d", [
    ("fetch()",
     "it gives several values (of type <b>list</b>) only when it runs, and the code that keeps "
     "the categories of the columns <b>c</b>, <b>d</b> (data type <b>category</b>) on this "
     "pandas, written before the value runs, does not find in them what replace finds.<br>"
     "Please type the values in brackets, such as <code>[0, 1]</code>, or a variable that "
     "holds them, or change the data type first with \"Change data type\".",
     "held_list", *EVERYWHERE),
    ("pd.Series({'c': 'x'})",
     "it gives values by column label (of type <b>Series</b>) only when it runs, and the code "
     "that keeps the categories of the column <b>c</b> (data type <b>category</b>) on this "
     "pandas, written before the value runs, does not find in it what replace finds.<br>Please "
     "type the values by column label in braces", "{'c': 'x'}", ["x"], None),
    ("{**held_dict}",
     "it gives values by column label (of type <b>dict</b>) only when it runs, and the code "
     "that keeps the categories of the column <b>c</b> ", "held_dict", ["x"], None),
    ("np.array('x')",
     "it gives one value (of type <b>ndarray</b>) only when it runs, and the code that keeps "
     "the categories of the columns <b>c</b>, <b>d</b> (data type <b>category</b>) on this "
     "pandas, written before the value runs, does not find in them what replace finds.<br>"
     "Please type the value itself, or a variable that holds it", "'x'", *EVERYWHERE),
    ("{'d': pats[0]}",
     "it gives values by column label (of type <b>dict</b>) only when it runs, and the code "
     "that keeps the categories of the column <b>d</b> (data type <b>category</b>) on this "
     "pandas, written before the value runs, does not find in it what replace finds.<br>Please "
     "type the pattern as a call of <code>re.compile</code>", "{'d': re.compile('x')}",
     None, ["x"]),
    # what it gives, one value, is what the form read
    ("{'c': fetch()[0]}", None, None, ["x"], None),
])
def test_values_given_only_when_the_code_runs_are_refused_where_categories_are_masked(
        typed, says, instead, in_c, in_d):
    original = BESIDE_CATEGORIES()
    fm = manager_of(original)
    calls = []
    fetch = lambda: calls.append(1) or ["x"]
    fm.symbols.update(HELD_BESIDE_CATEGORIES, re=re, fetch=fetch, pats=[re.compile("x")])
    step = replacement(fm, ALL, ("non-string value", typed), ("string value", "y"))
    step.update_code_preview()
    assert calls == []
    if RENAMES_CATEGORIES and says is not None:
        with pytest.raises(FrondwiseError) as refused:
            step.execute()
        assert says in str(refused.value)
        assert fm.transformations == [] and fm.get_current_df() is original
        typed = instead
        value(step.find_value, "non-string value", typed)
    found = eval(typed, {"pd": pd, "np": np, **fm.symbols})
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    assert len(fm.transformations) == 1
    pd.testing.assert_frame_equal(fm.get_current_df(),
                                  beside_categories_replaced(original, found, in_c, in_d))
    if not RENAMES_CATEGORIES:
        pd.testing.assert_frame_equal(fm.get_current_df(), original.replace(found, "y"))


# Several values to find with a list-like or an unhashable value among them,
# typed, held by a variable or given by code, in all columns of a frame of
# the kinds pandas compares with them in different ways: refused naming
# exactly the columns where pandas' own replace fails on this line (on
# pandas 2.2 a categorical column where the code that keeps its categories
# cannot look such a value up), and what the value holds.
NOT_PLAIN_KINDS = lambda: pd.DataFrame({
    "o": objects("x", "o", None),
    "t": pd.array(["x", "o", None], dtype="string"),
    "i": pd.array([1, None, 3], dtype="Int64"),
    "c": pd.Categorical(["x", "y", "x"]),
    "n": [1, 2, 3],
})
DATA_TYPES = {"o": "object", "t": "string", "i": "Int64", "c": "category", "n": "int64"}
# typed, what it gives, the value named among them and its type, the
# columns named on pandas 3 and on pandas 2.2
SEVERAL = "several values (of type <b>list</b>)"
NOT_PLAIN = [
    ("[['x']]", SEVERAL, "['x']", "list", "t i c", "t c"),
    ("lists", SEVERAL, "['x']", "list", "t i c", "t c"),
    ("[*lists]", SEVERAL, "['x']", "list", "t i c", "t c"),
    ("np.array([['x']])", "several values (of type <b>ndarray</b>)",
     "array(['x'], dtype='<U1')", "ndarray", "t i c", "t c"),
    # a list holding no value compares with no cell of Python objects either
    ("[[]]", SEVERAL, "[]", "list", "o t i c", "o t c"),
    # tuples are hashable: they run in categories
    ("[('x',)]", SEVERAL, "('x',)", "tuple", "t i", "t"),
    ("[{'a': 1}]", SEVERAL, "{'a': 1}", "dict", "i c", "t i c"),
    ("{'c': [['x']], 'i': [2]}", "values by column label (of type <b>dict</b>)", "['x']",
     "list", "c", "c"),
]


@pytest.mark.parametrize("typed, gives, held, held_type, on_3, on_2", NOT_PLAIN,
                         ids=[c[0] for c in NOT_PLAIN])
def test_values_holding_lists_are_refused_naming_the_columns_where_they_fail(
        typed, gives, held, held_type, on_3, on_2):
    original = NOT_PLAIN_KINDS()
    fm = manager_of(original)
    fm.symbols.update(lists=[["x"]])
    named = (on_2 if RENAMES_CATEGORIES else on_3).split()
    found = eval(typed, {"np": np, "lists": [["x"]]})
    # pandas' own replace fails in each column named, and runs in the others
    for column in original.columns:
        if column != "c" or not RENAMES_CATEGORIES:
            fails = fails_or_warns(lambda: original[[column]].replace(found, "y"))
            assert fails == (column in named), column
    step = replacement(fm, ALL, ("non-string value", typed), ("string value", "y"))
    with pytest.raises(FrondwiseError) as refused:
        step.execute()
    several = len(named) > 1
    assert str(refused.value) == (
        f"<b>{html.escape(typed)}</b> is not a valid value: it gives {gives} with "
        f"<b>{html.escape(held)}</b> (of type <b>{held_type}</b>) among them, which this pandas "
        f"fails to compare with the values of the column{'s' if several else ''} "
        + ", ".join(f"<b>{c}</b>" for c in named)
        + f", whose data type{'s are' if several else ' is'} "
        + ", ".join(f"<b>{DATA_TYPES[c]}</b>" for c in named)
        + ".<br>Please type the values to find as one list of plain values, such as "
        "<code>['a', 'b']</code>, or a variable that holds one, or choose the column to "
        "replace in.")
    assert fm.transformations == [] and fm.get_current_df() is original


# Values by column label that the form cannot read before the code runs (a
# Series made by the code) with a list among a categorical column's values:
# on pandas 2.2 the code that keeps the categories cannot be written for
# them, on pandas 3 replace fails there; refused naming the column either way.
def test_values_by_label_holding_a_list_given_only_when_the_code_runs_are_refused():
    original = BESIDE_CATEGORIES()
    fm = manager_of(original)
    step = replacement(fm, ALL, ("non-string value", "pd.Series({'c': [['x']]})"),
                       ("string value", "y"))
    with pytest.raises(FrondwiseError) as refused:
        step.execute()
    assert ("only when it runs, and the code that keeps the categories of the column <b>c</b>"
            if RENAMES_CATEGORIES else
            "among them, which this pandas fails to compare with the values of the column "
            "<b>c</b>, whose data type is <b>category</b>") in str(refused.value)
    assert fm.transformations == [] and fm.get_current_df() is original


# Where pandas compares a column with such values and runs, the step runs as
# pandas does: Python objects and numbers take lists, dicts, tuples and 2-D
# arrays among the values to find (pandas compares a list of one value with
# the cells item by item), typed or held, in a column and in all columns;
# beside a categorical column a list or a set of tuples finds a tuple
# category whole, on pandas 2.2 as pandas 3 does, the categories kept.
RUN_FRAMES = {
    "objects": lambda: pd.DataFrame({"o": objects("x", ("x",), None, "o"), "n": [1, 2, 3, 4]}),
    "beside-categories": lambda: pd.DataFrame({
        "o": objects("x", ("x",), None, "o"), "n": [1, 2, 3, 4],
        "c": pd.Categorical([("x",), "y", "x", "y"],
                            categories=pd.Index([("x",), "x", "y"], tupleize_cols=False))}),
}
HELD_LISTS = {"lists": [["x"]], "tuples": [("x",)]}
RUN = [
    ("objects", "[['x']]", ALL), ("objects", "lists", "o"), ("objects", "[['x'], 'o']", ALL),
    ("objects", "[{'a': 1}, 'o']", "o"), ("objects", "np.array([['x']])", ALL),
    ("objects", "[('x',)]", ALL),
    ("beside-categories", "[('x',)]", ALL), ("beside-categories", "tuples", ALL),
    ("beside-categories", "{('x',)}", ALL), ("beside-categories", "lists", "o"),
    ("beside-categories", "[{'a': 1}, 'o']", "o"),
]


@pytest.mark.parametrize("kind, typed, column", RUN, ids=[f"{c[1]}-{c[0]}" for c in RUN])
def test_values_holding_lists_run_as_pandas_where_pandas_runs_them(kind, typed, column):
    original = RUN_FRAMES[kind]()
    found = eval(typed, {"np": np, **HELD_LISTS})
    fm = manager_of(original)
    fm.symbols.update(HELD_LISTS)
    step = replacement(fm, column, ("non-string value", typed), ("string value", "y"))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    if column != ALL:
        expected = original.assign(o=original["o"].replace(found, "y"))
    elif kind == "beside-categories" and RENAMES_CATEGORIES:
        expected = original.drop(columns="c").replace(found, "y").assign(
            c=original["c"].mask(original["c"].isin(list(found)), "y"))
    else:
        expected = original.replace(found, "y")
    pd.testing.assert_frame_equal(fm.get_current_df(), expected)
    assert fm.get_current_df()["o"].tolist() != original["o"].tolist()
    if kind == "beside-categories" and column == ALL:
        assert fm.get_current_df()["c"].tolist() == ["y", "y", "x", "y"]
        assert fm.get_current_df()["c"].cat.categories.tolist() == [("x",), "x", "y"]
    replay(fm, original, frames=HELD_LISTS)


def test_the_cases_replay_as_one_history():
    original = frame()
    fm = manager_of(original)
    for _, column, find, replacement_, _, _ in CASES:
        replacement(fm, column, find, replacement_).execute()
    replay(fm, original)


# A replacement that is no category of a categorical column that holds a
# value to find fails pandas (pandas 2.2's replace renames the category
# instead, and warns that it will stop): the step is refused, naming the
# columns where it fails and no other; where a column does not hold the
# value, or the replacement is a category, it runs (see CASES and the
# refusal pairs).
TWO_CATEGORICAL = lambda: pd.DataFrame({
    "c": pd.Categorical(["lo", "hi", "lo", None]),
    "d": pd.Categorical(["hi", "hi", None, "mid"]),
    "o": objects("lo", "x", None, "lo"),
})


@pytest.mark.parametrize("column, find, with_, says", [
    (ALL, ("string value", "lo"), ("string value", "new"),
     "<b>new</b> does not fit the column <b>c</b>, whose data type is <b>category</b>: it is "
     "none of the column's categories, and replace adds no category to a column.<br>Please "
     "choose a replacement that is one of them, change the data type first with \"Change "
     "data type\", or choose the column to replace in"),
    (ALL, ("string value", "hi"), ("string value", "lo"),
     "<b>lo</b> does not fit the column <b>d</b>, whose data type is <b>category</b>"),
    (ALL, ("missing value",), ("non-string value", "0"),
     "<b>0</b> does not fit the columns <b>c</b>, <b>d</b>, whose data type is <b>category</b>: "
     "it is none of their categories"),
    (ALL, ("non-string value", "pd.NA"), ("string value", "mid"),
     "<b>mid</b> does not fit the column <b>c</b>,"),
    (ALL, ("non-string value", "['lo', 'mid']"), ("non-string value", "['hi', 'top']"),
     "<b>[&#x27;hi&#x27;, &#x27;top&#x27;]</b> does not fit the column <b>d</b>,"),
    # a text replacement takes the place of the part of a value that a
    # pattern finds: "hi" made "loi" by "lo", which is a category
    (ALL, ("non-string value", "re.compile('h')"), ("string value", "lo"),
     "<b>lo</b> does not fit the columns <b>c</b>, <b>d</b>, whose data type is <b>category</b>: "
     "with it the pattern makes values that are none of their categories, and replace adds no "
     "category to a column.<br>Please choose a replacement with which the pattern makes one of "
     "them"),
])
def test_a_replacement_that_is_no_category_is_refused_naming_the_column(column, find, with_,
                                                                        says):
    original = TWO_CATEGORICAL()
    fm = manager_of(original)
    fm.symbols["re"] = re
    step = replacement(fm, column, find, with_)
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    assert says in str(error.value)
    assert fm.transformations == [] and fm.get_current_df() is original
    pd.testing.assert_frame_equal(original, TWO_CATEGORICAL())


def test_a_column_made_categorical_by_a_type_change_takes_its_categories_only():
    original = pd.DataFrame({
        "day": pd.to_datetime(["2024-01-31", "2024-01-31", None, "2024-02-29"]),
        "city": ["Oslo", "Oslo", None, "Rome"],
        "note": objects("Oslo", None, "Paris", "Oslo"),
    })
    fm = manager_of(original)
    change = TypeConverter(frame_manager=fm)
    convert(change, "city", "category")
    change.execute()
    step = replacement(fm, ALL, ("string value", "Oslo"), ("string value", "Bergen"))
    with pytest.raises(FrondwiseError, match="does not fit the column <b>city</b>, whose data "
                                             "type is <b>category</b>"):
        step.execute()
    assert len(fm.transformations) == 1
    # the same form, on to a replacement that is a category: it runs and edits nothing before
    value(step.replace_value, "string value", "Rome")
    step.execute()
    result = fm.get_current_df()
    assert result["city"].tolist() == ["Rome", "Rome", np.nan, "Rome"]
    assert result["city"].cat.categories.tolist() == ["Oslo", "Rome"]
    assert result["note"].tolist() == ["Rome", None, "Paris", "Rome"]
    # and edited into a value that the categorical column does not hold
    value(step.find_value, "string value", "Paris")
    value(step.replace_value, "string value", "Bergen")
    step.execute()
    assert len(fm.transformations) == 2
    result = fm.get_current_df()
    assert result["note"].tolist() == ["Oslo", None, "Bergen", "Oslo"]
    assert result["city"].tolist() == ["Oslo", "Oslo", np.nan, "Rome"]
    replay(fm, original)


def test_a_fresh_form_replaces_empty_text_in_all_columns():
    fm = manager_of(frame())
    step = ValueReplacement(frame_manager=fm)
    assert step.column_dropdown.label == ALL
    assert step._replacing_in_all_columns()
    kinds = [o["value"] for o in step.find_value.type_dropdown.options]
    assert kinds == ["string value", "non-string value", "missing value"]
    assert step.get_final_code() == "df = df.replace('', '')"
    assert step.get_description() == "<b>Replace</b>  with  in all columns"
    step.execute()
    assert len(fm.transformations) == 1


def test_changing_the_column_starts_the_values_afresh():
    step = ValueReplacement(frame_manager=manager_of(frame()))
    value(step.find_value, "string value", "x")
    choose(step, "c")
    assert [o["value"] for o in step.find_value.type_dropdown.options] == [
        "value", "missing value"]
    assert step.find_value_box.children == (step.find_value,)
    choose(step, ALL)
    assert step.find_value.value_input.value == ""
    assert "df = df.replace(" in step.code_preview_outlet.value


@pytest.mark.parametrize("name", [REPLACE_IN_ALL_COLUMNS_STRING, ALL])
def test_a_column_named_like_all_columns_is_a_column_of_its_own(name):
    original = pd.DataFrame({name: ["x", "y"], "other": ["x", "x"]})
    fm = manager_of(original)
    step = ValueReplacement(frame_manager=fm)
    labels = [o["label"] for o in step.column_dropdown.options]
    assert labels.count(ALL) == 1
    own = f"{name} (column)" if name == ALL else name
    choose(step, own)
    assert not step._replacing_in_all_columns()
    value(step.find_value, "string value", "x")
    value(step.replace_value, "string value", "z")
    step.execute()
    assert fm.get_current_df()[name].tolist() == ["z", "y"]
    assert fm.get_current_df()["other"].tolist() == ["x", "x"]
    assert step.get_description() == f"<b>Replace</b> x with z in '{name}'"


def test_the_form_is_its_own_layout_inside_a_focus_frame():
    step = ValueReplacement(frame_manager=manager_of(frame()))
    window = WindowWithLoaderAndErrorModal()
    step.render_in(window)
    [framed] = window.content_box.children
    assert isinstance(framed, FocusFrame)
    box = framed.children[0]
    assert box.children[8] is step.execute_button
    assert box.children[7] is step._frw_edit_state_notice
    assert "'Set/Update values'" in str(box.children[-1]) and \
        "'String manipulations'" in str(box.children[-1])


def test_names_and_values_are_escaped_in_the_description():
    original = pd.DataFrame({"<i>": ["<b>", "y"]})
    fm = manager_of(original)
    step = ValueReplacement(frame_manager=fm)
    choose(step, "<i>")
    value(step.find_value, "string value", "<b>")
    value(step.replace_value, "missing value")
    assert step.get_description() == (
        "<b>Replace</b> &lt;b&gt; with missing value in '&lt;i&gt;'")
    step.execute()
    assert fm.get_current_df()["<i>"].isna().tolist() == [True, False]
