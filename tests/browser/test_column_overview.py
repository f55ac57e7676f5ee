"""The column overview of a wide frame in JupyterLab: the user scrolls through
two thousand columns, sees each column's counts, and clicks one to open a
filter on it."""

from conftest import change_theme

WIDE = r"""
import numpy as np
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
# column j holds (5 i + j) mod 7: seven distinct values in every column
df = pd.DataFrame(np.arange(200 * 2000).reshape(200, 2000) % 7,
                  columns=[f"col {j}" for j in range(2000)])
ui = create_dataframe_ui(df, df_name="df")
ui
"""

STEP = "ui.tab_windows[0].viewable.side_window_outlet.current_view()"
# Where the header's and the first row's cells start and end, per kind.
CELL_EDGES = r"""panel => {
  const edges = sel => [...panel.querySelectorAll(sel + ' .frondwise-glimpse-cell')]
    .map(c => { const r = c.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.right)]; });
  const row = [...panel.querySelectorAll('.frondwise-glimpse-body > .frondwise-glimpse-row')]
    .find(r => !r.hidden);
  return {header: edges('.frondwise-glimpse-header'),
          row: [...row.querySelectorAll('.frondwise-glimpse-cell')]
            .map(c => { const r = c.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.right)]; })};
}"""


# The drawn rows, top to bottom as the user sees them (a row's node stays put
# in the page while it is in view, so page order is not screen order).
ROWS_ON_SCREEN = r"""panel => [...panel.querySelectorAll('.frondwise-glimpse-row')]
    .filter(r => !r.hidden && r.getBoundingClientRect().height > 0)
    .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)"""


def shown_rows(panel):
    """Name and unique count of every row in the page, top to bottom."""
    return panel.evaluate(ROWS_ON_SCREEN + r""".map(r => [r.querySelector('.frondwise-glimpse-name').textContent,
                   r.querySelector('.frondwise-glimpse-count').textContent])""")


def visible_names(panel):
    """Names of the rows inside the panel's visible box."""
    return panel.evaluate(r"""panel => {
        const box = panel.getBoundingClientRect();
        return (""" + ROWS_ON_SCREEN + r""")(panel).filter(r => {
            const b = r.getBoundingClientRect();
            return b.top >= box.top && b.bottom <= box.bottom + 1;
        }).map(r => r.querySelector('.frondwise-glimpse-name').textContent);
    }""")


def test_a_wide_frames_overview_scrolls_and_a_click_opens_a_filter(lab):
    lab.open_notebook("column_overview", [WIDE])
    panel = lab.output(".frondwise-glimpse-panel")
    panel.wait_for()
    assert lab.widget_errors() == []
    # Counts arrive for the rows in view; only a screenful of rows exists.
    lab.eventually(lambda: shown_rows(panel)[:2], lambda v: v == [["col 0", "7"], ["col 1", "7"]],
                   timeout=60)
    assert len(shown_rows(panel)) < 60
    assert panel.evaluate("p => p.getBoundingClientRect().height") <= 430
    edges = panel.evaluate(CELL_EDGES)
    assert edges["header"] == edges["row"]  # the header's columns line up with the rows'
    lab.screenshot("column_overview-top")

    # Scrolled to the end: the last columns are drawn in their place, counted.
    panel.evaluate("p => { p.scrollTop = p.scrollHeight; }")
    lab.eventually(lambda: visible_names(panel)[-1:], lambda v: v == ["col 1999"])
    assert [name for name, _ in shown_rows(panel)] == sorted(
        (name for name, _ in shown_rows(panel)), key=lambda n: int(n.split()[1]))
    lab.eventually(lambda: shown_rows(panel)[-1], lambda v: v == ["col 1999", "7"], timeout=60)
    assert len(shown_rows(panel)) < 60
    # The kernel hears which rows are in view (it counts those first).
    lab.wait_for_kernel("list(ui.tab_windows[0].viewable.glimpse._view)",
                        lambda v: v[1] == 2000 and 1950 < v[0] < 2000)
    lab.screenshot("column_overview-bottom")

    # Half way: the header stays on top and the rows under it are the right ones.
    panel.evaluate("p => { p.scrollTop = 1000 * 25; }")
    lab.eventually(lambda: visible_names(panel)[:1], lambda v: v in (["col 1000"], ["col 999"]))
    header_top = panel.evaluate(
        "p => p.querySelector('.frondwise-glimpse-header').getBoundingClientRect().top"
        " - p.getBoundingClientRect().top")
    assert 0 <= header_top <= 2

    # At both widths and in both themes the columns line up and the rows in
    # view stay drawn (a theme change swaps stylesheets under the scrolled list).
    for width in (1280, 1024):
        lab.page.set_viewport_size({"width": width, "height": 900})
        panel.scroll_into_view_if_needed()
        edges = panel.evaluate(CELL_EDGES)
        assert edges["header"] == edges["row"], width
        lab.screenshot(f"column_overview-{width}-light")
        change_theme(lab, "JupyterLab Dark")
        try:
            lab.eventually(lambda: visible_names(panel)[:1],
                           lambda v: v in (["col 1000"], ["col 999"]), what="(dark theme)")
            lab.screenshot(f"column_overview-{width}-dark")
        finally:
            change_theme(lab, "JupyterLab Light")
        lab.eventually(lambda: visible_names(panel)[:1],
                       lambda v: v in (["col 1000"], ["col 999"]), what="(light theme)")
    lab.page.set_viewport_size({"width": 1280, "height": 900})

    # A click on a row opens the column's own view, whose "Filter rows"
    # opens the filter for that column.
    panel.locator(".frondwise-glimpse-row", has_text="col 1003").click()
    lab.wait_for_kernel(f"type({STEP}).__name__", lambda v: v == "ColumnView")
    assert lab.kernel_value(f"{STEP}.column") == "col 1003"
    side = lab.output(".frondwise-side-window")
    side.locator(".frondwise-column-view-step", has_text="Filter rows").click()
    lab.wait_for_kernel(f"type({STEP}).__name__", lambda v: v == "RowFilter")
    assert lab.kernel_value(f"{STEP}.condition_section.get_selectors()[0].column") == "col 1003"
    side.locator("text=Filter rows").first.wait_for()

    # Keyboard: Enter on a focused row opens its column too.
    row = panel.locator(".frondwise-glimpse-row", has_text="col 1005")
    row.focus()
    panel.evaluate("p => { p.scrollTop += 50; }")  # the focused row stays with its column
    lab.page.wait_for_timeout(300)
    assert lab.page.evaluate(
        "() => document.activeElement.querySelector('.frondwise-glimpse-name').textContent"
    ) == "col 1005"
    lab.page.keyboard.press("Enter")
    lab.wait_for_kernel(f"{STEP}.column", lambda v: v == "col 1005")
    assert lab.page.locator(".jp-Notebook.jp-mod-editMode").count() == 0  # Enter stayed ours
    lab.screenshot("column_overview-column-view-opened")
