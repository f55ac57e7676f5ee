"""A notebook whose first cell imports only pandas: a frame displayed, its
columns encoded as category codes and binned with numeric labels, a frame
loaded in a second tab with a step of its own, a frame loaded without steps
whose tab is closed, Undo and Redo back in the first tab, a join with a
frame of an earlier cell (the form names a frame of a later cell first), a
resample into a new name undone; then "Restart Kernel and Run All Cells": no
cell fails, each frame equals what its interface showed (the closed tab's
too), and the undone frame's name is gone."""

import re

from conftest import (cell, cell_source, choose, column_names, open_dropdown,
                      open_fixed_interval_bins, open_resample_to_means, open_step,
                      restart_and_run_all, set_sidebar, shoot_themes, wait_for, wait_for_source,
                      wait_until_built, widgets_of)

IMPORTS = "import pandas as pd"
SITES = ("sites = pd.DataFrame({'site': ['Biscoe', 'Dream', 'Torgersen'], "
         "'area': [2.5, 1.1, 0.3]})")
DISPLAY = '''import frondwise
penguins = pd.DataFrame({
    "species": ["Adelie", "Gentoo", "Adelie", "Chinstrap", "Gentoo", "Adelie"],
    "site": ["Biscoe", "Dream", "Torgersen", "Dream", "Biscoe", "Biscoe"],
    "mass": [3750.0, 5200.0, 3450.0, 3700.0, 5400.0, 4000.0],
    "day": pd.to_datetime(["2024-01-01", "2024-01-01", "2024-01-02", "2024-01-02",
                           "2024-01-03", "2024-01-03"]),
})
penguins'''
LATER = "later = pd.DataFrame({'site': ['Biscoe'], 'visits': [3]})"

SECTION = widgets_of("TabSection") + "[0]"
SHOWN = f"{SECTION}.frame_manager"
LOADED = f"{SECTION}.tab_windows[-1].viewable.frame_manager"


def execute(lab, side, fm, steps):
    """Executes the form in `side`; waits until the history of `fm` holds
    `steps` steps."""
    side.locator("button", has_text="Execute").click()
    lab.wait_for_kernel(f"len({fm}.transformations)", lambda n: n == steps, timeout=30,
                        what="(the step did not run)")


def load_sample(lab, out, name, fm):
    """Loads the sample data into `name` from the "Load data" menu of the
    main window on screen, whose frame manager is `fm`; waits until the cell
    holds the loaded frame's block."""
    out.locator(".frondwise-load-data-button:visible").click()
    out.locator(".frondwise-load-menu-item:visible", has_text="Load dummy data").click()
    loader = out.locator(".frondwise-side-window:visible")
    loader.locator("input[placeholder='Dataframe name']").fill(name)
    lab.wait_for_kernel(f"{fm}.wrangler.side_window_outlet.current_view().new_df_name_input.value",
                        lambda v: v == name, what="(the name reached the kernel)")
    loader.locator("button", has_text="Execute").click()
    wait_for_source(lab, 2, lambda s: f"{name} = pd.read_csv(" in s,
                    f"has the block of {name} as it loads")


def test_restart_and_run_all_reproduces_every_frame(lab):
    lab.open_notebook("run_all_reproduces", [IMPORTS, SITES, DISPLAY, LATER])
    wait_until_built(lab, 1)
    out = cell(lab, 2)
    grid = out.locator(".frondwise-grid:visible")
    grid.locator("table").wait_for()

    # Category codes of the species.
    side = open_step(out, "Encode as category codes")
    choose(side.locator(".frondwise-dropdown-select").first, "species", search="species")
    execute(lab, side, SHOWN, 1)

    # The mass in bins 1000 wide, labelled 1, 2, 3.
    side, _ = open_fixed_interval_bins(out, "mass", "1000", "3000", "6000")
    side.locator("input[placeholder='New column name']").fill("mass_bin")
    side.locator(".frondwise-code-preview", has_text="penguins['mass_bin'] = pd.cut(").wait_for()
    execute(lab, side, SHOWN, 2)

    # Load the titanic sample into a second tab, and drop its incomplete rows there.
    load_sample(lab, out, "titanic", SHOWN)
    tabs = out.locator(".frondwise-tab-header .frondwise-tab")
    wait_for(lambda: tabs.count(), lambda n: n == 3, "the loaded frame's tab")
    side = open_step(out, "Drop rows with missing values")
    execute(lab, side, LOADED, 1)
    wait_for_source(lab, 2, lambda s: "titanic = titanic.dropna()" in s,
                    "has the loaded frame's step")

    # A frame loaded without a step, its tab closed: its name stays bound,
    # and so does its block.
    load_sample(lab, out, "passengers", LOADED)
    wait_for(lambda: tabs.count(), lambda n: n == 4, "the second loaded frame's tab")
    tabs.nth(3).locator(".frondwise-tab-close").click()
    wait_for(lambda: tabs.count(), lambda n: n == 3, "the closed tab gone")
    source = cell_source(lab, 2)
    assert "passengers = pd.read_csv(" in source

    # Back in the first tab, once its page shows, Undo and Redo rewrite its
    # block only.
    tabs.nth(0).click()
    grid.locator(".frondwise-grid-column-name", has_text="species").first.wait_for()
    out.locator(".frondwise-undo-button:visible").click()
    undone = wait_for_source(lab, 2, lambda s: "mass_bin" not in s, "lost the binning")
    assert undone.count("titanic = titanic.dropna()") == 1
    out.locator(".frondwise-redo-button:visible").click()
    wait_for_source(lab, 2, lambda s: s == source, "is as before the undo")

    # Join with a frame of an earlier cell; a frame of a later cell is named
    # in the form first.
    side = open_step(out, "Join dataframes")
    side.locator("text=Join dataframes").first.wait_for()
    dropdowns = side.locator(".frondwise-dropdown-select")
    right_frame, right_key = dropdowns.nth(2), dropdowns.nth(4)
    choose(right_frame, "later")
    notice = side.locator(".frondwise-notification", has_text="did not exist")
    notice.wait_for()
    assert "define later before this cell" in notice.inner_text()

    def open_right_frame():
        set_sidebar(lab, True)
        open_dropdown(right_frame, ".frondwise-dropdown-caret", show=notice)

    shoot_themes(lab, "run_all-join-notice", prepare=open_right_frame,
                 after=lambda: lab.page.keyboard.press("Escape"))
    set_sidebar(lab, False)
    choose(right_frame, "sites")
    notice.wait_for(state="detached")
    choose(dropdowns.nth(3), "site")
    choose(right_key, "site")
    side.locator(".frondwise-code-preview", has_text="pd.merge(penguins, sites").wait_for()
    execute(lab, side, SHOWN, 3)
    wait_for(lambda: column_names(grid), lambda names: "area" in names, "joined columns")

    # Daily means into a new frame, undone: the name goes again.
    side, _ = open_resample_to_means(out, "Day(s)", "Day", "daily")
    side.locator(".frondwise-code-preview", has_text="daily = penguins").wait_for()
    execute(lab, side, SHOWN, 4)
    assert lab.kernel_value("'daily' in globals()") is True
    out.locator(".frondwise-undo-button:visible").click()
    lab.wait_for_kernel("'daily' in globals()", lambda v: v is False,
                        what="(the undone frame's name stayed)")

    # The cell: the user's lines, the loaded frames' blocks, then the shown
    # frame's, which ends the cell with its name.
    source = wait_for_source(lab, 2, lambda s: "daily" not in s and "sites" in s,
                             "holds the join without the resample")
    assert source.startswith(DISPLAY + "\n# frondwise: begin ")
    blocks = re.findall(r"^# frondwise: begin (\w+)$", source, re.M)
    assert len(blocks) == 3 and source.count("# frondwise: end") == 3
    assert (source.index("titanic = titanic.dropna()") < source.index("passengers = pd.read_csv(")
            < source.index("pd.merge(penguins"))
    assert re.search(r"\npenguins\n# frondwise: end \w+$", source)
    out.locator(".jp-InputArea").scroll_into_view_if_needed()
    lab.screenshot("run_all-cell")

    # What the interfaces show, kept across the restart.
    lab.kernel(f"{SHOWN}.get_current_df().to_pickle('shown.pkl')\n"
               f"{LOADED}.get_current_df().to_pickle('loaded.pkl')\n"
               "passengers.to_pickle('passengers.pkl')")
    restart_and_run_all(lab, "later")
    lab.assert_no_errors()
    assert cell_source(lab, 2) == source
    lab.kernel("pd.testing.assert_frame_equal(penguins, pd.read_pickle('shown.pkl'))\n"
               "pd.testing.assert_frame_equal(titanic, pd.read_pickle('loaded.pkl'))\n"
               "pd.testing.assert_frame_equal(passengers, pd.read_pickle('passengers.pkl'))")
    assert lab.kernel_value("'daily' in globals()") is False
    wait_until_built(lab, 1)
    out.locator(".frondwise-grid table").first.wait_for(timeout=60_000)
    assert not lab.widget_errors()
    lab.screenshot("run_all-after-restart")
