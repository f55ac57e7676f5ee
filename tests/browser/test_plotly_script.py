"""plotly's script, once per page: the figures of an interface (the chart
builder's, the exploration tab's time series of a date column and of a
target over it) draw with one request of plotly's script from the kernel;
the page reloaded, and a second browser tab on the same notebook, each ask
once more and draw every figure, which stays live (another y is drawn where
the figure stands). Jupyter Notebook 7, which loads the same extension,
draws the chart's figure the same way. No widget error, no message to a
closed widget ("No such comm"), no figure widget out of anywidget's time,
and no page hears of another's request for the script ("Comm not found")."""

import re

from conftest import Lab, cell, choose, open_chart, reload_saved, wait_for
from test_chart_builder import BIRDS
from test_tab_round_trip import WATCH_COMMS

# In the kernel: each page's request for plotly's script is counted.
COUNT_REQUESTS = r"""
from frondwise.helper import figure_widget as _frw_figure_widget
_frw_requests = []
_frw_send_script = _frw_figure_widget._send_script
def _frw_counted(comm, message):
    _frw_requests.append(message["content"]["data"]["key"])
    return _frw_send_script(comm, message)
_frw_figure_widget._send_script = _frw_counted
"""

DISPLAY = 'create_dataframe_ui(birds, df_name="birds")'

# The y axis titles of the figures drawn on a page, top to bottom.
Y_TITLES = """root => [...root.querySelectorAll('.js-plotly-plot')]
  .map(figure => figure._fullLayout?.yaxis?.title?.text ?? null)"""

# The date column's counts per day, the chart's y, and the target's medians.
FIGURES = ["count", "mass", "value"]


def requests(lab):
    return lab.kernel_value("_frw_requests")


def figures_drawn(lab, out, where):
    """Waits until the page shows the three figures, each drawn."""
    return wait_for(lambda: out.evaluate(Y_TITLES), lambda titles: sorted(titles) == FIGURES,
                    f"every figure drawn {where}", timeout=60)


# What a page's console must not say: a message of the kernel for a comm
# the page does not hold (another page's request for the script), and a
# figure view that failed to take the kernel's edit.
CONSOLE_FAULTS = ("Failed to initialize model", "Comm not found", "Error setting state")


def faults(logs):
    return [line for line in logs if any(fault in line for fault in CONSOLE_FAULTS)]


def clean(lab):
    assert not lab.widget_errors()
    assert faults(lab.page.frw_logs) == []
    assert lab.page.evaluate("() => window.frwNoSuchComm ?? []") == []


def test_the_figures_of_each_page_share_one_script(lab):
    # A page loaded anew: one lent by an earlier test holds plotly already.
    lab.page.goto("about:blank")
    chart = open_chart(lab, "plotly_script", [BIRDS + COUNT_REQUESTS, DISPLAY])
    out = cell(lab, 1)
    lab.page.evaluate(WATCH_COMMS, lab.path)
    dropdowns = chart.locator(".frondwise-dropdown-select")
    choose(dropdowns.nth(1), "date")
    choose(dropdowns.nth(2), "mass")
    chart.locator(".js-plotly-plot .g-ytitle", has_text="mass").wait_for(timeout=60_000)

    out.locator(".frondwise-tab", has_text="Exploration").click()
    column = out.locator(".frondwise-exploration-column-row .frondwise-dropdown-select")
    choose(column, "date")
    out.locator("text=Distribution of 'date'").wait_for(timeout=30_000)
    choose(out.locator(".widget-hbox", has_text="Target column:").locator(
        ".frondwise-dropdown-select"), "mass")
    # The chart's tab again: its figure, and the exploration's two.
    out.locator(".frondwise-tab", has_text=re.compile("^Chart")).click()
    out.locator(".frondwise-tab", has_text="Exploration").click()
    figures_drawn(lab, out, "on the first page")
    assert requests(lab) == [lab.kernel_value("_frw_figure_widget.SCRIPT_KEY")]
    clean(lab)

    # The reloaded page asks once and draws every figure where it was.
    reload_saved(lab)
    lab.page.evaluate(WATCH_COMMS, lab.path)
    out.locator(".frondwise-tab", has_text=re.compile("^Chart")).click()
    out.locator(".frondwise-tab", has_text="Exploration").click()
    figures_drawn(lab, out, "on the reloaded page")
    lab.wait_for_kernel("len(_frw_requests)", lambda n: n == 2, timeout=30)

    # A second tab on the same notebook: its own request, every figure.
    second = Lab(lab.page.context.new_page(), lab.server)
    second.page.frw_logs = []
    second.page.on("console", lambda msg: second.page.frw_logs.append(msg.text))
    try:
        second.path = lab.path
        second.page.goto(lab.server.document_url(lab.path))
        second.wait_ready(lab.path)
        other = cell(second, 1)
        other.locator(".frondwise-tab", has_text=re.compile("^Chart")).click()
        other.locator(".frondwise-tab", has_text="Exploration").click()
        figures_drawn(second, other, "in the second tab")
        lab.wait_for_kernel("len(_frw_requests)", lambda n: n == 3, timeout=30)
        assert not second.widget_errors()
        assert faults(second.page.frw_logs) == []
        # A page that loads asks for the widgets' states over a comm of its
        # own, which ipykernel 7 looks up (to route the request) before it
        # has opened it: "No such comm", for no message lost.
        lab.page.evaluate("() => { window.frwNoSuchComm = []; }")

        # The figure stays live: another y draws in both tabs where it stands.
        out.locator(".frondwise-tab", has_text=re.compile("^Chart")).click()
        plots = [page_out.locator(".frondwise-min-height-for-tab-viewables").filter(
            has_text="Add property").locator(".js-plotly-plot") for page_out in (out, other)]
        plots[0].evaluate("f => { f.frwDrawnBefore = true; }")
        choose(chart.locator(".frondwise-dropdown-select").nth(2), "length")
        for plot in plots:
            wait_for(lambda: plot.evaluate("f => f._fullLayout?.yaxis?.title?.text"),
                     lambda text: text == "length", "the figure draws y 'length'")
        assert plots[0].evaluate("f => !!f.frwDrawnBefore")
        assert len(requests(lab)) == 3
    finally:
        second.page.close()
    lab.wait_idle()
    lab.page.wait_for_timeout(1000)
    clean(lab)


def test_notebook7_draws_the_chart_with_the_kernel_s_script(notebook7):
    nb = notebook7
    chart = open_chart(nb, "plotly_script_notebook7", [BIRDS + COUNT_REQUESTS, DISPLAY])
    dropdowns = chart.locator(".frondwise-dropdown-select")
    choose(dropdowns.nth(1), "date")
    choose(dropdowns.nth(2), "mass")
    chart.locator(".js-plotly-plot .g-ytitle", has_text="mass").wait_for(timeout=60_000)
    choose(dropdowns.nth(2), "length")
    chart.locator(".js-plotly-plot .g-ytitle", has_text="length").wait_for(timeout=60_000)
    assert chart.locator(".js-plotly-plot").count() == 1
    assert len(requests(nb)) == 1
    assert not nb.widget_errors()
    assert faults(nb.page.frw_logs) == []
