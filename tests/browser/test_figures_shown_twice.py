"""A figure shown in several outputs at once: a chart view, and the Chart tab
of an interface, each shown by three cells. A JupyterLab "New View for
Cell Output" of the first is opened and closed, then the first output is
cleared, then the second cell is deleted: after each, the next edit (another
y) draws where the figure stands in every output still shown, with the
figure widget the kernel holds, and the page's console stays clean (no
"Error setting state", no "Comm not found"), as does the kernel's log (no
"No such comm"). Screenshot of the view that is left, at 1,280 px."""

from __future__ import annotations

import re

import pytest
from conftest import cell, choose, selected, wait_for, widgets_of
from test_notebook_display import ON_CELL
from test_tab_round_trip import WATCH_COMMS

SETUP = r'''
import pandas as pd
from frondwise.views.plot_creator import PlotCreator
from frondwise.wrangler import create_dataframe_ui

df = pd.DataFrame({"day": pd.to_datetime(["2024-03-01", "2024-03-02", "2024-03-05"]),
                   "amount": [1.5, 3.0, 2.0], "mass": [7.0, 8.0, 6.5], "count": [3, 1, 2]})
'''

# Each shape: the cells that show the figure three times, and how an output
# reaches its chart.
SHAPES = {
    "chart view": ["t = PlotCreator(df=df)\nt", "t", "t"],
    "interface's Chart tab": ["create_dataframe_ui(df, df_name='df')", "_", "_"],
}

CHART = ".frondwise-min-height-for-tab-viewables:visible"

# What each figure under a root draws: whether it was marked (drawn before
# the mark, so drawn in place since), its y axis title and its first trace's
# y values.
DRAWN = """root => [...root.querySelectorAll('.js-plotly-plot')].map(figure => ({
  marked: !!figure.frwMarked,
  title: figure._fullLayout?.yaxis?.title?.text ?? null,
  y: Array.from(figure.data?.[0]?.y ?? [])}))"""
MARK = "root => root.querySelectorAll('.js-plotly-plot').forEach(f => { f.frwMarked = true; })"

# The kernel's figure widgets: the y title of each, and whether each takes
# edits (the pages that show it answered; a widget no page has shown yet
# has asked nothing).
FIGURES = ("[[w.layout.yaxis.title.text, getattr(w, '_frondwise_unanswered', None) is None]"
           " for w in "
           + widgets_of("FigureWidget") + " if w.comm is not None]")

CONSOLE_ERRORS = re.compile("Error setting state|Comm not found")

# The output views that JupyterLab's "New View for Cell Output" opened, and
# closing them.
OUTPUT_VIEWS = ".jp-LinkedOutputView"
CLOSE_OUTPUT_VIEWS = """() => {
  for (const widget of Array.from(window.jupyterapp.shell.widgets('main'))) {
    if (widget.node.querySelector('.jp-LinkedOutputView')) widget.close();
  }
}"""


def on_cell(lab, index, command):
    lab.page.evaluate(ON_CELL, [lab.path, index, command])
    lab.wait_idle()


def chart_in(out):
    """The chart that `out` (a cell, or an output view) shows."""
    chart = out.locator(CHART).filter(has_text="Add property").first
    chart.wait_for(timeout=60_000)
    return chart


def draws(lab, roots, column, in_place=True):
    """Waits until every root shows one figure, drawn with `column` as its y
    (`in_place`: where it stood when the roots were marked); and the
    kernel's one figure widget holds it."""
    values = lab.kernel_value(f"df[{column!r}].tolist()")
    for root in roots:
        wait_for(lambda: root.evaluate(DRAWN),
                 lambda drawn: drawn in ([{"marked": marked, "title": column, "y": values}]
                                         for marked in (True, in_place)),
                 f"the figure of {column} drawn" + (" in place" if in_place else ""))
    lab.wait_for_kernel(FIGURES, lambda figures: figures == [[column, True]],
                        what="(one figure widget, which takes edits)")


def edit(lab, roots, out, column):
    """Chooses the y `column` in the chart of `out`; the figures of `roots`
    draw it."""
    for root in roots:
        root.evaluate(MARK)
    choose(chart_in(out).locator(".frondwise-dropdown-select").nth(2), column)
    draws(lab, roots, column)


def assert_clean(lab):
    assert [line for line in lab.page.frw_logs if CONSOLE_ERRORS.search(line)] == []
    assert lab.page.evaluate("() => window.frwNoSuchComm") == []
    assert lab.widget_errors() == []


@pytest.mark.parametrize("shape", SHAPES)
def test_a_figure_shown_twice_draws_each_edit_in_every_output_left(lab, shape):
    lab.open_notebook("figure_shown_twice", [SETUP, *SHAPES[shape]], run=False)
    on_cell(lab, 0, "notebook:run-cell")
    lab.page.evaluate(WATCH_COMMS, lab.path)
    for index in (1, 2, 3):
        on_cell(lab, index, "notebook:run-cell")
    outs = [cell(lab, index) for index in (1, 2, 3)]
    if shape != "chart view":
        outs[0].locator(".frondwise-chart-button").click()
    dropdowns = chart_in(outs[0]).locator(".frondwise-dropdown-select")
    choose(dropdowns.nth(1), "day")
    choose(dropdowns.nth(2), "amount")
    draws(lab, outs, "amount", in_place=False)

    # A second view of the first output, drawn and then closed.
    on_cell(lab, 1, "notebook:create-output-view")
    view = lab.page.locator(OUTPUT_VIEWS)
    draws(lab, [view], "amount", in_place=False)
    lab.page.evaluate(CLOSE_OUTPUT_VIEWS)
    wait_for(lambda: view.count(), lambda n: n == 0, "the output view closed")
    edit(lab, outs, outs[0], "mass")

    # The first output cleared.
    on_cell(lab, 1, "notebook:clear-cell-output")
    lab.page.wait_for_timeout(1500)  # the page's own word on the removed output
    edit(lab, outs[1:], outs[1], "count")

    # The second cell deleted: the third is left.
    on_cell(lab, 2, "notebook:delete-cell")
    lab.page.wait_for_timeout(1500)
    left = cell(lab, 2)
    assert selected(chart_in(left).locator(".frondwise-dropdown-select").nth(2)) == ["count"]
    edit(lab, [left], left, "amount")
    assert_clean(lab)

    left.locator(".jp-OutputArea-output").first.evaluate(
        "el => el.scrollIntoView({block: 'start'})")
    lab.screenshot("figures_shown_twice-" + shape.replace(" ", "_").replace("'", ""))
