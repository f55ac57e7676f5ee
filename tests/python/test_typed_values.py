"""Values typed as code into "Set/Update values", "Replace exact values" and
the row filter: they may read every name the step's code binds (the input
frame's name, also where no variable of the notebook holds the frame), a
tuple in parentheses is one value where a list is, each typed value runs
once per Execute as in the exported code, and what a refusal of a typed
value suggests runs."""

import numpy as np
import pandas as pd
import pytest

from frondwise.frame_manager import FrameManager
from frondwise.helper import FrondwiseError
from frondwise.transformations import row_filter, value_assignment, value_replacement
from conftest import replay
from test_step_contract import assign, filter_condition, numbers_and_text, replace

pytestmark = pytest.mark.usefixtures("inline")

Assign = value_assignment.ValueAssignment
Replace = value_replacement.ValueReplacement
Filter = row_filter.RowFilter


def held_by(name, **others):
    """A manager of a frame that the notebook holds as `name`."""
    def make(frame):
        return FrameManager(frame, symbols={name: frame, **others}, df_name=name)
    return make


def cell_result(frame):
    """A manager of a frame that a cell displayed as its value: no variable
    holds it, and the interface names it df_2."""
    return FrameManager(frame, symbols={"make_frame": numbers_and_text}, df_name="df_2",
                        cell_result=True)


def without_live_export_after_a_new_frame(frame):
    """A manager without live export whose first step made the frame df2,
    which the notebook therefore does not hold."""
    fm = held_by("df")(frame)
    fm.show_live_code_export = False
    step = Filter(frame_manager=fm)
    filter_condition(step, 0, "a", ">=", "1")
    step.new_df_name_input.value = "df2"
    step.execute()
    assert "df2" not in fm.symbols
    return fm


def edited(make):
    """`make`'s manager after a step of "Set/Update values", and that step,
    which the test edits."""
    def setup(frame):
        fm = make(frame)
        first = Assign(frame_manager=fm)
        assign(first, "b", ("a", ">", "1"), "non-string value", "0.0")
        first.execute()
        return fm, first
    return setup


def with_else(text, else_text):
    return lambda step: assign(step, "b", ("a", ">", "1"), "non-string value", text, else_text)


def sets_b(text):
    return lambda step: assign(step, "b", ("a", ">", "1"), "non-string value", text)


def replaces_in(label, find, kind="non-string value", replacement="0"):
    def fill(step):
        replace(step, label, "non-string value", find, replacement)
        step.replace_value.type_dropdown.value = kind
        if kind != "missing value":
            step.replace_value.value_input.value = replacement
    return fill


# id, the manager of the frame, the step, its filler, the names bound in the
# replay besides the frame, the column and the values it holds after the step
VALID = [
    ("the frame's own name", held_by("df"), Assign, sets_b("df['a'] * 2"), {}, "b",
     [1.0, 4.0, 6.0]),
    ("a variable of the notebook", held_by("df", limit=2.5), Replace,
     replaces_in("b", "2.0", replacement="limit * 2"), {"limit": 2.5}, "b", [1.0, 5.0, 0.5]),
    ("a frame no variable holds, set", cell_result, Assign, sets_b("df_2['a'] * 2"), {}, "b",
     [1.0, 4.0, 6.0]),
    ("a frame no variable holds, replace", cell_result, Replace,
     replaces_in("b", "df_2['b'].max()"), {}, "b", [1.0, 0.0, 0.5]),
    ("a frame no variable holds, filter", cell_result, Filter,
     lambda step: filter_condition(step, 0, "b", ">=", "df_2['b'].mean()"), {}, "b", [2.0]),
    ("a frame no variable holds, edited", edited(cell_result), Assign, sets_b("df_2['a'] * 3"),
     {}, "b", [1.0, 6.0, 9.0]),
    ("live export off after a step that made df2", without_live_export_after_a_new_frame,
     Assign, sets_b("df2['a'] * 2"), {}, "b", [1.0, 4.0, 6.0]),
    ("the condition the code keeps, with an else value", held_by("df"), Assign,
     with_else("frondwise_condition * 1.0", "-1.0"), {}, "b", [-1.0, 1.0, 1.0]),
    ("a tuple to find", held_by("df"), Replace, replaces_in("b", "(2.0, 0.5)"), {}, "b",
     [1.0, 0.0, 0.0]),
    ("a tuple to find over lines", held_by("df"), Replace,
     replaces_in("b", "(2.0,\n 0.5)  # two"), {}, "b", [1.0, 0.0, 0.0]),
    ("a list to find", held_by("df"), Replace, replaces_in("b", "[2.0, 0.5]"), {}, "b",
     [1.0, 0.0, 0.0]),
    ("a tuple to find in text, replaced by a missing value", held_by("df"), Replace,
     replaces_in("t", "('x', '1')", kind="missing value"), {}, "t", [np.nan, "2", np.nan]),
    ("a tuple to find in all columns", held_by("df"), Replace,
     replaces_in("[All columns]", "('x', 0.5)", kind="missing value"), {}, "t",
     ["1", "2", np.nan]),
    ("a tuple to set", held_by("df"), Assign, sets_b("(7.0, 8.0)"), {}, "b", [1.0, 7.0, 8.0]),
]


def cells(series):
    return [None if pd.isna(value) else value for value in series]


@pytest.mark.parametrize("make, factory, fill, others, column, values",
                         [case[1:] for case in VALID], ids=[case[0] for case in VALID])
def test_typed_values_that_read_names_the_code_binds_run_and_replay(make, factory, fill, others,
                                                                    column, values):
    frame = numbers_and_text()
    made = make(frame)
    editing = isinstance(made, tuple)
    fm, step = made if editing else (made, factory(frame_manager=made))
    steps = len(fm.transformations)
    fill(step)
    step.update_code_preview()
    assert "frondwise-code-preview-missing" not in step.code_preview_outlet.value
    step.execute()
    assert len(fm.transformations) == steps + (0 if editing else 1)
    assert cells(fm.get_current_df()[column]) == cells(pd.Series(values))
    replay(fm, frame, frames=others)


# Typed values refused, in the same forms: values separated by commas
# without parentheses, and lists or tuples where one number is compared.
SEVERAL = [
    ("replace", Replace, replaces_in("b", "2.0, 0.5")),
    ("replace, the first value in parentheses", Replace, replaces_in("b", "(2.0), 0.5")),
    ("set", Assign, sets_b("7.0, 8.0")),
    ("filter, a list", Filter, lambda step: filter_condition(step, 0, "b", ">=", "[1, 2]")),
    ("filter, a tuple", Filter, lambda step: filter_condition(step, 0, "b", ">=", "(1, 2)")),
]


@pytest.mark.parametrize("factory, fill", [case[1:] for case in SEVERAL],
                         ids=[case[0] for case in SEVERAL])
def test_several_values_where_one_is_taken_are_refused(factory, fill):
    frame = numbers_and_text()
    fm = held_by("df")(frame)
    step = factory(frame_manager=fm)
    fill(step)
    with pytest.raises(FrondwiseError, match="it is several values, not one"):
        step.execute()
    assert fm.transformations == [] and fm.get_current_df() is frame


@pytest.mark.parametrize("fill, values, ticks", [
    (sets_b("values.pop()"), [1.0, 20.0, 20.0], 1),
    (with_else("values.pop()", "values.pop()"), [10.0, 20.0, 20.0], 1),
])
def test_each_typed_value_runs_once_per_execute_as_in_the_exported_code(fill, values, ticks):
    frame = numbers_and_text()
    queue, seen = [10.0, 20.0], []
    fm = held_by("df", values=queue, seen=seen)(frame)
    step = Assign(frame_manager=fm)
    fill(step)
    # The condition counts its runs too.
    filter_condition(step, 0, "a", ">", "len(seen.append(0) or seen)")
    step.update_code_preview()
    assert queue == [10.0, 20.0] and seen == []
    step.execute()
    assert fm.get_current_df()["b"].tolist() == values
    assert len(seen) == ticks and len(queue) == 2 - step.get_final_code().count("values.pop()")
    replay(fm, frame, frames={"values": [10.0, 20.0], "seen": []})


def truth_values():
    return numbers_and_text().assign(flag=[True, False, True])


# What a refused typed value is told to type instead runs: id, the frame,
# the refused filler, what the message says, the filler as it says, the
# column and its values after the step.
SUGGESTIONS = [
    ("true in numbers", numbers_and_text, sets_b("true"),
     "the column holds numbers.<br>Please type a number: <code>1</code> for true", sets_b("1"),
     "b", [1.0, 1.0, 1.0]),
    ("false in truth values", truth_values,
     lambda step: assign(step, "flag", ("a", ">", "1"), "non-string value", "FALSE"),
     "Python writes truth values with a capital letter.<br>Please type <code>False</code>",
     lambda step: assign(step, "flag", ("a", ">", "1"), "non-string value", "False"),
     "flag", [True, False, False]),
    ("true in text", numbers_and_text,
     lambda step: assign(step, "t", ("a", ">", "1"), "non-string value", "true"),
     "the column holds no truth values.<br>Please choose the value type <b>string value</b> "
     "for the text <b>true</b>",
     lambda step: assign(step, "t", ("a", ">", "1"), "string value", "true"),
     "t", ["1", "true", "true"]),
    ("a number typed as text", numbers_and_text,
     lambda step: assign(step, "a", ("a", ">", "1"), "string value", "120"),
     "Please choose the value type <b>non-string value</b>, which takes <b>120</b> as a number",
     lambda step: assign(step, "a", ("a", ">", "1"), "non-string value", "120"),
     "a", [1, 120, 120]),
]


@pytest.mark.parametrize("frame, refused, says, suggested, column, values",
                         [case[1:] for case in SUGGESTIONS], ids=[case[0] for case in SUGGESTIONS])
def test_what_a_refused_typed_value_suggests_runs(frame, refused, says, suggested, column,
                                                  values):
    original = frame()
    fm = held_by("df")(original)
    step = Assign(frame_manager=fm)
    refused(step)
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    assert says in str(error.value)
    assert fm.transformations == []
    suggested(step)
    step.execute()
    assert fm.get_current_df()[column].tolist() == values
    replay(fm, original)


def test_a_number_that_does_not_fit_integers_is_not_suggested_as_one():
    fm = held_by("df")(numbers_and_text())
    step = Assign(frame_manager=fm)
    assign(step, "a", ("a", ">", "1"), "string value", "1.5")
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    assert "does not fit the column <b>a</b>" in str(error.value)
    assert "non-string value" not in str(error.value)


def test_steps_on_sales_that_no_variable_holds_read_its_name_and_replay():
    """Dates and repeated products, displayed by a cell that ends in
    `pd.read_csv(...)`: three steps whose typed values read the frame's name."""
    from frondwise.datasets import sales_csv
    sales = pd.read_csv(sales_csv, parse_dates=["date"])
    fm = FrameManager(sales, symbols={"sales_csv": sales_csv}, df_name="df_2", cell_result=True)
    most = sales["sales"].max()

    step = Assign(frame_manager=fm)
    assign(step, "sales", ("date", ">", "2021-01-05"), "non-string value",
           "df_2['sales'].max()")
    step.execute()
    step = Replace(frame_manager=fm)
    replace(step, "product", "non-string value", "('Apples', 'Bread')", "'Food'")
    step.execute()
    step = Filter(frame_manager=fm)
    filter_condition(step, 0, "sales", "<", "df_2['sales'].max()")
    step.execute()

    result = fm.get_current_df()
    assert len(fm.transformations) == 3
    assert (result["date"] <= pd.Timestamp("2021-01-05")).all()
    assert (result["sales"] < most).all()
    assert not result["product"].isin(["Apples", "Bread"]).any()
    assert "Food" in set(result["product"])
    replay(fm, sales)
