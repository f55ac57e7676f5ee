"""Step descriptions are HTML that the exported code turns into comment
lines: what a description shows (operators, names, typed values) is escaped,
so that the exporter's tag stripper leaves the whole text in the comment."""

import pandas as pd
import pytest

from frondwise.transformations.formula_column import FormulaColumn
from frondwise.transformations.row_filter import RowFilter
from frondwise.transformations.type_converter import TypeConverter
from conftest import manager_of

pytestmark = pytest.mark.usefixtures("inline")


def comment_lines(manager):
    return [line for line in manager.get_transformations_code().splitlines()
            if line.startswith("# Step:")]


def test_a_filter_with_comparisons_keeps_its_whole_text_in_the_comment():
    manager = manager_of(pd.DataFrame({"a": [1, 7, 3], "b": [5, 9, 1]}))
    step = RowFilter(frame_manager=manager, column="a")
    first = step.condition_section.get_selectors()[0]
    first.condition_dropdown.value = "<"
    first.condition.formula_input.value = "6"
    step.condition_section.add_selector()
    second = step.condition_section.get_selectors()[1]
    second.column_dropdown.value = "b"
    second.connector.value = "&"
    second.condition_dropdown.value = ">"
    second.condition.formula_input.value = "3"
    step.execute()
    assert comment_lines(manager) == ["# Step: Keep rows where (a < 6) and (b > 3)"]


COMMENTS = [
    # (case, a step built on the frame, the comment line it must export)
    ("formula with comparison", lambda m: _formula(m, "<b>", "x < 2"),
     "# Step: Create new column <b> from formula 'x < 2'"),
    ("type change of a tagged name", lambda m: _converter(m, "<i>x</i>", "float64"),
     "# Step: Change data type of <i>x</i> to Float"),
]


def _formula(manager, name, formula):
    step = FormulaColumn(frame_manager=manager)
    step.new_column_input.value = name
    step.formula_input.value = formula
    return step


def _converter(manager, column, target):
    step = TypeConverter(frame_manager=manager, column=column)
    step.test_set_target_dtype(target)
    return step


@pytest.mark.parametrize("case, build, comment", COMMENTS, ids=[c[0] for c in COMMENTS])
def test_names_and_values_in_descriptions_reach_the_comment_whole(case, build, comment):
    manager = manager_of(pd.DataFrame({"x": [1, 3], "<i>x</i>": [1, 2]}))
    build(manager).execute()
    assert comment_lines(manager) == [comment]
