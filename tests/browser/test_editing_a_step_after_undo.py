"""Editing a step after Undo in JupyterLab: a formula column, a type change,
History's "Edit last step", Undo with the form left open, then Execute. The
form says all along whether Execute edits its step or adds a new one, and
afterwards the cell's code, the history, the grid and the kernel's variable
hold the same two steps."""

import json

from conftest import FRAME_MANAGER, cell_source, choose, column_names, open_interface, open_step, shoot_themes, wait_for

SETUP = r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({"bill_length_mm": [39.1, 39.5, 40.3, 36.7],
                   "year": [2007, 2007, 2008, 2009]})
original = df.copy()
'''

DISPLAY = 'create_dataframe_ui(df, df_name="df")'

# What the kernel holds: the steps of the history, the frame the exported
# code makes from the original, and the user's variable.
STATE = r'''
import numpy as _np, json as _json
_fm = FRAME_MANAGER
_ns = {"df": original.copy(), "pd": pd, "np": _np}
exec(_fm.get_transformations_code(), _ns)
print(_json.dumps({
    "steps": [s.result["type"] for s in _fm.transformations],
    "replay_equal": _ns["df"].equals(_fm.get_current_df()),
    "variable_is_current": df is _fm.get_current_df(),
    "columns": [str(c) for c in df.columns],
    "year": str(df["year"].dtype),
}))
'''.replace("FRAME_MANAGER", FRAME_MANAGER, 1)

def shoot(lab, name, seen):
    """Screenshots in both themes and widths, with `seen` scrolled into view."""
    shoot_themes(lab, name, prepare=seen.scroll_into_view_if_needed)


def test_execute_an_edit_form_left_open_after_undo_adds_the_step_again(lab):
    out, grid = open_interface(lab, "editing_after_undo", [SETUP, DISPLAY])
    side = out.locator(".frondwise-side-window")
    notice = side.locator(".frondwise-edit-state")

    # the formula column a = bill_length_mm * 2
    open_step(out, "New column from formula", search="formula")
    side.locator("text=Create new column from formula").wait_for()
    side.locator(".frondwise-new-column-name input").fill("a")
    side.locator(".frondwise-autocomplete-input").fill("bill_length_mm * 2")
    side.locator("button", has_text="Execute").click()
    wait_for(lambda: column_names(grid), lambda c: "a" in c, "the grid gets column a")
    side.locator("button", has_text="Update step").wait_for()
    assert "edits step 1" in notice.inner_text()

    # the type change of year to text
    open_step(out, "Change data type", search="data type")
    side.locator("text=Change data type of column").wait_for()
    dropdowns = side.locator(".frondwise-dropdown-select")
    choose(dropdowns.nth(0), "year", search="year")
    side.locator(".frondwise-code-preview", has_text="df['year'] = df['year']").wait_for()
    choose(dropdowns.nth(1), "String/Text", search="String")
    side.locator(".frondwise-code-preview", has_text="astype('string')").wait_for()
    # String/Text is the target the form starts with, and the form opens the
    # target's list by itself once the column is chosen: a click beside it
    # closes the list
    side.locator("text=Change data type of column").click()
    side.locator(".frondwise-dropdown-option").first.wait_for(state="hidden")
    execute = side.locator("button", has_text="Execute")
    assert execute.inner_text().strip() == "Execute"
    assert not notice.is_visible()
    execute.click()
    update = side.locator("button", has_text="Update step")
    update.wait_for()
    assert "edits step 2" in notice.inner_text()
    shoot(lab, "editing_after_undo-edits-its-step", update)

    # History, "Edit last step", then Undo with the form left open
    out.locator(".frondwise-history-button").click()
    side.locator("button", has_text="Edit last step").click()
    update.wait_for()
    out.locator(".frondwise-undo-button").click()
    wait_for(lambda: column_names(grid), lambda c: c == ["bill_length_mm", "year", "a"],
             "Undo brings the frame before the type change back")
    as_new = side.locator("button", has_text="Add new step")
    as_new.wait_for()
    assert "no longer the newest" in notice.inner_text()
    shoot(lab, "editing_after_undo-adds-a-new-step", as_new)

    # Execute: the type change is a new step on the frame that has column a
    as_new.click()
    update.wait_for()
    source = wait_for(lambda: cell_source(lab, 1),
                      lambda s: "astype('string')" in s and "df['a'] = " in s,
                      "the cell gets both steps")
    assert source.index("df['a'] = ") < source.index("astype('string')")
    assert column_names(grid) == ["bill_length_mm", "year", "a"]
    out.locator(".frondwise-history-button").click()
    side.locator("button", has_text="Edit last step").wait_for()
    history = side.inner_text()
    assert "Create new column a" in history and "Change data type of year" in history
    assert history.count("Change data type of year") == 1
    state = json.loads(lab.kernel(STATE))
    assert state == {"steps": ["FormulaColumn", "TypeConverter"], "replay_equal": True,
                     "variable_is_current": True, "columns": ["bill_length_mm", "year", "a"],
                     "year": "string"}
    assert not lab.widget_errors()
