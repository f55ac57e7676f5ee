"""Scrolling through a long frame in the grid: a user of a 336,776-row frame
of flights scrolls to the very last row and reads it as pandas shows it
(missing values as NaN), while the page holds only the rows on screen; then
filters the rows, and the grid follows the new frame from its top."""

from conftest import change_theme, column_names, fill_and_wait, open_interface, open_step
from test_row_filter import FRAME_MANAGER

SETUP = r'''
import numpy as np
import pandas as pd
from frondwise.wrangler import create_dataframe_ui

n = 336_776
rng = np.random.default_rng(13)
places = np.array(["EWR", "LGA", "JFK", "ATL", "ORD", "LAX", "BOS", "MCO"], dtype=object)
carriers = np.array(["UA", "AA", "B6", "DL", "EV", "MQ", "US", "WN"], dtype=object)
flights = pd.DataFrame({
    "month": rng.integers(1, 13, n),
    "day": rng.integers(1, 29, n),
    "dep_time": rng.integers(1, 2400, n).astype(float),
    "dep_delay": rng.integers(-20, 300, n).astype(float),
    "carrier": pd.Series(carriers[rng.integers(0, 8, n)], dtype="str"),
    "tailnum": pd.Series([f"N{i % 9000:04d}" for i in range(n)], dtype="str"),
    "origin": pd.Series(places[rng.integers(0, 3, n)], dtype="str"),
    "dest": pd.Series(places[rng.integers(3, 8, n)], dtype="str"),
    "distance": rng.integers(80, 5000, n),
})
flights.loc[flights.index % 97 == 5, ["dep_time", "dep_delay"]] = np.nan
flights.loc[flights.index % 89 == 7, "tailnum"] = None
# The last flight, as the test reads it: cancelled, without a plane.
flights.loc[n - 1, ["month", "day", "dep_time", "dep_delay", "tailnum"]] = [9, 30, np.nan, np.nan, None]
df = flights
'''

DISPLAY = 'create_dataframe_ui(df, df_name="df")'


def shown_row(lab, position):
    """Row `position` of the kernel's current frame as pandas' repr shows it."""
    return lab.kernel_value(
        f"df.iloc[[{position}]].to_string(header=False).split()")


def last_drawn_row(grid):
    return grid.locator("tbody tr").last.evaluate(
        "tr => [...tr.children].map(cell => cell.textContent)")


def shows_start_of(grid, row):
    """Whether the last row drawn is `row`, as far as the grid's width shows
    it (beside the side window at 1,024 px only the first columns fit)."""
    drawn = last_drawn_row(grid)
    return len(drawn) >= 4 and drawn == row[:len(drawn)]


def scroller_state(grid):
    return grid.locator(".frondwise-grid-scroller").evaluate(
        "el => ({top: el.scrollTop, left: el.scrollLeft, height: el.scrollHeight, "
        "client: el.clientHeight})")


def scroll_to(grid, top):
    grid.locator(".frondwise-grid-scroller").evaluate("(el, top) => { el.scrollTop = top; }", top)


def screenshots(lab, grid, name, shown):
    """Pictures at 1,280 and 1,024 px, light and dark, each once `shown()`
    holds again (a theme change hides and redraws the outputs)."""
    for width in (1280, 1024):
        lab.page.set_viewport_size({"width": width, "height": 900})
        for theme, suffix in (("JupyterLab Light", "light"), ("JupyterLab Dark", "dark")):
            change_theme(lab, theme)
            grid.scroll_into_view_if_needed()
            lab.eventually(shown, bool, 20, what=f"({name} at {width} px, {suffix})")
            lab.screenshot(f"{name}-{width}-{suffix}")
    change_theme(lab, "JupyterLab Light")
    lab.page.set_viewport_size({"width": 1280, "height": 900})


def test_scroll_to_the_last_row_then_filter(lab):
    out, grid = open_interface(lab, "scrolling_the_grid", [SETUP, DISPLAY])
    footer = grid.locator(".frondwise-grid-footer")
    lab.eventually(footer.inner_text, lambda t: "of 336,776" in t, 20, what="(the footer)")
    assert grid.locator("tbody tr").first.evaluate(
        "tr => tr.firstChild.textContent") == "0"

    # The very last row, as pandas shows it, after one scroll to the bottom.
    last = shown_row(lab, -1)
    assert last[0] == "336775" and last.count("NaN") == 3 and "nan" not in last
    scroll_to(grid, 10 ** 9)
    row = lab.eventually(lambda: last_drawn_row(grid), lambda r: r == last, 20,
                         what="(the last row)")
    assert "Rows" in footer.inner_text() and "336,776 of 336,776" in footer.inner_text()
    # Only the rows on screen are in the page.
    assert grid.locator("tbody tr").count() <= 30
    # Numbers sit right, text left, and each header sits as its cells do.
    aligns = grid.locator("table").evaluate(
        "table => [table.tHead.rows[0], table.tBodies[0].rows[0]].map(tr =>"
        " [...tr.children].slice(1).map(cell => getComputedStyle(cell).textAlign))")
    assert aligns[0] == aligns[1]
    assert aligns[1][:4] == ["right"] * 4 and aligns[1][4:8] == ["left"] * 4
    assert aligns[1][8] == "right"
    # The header stays on top of the rows while scrolled.
    header_top = grid.locator("thead th").nth(1).evaluate("h => h.getBoundingClientRect().top")
    scroller_top = grid.locator(".frondwise-grid-scroller").evaluate(
        "s => s.getBoundingClientRect().top")
    assert abs(header_top - scroller_top) <= 2, (header_top, scroller_top)

    # A row in the middle reads as the kernel holds it.
    state = scroller_state(grid)
    scroll_to(grid, state["height"] // 2)
    first = lab.eventually(
        lambda: grid.locator("tbody tr").nth(2).evaluate(
            "tr => [...tr.children].map(cell => cell.textContent)"),
        lambda r: r[0].isdigit() and 160_000 < int(r[0]) < 180_000 and "" not in r, 20,
        what="(a middle row)")
    assert first == shown_row(lab, int(first[0]))

    scroll_to(grid, 10 ** 9)
    lab.eventually(lambda: last_drawn_row(grid), lambda r: r == last, 20)
    screenshots(lab, grid, "grid-last-row", lambda: shows_start_of(grid, last))

    # Filter the rows: January only. The grid shows the new frame from its top.
    side = open_step(out, "Filter rows")
    fill_and_wait(
        lab, side.locator(".frondwise-condition-row").nth(0).locator(".frondwise-autocomplete-input"),
        "2", f"{FRAME_MANAGER}.wrangler.side_window_outlet.current_view()"
        ".condition_section.get_selectors()[0].condition.formula_input.value")
    side.locator("button", has_text="Execute").click()
    january = lab.wait_for_kernel("len(df)", lambda v: v < 40_000, 30, what="(the filter ran)")
    lab.eventually(footer.inner_text, lambda t: f"of {january:,}" in t, 20,
                   what="(the footer follows)")
    state = scroller_state(grid)
    assert state["top"] == 0 and state["left"] == 0
    top = lab.eventually(
        lambda: grid.locator("tbody tr").first.evaluate(
            "tr => [...tr.children].map(cell => cell.textContent)"),
        lambda r: "" not in r, 20)
    assert top == shown_row(lab, 0) and top[1] == "1"
    months = grid.locator("tbody tr").evaluate_all(
        "rows => rows.map(tr => tr.children[1].textContent)")
    assert set(months) == {"1"} and len(months) > 5
    scroll_to(grid, 10 ** 9)
    lab.eventually(lambda: last_drawn_row(grid), lambda r: r == shown_row(lab, -1), 20,
                   what="(the filtered frame's last row)")
    filtered_last = shown_row(lab, -1)
    screenshots(lab, grid, "grid-filtered-last-row", lambda: shows_start_of(grid, filtered_last))
    assert not lab.widget_errors()


WIDE = r'''
import numpy as np
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
# More columns than one window holds.
wide = pd.DataFrame(np.arange(200 * 260).reshape(200, 260) % 1000,
                    columns=[f"col_{j}" for j in range(260)])
wide["col_259"] = wide["col_259"].astype(str).where(wide.index % 2 == 0)
'''


def test_scroll_to_the_last_column_of_a_wide_frame(lab):
    out, grid = open_interface(lab, "wide_grid", [WIDE, 'create_dataframe_ui(wide, df_name="wide")'])
    names = lambda: column_names(grid)  # noqa: E731
    assert names()[0] == "col_0" and len(names()) < 60

    # To the far right and the bottom: the last column, its missing text as NaN.
    grid.locator(".frondwise-grid-scroller").evaluate(
        "el => { el.scrollLeft = 10 ** 9; el.scrollTop = 10 ** 9; }")
    lab.eventually(names, lambda n: n[-1:] == ["col_259"], 20, what="(the last column)")
    expected = lab.kernel_value(
        "wide.iloc[-2:, -3:].to_string(header=False).splitlines()")
    rows = lab.eventually(
        lambda: grid.locator("tbody tr").evaluate_all(
            "rows => rows.slice(-2).map(tr => [tr.children[0], ...[...tr.children].slice(-3)]"
            ".map(cell => cell.textContent))"),
        lambda r: [" ".join(row).split() for row in r] == [e.split() for e in expected], 20,
        what="(the last cells)")
    assert rows[-1][-1] == "NaN"
    assert len(names()) < 60 and grid.locator("tbody tr").count() < 30
    # The index column stays at the left edge while scrolled sideways.
    lefts = grid.evaluate(
        "g => [g.querySelector('.frondwise-grid-scroller').getBoundingClientRect().left,"
        " g.querySelector('tbody th').getBoundingClientRect().left]")
    assert abs(lefts[1] - lefts[0]) <= 2, lefts
    grid.scroll_into_view_if_needed()
    lab.screenshot("grid-wide-last-column")
    assert not lab.widget_errors()
