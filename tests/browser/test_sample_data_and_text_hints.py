"""The sample data and the suggestions for highlighted text in JupyterLab:
"Load dummy data" from the main window's "Load data" menu opens the Titanic
sample in a new closable tab; part of a name highlighted in a grid cell
offers "Split string" under "Suggestions", which splits the column at the
highlighted text; the grid shows the new columns and the cell gets the code."""

from conftest import (change_theme, choose, column_names, open_dropdown, open_interface, wait_for,
                      wait_for_source)

SETUP = r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
people = pd.DataFrame({"id": [1, 2], "city": ["Oslo", "Rome"]})
'''

DISPLAY = 'create_dataframe_ui(people, symbols=globals(), df_name="people")'

# Selects `length` characters from `start` of the text of the first cell of
# grid column `column` in the visible grid, as a mouse drag would, and lets
# the mouse go.
HIGHLIGHT = r"""([column, start, length]) => {
    const grid = [...document.querySelectorAll('.frondwise-grid')]
        .find(g => g.offsetParent !== null);
    const cell = grid.querySelector(`tbody td[data-column="${column}"]`);
    const text = cell.firstChild;
    const range = document.createRange();
    range.setStart(text, start);
    range.setEnd(text, start + length);
    const selection = document.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    cell.dispatchEvent(new MouseEvent('mouseup', {bubbles: true}));
    return cell.textContent;
}"""


def shots(lab, name, action=None):
    """Screenshots at 1,280 and 1,024 px, light and dark; `action` runs
    before each (it opens a dropdown that a resize may close)."""
    for width in (1280, 1024):
        lab.page.set_viewport_size({"width": width, "height": 900})
        for theme, light in (("JupyterLab Light", "true"), ("JupyterLab Dark", "false")):
            change_theme(lab, theme)
            if action:
                action()
            lab.screenshot(f"{name}-{width}-{'light' if light == 'true' else 'dark'}")
    change_theme(lab, "JupyterLab Light")
    lab.page.set_viewport_size({"width": 1280, "height": 900})


def test_load_dummy_data_then_split_a_highlighted_name(lab):
    out, grid = open_interface(lab, "sample_data_and_text_hints", [SETUP, DISPLAY])

    # The step menu holds the text operations together under their heading.
    out.locator(".frondwise-add-step-button").click()
    group = out.locator(".frondwise-step-menu .frondwise-step-menu-group")
    group.wait_for()
    assert group.inner_text().strip().lower() == "string manipulations"
    group.scroll_into_view_if_needed()
    lab.screenshot("text_operations-step-menu")
    out.locator(".frondwise-add-step-button").click()

    # "Load data" lists the sample loader; it opens in the side window.
    menu = out.locator(".frondwise-load-menu")

    def open_load_menu():
        if not menu.is_visible():
            out.locator(".frondwise-load-data-button").click()
        item = menu.locator(".frondwise-load-menu-item", has_text="Load dummy data")
        item.wait_for()
        # Its label shows, also where the toolbar's buttons show icons only.
        assert item.evaluate("e => parseFloat(getComputedStyle(e).fontSize)") > 0

    shots(lab, "sample_data-load-menu", open_load_menu)
    open_load_menu()
    menu.locator(".frondwise-load-menu-item", has_text="Load dummy data").click()
    side = out.locator(".frondwise-side-window").first
    side.locator("text=Load a dummy data set for testing frondwise").wait_for()
    dataset = side.locator(".frondwise-dropdown-select").first
    assert "Titanic dataset" in dataset.inner_text()
    side.locator("button", has_text="Execute").click()

    # A new tab, active and closable, titled with the new frame's name.
    tabs = out.locator(".frondwise-tab-header .frondwise-tab")
    # After the main window and its exploration tab.
    wait_for(lambda: tabs.count(), lambda n: n == 3, "no new tab")
    new_tab = tabs.nth(2)
    assert "df" in new_tab.inner_text()
    assert new_tab.locator(".frondwise-tab-close, [class*=close]").count() >= 1
    titanic = out.locator(".frondwise-grid:visible")
    wait_for(lambda: column_names(titanic)[:4], lambda c: c[3:] == ["name"],
             "the new tab shows no Titanic grid")
    assert lab.kernel_value("df.shape") == [850, 12]

    # Highlight ", " inside the first passenger's name.
    name = lab.page.evaluate(HIGHLIGHT, [3, 0, 0])
    start = name.index(", ")
    lab.page.evaluate(HIGHLIGHT, [3, start, 2])
    side = out.locator(".frondwise-side-window:visible")
    side.locator("text=Suggestions").wait_for()
    side.locator("text=Split text in 'name' based on the delimiter ', '").wait_for()
    lab.screenshot("text_hints-suggestions")
    side.locator("button", has_text="Split string").click()
    side.locator("text=Split string").first.wait_for()
    column = side.locator(".frondwise-dropdown-select").first
    wait_for(lambda: column.inner_text(), lambda t: "name" in t, "no preset column")
    assert side.locator(".frondwise-input input").first.input_value() == ", "

    def open_column_dropdown():
        choose(column, "name")
        open_dropdown(column)

    shots(lab, "text_hints-split-form", open_column_dropdown)
    lab.page.keyboard.press("Escape")
    side.locator("button", has_text="Execute").click()

    lab.wait_for_kernel("list(df.columns[-3:])", lambda c: c == ["embarked", "name_0", "name_1"],
                        what="(the split did not run)")

    def last_columns():
        titanic.locator(".frondwise-grid-scroller").evaluate(
            "e => { e.scrollLeft = e.scrollWidth; }")
        return column_names(titanic)[-3:]

    wait_for(last_columns, lambda c: c == ["embarked", "name_0", "name_1"],
             "the grid did not get the pieces")
    code = ("df = pd.concat([df, df['name'].str.split(', ', expand=True, regex=False)"
            ".add_prefix('name_')], axis=1)")
    source = wait_for_source(lab, 1, lambda s: code in s, "did not get the split code")
    assert "df = pd.read_csv(frw.titanic_csv)" in source
    shots(lab, "text_hints-split-done")
    assert lab.kernel_value("list(df.columns[-2:])") == ["name_0", "name_1"]
    assert not lab.widget_errors()
