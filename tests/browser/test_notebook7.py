"""The same interface in Jupyter Notebook 7, which loads the prebuilt
JupyterLab extension into its own application shell: a displayed frame
builds its interface, a filter step writes the cell's code block and
shrinks the grid, undo takes both back, and frw.disable() brings back the
plain table."""

from conftest import (FRAME_MANAGER, cell, choose, fill_and_wait, open_step, selected, wait_for,
                      wait_for_source, wait_until_built)

# The kernel's home is the harness's temporary one; frw.disable() writes
# into its IPython start-up folder.
SETUP = r'''
import os, pathlib
home = pathlib.Path(os.environ.get("FRONDWISE_HOME") or pathlib.Path.home())
(home / ".ipython" / "profile_default" / "startup").mkdir(parents=True, exist_ok=True)
import pandas as pd
import frondwise as frw
df = pd.DataFrame({"age": [15, 25, 35, 45, 85, 95], "name": ["Ann", "bob", "Al", "cy", "Dan", "Eve"]})
'''

FILTER = "df = df.loc[df['age'] > 80]"


def test_display_filter_undo_disable(notebook7):
    nb = notebook7
    nb.open_notebook("notebook7", [SETUP, "df"])
    out = cell(nb, 1)
    wait_until_built(nb, 1)
    grid = out.locator(".frondwise-grid")
    grid.locator("table").wait_for()
    assert grid.locator("tbody tr").count() == 6
    assert not nb.widget_errors()

    side = open_step(out, "Filter rows")
    first = side.locator(".frondwise-condition-row").nth(0)
    dropdowns = first.locator(".frondwise-dropdown-select")
    wait_for(lambda: selected(dropdowns.nth(0)), lambda v: v == ["age"], "first column")
    choose(dropdowns.nth(1), ">")
    value = first.locator(".frondwise-autocomplete-input")
    # Keys typed in the form reach no notebook shortcut ("b" would insert a
    # cell, "d d" delete one).
    value.click()
    for key in ("b", "d", "d", "a"):
        nb.page.keyboard.press(key)
    fill_and_wait(
        nb, value, "80",
        f"{FRAME_MANAGER}.wrangler.side_window_outlet"
        ".current_view().condition_section.get_selectors()[0].condition.formula_input.value")
    wait_for(lambda: side.locator(".frondwise-code-preview").inner_text(),
             lambda code: FILTER in code, "the code preview follows the form")
    assert len(nb.cells()) == 2
    nb.screenshot("notebook7-form")

    # Enter runs the step: the grid follows and the cell gets the code block.
    value.press("Enter")
    wait_for(lambda: grid.locator("tbody tr").count(), lambda n: n == 2, "the grid keeps two rows")
    source = wait_for_source(nb, 1, lambda s: FILTER in s, "got no filter")
    assert source.startswith("df\n# frondwise: begin "), source
    assert nb.kernel_value("df['name'].tolist()") == ["Dan", "Eve"]
    nb.screenshot("notebook7-filtered")

    # Undo: all rows, and the cell holds the user's line only.
    out.locator(".frondwise-undo-button").click()
    wait_for(lambda: grid.locator("tbody tr").count(), lambda n: n == 6, "undo brings the rows back")
    wait_for_source(nb, 1, lambda s: s == "df", "keeps its code block")

    # disable: the plain pandas table again, no widget.
    text = nb.run_cell("frw.disable()")
    assert text.startswith("The frondwise extension was disabled.")
    nb.run_cell("df")
    plain = cell(nb, len(nb.cells()) - 1)
    plain.locator("table.dataframe").wait_for(state="visible")
    assert plain.locator(".frondwise-grid").count() == 0
    assert not nb.widget_errors()
    nb.screenshot("notebook7-disabled")
