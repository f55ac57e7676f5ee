"""Interfaces that share an object in JupyterLab, and what a release leaves
live. A step held in a variable, a pivot table, a chart and an exploration
shown alone: each is shown, shown again by its cell's next run (the first
output goes), and its variable is bound anew; the interface still on the
page answers its next edit, comes back live after a reload, and shows live
in a second browser tab. A cell's value that IPython's output cache keeps
after its cell ran again stays open, and shown again from the cache draws
live, also after a reload. A cell run again with the page reloaded at once
leaves the kernel one interface, not two. A Chart tab with a figure, closed
and the page reloaded at once: the interface comes back live, and no widget
was closed while an open one named it. Screenshots at 1,280 and 1,024 px,
light and dark, with a dropdown open, and beside the file browser."""

from __future__ import annotations

import re
from collections import namedtuple

import pytest
from conftest import (Lab, _open_page, add_pivot_property, cell, choose, fill_and_wait,
                      open_dropdown, save, selected, set_sidebar, shoot_themes, wait_for)
from test_long_session import DROPPED, OUTPUT_MODELS
from test_notebook_display import ON_CELL, READS, UNREADABLE, WIDGET_COUNT

# Dates with a repeated day, repeated labels and values. Every close of a
# widget in the kernel is checked: `_frw_named_closes` lists the classes of
# the widgets closed while an open widget's state named them.
SETUP = READS + r'''
import ipywidgets
import pandas as pd
import frondwise
from frondwise.transformations import RowFilter
from frondwise.views import FrameVisualization, PivotGrid
from frondwise.views.plot_creator import PlotCreator

df = pd.DataFrame({"day": pd.to_datetime(["2024-03-01", "2024-03-02", "2024-03-02",
                                          "2024-03-05", "2024-03-05", "2024-03-09"]),
                   "kind": ["apple", "pear", "apple", "apple", "fig", "pear"],
                   "amount": [1.5, 3.0, 1.5, 5.0, 2.5, 4.0]})

_frw_named_closes = []
_frw_close = getattr(ipywidgets.Widget.close, "__wrapped__", ipywidgets.Widget.close)

def _frw_checking_close(self):
    # Whether the state of an open widget names this one, as a page reads it.
    if self.comm is not None:
        name = "IPY_MODEL_" + self.model_id
        for widget in list(ipywidgets.widgets.widget._instances.values()):
            if widget is not self and _frw_reads(widget) and name in repr(widget.get_state()):
                _frw_named_closes.append(type(self).__name__)
                break
    _frw_close(self)

_frw_checking_close.__wrapped__ = _frw_close
ipywidgets.Widget.close = _frw_checking_close
'''

TAB_PAGE = ".frondwise-min-height-for-tab-viewables:visible"


def run(lab, index: int) -> None:
    """Runs the notebook's cell `index`, as Shift+Enter does."""
    lab.page.evaluate(ON_CELL, [lab.path, index, "notebook:run-cell"])
    lab.wait_idle()


def visit(out, title: str):
    """Selects the tab `title` of the interface in `out`; returns its page."""
    exact = re.compile("^" + re.escape(title) + "$")
    out.locator(".frondwise-tab-header .frondwise-tab-title").filter(has_text=exact).click()
    # The kernel hides the page shown before it shows the tab's page: once
    # the tab is the active one and one page shows, it is the tab's.
    out.locator(".frondwise-tab-active .frondwise-tab-title").filter(has_text=exact).wait_for()
    wait_for(lambda: out.locator(TAB_PAGE).count(), lambda n: n == 1, f"the page of {title}")
    return out.locator(TAB_PAGE).first


# The form of the step that the interface shown last shows.
STEP_FORM = ("[w for w in list(ipywidgets.widgets.widget._instances.values())"
             " if type(w).__name__ == 'TabSection'][-1].tab_windows[0].viewable"
             ".side_window_outlet.current_view()")
AMOUNTS = (1.5, 3.0, 1.5, 5.0, 2.5, 4.0)


# The edits that draw in the interface of the output `out`, the `count`th
# time: each waits until the interface drew it.

def runs_the_step(lab, out, count):
    side = out.locator(".frondwise-side-window")
    row = side.locator(".frondwise-condition-row").first
    column, condition = (row.locator(".frondwise-dropdown-select").nth(i) for i in (0, 1))
    choose(column, "amount")
    choose(condition, ">")
    fill_and_wait(lab, row.locator(".frondwise-autocomplete-input"), str(2 * count),
                  STEP_FORM + ".condition_section.get_selectors()[0].condition.formula_input.value")
    # Once it ran, the form edits its step.
    side.locator("button", has_text=re.compile("^(Execute|Update step)$")).click()
    left = sum(1 for amount in AMOUNTS if amount > 2 * count)
    wait_for(lambda: out.locator(".frondwise-grid tbody tr").count(), lambda n: n == left,
             "the grid of the rows left")


# Each edit of the pivot table adds a property; the table then shows the text.
PIVOT_EDITS = [("Rows", "kind", "apple"), ("Columns", "day", "2024-03-02"),
               ("Values", "amount", "2.5")]


def draws_a_table(lab, out, count):
    page = visit(out, "Pivot Table")
    name, column, shows = PIVOT_EDITS[count]
    row = add_pivot_property(page, name)
    lab.page.keyboard.press("Escape")
    choose(row.locator(".frondwise-dropdown-select"), column)
    table = page.locator(".frondwise-pivot-html table")
    wait_for(lambda: table.inner_text() if table.count() else "", lambda t: shows in t,
             f"the pivot table with {name} {column}")


def draws_a_figure(lab, out, count):
    page = visit(out, "Chart")
    x, y = (page.locator(".frondwise-dropdown-select").nth(i) for i in (1, 2))
    if not selected(x):
        choose(x, "day")
    column = ["amount", "kind"][count % 2]
    choose(y, column)
    figure = page.locator(".js-plotly-plot").first
    wait_for(lambda: figure.evaluate("f => f.layout?.yaxis?.title?.text")
             if figure.count() else None, lambda title: title == column,
             f"the figure of {column}")


# Marks the figures a root shows now; then counts those that came after.
MARK_FIGURES = "el => el.querySelectorAll('.js-plotly-plot').forEach(f => f.dataset.frwOld = '')"
NEW_FIGURES = "el => el.querySelectorAll('.js-plotly-plot:not([data-frw-old])').length"
COLUMN_CHOOSER = ".frondwise-exploration-column-row .frondwise-dropdown-select"


def explores_a_column(lab, out, count):
    page = visit(out, "Exploration")
    page.evaluate(MARK_FIGURES)
    column = ["amount", "day"][count % 2]
    choose(page.locator(COLUMN_CHOOSER), column)
    wait_for(lambda: page.evaluate(NEW_FIGURES), lambda n: n > 0, f"a new figure of {column}")


def tab_dropdowns(out):
    return out.locator(TAB_PAGE).first.locator(".frondwise-dropdown-select")


# What `t` holds: its name, the cell that makes it, the cell that binds it
# anew, the edit that draws in its interface, and a dropdown of the
# interface for the screenshots.
Shape = namedtuple("Shape", "name make rebind draw dropdown")
STEP = "t = RowFilter(df=df, symbols=globals())"
SHAPES = [
    Shape("step", STEP, STEP, runs_the_step,
          lambda out: out.locator(".frondwise-side-window .frondwise-dropdown-select").first),
    Shape("pivot", "t = PivotGrid(df=df)", "t = None", draws_a_table,
          lambda out: tab_dropdowns(out).last),
    Shape("chart", "t = PlotCreator(df=df)", "t = None", draws_a_figure,
          lambda out: tab_dropdowns(out).nth(2)),
    Shape("exploration", "t = FrameVisualization(df=df)", "t = None", explores_a_column,
          lambda out: out.locator(TAB_PAGE).first.locator(COLUMN_CHOOSER)),
]


def assert_shown_live(lab) -> None:
    """Every interface the outputs show is open in the kernel, every open
    widget reads, and no widget was closed while an open one named it."""
    ids = lab.page.evaluate(OUTPUT_MODELS, lab.path)
    assert ids and lab.kernel_value(DROPPED.format(ids=ids)) == []
    assert lab.kernel_value(UNREADABLE) == []
    assert lab.kernel_value("_frw_named_closes") == []


def assert_answers(lab, out, draw, count) -> None:
    """The interface in `out` is live and draws the next edit (`draw`)."""
    out.locator(".frondwise-ui .frondwise-tab-header").first.wait_for(timeout=60_000)
    assert out.locator(".frondwise-static-note").count() == 0
    draw(lab, out, count)
    assert lab.widget_errors() == []


@pytest.mark.parametrize("shape", SHAPES, ids=[shape.name for shape in SHAPES])
def test_the_interface_still_shown_answers_after_the_other_is_released(lab, browser, request,
                                                                        shape):
    lab.open_notebook(f"shared_{shape.name}", [SETUP, shape.make, "t", shape.rebind],
                      run=False)
    for index in (0, 1, 2):
        run(lab, index)
    out = cell(lab, 2)
    if shape.draw is not runs_the_step:
        assert_answers(lab, out, shape.draw, 0)  # drawn before it is shown again
    # Shown again by its cell, then bound anew: the first interface goes.
    run(lab, 2)
    run(lab, 3)
    lab.wait_for_kernel("len([w for w in list(ipywidgets.widgets.widget._instances.values())"
                        " if type(w).__name__ == 'TabSection'])", lambda n: n >= 1)
    lab.page.wait_for_timeout(1500)  # the page's own word on the removed output
    assert_shown_live(lab)
    assert_answers(lab, out, shape.draw, 1)
    assert_shown_live(lab)

    # Reloaded, it comes back live and answers.
    save(lab, lab.path)
    lab.page.reload()
    lab.wait_ready(lab.path)
    out = cell(lab, 2)
    assert_answers(lab, out, shape.draw, 2)
    assert_shown_live(lab)

    # A second browser tab shows it live.
    pages = _open_page(browser, lab.server, request)
    second = Lab(next(pages), lab.server)
    try:
        second.page.goto(lab.server.document_url(lab.path))
        second.wait_ready(lab.path)
        cell(second, 2).locator(".frondwise-ui .frondwise-tab-header").first.wait_for(
            timeout=60_000)
        assert cell(second, 2).locator(".frondwise-static-note").count() == 0
        assert second.widget_errors() == []
    finally:
        next(pages, None)
    lab.page.bring_to_front()

    out.locator(".frondwise-ui").first.evaluate("el => el.scrollIntoView({block: 'start'})")
    shoot_themes(lab, f"shared_interfaces-{shape.name}",
                 prepare=lambda: open_dropdown(shape.dropdown(out)),
                 after=lambda: lab.page.keyboard.press("Escape"))
    set_sidebar(lab, True)
    lab.screenshot(f"shared_interfaces-{shape.name}-sidebar")
    set_sidebar(lab, False)


def opens_a_pivot_table(lab, out, count):
    if count == 0:
        out.locator(".frondwise-pivot-button").click()
    draws_a_table(lab, out, count)


SECTIONS = ("len([w for w in list(ipywidgets.widgets.widget._instances.values())"
            " if type(w).__name__ == 'TabSection'])")

# A cell's value that shows an interface: the interface itself, or a view
# shown alone; and the edit that draws in it.
CACHED = [("interface", "create_dataframe_ui(df, df_name='df')", opens_a_pivot_table),
          ("pivot", "PivotGrid(df=df)", draws_a_table)]


@pytest.mark.parametrize("value, draw", [case[1:] for case in CACHED],
                         ids=[case[0] for case in CACHED])
def test_a_cell_value_shown_again_from_the_output_cache_draws_live(lab, value, draw):
    lab.open_notebook(f"shared_cached_{draw.__name__}",
                      [SETUP + "from frondwise.wrangler import create_dataframe_ui\n", value,
                       "Out[min(Out)]", "%reset -f out"], run=False)
    run(lab, 0)
    run(lab, 1)
    draw(lab, cell(lab, 1), 0)
    # The cell runs again: its first output goes, the output cache keeps
    # its value, and all of it stays open.
    run(lab, 1)
    lab.page.wait_for_timeout(1500)  # the page's own word on the removed output
    assert lab.kernel_value(SECTIONS) == 2
    assert_shown_live(lab)
    # Shown again from the cache, it draws live and answers.
    run(lab, 2)
    out = cell(lab, 2)
    assert_answers(lab, out, draw, 1)
    assert_shown_live(lab)
    lab.screenshot(f"shared_interfaces-cached-{draw.__name__}")
    # Reloaded, it comes back live and answers.
    save(lab, lab.path)
    lab.page.reload()
    lab.wait_ready(lab.path)
    out = cell(lab, 2)
    assert_answers(lab, out, draw, 2)
    assert_shown_live(lab)
    # The cache dropped, the interface cell 1 showed before its next run
    # goes with that run; what cell 2 shows stays live.
    run(lab, 3)
    sections = lab.kernel_value(SECTIONS)
    run(lab, 1)
    lab.wait_for_kernel(SECTIONS, lambda n: n == sections, what="the replaced interface went")
    assert_shown_live(lab)
    assert out.locator(".frondwise-static-note").count() == 0
    assert lab.widget_errors() == []


INTERFACES = ("len([w for w in list(ipywidgets.widgets.widget._instances.values())"
              " if type(w).__name__ == 'ToggleRow'])")


def test_a_cell_run_again_and_the_page_reloaded_at_once_leaves_one_interface(lab):
    lab.open_notebook("shared_reload_at_once", [SETUP, "df"])
    out = cell(lab, 1)
    out.locator(".frondwise-grid table").wait_for(timeout=60_000)
    run(lab, 1)  # what the modules share is made
    out.locator(".frondwise-grid table").wait_for(timeout=60_000)
    lab.page.wait_for_timeout(1500)
    widgets = lab.kernel_value(WIDGET_COUNT)
    for _ in range(2):
        # The page goes before it could say that the first output left.
        run(lab, 1)
        save(lab, lab.path)
        lab.page.reload()
        lab.wait_ready(lab.path)
        out = cell(lab, 1)
        out.locator(".frondwise-grid table").wait_for(timeout=60_000)
        assert lab.kernel_value(INTERFACES) == 1
        assert lab.kernel_value(WIDGET_COUNT) == widgets
        assert_shown_live(lab)
    # The interface answers: its History opens.
    out.locator(".frondwise-history-button").click()
    out.locator(".frondwise-side-window .frondwise-window-title", has_text="History").wait_for()
    assert lab.widget_errors() == []


def test_a_chart_tab_closed_and_the_page_reloaded_at_once_comes_back_live(lab):
    lab.open_notebook("shared_chart_closed", [SETUP, "df"])
    out = cell(lab, 1)
    out.locator(".frondwise-grid table").wait_for(timeout=60_000)
    save(lab, lab.path)
    for _ in range(2):
        out.locator(".frondwise-chart-button").click()
        draws_a_figure(lab, out, 0)
        out.locator(".frondwise-tab-active .frondwise-tab-close").click()
        lab.page.reload()
        lab.wait_ready(lab.path)
        out = cell(lab, 1)
        out.locator(".frondwise-ui .frondwise-tab-header").first.wait_for(timeout=60_000)
        assert out.locator(".frondwise-static-note").count() == 0
        assert_shown_live(lab)
        visit(out, "df")
    out.locator(".frondwise-grid table").wait_for()
    assert lab.widget_errors() == []
