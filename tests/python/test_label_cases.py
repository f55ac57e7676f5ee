"""Frames whose column labels are no plain text: ints from a numpy array or a
csv without header, a text that reads as a number, a float, a bool, a tuple, a
timestamp, and a frame with a datetime index. The interface works on their
normalised names ("0", "2", "2.5", "True", ...); what each consumer writes
must run as a user runs it: the exported code in a fresh namespace that holds
only the user's frame, warnings as errors, giving the frame the interface
shows."""

import warnings

import numpy as np
import pandas as pd
import pytest

from frondwise.transformations import FormulaColumn, RowFilter, ValueAssignment
from conftest import manager_of

pytestmark = pytest.mark.usefixtures("inline")

# Column labels as users' frames carry them.
LABEL_CASES = [
    pytest.param(0, id="int-0"),
    pytest.param(1, id="int-1"),
    pytest.param(2, id="int-2"),
    pytest.param("2", id="text-2"),
    pytest.param(2.5, id="float"),
    pytest.param(True, id="bool"),
    pytest.param(("a", 1), id="tuple"),
    pytest.param(pd.Timestamp("2024-01-31"), id="timestamp"),
]


def labelled_frame(label):
    """The user's frame: the column `label` (values 1, 2, 3) beside the
    columns 0, 1 and 2 of a numpy array, whose column 2 holds 5s."""
    values = {0: [10, 20, 30], 1: [7, 8, 9], 2: [5, 5, 5]}
    labels = [label] + [column for column in values if column != label]
    data = {**values, label: [1, 2, 3]}
    frame = pd.DataFrame(np.array([data[column] for column in labels]).T)
    frame.columns = pd.Index(labels, dtype=object, tupleize_cols=False)
    return frame


def datetime_index_frame():
    """A frame with a datetime index and the numpy columns 0, 1, 2."""
    return pd.DataFrame({0: [1, 2, 3], 1: [7, 8, 9], 2: [5, 5, 5]},
                        index=pd.date_range("2024-01-01", periods=3, name="day"))


FRAMES = [pytest.param(lambda label=p.values[0]: labelled_frame(label), id=p.id)
          for p in LABEL_CASES]
FRAMES.append(pytest.param(datetime_index_frame, id="datetime-index"))


def run_as_user(fm, original):
    """Runs the exported code where only the user's frame is bound; returns
    the frame it leaves under the current name."""
    namespace = {"df": original.copy()}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        exec(compile(fm.get_transformations_code(), "<exported code>", "exec"), namespace)
    result = namespace[fm.get_current_df_name()]
    pd.testing.assert_frame_equal(result, fm.get_current_df())
    return result


def manager_and_columns(make):
    """The user's frame, its frame manager under the name df, and the
    normalised names of the label's column (1, 2, 3) and of the last column."""
    original = make()
    fm = manager_of(original)
    names = fm.get_current_df().columns.tolist()
    first = names[1] if names[0] == "day" else names[0]
    return original, fm, first, names[-1]


def typed_condition(step, column, text):
    [row] = step.condition_section.get_selectors()
    row.test_select_column(column)
    row.condition_dropdown.value = ">="
    row.condition.formula_input.value = text


@pytest.mark.parametrize("make", FRAMES)
def test_a_typed_number_in_a_filter_is_that_number(make):
    original, fm, first, _ = manager_and_columns(make)
    step = RowFilter(frame_manager=fm)
    typed_condition(step, first, "2")
    step.execute()
    assert run_as_user(fm, original)[first].tolist() == [2, 3]


@pytest.mark.parametrize("make", FRAMES)
def test_a_typed_number_in_a_set_values_condition_is_that_number(make):
    original, fm, first, last = manager_and_columns(make)
    before = fm.get_current_df()[last].tolist()
    step = ValueAssignment(frame_manager=fm, column=last)
    typed_condition(step, first, "2")
    step.target_column_dropdown.value = last
    step.positive_value_selector.type_dropdown.value = "non-string value"
    step.positive_value_selector.value_input.value = "0"
    step.execute()
    assert run_as_user(fm, original)[last].tolist() == before[:1] + [0, 0]


@pytest.mark.parametrize("make", FRAMES)
def test_a_formula_reads_a_bare_number_and_the_column_as_completed(make):
    # The column is written as the completion list inserts it (df['2']); a
    # bare 2 stays the number 2.
    original, fm, first, _ = manager_and_columns(make)
    step = FormulaColumn(frame_manager=fm)
    widget = step.formula_input
    completed = widget.column_codes[widget.column_names.index(first)]
    assert completed == f"df[{first!r}]"
    step.new_column_input.value = "y"
    widget.value = f"{completed} * 2 + 2"
    step.execute()
    assert run_as_user(fm, original)["y"].tolist() == [4, 6, 8]
