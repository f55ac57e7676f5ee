"""A column label that has no UTF-8 form (a lone surrogate, which pandas
accepts) goes through every step as a Python str: the forms build, the
steps run, descriptions and messages carry it, and the exported code
replays."""

import html

import pandas as pd
import pytest

from frondwise.helper import FrondwiseError
from frondwise.transformation_plugins.multi_type_change import MultiTypeChange
from frondwise.transformations.formula_column import FormulaColumn
from frondwise.transformations.row_filter import RowFilter
from frondwise.transformations.type_converter import TypeConverter
from conftest import manager_of, replay

pytestmark = pytest.mark.usefixtures("inline")

NAME = "m\ud800"


@pytest.fixture
def frame():
    return pd.DataFrame({NAME: [1, 5, 9], "t": ["a", NAME + "x", "c"],
                         "c": pd.Series([NAME, "b", NAME], dtype="category")})


def formula_column(manager):
    step = FormulaColumn(frame_manager=manager)
    step.new_column_input.value = NAME + "2"
    step.formula_input.value = NAME + " * 2"
    return step


def type_converter(manager):
    step = TypeConverter(frame_manager=manager, column=NAME)
    step.test_set_target_dtype("float64")
    return step


def type_converter_with_choice(manager):
    step = TypeConverter(frame_manager=manager)
    step.test_set_column_name(NAME)
    step.test_set_target_dtype("string")
    return step


def bulk_type_change(manager):
    step = MultiTypeChange(frame_manager=manager)
    step.test_set_column_names([NAME])
    step.test_set_target_dtype("float64")
    return step


def numeric_filter(manager):
    step = RowFilter(frame_manager=manager, column=NAME)
    step.test_filter(greater_than=NAME + " - 4")
    return step


def values_filter(manager):
    step = RowFilter(frame_manager=manager, column="t")
    row = step.condition_section.get_selectors()[0]
    row.condition.selector_group.value = ["c"]
    step.condition_section.add_selector()
    second = step.condition_section.get_selectors()[1]
    second.column_dropdown.value = NAME
    second.connector.value = "|"
    second.condition_dropdown.value = "is missing"
    return step


def text_filter(manager):
    step = RowFilter(frame_manager=manager, column="t")
    step.test_filter(starts_with=NAME)
    return step


def category_filter(manager):
    step = RowFilter(frame_manager=manager, column="c")
    step.condition_section.get_selectors()[0].condition.selector_group.value = [NAME]
    return step


STEPS = [formula_column, type_converter, type_converter_with_choice, bulk_type_change,
         numeric_filter, values_filter, text_filter, category_filter]


@pytest.mark.parametrize("build", STEPS, ids=[s.__name__ for s in STEPS])
def test_every_step_works_with_a_surrogate_column(frame, build):
    manager = manager_of(frame)
    step = build(manager)
    # The bulk step names its columns as a list, written by repr.
    assert NAME in html.unescape(step.get_description()).replace(repr(NAME), NAME)
    step.execute()
    assert len(manager.transformations) == 1
    replay(manager, frame)


def test_refusals_that_name_the_column_keep_it(frame):
    frame[NAME + " "] = ["x", 2, None]
    manager = manager_of(frame)
    step = RowFilter(frame_manager=manager, column=NAME + " ")
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    assert NAME in str(error.value)
    assert manager.transformations == []
    blank = FormulaColumn(frame_manager=manager_of(pd.DataFrame({" ": [1], NAME: [2]})))
    blank.new_column_input.value = NAME
    blank.formula_input.value = NAME + " + 1"
    with pytest.raises(FrondwiseError, match="blank"):
        blank.execute()
