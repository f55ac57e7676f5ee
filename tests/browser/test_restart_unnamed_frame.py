"""A frame displayed from an expression (`make_frame().dropna()`), filtered
in its interface, then "Restart Kernel and Run All Cells": the cell's own
code binds the frame's fresh name, so every cell runs again without an
error and the variable holds the filtered frame."""

import re

from conftest import (cell_source, change_theme, choose, fill_and_wait, open_interface, open_step,
                      restart_and_run_all, selected, wait_for, wait_for_source)
from test_row_filter import FRAME_MANAGER

SETUP = r'''
import pandas as pd
import frondwise
df = "a df of the user's own, not the displayed frame"

def make_frame():
    return pd.DataFrame({"a": [1.0, None, 3.0, 4.0, 5.0], "b": ["v", "w", "x", "y", "z"]})
'''

DISPLAY = "make_frame().dropna()"
BOUND = "df_2 = make_frame().dropna()"
FILTERED = "make_frame().dropna().loc[lambda d: d['a'] > 3]"


def test_filter_then_restart_and_run_all(lab):
    out, grid = open_interface(lab, "restart_unnamed_frame", [SETUP, DISPLAY])
    assert "df_2" in out.locator(".frondwise-wrangler-title").inner_text()
    # The kernel learns the cell's code once the grid is on screen, so the
    # first step's code is written bound at once.
    lab.wait_for_kernel(f"{FRAME_MANAGER}.get_initial_user_code()", lambda v: v == DISPLAY,
                        what="(the cell's code did not reach the kernel)")

    side = open_step(out, "Filter rows")
    row = side.locator(".frondwise-condition-row").first
    row.wait_for()
    dropdowns = row.locator(".frondwise-dropdown-select")
    wait_for(lambda: selected(dropdowns.nth(0)), lambda v: v == ["a"], "first column")
    choose(dropdowns.nth(1), ">")
    fill_and_wait(
        lab, row.locator(".frondwise-autocomplete-input"), "3",
        f"{FRAME_MANAGER}.wrangler.side_window_outlet"
        ".current_view().condition_section.get_selectors()[0].condition.formula_input.value")
    wait_for(lambda: side.locator(".frondwise-code-preview").inner_text(),
             lambda code: "df_2['a'] > 3" in code, "the code preview follows the form")
    side.locator("button", has_text="Execute").click()

    # The user's line binds the name in place and runs once; the block
    # below it filters that frame.
    source = wait_for_source(lab, 1, lambda s: s.startswith(BOUND + "\n"),
                             "has its own line bound to the frame's name")
    assert source.count("make_frame()") == 1
    assert "\ndf_2 = df_2.loc[df_2['a'] > 3].copy()\n" in source
    assert re.search(r"\ndf_2\n# frondwise: end \w+$", source)
    out.scroll_into_view_if_needed()
    lab.screenshot("restart_unnamed_frame-after-step")
    lab.page.set_viewport_size({"width": 1024, "height": 900})
    change_theme(lab, "JupyterLab Dark")
    out.scroll_into_view_if_needed()
    lab.screenshot("restart_unnamed_frame-after-step-1024-dark")
    change_theme(lab, "JupyterLab Light")
    lab.page.set_viewport_size({"width": 1280, "height": 900})

    # Undo gives the user back the line they wrote; redo binds it again.
    out.locator(".frondwise-undo-button").click()
    wait_for_source(lab, 1, lambda s: s == DISPLAY, "has the user's own line back after undo")
    out.locator(".frondwise-redo-button").click()
    wait_for_source(lab, 1, lambda s: s == source, "is bound again after redo")

    restart_and_run_all(lab, "df_2")
    lab.assert_no_errors()
    assert lab.kernel_value(f"df_2.equals({FILTERED})") is True
    assert lab.kernel_value("df_2['b'].tolist()") == ["y", "z"]
    # The cell ran once, as it stands.
    assert cell_source(lab, 1) == source
    grid.locator("table").wait_for(timeout=60_000)
    lab.screenshot("restart_unnamed_frame-after-restart")
