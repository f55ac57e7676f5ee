"""Replacing one exact value by another, in one column or in all columns."""

import warnings

import pandas as pd
import pytest

from frondwise.helper import WindowWithLoaderAndErrorModal
from frondwise.transformations import REPLACE_IN_ALL_COLUMNS_STRING, ValueReplacement
from frondwise.widgets.focus_frame import FocusFrame
from conftest import manager_of, replay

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
# warning about both.
CASES = [
    # id, column label, find, replacement, expected frame changes, code
    ("string-in-one-column", "s", ("string value", "0"), ("string value", "zero"),
     {"s": objects("zero", "a", None)}, "df['s'] = df['s'].replace('0', 'zero')"),
    ("non-string-in-one-column", "n", ("non-string value", "0"), ("non-string value", "5"),
     {"n": [5, 1, 5]}, "df['n'] = df['n'].replace(0, 5)"),
    ("missing-value-found", "s", ("missing value",), ("string value", "none"),
     {"s": objects("0", "a", "none")}, "df['s'] = df['s'].replace(np.nan, 'none')"),
    ("texts-to-numbers", "k", ("string value", "yes"), ("non-string value", "1"),
     {"k": objects(1, 1, 1)}, "df['k'] = df['k'].mask(df['k'].eq('yes'), 1)"),
    ("missing-value-to-number", "s", ("missing value",), ("non-string value", "0"),
     {"s": objects("0", "a", 0)}, "df['s'] = df['s'].mask(df['s'].isna(), 0)"),
    ("category-value", "c", ("value", "lo"), ("value", "hi"),
     {"c": pd.Categorical(["hi", "hi", "hi"], categories=["hi", "lo"])},
     "df['c'] = df['c'].mask(df['c'].eq('lo'), 'hi')"),
    ("non-string-in-all-columns", ALL, ("non-string value", "0"), ("non-string value", "9"),
     {"n": [9, 1, 9]},
     "df[['s', 'c', 'k']] = df[['s', 'c', 'k']].mask(df[['s', 'c', 'k']].eq(0), 9)\n"
     "df[['n']] = df[['n']].replace(0, 9)"),
    ("string-in-all-columns", ALL, ("string value", "0"), ("string value", "a"),
     {"s": objects("a", "a", None)}, "df = df.replace('0', 'a')"),
    ("texts-to-truth-values-in-all-columns", ALL, ("string value", "yes"),
     ("non-string value", "True"), {"k": objects(True, True, True)},
     "df[['s', 'k']] = df[['s', 'k']].mask(df[['s', 'k']].eq('yes'), True)\n"
     "df[['n', 'c']] = df[['n', 'c']].replace('yes', True)"),
    ("category-in-all-columns", ALL, ("string value", "lo"), ("string value", "hi"),
     {"c": pd.Categorical(["hi", "hi", "hi"], categories=["hi", "lo"])},
     "df[['c']] = df[['c']].mask(df[['c']].eq('lo'), 'hi')\n"
     "df[['n', 's', 'k']] = df[['n', 's', 'k']].replace('lo', 'hi')"),
    # values to find paired with replacements, each at its place, as replace
    # pairs them; in object columns one mask per pair, each finding its cells
    # in the values as they were, so that two values can swap
    ("values-paired-in-numbers", "n", ("non-string value", "[0, 1]"),
     ("non-string value", "(5, 6)"), {"n": [5, 6, 5]},
     "df['n'] = df['n'].replace([0, 1], (5, 6))"),
    ("values-swapped-in-objects", "s", ("non-string value", "('0', 'a')"),
     ("non-string value", "['a', '0']"), {"s": objects("a", "0", None)},
     "df['s'] = df['s'].mask(df['s'].isin(['0']), 'a').mask(df['s'].isin(['a']), '0')"),
    ("values-paired-in-all-columns", ALL, ("non-string value", "[0, 'yes']"),
     ("non-string value", "[9, 'no']"), {"n": [9, 1, 9], "k": objects("no", "no", "no")},
     "df[['s', 'c', 'k']] = df[['s', 'c', 'k']].mask(df[['s', 'c', 'k']].isin([0]), 9)"
     ".mask(df[['s', 'c', 'k']].isin(['yes']), 'no')\n"
     "df[['n']] = df[['n']].replace([0, 'yes'], [9, 'no'])"),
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
