"""Setting a column's values where conditions hold, and optionally in every
other row."""

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError, WindowWithLoaderAndErrorModal
from frondwise.transformations import ValueAssignment
from frondwise.transformations import row_filter
from conftest import manager_of, replay

pytestmark = pytest.mark.usefixtures("inline")



def frame():
    return pd.DataFrame({
        "n": [1, 5, 10],
        "flag": pd.array([True, None, False], dtype="boolean"),
        "kind": pd.Categorical(["a", "b", "a"]),
        "text": pd.Series(["x", "y", "z"], dtype=object),
    })


def condition(step, column, label, text=None):
    [row] = step.condition_section.get_selectors()
    row.test_select_column(column)
    row.condition_dropdown.value = label
    if text is not None:
        if isinstance(row.condition, row_filter.FormulaCondition):
            row.condition.formula_input.value = text
        else:
            row.condition.textfield.value = text


def value(selector, kind, text=None):
    selector.type_dropdown.value = kind
    if text is not None:
        selector.value_input.value = text


def form(column, cond, positive, negative=None):
    def fill(step):
        condition(step, *cond)
        step.target_column_dropdown.value = column
        value(step.positive_value_selector, *positive)
        if negative is not None:
            step.add_else_checkbox.value = True
            value(step.negative_value_selector, *negative)
    return fill


CASES = [
    # id, form, expected column values, code
    ("one-line", form("n", ("n", ">", "3"), ("non-string value", "0")), [1, 0, 0],
     "df.loc[df['n'] > 3, 'n'] = 0"),
    ("three-line", form("text", ("n", ">", "3"), ("string value", "big"),
                        ("string value", "small")),
     ["small", "big", "big"],
     "frondwise_condition = (df['n'] > 3).fillna(False)\n"
     "df.loc[frondwise_condition, 'text'] = 'big'\n"
     "df.loc[~frondwise_condition, 'text'] = 'small'\n"
     "del frondwise_condition"),
    ("value-of-column", form("n", ("text", "is missing"), ("value of column", "n"),
                             ("missing value",)),
     [np.nan, np.nan, np.nan], None),
    ("categorical-target", form("kind", ("n", "<", "3"), ("value", "b"), ("value", "a")),
     pd.Categorical(["b", "a", "a"], categories=["a", "b"]), None),
    # A missing condition is neither true nor false: the else value is set
    # where the condition is not true, so every row gets one of the values.
    ("nullable-condition-else", form("n", ("flag", "is True"), ("non-string value", "100"),
                                     ("non-string value", "-1")),
     [100, -1, -1], None),
    ("nullable-condition", form("n", ("flag", "is True"), ("non-string value", "100")),
     [100, 5, 10], None),
]


@pytest.mark.parametrize("fill, expected, code", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_values_are_set_where_the_conditions_hold(fill, expected, code):
    original = frame()
    fm = manager_of(original)
    step = ValueAssignment(frame_manager=fm, column="text")
    fill(step)
    if code is not None:
        assert step.get_final_code() == code
    step.execute()
    result = fm.get_current_df()
    column = step.target_column_dropdown.value
    pd.testing.assert_series_equal(result[column], pd.Series(expected, name=column),
                                   check_dtype=False)
    assert fm.get_current_df_name() == "df" and len(fm.transformations) == 1


def test_the_cases_replay_as_one_history():
    original = frame()
    fm = manager_of(original)
    for _, fill, _, _ in CASES:
        step = ValueAssignment(frame_manager=fm)
        fill(step)
        step.execute()
    assert len(fm.transformations) == len(CASES)
    replay(fm, original)


def test_the_else_part_off_and_on_again_keeps_its_inputs():
    fm = manager_of(frame())
    step = ValueAssignment(frame_manager=fm)
    window = WindowWithLoaderAndErrorModal()
    step.render_in(window)
    condition(step, "n", ">", "3")
    value(step.positive_value_selector, "non-string value", "0")
    step.add_else_checkbox.value = True
    assert step.else_section.children[1] is step.negative_value_box
    value(step.negative_value_selector, "non-string value", "7")
    assert "~frondwise_condition" in step.code_preview_outlet.value
    step.add_else_checkbox.value = False
    assert step.else_section.children == ()
    assert step.get_final_code() == "df.loc[df['n'] > 3, 'n'] = 0"
    assert "otherwise" not in step.get_description()
    assert "~frondwise_condition" not in step.code_preview_outlet.value
    step.add_else_checkbox.value = True
    assert step.negative_value_selector.value_input.value == "7"
    assert step.get_description() == (
        "<b>Set values</b> of n to 0 where n &gt; 3 and otherwise to 7")


def test_a_new_target_column_starts_both_values_afresh():
    step = ValueAssignment(frame_manager=manager_of(frame()))
    assert step.target_column_dropdown.value == "n"
    value(step.positive_value_selector, "non-string value", "1")
    first = step.positive_value_selector
    step.target_column_dropdown.value = "kind"
    assert step.positive_value_selector is not first
    assert step.positive_value_box.children == (step.positive_value_selector,)
    assert step.negative_value_box.children == (step.negative_value_selector,)
    kinds = [o["value"] for o in step.positive_value_selector.type_dropdown.options]
    assert kinds == ["value", "missing value", "value of column"]


@pytest.mark.parametrize("name", ["it's", "<b>x</b>"])
def test_a_target_name_stays_a_literal_and_is_escaped(name):
    original = pd.DataFrame({name: [1, 2], "m": [3, 4]})
    fm = manager_of(original)
    step = ValueAssignment(frame_manager=fm)
    form(name, ("m", ">", "3"), ("non-string value", "0"))(step)
    assert f", {name!r}] = 0" in step.get_code()
    assert "<b>x</b>" not in step.get_description().replace("<b>Set values</b>", "")
    step.execute()
    assert fm.get_current_df()[name].tolist() == [1, 0]


def test_an_empty_condition_value_is_refused():
    fm = manager_of(frame())
    step = ValueAssignment(frame_manager=fm)
    form("n", ("n", ">", ""), ("non-string value", "0"))(step)
    with pytest.raises(FrondwiseError):
        step.execute()
    assert fm.transformations == []


def test_a_frame_without_columns_shows_a_message():
    fm = manager_of(pd.DataFrame(index=[0, 1]))
    step = ValueAssignment(frame_manager=fm)
    window = WindowWithLoaderAndErrorModal()
    step.render_in(window)
    assert "has no columns" in str(window.content_box.children)
    with pytest.raises(FrondwiseError, match="has no columns"):
        step.execute()
    assert fm.transformations == []
