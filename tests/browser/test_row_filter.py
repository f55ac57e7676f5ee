"""Filtering rows in JupyterLab: "Filter rows" from the main window's step
menu, two conditions joined by "or", Enter in the second condition's input
runs the step once; the grid shrinks, the insight reports the removed rows,
the cell gets the code, and undo takes grid and cell back."""

from conftest import (FRAME_MANAGER, choose, fill_and_wait, open_interface, open_step, selected, wait_for,
                      wait_for_source)

SETUP = r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({
    "age": [15, 25, 35, 45, 55, 65, 75, 85, 95, 5],
    "name": ["Ann", "bob", "Al", "cy", "Dan", "Eve", "Fay", "Gus", "Hal", "Ida"],
})
original = df.copy()
'''

DISPLAY = 'create_dataframe_ui(df, df_name="df")'

FILTER = "df = df.loc[(df['age'] > 80) | (df['name'].str.startswith('A', na=False))]"

def grid_rows(grid):
    return grid.locator("tbody tr").count()


def test_two_conditions_joined_by_or_then_undo(lab):
    out, grid = open_interface(lab, "row_filter", [SETUP, DISPLAY])
    assert grid_rows(grid) == 10

    side = open_step(out, "Filter rows")
    side.locator("text=Filter rows").first.wait_for()
    assert not lab.widget_errors()
    rows = side.locator(".frondwise-condition-row")
    first = rows.nth(0)
    dropdowns = first.locator(".frondwise-dropdown-select")
    wait_for(lambda: selected(dropdowns.nth(0)), lambda v: v == ["age"], "first column")
    assert selected(dropdowns.nth(1)) == ["<"]

    # age > 80
    choose(dropdowns.nth(1), ">")
    fill_and_wait(
        lab, first.locator(".frondwise-autocomplete-input"), "80",
        f"{FRAME_MANAGER}.wrangler.side_window_outlet"
        ".current_view().condition_section.get_selectors()[0].condition.formula_input.value")

    # or name starts with A
    side.locator("button", has_text="add condition").click()
    second = rows.nth(1)
    second.wait_for()
    connector, column, kind = (second.locator(".frondwise-dropdown-select").nth(i) for i in range(3))
    assert selected(connector) == ["and"]
    choose(connector, "or")
    choose(column, "name")
    wait_for(lambda: selected(kind), lambda v: v == ["has value(s)"], "the text table")
    choose(kind, "starts with")
    text = second.locator(".frondwise-input input")
    text.wait_for()
    text.fill("A")
    lab.wait_for_kernel(
        f"{FRAME_MANAGER}.wrangler.side_window_outlet"
        ".current_view().condition_section.get_selectors()[1].condition.textfield.value",
        lambda v: v == "A", what="(the typed text reached the kernel)")
    # The code preview follows the form before anything runs.
    wait_for(lambda: side.locator(".frondwise-code-preview").inner_text(),
             lambda code: FILTER in code, "the code preview follows the form")
    assert lab.kernel_value(f"len({FRAME_MANAGER}.transformations)") == 0
    lab.screenshot("row_filter-form")

    # Enter in the text input runs the step, once.
    text.press("Enter")
    insight = side.locator("text=Filter: removed 6 rows (60%)")
    insight.wait_for()
    wait_for(lambda: grid_rows(grid), lambda n: n == 4, "the grid keeps four rows")
    source = wait_for_source(lab, 1, lambda s: FILTER in s, "got no filter")
    assert source.startswith(DISPLAY + "\n# frondwise: begin ")
    assert lab.kernel_value(f"len({FRAME_MANAGER}.transformations)") == 1
    assert lab.kernel_value("df['name'].tolist()") == ["Ann", "Al", "Gus", "Hal"]
    lab.kernel(
        "import numpy as _np\n"
        f"_fm = {FRAME_MANAGER}\n"
        "_ns = {'df': original.copy(), 'pd': pd, 'np': _np}\n"
        "exec(_fm.get_transformations_code(), _ns)\n"
        "pd.testing.assert_frame_equal(_ns['df'], _fm.get_current_df())\n")
    assert "frondwise-hidden" in side.locator(".frondwise-error-modal").get_attribute("class")
    assert not lab.widget_errors()
    insight.scroll_into_view_if_needed()
    lab.screenshot("row_filter-executed")

    # Undo: the grid has all rows again and the cell holds the user's line only.
    out.locator(".frondwise-undo-button").click()
    wait_for(lambda: grid_rows(grid), lambda n: n == 10, "undo brings the rows back")
    wait_for_source(lab, 1, lambda s: s == DISPLAY, "keeps its code block")
    assert lab.kernel_value("len(df)") == 10
    lab.screenshot("row_filter-undone")
