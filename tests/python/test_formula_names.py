"""Column names inside a user's formula, as the formula column step and the
row filter's numeric comparison both read it: a name is taken where it
stands before a string or comment could begin there, names the formula
cannot tell from its own text are refused, a formula is one expression, and
a formula over several lines is wrapped the same way in both steps."""

import pandas as pd
import pytest

from frondwise.helper import DF_OLD, FrondwiseError
from frondwise.transformations.formula_column import FormulaColumn, _replace_column_names
from frondwise.transformations.row_filter import RowFilter
from conftest import manager_of, replay

pytestmark = pytest.mark.usefixtures("inline")


def payload(path):
    """A column header that writes a file when its text runs as code."""
    return f"'x' + str(open({str(path)!r}, 'w').close())"


def formula_step(manager, formula, name="new"):
    step = FormulaColumn(frame_manager=manager)
    step.new_column_input.value = name
    step.formula_input.value = formula
    return step


def filter_step(manager, column, formula, label=">"):
    step = RowFilter(frame_manager=manager, column=column)
    row = step.condition_section.get_selectors()[0]
    row.condition_dropdown.value = label
    row.condition.formula_input.value = formula
    return step


# ------------------------------------------------------------------ names before strings

QUOTED_NAMES = [
    # (column names, formula, rewritten with DF_OLD shown as df)
    (["'x'"], "'x' * 2", "df[\"'x'\"] * 2"),
    (["'x'", "'x' + y"], "'x' + y", "df[\"'x' + y\"]"),
    (['"q" or 1', "a"], 'a + "q" or 1', "df['a'] + df['\"q\" or 1']"),
    (["# note"], "1 + # note", "1 + df['# note']"),
    (["x"], "'x' + x", "'x' + df['x']"),
]


@pytest.mark.parametrize("names, formula, expected", QUOTED_NAMES,
                         ids=["quoted", "longest", "double quotes", "comment sign", "plain string"])
def test_a_name_that_begins_with_a_quote_is_a_column(names, formula, expected):
    assert _replace_column_names(formula, names).replace(DF_OLD, "df") == expected


@pytest.fixture
def hostile(tmp_path):
    """A frame whose column header is code that would create a file."""
    marker = tmp_path / "ran"
    return pd.DataFrame({payload(marker): [1, 5, 9], "b": [1, 2, 3]}), marker


def test_a_quoted_header_in_a_new_column_formula_stays_a_literal(hostile):
    frame, marker = hostile
    header = frame.columns[0]
    manager = manager_of(frame)
    formula_step(manager, header + " * 2").execute()
    assert manager.get_current_df()["new"].tolist() == [2, 10, 18]
    replay(manager, frame)
    assert not marker.exists()


def test_a_quoted_header_in_a_numeric_filter_stays_a_literal(hostile):
    frame, marker = hostile
    header = frame.columns[0]
    manager = manager_of(frame)
    filter_step(manager, "b", header + " - 4").execute()
    assert manager.get_current_df()["b"].tolist() == [1, 2]
    replay(manager, frame)
    assert not marker.exists()


# ------------------------------------------------------------------ refused names

REFUSED = [
    # (column that cannot be placed, formula that holds it, words of the message)
    ("class", "class + 1", "Python keyword"),
    ("in", "a if a in [1] else a", "Python keyword"),
    (" ", "a + 1", "blank"),
    ("'''x", "'''x''' + 'a'", "three quotes"),
    ("\\x", "a + \\x", "backslash"),
]


@pytest.fixture(params=["formula column", "row filter"])
def run_formula(request):
    """Runs `formula` over `frame` in one of the two steps that take a formula."""
    def run(frame, formula):
        manager = manager_of(frame)
        if request.param == "formula column":
            step = formula_step(manager, formula)
        else:
            step = filter_step(manager, "a", formula)
        step.execute()
        return manager
    return run


@pytest.mark.parametrize("name, formula, words", REFUSED,
                         ids=["class", "in", "blank", "triple quotes", "backslash"])
def test_names_that_cannot_be_placed_are_refused(run_formula, name, formula, words):
    frame = pd.DataFrame({"a": [1, 2], name: [3, 4]})
    with pytest.raises(FrondwiseError, match=words) as error:
        run_formula(frame, formula)
    assert "Please rename the column" in str(error.value)


def test_a_refused_name_is_no_matter_while_the_formula_does_not_hold_it(run_formula):
    frame = pd.DataFrame({"a": [1, 2], "class": [3, 4], "'''x": [5, 6]})
    manager = run_formula(frame, "a * 1")
    assert len(manager.transformations) == 1


def test_the_refusal_escapes_the_name():
    with pytest.raises(FrondwiseError) as error:
        _replace_column_names("'''<i>''' + 1", ["'''<i>"])
    assert "<i>" not in str(error.value) and "&lt;i&gt;" in str(error.value)


# ------------------------------------------------------------------ one expression

STATEMENTS = [
    "age = 3",
    "a; import os",
    "a\nb",
    "del a",
]


@pytest.mark.parametrize("formula", STATEMENTS, ids=["assignment", "semicolon", "two lines",
                                                     "statement"])
def test_a_formula_must_be_one_expression(run_formula, formula):
    frame = pd.DataFrame({"a": [1, 2]})
    with pytest.raises(FrondwiseError, match="not one expression"):
        run_formula(frame, formula)


def test_a_refused_formula_records_nothing_and_keeps_the_users_variables():
    frame = pd.DataFrame({"a": [1, 2]})
    manager = manager_of(frame)
    with pytest.raises(FrondwiseError):
        formula_step(manager, "age = 3").execute()
    assert manager.transformations == []
    assert "age" not in manager.symbols
    pd.testing.assert_frame_equal(manager.get_current_df(), frame)


def test_a_formula_that_does_not_parse_reports_pythons_own_error(run_formula):
    # The filter's comparison refuses it before any code runs, with Python's
    # own words in its message.
    with pytest.raises((SyntaxError, FrondwiseError), match="invalid syntax"):
        run_formula(pd.DataFrame({"a": [1, 2]}), "a +")


# ------------------------------------------------------------------ several lines

def test_both_steps_wrap_a_formula_over_lines_or_with_a_comment_alike():
    frame = pd.DataFrame({"a": [1, 5, 9]})
    for formula in ["a +\n1", "a + 1  # plus one", "(a\n+ 1)"]:
        column = formula_step(manager_of(frame), formula).get_code()
        condition = filter_step(manager_of(frame), "a", formula).get_code()
        wrapped = column.split(" = ", 1)[1]
        assert wrapped.startswith("(\n") and wrapped.endswith("\n)"), formula
        assert wrapped in condition, formula
    manager = manager_of(frame)
    formula_step(manager, "a + 1  # plus one").execute()
    filter_step(manager, "a", "3  # three").execute()
    assert manager.get_current_df()["new"].tolist() == [6, 10]
    replay(manager, frame)
