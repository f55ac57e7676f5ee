"""The "Exploration" tab in JupyterLab: the histogram of a numeric column
draws as an interactive figure, a drag across it zooms (the limit inputs
follow), the reloaded page draws the zoomed histogram, and "Undo zoom" goes
back; a datetime column draws its bars per period. Beside the file browser at
1,024 px the charts and their inputs fit. Screenshots at 1,280 and 1,024 px,
light and dark, with the frequency dropdown open."""

from conftest import (assert_figures_fit, choose, open_dropdown, reload_saved, set_sidebar,
                      shoot_themes, widgets_of)

SETUP = r'''
import numpy as np
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({
    "price": np.arange(200) % 100 * 1.0,
    "sold": pd.date_range("2024-01-01", periods=200, freq="D"),
})
'''

DISPLAY = 'create_dataframe_ui(df, df_name="df")'

HISTOGRAM = widgets_of("LiveHistogram") + "[0]._state"

def limits(lab):
    return lab.kernel_value(f"[{HISTOGRAM}['limit_min'], {HISTOGRAM}['limit_max']]")


def shoot(lab, name, dropdown):
    """Screenshots in both themes and widths with `dropdown` open."""
    shoot_themes(lab, name, prepare=lambda: open_dropdown(dropdown),
                 after=lambda: lab.page.keyboard.press("Escape"))


# The inputs under a root that pass the output area's right edge.
INPUTS_PAST_THE_OUTPUT = """root => [...root.querySelectorAll('input')]
  .filter(input => input.getClientRects().length && input.getBoundingClientRect().right
          > input.closest('.jp-OutputArea-output').getBoundingClientRect().right + 1)
  .map(input => input.className)"""


def beside_the_file_browser(lab, out, name):
    """At 1,024 px with the file browser open, the figures and the inputs of
    the tab fit the output; then the page as it was."""
    lab.page.set_viewport_size({"width": 1024, "height": 900})
    set_sidebar(lab, True)
    assert_figures_fit(lab, out, name)
    assert out.evaluate(INPUTS_PAST_THE_OUTPUT) == [], name
    out.locator(".js-plotly-plot").last.scroll_into_view_if_needed()
    lab.screenshot(f"{name}-1024-sidebar")
    set_sidebar(lab, False)
    lab.page.set_viewport_size({"width": 1280, "height": 900})


def test_explore_a_numeric_and_a_datetime_column(lab):
    lab.open_notebook("exploration", [SETUP, DISPLAY])
    out = lab.page.locator(".jp-Notebook .jp-Cell").nth(1)
    out.locator(".frondwise-grid table").wait_for()
    out.locator(".frondwise-tab", has_text="Exploration").click()
    column = out.locator(".frondwise-exploration-column-row .frondwise-dropdown-select")
    column.wait_for(timeout=30_000)

    choose(column, "price")
    plot = out.locator(".js-plotly-plot")
    plot.locator(".bars path").first.wait_for(timeout=60_000)
    assert not lab.widget_errors()
    assert limits(lab) == [0.0, 99.0]

    drag = plot.locator(".nsewdrag").first
    box = drag.bounding_box()
    y = box["y"] + box["height"] / 2
    lab.page.mouse.move(box["x"] + box["width"] * 0.3, y)
    lab.page.mouse.down()
    lab.page.mouse.move(box["x"] + box["width"] * 0.5, y, steps=8)
    lab.page.mouse.up()
    zoomed = lab.wait_for_kernel(f"[{HISTOGRAM}['limit_min'], {HISTOGRAM}['limit_max']]",
                                 lambda v: v != [0.0, 99.0], timeout=20, what="(zoomed)")
    assert 0 < zoomed[0] < zoomed[1] < 99
    low = out.locator(".frondwise-float-text input").first
    lab.eventually(lambda: float(low.input_value()), lambda v: v == zoomed[0], 10.0, 0.1,
                   "(the lower limit input follows the zoom)")
    lab.screenshot("exploration-zoomed")

    # The reloaded page draws the figure as zoomed: its range and its bins.
    reload_saved(lab)
    plot.locator(".bars path").first.wait_for(timeout=60_000)
    drawn = plot.evaluate("figure => [figure.layout.xaxis.range, figure.data[0].xbins]")
    assert drawn[0] == zoomed and [drawn[1]["start"], drawn[1]["end"]] == zoomed
    assert not lab.widget_errors()
    beside_the_file_browser(lab, out, "exploration-histogram")

    out.locator("button", has_text="Undo zoom").click()
    lab.wait_for_kernel(f"[{HISTOGRAM}['limit_min'], {HISTOGRAM}['limit_max']]",
                        lambda v: v == [0.0, 99.0], timeout=20, what="(zoom undone)")

    choose(column, "sold")
    out.locator("text=Distribution of 'sold'").wait_for(timeout=30_000)
    out.locator(".js-plotly-plot .bars path").first.wait_for(timeout=60_000)
    assert not lab.widget_errors()
    frequency = out.locator(".frondwise-dropdown-select", has_text="Day(s)").first
    shoot(lab, "exploration", frequency)
    beside_the_file_browser(lab, out, "exploration-dates")
