"""The tabs of one interface in JupyterLab, on gapminder with a date column:
"Chart" opened first (the "Exploration" tab not yet drawn) and a figure
drawn with dates on its x axis, a "Pivot Table" tab, a frame from "Load
data" in a tab of its own and the summary in the main window's side window.
Then every tab is visited after every other one: the tab the kernel holds as
active is the one marked in the browser, its page is the only one shown,
and the page shows that tab's view. The chart keeps its choices and its
figure; replacing the figure afterwards sends nothing to a closed widget
(no "No such comm" in the kernel's log). Screenshots of the Chart tab at
1,280 and 1,024 px, light and dark, with a dropdown open, and beside the
file browser."""

import re

from conftest import (assert_figures_fit, choose, open_dropdown, open_interface, selected,
                      set_sidebar, shoot_themes, wait_for, widgets_of)

SETUP = r'''
import pandas as pd
import plotly.express as px
from frondwise.wrangler import create_dataframe_ui
gap = px.data.gapminder()
gap["date"] = pd.to_datetime(gap["year"].astype(str) + "-07-01")
'''

DISPLAY = 'create_dataframe_ui(gap, symbols=globals(), df_name="gap")'

# The kernel's active tab: its title, its view's class, whether its page
# holds its view's content, and whether every tab has a page of its own.
ACTIVE = """(lambda s: [s.active_window.tab.title, type(s.active_window.viewable).__name__,
    s.active_window.outlet.children[0] is s.active_window.content,
    len({id(w.outlet) for w in s.tab_windows}) == len(s.tab_windows)])(%s[0])""" % widgets_of(
    "TabSection")

# What the browser shows of an interface: the titles of the tabs marked
# active, and each page on screen (a main window by its frame's name, any
# other view by its text).
SHOWN = r"""ui => {
  const active = [...ui.querySelectorAll('.frondwise-tab-active .frondwise-tab-title')]
    .map(title => title.textContent);
  const pages = [...ui.querySelectorAll('.frondwise-min-height-for-tab-viewables')]
    .filter(page => page.getClientRects().length
            && !page.parentElement.closest('.frondwise-min-height-for-tab-viewables'))
    .map(page => {
      const title = page.querySelector('.frondwise-toolbar .frondwise-wrangler-title');
      return title ? 'main window ' + title.textContent.split(' ')[0] : page.innerText;
    });
  return {active, pages};
}"""

# Each tab: the class of its view in the kernel, and what its page shows.
TABS = {
    "gap": ("Wrangler", lambda page: page == "main window gap"),
    "Exploration": ("FrameVisualization", lambda page: "Explore the column" in page),
    "Chart": ("PlotCreator", lambda page: "Figure type" in page and "date" in page),
    "Pivot Table": ("PivotGrid", lambda page: "Please add the property" in page),
    "df": ("Wrangler", lambda page: page == "main window df"),
}

# The kernel's warnings about messages to widgets it no longer has.
WATCH_COMMS = r"""path => {
  const kernel = window.__frw.panel(path).sessionContext.session.kernel;
  window.frwNoSuchComm = [];
  kernel.iopubMessage.connect((_, msg) => {
    if (msg.header.msg_type === 'stream' && msg.content.text.includes('No such comm')) {
      window.frwNoSuchComm.push(msg.content.text);
    }
  });
}"""


def every_pair_in_turn(names):
    """An order of visits in which every tab follows every other tab once."""
    left = {name: [other for other in names if other != name] for name in names}
    stack, order = [names[0]], []
    while stack:
        if left[stack[-1]]:
            stack.append(left[stack[-1]].pop())
        else:
            order.append(stack.pop())
    return order[::-1]


def visit(lab, out, name):
    """Clicks the tab `name`; returns once kernel and browser show it."""
    title = re.compile("^" + re.escape(name) + "$")
    out.locator(".frondwise-tab-header .frondwise-tab-title").filter(has_text=title).click()
    ui = out.locator(".frondwise-ui").first
    kernel = lab.wait_for_kernel(ACTIVE, lambda v: v[0] == name, what=f"(the tab {name})")
    shown = wait_for(lambda: ui.evaluate(SHOWN),
                     lambda s: s["active"] == [name] and len(s["pages"]) == 1
                     and TABS[name][1](s["pages"][0]),
                     f"the browser shows the tab {name}")
    assert kernel == [name, TABS[name][0], True, True], (kernel, shown)


def test_every_tab_shows_its_own_view_after_every_other(lab):
    out, _ = open_interface(lab, "tab_round_trip", [SETUP, DISPLAY])
    lab.page.evaluate(WATCH_COMMS, lab.path)

    # "Chart" first: a figure with dates on its x axis.
    out.locator(".frondwise-chart-button").click()
    chart = out.locator(".frondwise-min-height-for-tab-viewables").filter(has_text="Figure type")
    kind, x, y = (chart.locator(".frondwise-dropdown-select").nth(i) for i in range(3))
    choose(x, "date")
    choose(y, "lifeExp")
    chart.locator(".js-plotly-plot .xtitle", has_text="date").wait_for(timeout=60_000)

    # A pivot table, a loaded frame and the summary.
    visit(lab, out, "gap")
    out.locator(".frondwise-pivot-button").click()
    lab.wait_for_kernel(ACTIVE, lambda v: v[0] == "Pivot Table")
    visit(lab, out, "gap")
    out.locator(".frondwise-load-data-button").click()
    out.locator(".frondwise-load-menu-item", has_text="Load dummy data").click()
    side = out.locator(".frondwise-side-window:visible")
    side.locator("button", has_text="Execute").click()
    lab.wait_for_kernel(ACTIVE, lambda v: v[0] == "df", timeout=30)
    visit(lab, out, "gap")
    out.locator(".frondwise-summary-button:visible").click()
    side.locator("text=Display output").wait_for()

    order = every_pair_in_turn(list(TABS))
    assert len(order) == 21
    for name in order:
        visit(lab, out, name)
        if name == "gap":
            assert "Display output" in side.inner_text()

    # The chart kept its choices and its figure; a new figure replaces it
    # (y changes the traces) without a message to the closed one.
    visit(lab, out, "Chart")
    assert (selected(x), selected(y)) == (["date"], ["lifeExp"])
    assert chart.locator(".js-plotly-plot").count() == 1
    choose(y, "pop")
    lab.wait_for_kernel(widgets_of("ResultRenderer") + "[0].final_code",
                        lambda code: "y='pop'" in code)
    # The new figure's element may come a moment before plotly gives it its layout.
    wait_for(lambda: chart.locator(".js-plotly-plot").evaluate(
                 "f => f.layout?.yaxis?.title?.text"),
             lambda t: t == "pop", "the new figure is drawn")
    lab.wait_idle()
    lab.page.wait_for_timeout(1000)
    assert lab.page.evaluate("() => window.frwNoSuchComm") == []
    assert not lab.widget_errors()

    shoot_themes(lab, "tab_round_trip-chart", prepare=lambda: open_dropdown(x),
                 after=lambda: lab.page.keyboard.press("Escape"))
    lab.page.set_viewport_size({"width": 1024, "height": 900})
    set_sidebar(lab, True)
    assert_figures_fit(lab, chart, "the Chart tab beside the file browser")
    open_dropdown(x)
    lab.screenshot("tab_round_trip-chart-1024-sidebar")
    lab.page.keyboard.press("Escape")
    visit(lab, out, "Exploration")
    lab.screenshot("tab_round_trip-exploration-1024-sidebar")
    set_sidebar(lab, False)
