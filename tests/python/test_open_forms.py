"""Forms left open while the history moves: a form executed again after Undo,
Redo or later steps records a new step on the current frame (or says plainly
that it cannot run), and the history, the cell's code, the grid and the
user's variable agree afterwards. The form shows whether Execute edits its
step or adds a new one."""

import ipywidgets
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError
from frondwise.transformations import FormulaColumn, RowFilter, TypeConverter
from conftest import click, main_window_of, replay


@pytest.fixture
def penguins():
    return pd.DataFrame({"bill_length_mm": [39.1, 39.5, 40.3, 36.7],
                         "year": [2007, 2007, 2008, 2009]})


@pytest.fixture
def window(penguins):
    return main_window_of(penguins)


def formula(main, name, text):
    step = FormulaColumn(frame_manager=main.frame_manager)
    main.display_transformation(step)
    step.new_column_input.value = name
    step.formula_input.value = text
    return step


def to_text(main, column):
    step = TypeConverter(frame_manager=main.frame_manager)
    main.display_transformation(step)
    step.test_set_column_name(column)
    step.test_set_target_dtype("string")
    return step


def keep_greater(main, column, text):
    step = RowFilter(frame_manager=main.frame_manager)
    main.display_transformation(step)
    row = list(step.condition_section.get_selectors())[0]
    row.test_select_column(column)
    row.condition_dropdown.value = ">"
    row.condition.formula_input.value = text
    return step


def cell_code(messages):
    codes = [content["code_export"] for content, _ in messages
             if content.get("type") == "frw_live_code_export"]
    return codes[-1]


def assert_agree(main, namespace, original, messages):
    """History, the cell's code, the grid and the user's variable show one frame."""
    fm = main.frame_manager
    current, name = fm.get_current_df(), fm.get_current_df_name()
    code = cell_code(messages)
    assert code == (fm.get_transformations_code() + name if fm.transformations else "")
    replay(fm, original, code=code)
    # one commented block per step of the history, in the history view as listed
    assert code.count("# Step: ") == len(fm.transformations)
    listed = fm.render_steps()
    shown = [child.value for child in getattr(listed, "children", ())
             if isinstance(child, ipywidgets.HTML)]
    assert shown == [step.result["description"] for step in fm.transformations]
    assert main.grid.columns == [str(c) for c in current.columns]
    assert main.grid.row_count == len(current)
    assert namespace[name] is current


# Each scenario: build forms and click through them as a user would; returns
# the descriptions of the steps the history must hold afterwards.
def formula_then_type_change_edited_after_undo(main):
    click(formula(main, "a", "bill_length_mm * 2").execute_button)
    change = to_text(main, "year")
    click(change.execute_button)
    main.show_history()
    main.frame_manager._open_edit_last_transformation()
    assert main.side_window_outlet.current_view() is change
    click(main.undo_button)
    click(change.execute_button)
    return ["a", "year"]


def filter_on_a_new_column_after_undo(main):
    click(formula(main, "a", "bill_length_mm * 2").execute_button)
    rows = keep_greater(main, "a", "79")
    click(rows.execute_button)
    click(main.undo_button)
    click(rows.execute_button)
    return ["a", "Keep rows"]


def earlier_form_after_a_later_step(main):
    first = formula(main, "a", "bill_length_mm * 2")
    click(first.execute_button)
    click(to_text(main, "year").execute_button)
    first.formula_input.value = "bill_length_mm * 3"
    click(first.execute_button)
    return ["a", "year", "a"]


def undone_twice_redone_once_then_the_newest_form(main):
    click(formula(main, "a", "bill_length_mm * 2").execute_button)
    change = to_text(main, "year")
    click(change.execute_button)
    click(main.undo_button)
    click(main.undo_button)
    click(main.redo_button)
    click(change.execute_button)
    return ["a", "year"]


def edit_then_undo_then_redo(main):
    click(formula(main, "a", "bill_length_mm * 2").execute_button)
    change = to_text(main, "year")
    click(change.execute_button)
    change.test_set_column_name("bill_length_mm")
    click(change.execute_button)
    click(main.undo_button)
    click(main.redo_button)
    return ["a", "bill_length_mm"]


def edit_last_step_when_the_newest_entry_is_an_earlier_run(main):
    earlier_form_after_a_later_step(main)
    first = main.frame_manager.transformations[-1]
    click(main.undo_button)
    click(main.undo_button)
    # the newest entry is the first run of `first`, whose form now belongs to
    # its later run: there is nothing to open, and no button offers it
    main.show_history()
    labels = [getattr(child, "description", None)
              for child in main.frame_manager.render_steps().children]
    assert "Edit last step" not in labels
    main.frame_manager._open_edit_last_transformation()
    assert main.side_window_outlet.current_view() is not first
    return ["bill_length_mm * 2"]


SCENARIOS = [
    formula_then_type_change_edited_after_undo,
    filter_on_a_new_column_after_undo,
    earlier_form_after_a_later_step,
    undone_twice_redone_once_then_the_newest_form,
    edit_then_undo_then_redo,
    edit_last_step_when_the_newest_entry_is_an_earlier_run,
]


@pytest.mark.parametrize("scenario", SCENARIOS, ids=lambda f: f.__name__)
def test_open_forms_keep_history_code_grid_and_variable_in_agreement(
        window, penguins, sent, async_mode, scenario):
    main, namespace = window
    messages = sent(main.grid).messages
    expected = scenario(main)
    descriptions = [step.result["description"] for step in main.frame_manager.transformations]
    assert len(descriptions) == len(expected)
    for description, word in zip(descriptions, expected):
        assert word in description
    assert_agree(main, namespace, penguins, messages)


# A form filled for column a, which a formula made: after both steps are
# undone, the form would run as a new step on a frame without a.
FORMS_ON_AN_UNDONE_COLUMN = [
    ("filter", lambda main: keep_greater(main, "a", "79")),
    ("formula", lambda main: formula(main, "b", "a + 1")),
    ("type change", lambda main: to_text(main, "a")),
]


@pytest.mark.parametrize("make", [make for _, make in FORMS_ON_AN_UNDONE_COLUMN],
                         ids=[kind for kind, _ in FORMS_ON_AN_UNDONE_COLUMN])
def test_a_form_whose_column_was_undone_says_it_cannot_run(
        window, penguins, sent, inline, make):
    main, namespace = window
    messages = sent(main.grid).messages
    click(formula(main, "a", "bill_length_mm * 2").execute_button)
    form = make(main)
    click(form.execute_button)
    click(main.undo_button)
    click(main.undo_button)
    with pytest.raises(FrondwiseError) as error:
        form.execute()
    message = str(error.value)
    assert "no longer the newest" in message and "&#x27;a&#x27;" in message
    fm = main.frame_manager
    assert fm.transformations == [] and len(fm.redo_transformations) == 2
    assert namespace["df"] is penguins
    assert_agree(main, namespace, penguins, messages)


# ------------------------------------------------------------------ what the form says


def role(step):
    notice = step._frw_edit_state_notice
    hidden = "frondwise-hidden" in notice._dom_classes
    kinds = [c for c in notice._dom_classes if c.startswith("frondwise-notification-")]
    return step.execute_button.description, None if hidden else kinds, notice.value


def test_the_form_tells_an_edit_from_a_new_step(window, inline):
    main, _ = window
    first = formula(main, "a", "bill_length_mm * 2")
    assert role(first) == ("Execute", None, "")
    first.execute()
    label, kinds, text = role(first)
    assert (label, kinds) == ("Update step", ["frondwise-notification-info"])
    assert "edits step 1" in text

    second = to_text(main, "year")
    second.execute()
    assert role(second)[0] == "Update step" and "edits step 2" in role(second)[2]
    # the earlier form, still open, now adds a new step
    assert role(first)[:2] == ("Add new step", ["frondwise-notification-warning"])

    main.undo_button.click()
    assert role(second)[0] == "Add new step"
    assert role(first)[0] == "Update step"
    main.redo_button.click()
    assert role(second)[0] == "Update step" and role(first)[0] == "Add new step"

    # the earlier form run again becomes the newest step and edits it from then on
    first.execute()
    assert role(first)[0] == "Update step" and "edits step 3" in role(first)[2]
    assert role(second)[0] == "Add new step"


def test_a_failing_run_keeps_what_the_form_says(window, inline):
    main, _ = window
    step = formula(main, "a", "bill_length_mm * 2")
    step.formula_input.value = "bill_length_mm +"
    with pytest.raises(Exception):
        step.execute()
    assert role(step) == ("Execute", None, "")
    step.formula_input.value = "bill_length_mm * 2"
    step.execute()
    step.formula_input.value = "bill_length_mm +"
    with pytest.raises(Exception):
        step.execute()
    assert role(step)[0] == "Update step"
