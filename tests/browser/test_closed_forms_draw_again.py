"""Forms whose widgets the kernel closed draw and work when they come back:
"Filter rows" and "Change data type" opened and closed (close button,
another form in their place) leave the kernel's widget count where it was,
and a "Filter rows" opened after that is drawn, filled and executed. The
executed form, closed and opened again from History's "Edit last step",
shows what it ran with and edits its step; a form hidden under the text
conversion it opened is drawn again by the back button with what was
typed. No widget error shows and the browser logs none."""

from __future__ import annotations

import re

from conftest import FRAME_MANAGER, choose, column_names, open_interface, open_step, selected

SETUP = r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({"body_mass_g": [3750, 3800, 4250, 4675],
                   "island": ["Biscoe", "Dream", "Biscoe", "Torgersen"],
                   "mixed": [1, "a", 2.5, None]})
'''
DISPLAY = 'create_dataframe_ui(df, df_name="df")'

WIDGETS = ("(__import__('gc').collect(), "
           "len(__import__('ipywidgets').widgets.widget._instances))[1]")
ROWS = f"len({FRAME_MANAGER}.get_current_df())"

# Browser log lines that tell of a widget model the page could not find or
# make.
MODEL_TROUBLE = re.compile(r"model|widget|comm", re.IGNORECASE)


def filter_heavier_than(side, mass):
    """Fills the first condition of the "Filter rows" form in `side`."""
    row = side.locator(".frondwise-condition-row").first
    dropdowns = row.locator(".frondwise-dropdown-select")
    choose(dropdowns.nth(0), "body_mass_g")
    choose(dropdowns.nth(1), ">")
    value = row.locator(".frondwise-autocomplete-input")
    value.fill(mass)
    return row, value


def test_forms_drawn_again_after_their_widgets_were_closed(lab):
    out, grid = open_interface(lab, "closed_forms", [SETUP, DISPLAY])
    side = out.locator(".frondwise-side-window")
    close = side.locator(".frondwise-side-window-close")
    for label in ("Filter rows", "Change data type"):
        open_step(out, label).locator("button", has_text="Execute").wait_for()
        close.click()
        side.wait_for(state="hidden")
    lab.wait_idle()
    before = lab.kernel_value(WIDGETS)
    for _ in range(3):
        open_step(out, "Filter rows").locator(".frondwise-condition-row").wait_for()
        open_step(out, "Change data type").locator("text=Change data type of column").wait_for()
        close.click()
        side.wait_for(state="hidden")
    lab.wait_for_kernel(WIDGETS, lambda n: n == before, what="(the closed forms' widgets)")

    # A form opened after that draws and runs.
    open_step(out, "Filter rows")
    _, value = filter_heavier_than(side, "4000")
    side.locator(".frondwise-code-preview", has_text="4000").wait_for()
    side.locator("button", has_text="Execute").click()
    lab.wait_for_kernel(ROWS, lambda n: n == 2, what="(the filter ran)")

    # Closed, it comes back from the history as it ran, and edits its step.
    close.click()
    side.wait_for(state="hidden")
    out.locator(".frondwise-history-button").click()
    side.locator("button", has_text="Edit last step").click()
    update = side.locator("button", has_text="Update step")
    update.wait_for()
    row = side.locator(".frondwise-condition-row").first
    assert selected(row.locator(".frondwise-dropdown-select").nth(0)) == ["body_mass_g"]
    assert value.input_value() == "4000"
    value.fill("3775")
    side.locator(".frondwise-code-preview", has_text="3775").wait_for()
    update.click()
    lab.wait_for_kernel(ROWS, lambda n: n == 3, what="(the edited filter ran)")
    assert lab.kernel_value(f"len({FRAME_MANAGER}.transformations)") == 1
    assert len(column_names(grid)) == 3

    # A form hidden under the conversion it opens is drawn again by Back,
    # with what was typed.
    close.click()
    side.wait_for(state="hidden")
    open_step(out, "Filter rows")
    filter_heavier_than(side, "4100")
    side.locator("button", has_text="add condition").click()
    second = side.locator(".frondwise-condition-row").nth(1)
    # The added row's first dropdown joins it to the row above; then its column.
    choose(second.locator(".frondwise-dropdown-select").nth(1), "mixed")
    for _ in range(2):
        second.locator("button", has_text="Convert To String").click()
        side.locator("text=To Text/String").first.wait_for()
        side.locator(".frondwise-side-window-back").click()
        second.locator("button", has_text="Convert To String").wait_for()
        assert side.locator(".frondwise-condition-row").first.locator(
            ".frondwise-autocomplete-input").input_value() == "4100"
    close.click()
    side.wait_for(state="hidden")

    assert not lab.widget_errors()
    trouble = [line for line in lab.page.frw_logs
               if line.startswith(("[error]", "[pageerror]")) and MODEL_TROUBLE.search(line)]
    assert trouble == []
