"""The Pivot Table tab in JupyterLab: opened from the main window, rows,
values and an aggregation chosen; the styled table and its code shown, the
code hidden and shown again; after a change of the frame the tab offers to
reset its form; a table wider than the view draws shows its first columns
below a note and scrolls inside the tab under its row labels, beside the
file browser too, where the code wraps between words."""

from conftest import (DROP_COLUMN_STEP, FRAME_MANAGER, SPLIT_WORDS, add_pivot_property,
                      change_theme, choose, open_dropdown, open_interface, open_step,
                      set_sidebar, wait_for)

SETUP = DROP_COLUMN_STEP + r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({"region": ["north", "south", "north", "south"] * 10,
                   "year": [2021, 2021, 2022, 2022] * 10,
                   "sales": [1.5, 2.0, 3.25, 5.0] * 10,
                   "store": [f"store number {i:02d}" for i in range(40)],
                   **{f"wide column {i}": [i] * 40 for i in range(24)}})
'''

DISPLAY = 'create_dataframe_ui(df, df_name="df")'

CODE = "pd.pivot_table(df, index=['region'], columns=['year'], values='sales', aggfunc='sum').style"

def open_pivot_table(out):
    """Opens the Pivot Table tab of the interface `out`; returns the tab."""
    out.locator(".frondwise-pivot-button").click()
    pivot = out.locator(".frondwise-min-height-for-tab-viewables:visible")
    pivot.locator("text=Please add the property 'Columns' or 'Rows'").wait_for()
    return pivot


def fill_form(pivot, **chosen):
    """Adds the properties `chosen` (property name: column) and the sum as
    the aggregation, as a user chooses them; returns the rows by name."""
    rows = {}
    for name, column in [*chosen.items(), ("Aggregation function", "Sum")]:
        rows[name] = add_pivot_property(pivot, name)
        choose(rows[name].locator(".frondwise-dropdown-select"), column)
    return rows


def test_pivot_table_tab(lab):
    out, grid = open_interface(lab, "pivot_grid", [SETUP, DISPLAY])
    pivot = open_pivot_table(out)
    tabs = out.locator(".frondwise-tab-header .frondwise-tab")
    # After the main window and its exploration tab.
    wait_for(lambda: tabs.all_inner_texts(), lambda t: len(t) == 3 and "Pivot Table" in t[2],
             "the Pivot Table tab did not open")
    fill_form(pivot, Rows="region", Columns="year", Values="sales")

    table = pivot.locator(".frondwise-pivot-html table")
    wait_for(lambda: table.inner_text() if table.count() else "",
             lambda t: "north" in t and "32.500000" in t and "50.000000" in t,
             "the styled table did not show")
    code = pivot.locator(".frondwise-output-wrap-text", has_text=CODE)
    code.wait_for()
    assert "2021" in table.inner_text() and "south" in table.inner_text()
    lab.screenshot("pivot_grid-table-1280-light")

    # An open dropdown, at both widths and in both themes.
    for width in (1280, 1024):
        lab.page.set_viewport_size({"width": width, "height": 900})
        for theme, name in (("JupyterLab Dark", "dark"), ("JupyterLab Light", "light")):
            change_theme(lab, theme)
            open_dropdown(pivot.locator(".frondwise-dropdown-select").last)
            lab.screenshot(f"pivot_grid-dropdown-{width}-{name}")
            lab.page.keyboard.press("Escape")
    lab.page.set_viewport_size({"width": 1280, "height": 900})

    # Hide and show the code.
    pivot.locator("button", has_text="Hide code").click()
    pivot.locator("button", has_text="Show code").wait_for()
    wait_for(lambda: code.count(), lambda n: n == 0, "the code stayed on screen")
    lab.screenshot("pivot_grid-code-hidden")
    pivot.locator("button", has_text="Show code").click()
    code.wait_for()
    pivot.locator("button", has_text="Hide code").wait_for()

    # Change the frame in the main window, then come back to the tab.
    tabs.nth(0).click()
    side = open_step(out, "Drop test column", search="test col")
    side.locator(".frondwise-input input").first.fill("wide column 3")
    side.locator(".frondwise-input input").first.press("Enter")
    wait_for(lambda: lab.kernel_value(f"{FRAME_MANAGER}.get_current_df().shape[1]"),
             lambda n: n == 27, "the step did not run")
    tabs.nth(2).click()
    notice = pivot.locator("text=The columns of the dataframe did change")
    notice.wait_for()
    pivot.locator("button", has_text="Reset UI").wait_for()
    table.first.wait_for()
    lab.screenshot("pivot_grid-reset-offered")
    pivot.locator("button", has_text="Reset UI").click()
    pivot.locator("text=Please add the property 'Columns' or 'Rows'").wait_for()
    wait_for(lambda: notice.count(), lambda n: n == 0, "the notice stayed after the reset")

    # Forty stores by 25 values as columns: the first 50 columns show below
    # a note and scroll sideways inside the tab, the notebook keeps its width.
    lab.page.set_viewport_size({"width": 1024, "height": 900})
    rows = add_pivot_property(pivot, "Rows")
    choose(rows.locator(".frondwise-dropdown-select"), "region")
    columns = add_pivot_property(pivot, "Columns")
    choose(columns.locator(".frondwise-dropdown-select"), "store", search="store")
    lab.page.keyboard.press("Escape")
    pivot.locator(".frondwise-pivot-window .frondwise-notification",
                  has_text="has 2 rows and 1,000 columns: showing the first 50 columns").wait_for()
    wait_for(lambda: table.inner_text() if table.count() else "",
             lambda t: "store number 39" in t, "the wide table did not show")
    outlet = pivot.locator(".frondwise-pivot-html")
    sizes = outlet.evaluate("e => [e.scrollWidth, e.clientWidth]")
    assert sizes[0] > 2 * sizes[1], sizes
    assert out.bounding_box()["width"] <= 1024
    outlet.evaluate("e => e.scrollIntoView({block: 'center'})")
    lab.screenshot("pivot_grid-wide-1024")
    outlet.evaluate("e => { e.scrollLeft = e.scrollWidth; }")
    lab.screenshot("pivot_grid-wide-1024-scrolled")
    # The row labels stay at the left edge while the cells pass under them.
    assert abs(outlet.evaluate("e => e.querySelector('tbody th').getBoundingClientRect().left"
                               " - e.getBoundingClientRect().left")) <= 1
    assert not lab.widget_errors()

    # Beside the file browser too: the table scrolls inside the output, and
    # the code wraps between words.
    set_sidebar(lab, True)
    output = out.locator(".jp-OutputArea-output").first
    lab.eventually(lambda: outlet.evaluate("e => [e.scrollWidth, e.clientWidth]"),
                   lambda sizes: sizes[1] < 700 and sizes[0] > 2 * sizes[1], 5.0, 0.1,
                   "(the table scrolls beside the file browser)")
    edge = output.bounding_box()
    assert outlet.bounding_box()["x"] + outlet.bounding_box()["width"] <= edge["x"] + edge["width"] + 1
    assert pivot.locator(".frondwise-output-wrap-text pre").evaluate(SPLIT_WORDS) == []
    pivot.locator(".frondwise-output-wrap-text").scroll_into_view_if_needed()
    lab.screenshot("pivot_grid-wide-1024-sidebar")
    set_sidebar(lab, False)


REFUSED_SETUP = r'''
import numpy as np
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
sales = pd.DataFrame({"day": pd.to_datetime(["2024-01-01", "2024-01-02", "2024-01-01"] * 4),
                      "store": ["north", "north", "south"] * 4,
                      "sales": np.array([1.5, 2.5, 4.0] * 4, dtype="float16")})
'''

REFUSAL = ("The Values column sales holds 16-bit floats, and this pivot leaves cells empty, "
           "which pandas cannot fill with 16-bit floats.")


def test_a_table_pandas_cannot_fill_is_refused_by_name(lab):
    # The store south sells on one day only: its other day's cell stays
    # empty, which pandas cannot fill with 16-bit floats. The tab names the
    # column in the table's place, without a traceback, beside the code;
    # counting the sales instead draws the table.
    out, grid = open_interface(lab, "pivot_refusal",
                               [REFUSED_SETUP, 'create_dataframe_ui(sales, df_name="sales")'])
    pivot = open_pivot_table(out)
    form = fill_form(pivot, Rows="day", Columns="store", Values="sales")
    columns, aggregation = form["Columns"], form["Aggregation function"]
    notice = pivot.locator(".frondwise-pivot-html .frondwise-notification-refusal")
    wait_for(lambda: notice.inner_text() if notice.count() else "",
             lambda t: t.startswith(REFUSAL), "the refusal did not show")
    pivot.locator(".frondwise-output-wrap-text", has_text="aggfunc='sum'").wait_for()
    assert "Traceback" not in out.inner_text() and "There was an error" not in out.inner_text()
    notice.scroll_into_view_if_needed()
    for width in (1280, 1024):
        lab.page.set_viewport_size({"width": width, "height": 900})
        for theme, name in (("JupyterLab Dark", "dark"), ("JupyterLab Light", "light")):
            change_theme(lab, theme)
            lab.screenshot(f"pivot_grid-refusal-{width}-{name}")
            open_dropdown(aggregation.locator(".frondwise-dropdown-select"))
            lab.screenshot(f"pivot_grid-refusal-dropdown-{width}-{name}")
            lab.page.keyboard.press("Escape")
    set_sidebar(lab, True)
    notice.scroll_into_view_if_needed()
    box, edge = notice.bounding_box(), out.locator(".jp-OutputArea-output").first.bounding_box()
    assert box["x"] + box["width"] <= edge["x"] + edge["width"] + 1
    lab.screenshot("pivot_grid-refusal-1024-sidebar")
    set_sidebar(lab, False)
    lab.page.set_viewport_size({"width": 1280, "height": 900})

    choose(aggregation.locator(".frondwise-dropdown-select"), "Count (excl. missings)")
    table = pivot.locator(".frondwise-pivot-html table")
    wait_for(lambda: table.inner_text() if table.count() else "",
             lambda t: "north" in t and "south" in t, "the table of counts did not show")
    assert notice.count() == 0 and not lab.widget_errors()

    # pandas fails on the sizes of the days alone (a form pandas does not
    # take): the tab shows pandas' message, the code and the traceback of
    # the code it ran.
    choose(aggregation.locator(".frondwise-dropdown-select"), "Count (size)")
    columns.locator("button").last.click()
    error = pivot.locator(".frondwise-pivot-html .frondwise-output-wrap-text")
    wait_for(lambda: error.inner_text() if error.count() else "",
             lambda t: "There was an error." in t and "Full stack trace" in t,
             "the error did not show")
    assert 'File "<pivot table>", line 1' in error.inner_text()
    # Its long lines wrap: the outlet does not scroll sideways.
    outlet = pivot.locator(".frondwise-pivot-html")
    sizes = outlet.evaluate("e => [e.scrollWidth, e.clientWidth]")
    assert sizes[0] <= sizes[1], sizes
    error.locator("text=Full stack trace").scroll_into_view_if_needed()
    for theme, name in (("JupyterLab Dark", "dark"), ("JupyterLab Light", "light")):
        change_theme(lab, theme)
        lab.screenshot(f"pivot_grid-stack-trace-1280-{name}")
