"""Replacing one exact value by another, in one column or in all columns."""

import warnings

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError, WindowWithLoaderAndErrorModal
from frondwise.transformations import REPLACE_IN_ALL_COLUMNS_STRING, ValueReplacement
from frondwise.widgets.focus_frame import FocusFrame
from conftest import manager_of, replay
from test_refusal_pairs import fails_or_warns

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
              "df[['c']] = df[['c']].mask(df[['c']].eq(0), 9)\n" + KEEPING_OBJECTS +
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


# A missing value typed as code (or held by a variable, `nan`) finds what
# pandas' replace finds with it in every kind of column: in a column of
# objects every missing value, None, NaN, pd.NA and NaT alike.
MISSING_MARKERS = ["np.nan", "pd.NA", "float('nan')", "nan"]
KINDS = {
    "objects": objects("a", None, np.nan, pd.NA, pd.NaT, 1),
    "floats": pd.Series([1.5, np.nan, 2.0, np.nan, 3.0, 4.0]),
    "Int64": pd.array([1, None, 2, None, 3, 4], dtype="Int64"),
    "string": pd.array(["a", None, "b", None, "c", "d"], dtype="string"),
    # pandas 3's text columns, Python objects on pandas 2.2
    "text": pd.Series(["a", None, "b", None, "c", "d"]),
}
REPLACEMENTS = {"a-number": ("non-string value", "0", 0),
                "a-missing-value": ("missing value", None, np.nan)}


@pytest.mark.parametrize("replacement_", REPLACEMENTS)
@pytest.mark.parametrize("kind", [*KINDS, "all-columns"])
@pytest.mark.parametrize("marker", MISSING_MARKERS)
def test_a_missing_value_typed_as_code_finds_what_pandas_replace_finds(marker, kind,
                                                                       replacement_):
    original = (pd.DataFrame(KINDS) if kind == "all-columns"
                else pd.DataFrame({"x": KINDS[kind], "n": range(6)}))
    fm = manager_of(original)
    fm.symbols["nan"] = np.nan
    kind_of_replacement, text, replacement_value = REPLACEMENTS[replacement_]
    step = replacement(fm, ALL if kind == "all-columns" else "x", ("non-string value", marker),
                       (kind_of_replacement, text))
    find = eval(marker, {"np": np, "pd": pd, "nan": np.nan})
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            expected = (original.replace(find, replacement_value) if kind == "all-columns"
                        else original.assign(x=original["x"].replace(find, replacement_value)))
    except TypeError:
        # pandas 2.2 puts no number into a column of text: refused, nothing recorded
        with pytest.raises(FrondwiseError, match="does not fit"):
            step.execute()
        assert fm.transformations == []
        return
    step.execute()
    pd.testing.assert_frame_equal(fm.get_current_df(), expected)
    replay(fm, original, frames={"nan": np.nan})


def test_the_cases_replay_as_one_history():
    original = frame()
    fm = manager_of(original)
    for _, column, find, replacement_, _, _ in CASES:
        replacement(fm, column, find, replacement_).execute()
    replay(fm, original)


def test_a_new_category_in_a_categorical_column_is_refused_by_pandas_on_both_lines():
    fm = manager_of(frame())
    step = replacement(fm, ALL, ("string value", "lo"), ("string value", "new"))
    with pytest.raises(TypeError, match="new category"):
        step.execute()
    assert fm.transformations == [] and fm.get_current_df().equals(frame())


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
