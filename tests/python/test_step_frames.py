"""A step's widgets keep no frame alive: they reach the frame through their
step (and the step through its frame manager), so a frame the manager lets go
of is freed even while the step's form lives on (in the history, in a side
window)."""

import gc
import weakref

import pandas as pd
import pytest

from frondwise.transformation_plugins.multi_type_change import MultiTypeChange
from frondwise.transformations.row_filter import RowFilter
from frondwise.transformations.type_converter import TypeConverter
from conftest import manager_of

pytestmark = pytest.mark.usefixtures("inline")


def numeric_filter(manager):
    """A filter with a numeric comparison row (a FormulaCondition), a text
    row and a category row: every condition kind that reads the frame."""
    step = RowFilter(frame_manager=manager, column="n")
    step.condition_section.get_selectors()[0].condition_dropdown.value = ">"
    for column in ["t", "c"]:
        step.condition_section.add_selector()
        step.condition_section.get_selectors()[-1].column_dropdown.value = column
    return step


STEPS = [
    ("row filter", numeric_filter),
    ("type change", lambda manager: TypeConverter(frame_manager=manager, column="n")),
    ("type change with column choice", lambda manager: TypeConverter(frame_manager=manager)),
    ("bulk type change", lambda manager: MultiTypeChange(frame_manager=manager)),
]


def frame():
    return pd.DataFrame({"n": [1, 2, 3], "t": ["a", "b", "c"],
                         "c": pd.Series(["x", "y", "x"], dtype="category")})


@pytest.mark.parametrize("build", [s[1] for s in STEPS], ids=[s[0] for s in STEPS])
def test_the_form_of_a_step_lets_go_of_a_frame_its_manager_released(build, own_gc):
    first = frame()
    step = build(manager_of(first))
    # The step moves on to another manager; the first one and its frame go.
    second = frame()
    step.frame_manager = manager_of(second)
    released = weakref.ref(first)
    del first
    gc.collect()
    assert released() is None
    # The form still works, on the frame it reaches now.
    assert step.get_df() is second
