"""A page reloaded while the notebook of a long session is open behind
another one: gapminder displayed, a chart (dates on x, lifeExp then pop on
y), the exploration of lifeExp, a Pivot Table tab with continent as rows, a
loaded frame with "Drop rows with missing values" and the summary: 786
widgets in the kernel. Both kernels answer the widget manager's restore one
widget at a time (its bulk request refused, as on a busy machine): some
2,400 messages that a server short of CPU reads more slowly than the kernel
sends them, so that answers get lost. The page is reloaded ten times with
another notebook in front: each time the output comes back live, never as
its static table. The race that turned it into the static table is then
forced: the manager gets the output's model as the renderer's wait for it
ends, or with a restore that ends later; the output is live either way.
The session is all there after that and answers: another y on the chart
draws a new figure, the exploration, the pivot table and the loaded frame's
history show. Screenshots at 1,280 and 1,024 px, light and dark, beside the
file browser. Then the page is reloaded twice in quick succession, 0.5 to 3
seconds apart, six times: the second page's restore meets the answers
to the first page's requests on top of its own, and still comes back live,
never "Loading widget..." for good, and a click on the session's tab brings
its notebook to the front each time. The notebook then closes without an
error from its figures. A kernel that handles the requests of a restore
and answers none: the page gives each widget up without an error in its
console, and the output shows its static table, which says to run the
cell, until the cell runs again. A kernel busy with a cell while the page
reloads: the output says "Loading widget...", then shows its static table
with a note that says that the page waits for the busy kernel, and comes
back live by itself once the cell ends; never a note that asks for a run,
unless the kernel restarts meanwhile and so has no interface to give.
Screenshots of that note at 1,280 and 1,024 px, light and dark, beside the
file browser."""

from __future__ import annotations

import re
import time

import pytest
from playwright.sync_api import TimeoutError as PlaywrightTimeout
from conftest import (Lab, _end_sessions, _open_page, _session_ids, add_pivot_property, choose,
                      save, selected, set_sidebar, shoot_themes, wait_for, widgets_of)

SETUP = r'''
import pandas as pd
import plotly.express as px
import frondwise
gap = px.data.gapminder()
gap["date"] = pd.to_datetime(gap["year"].astype(str) + "-07-01")
'''

RELOADS = 10

# The time between the two reloads of each double reload, in seconds.
DOUBLE_RELOAD_GAPS = (0.8, 1.9, 3.0, 1.3, 0.5, 2.4)

PIVOT_CODE = re.compile(r"pd\.pivot_table\(gap, index=\['continent'\]")

SECTION = widgets_of("TabSection") + "[0]"
LOADED = f"{SECTION}.tab_windows[-1].viewable.frame_manager"

# The kernel refuses the widget manager's bulk request for every widget's
# state: the manager then asks each widget for its own. (The request is
# answered once ipywidgets is imported.)
ONE_BY_ONE = ("import comm, ipywidgets; "
              "comm.get_comm_manager().unregister_target('jupyter.widget.control', None)")

# The kernel takes the widget manager's requests for a widget's state and
# answers none of them while `_frw_refuse` holds.
REFUSE = r'''
import comm.base_comm
_frw_refuse = True
_frw_handle = comm.base_comm.BaseComm.handle_msg

def _frw_refusing(self, msg):
    if _frw_refuse and msg["content"]["data"].get("method") == "request_state":
        return None
    return _frw_handle(self, msg)

comm.base_comm.BaseComm.handle_msg = _frw_refusing
'''

# The notes above an output's static table: where a cell must run again, and
# while the page waits for a busy kernel.
RUN_AGAIN_NOTE = "Static table: run the cell to bring back the interactive frondwise interface."
WAITING_NOTE = ("Static table while the kernel is busy: the interactive frondwise interface "
                "comes back once it answers.")

# Follows what the output of the notebook at `path` shows from now on, each
# change noted in window.__frwShown: "loading" ("Loading widget..."), the note
# of its static table, or "live" (the interface's toolbar).
FOLLOW_SHOWN = """path => {
  const shown = window.__frwShown = [];
  const read = () => {
    const output = window.__frw.panel(path)?.node.querySelectorAll('.jp-Cell')[1];
    const note = output?.querySelector('.frondwise-static-note');
    const text = output?.querySelector('.jp-OutputArea-output')?.textContent.trim();
    const state = note ? note.textContent
      : output?.querySelector('.frondwise-ui .frondwise-toolbar') ? 'live'
      : text === 'Loading widget...' ? 'loading' : null;
    if (state && state !== shown[shown.length - 1]) shown.push(state);
  };
  new MutationObserver(read).observe(document.body,
                                     {subtree: true, childList: true, characterData: true});
  read();
}"""

# A cell that keeps the kernel busy until the file `release` appears, for two
# minutes at most.
BUSY_CELL = """import os, time
for _ in range(1200):
    if os.path.exists({release!r}):
        break
    time.sleep(0.1)"""

# The status of the kernel of the notebook at `path`, as the page knows it.
KERNEL_STATUS = "path => window.__frw.panel(path).sessionContext.session.kernel.status"

# Whether the notebook at `path` is on the page, whatever its kernel does.
SHOWN_PANEL = "path => !!(window.__frw && window.__frw.panel(path))"

# What the output of the notebook at `path` shows once the widget manager
# has restored it: "live" (the interface's toolbar), "static" (the note of the
# static table), or null while neither shows.
OUTPUT_STATE = """path => {
  const output = window.__frw.panel(path).node.querySelectorAll('.jp-Cell')[1];
  if (output.querySelector('.frondwise-static-note')) return 'static';
  if (output.querySelector('.frondwise-ui .frondwise-toolbar')) return 'live';
  return null;
}"""


# The titles of the tabs of an interface marked active, and how many of its
# pages show.
SHOWN = """out => [
  [...out.querySelectorAll('.frondwise-tab-active .frondwise-tab-title')].map(t => t.textContent),
  [...out.querySelectorAll('.frondwise-min-height-for-tab-viewables')].filter(page =>
    page.getClientRects().length
    && !page.parentElement.closest('.frondwise-min-height-for-tab-viewables')).length]"""


# The race of a reload, forced on a second renderer of the session's output:
# the widget manager holds no model of the output's id while the renderer
# looks for it, and gets it as the renderer's wait ends ("now"), or with a
# restore that is still under way then and ends half a second later
# ("late"). Returns what the renderer shows then: "live" or "static".
FORCED_RACE = """async ([path, late]) => {
  const mime = 'application/vnd.jupyter.widget-view+json';
  const notebook = window.__frw.panel(path).content;
  const output = notebook.widgets[1].model.outputs.get(0);
  // A copy: the renderer writes into the data it shows when it is disposed.
  const shown = {data: JSON.parse(JSON.stringify(output.data)), metadata: output.metadata,
                 trusted: output.trusted, setData() {}};
  const renderer = notebook.rendermime.createRenderer(mime);
  const manager = await renderer._manager.promise;
  const id = shown.data[mime].model_id;
  const model = manager._models[id];
  delete manager._models[id];
  manager.get_model = async function (asked) {
    try {
      return await Object.getPrototypeOf(this).get_model.call(this, asked);
    } finally {
      if (asked === id && !(id in this._models)) {
        delete this.get_model;
        if (late) {
          this._kernelRestoreInProgress = true;
          setTimeout(() => {
            this._models[id] = model;
            this._kernelRestoreInProgress = false;
            this._restored.emit();
          }, 500);
        } else {
          this._models[id] = model;
        }
      }
    }
  };
  await renderer.renderModel(shown);
  const start = Date.now();
  let state = null;
  while (!state && Date.now() - start < 20000) {
    await new Promise(done => setTimeout(done, 100));
    state = renderer.node.querySelector('.frondwise-static-note') ? 'static'
      : renderer.widgets[0]?._view?.model === await model ? 'live' : null;
  }
  renderer.dispose();
  return state;
}"""


def tab_titles(out) -> list[str]:
    return out.locator(".frondwise-tab-header .frondwise-tab-title").all_inner_texts()


def visit(out, name: str):
    """Clicks the tab `name`; returns its page once it shows."""
    title = re.compile("^" + re.escape(name) + "$")
    out.locator(".frondwise-tab-header .frondwise-tab-title").filter(has_text=title).click()
    wait_for(lambda: out.evaluate(SHOWN), lambda s: s == [[name], 1], f"the tab {name}")
    return out.locator(".frondwise-min-height-for-tab-viewables:visible").first


def figure_y_title(chart) -> str | None:
    return chart.locator(".js-plotly-plot").evaluate("f => f.layout?.yaxis?.title?.text")


def build_the_session(lab, out) -> None:
    """Chart, exploration, pivot table, a loaded frame with a step, the
    summary: the session of the interface in `out`."""
    out.locator(".frondwise-chart-button").click()
    chart = out.locator(".frondwise-min-height-for-tab-viewables").filter(has_text="Figure type")
    x, y = (chart.locator(".frondwise-dropdown-select").nth(i) for i in (1, 2))
    choose(x, "date")
    choose(y, "lifeExp")
    chart.locator(".js-plotly-plot .xtitle", has_text="date").wait_for(timeout=60_000)
    choose(y, "pop")
    wait_for(lambda: figure_y_title(chart), lambda t: t == "pop", "the figure of pop")

    exploration = visit(out, "Exploration")
    choose(exploration.locator(".frondwise-exploration-column-row .frondwise-dropdown-select"),
           "lifeExp")
    exploration.locator(".js-plotly-plot .bars path").first.wait_for(timeout=60_000)

    visit(out, "gap")
    out.locator(".frondwise-pivot-button").click()
    pivot = out.locator(".frondwise-min-height-for-tab-viewables:visible")
    pivot.locator("text=Please add the property 'Columns' or 'Rows'").wait_for()
    rows = add_pivot_property(pivot, "Rows")
    choose(rows.locator(".frondwise-dropdown-select"), "continent")
    lab.page.keyboard.press("Escape")
    pivot.locator(".frondwise-output-wrap-text", has_text=PIVOT_CODE).wait_for()

    visit(out, "gap")
    out.locator(".frondwise-load-data-button:visible").click()
    out.locator(".frondwise-load-menu-item:visible", has_text="Load dummy data").click()
    side = out.locator(".frondwise-side-window:visible")
    side.locator("button", has_text="Execute").click()
    wait_for(lambda: tab_titles(out), lambda t: t[-1:] == ["df"], "the loaded frame's tab")
    out.locator(".frondwise-add-step-button:visible").click()
    out.locator(".frondwise-step-menu:visible .frondwise-step-menu-item",
                has_text="Drop rows with missing values").first.click()
    out.locator(".frondwise-side-window:visible button", has_text="Execute").click()
    lab.wait_for_kernel(f"len({LOADED}.transformations)", lambda n: n == 1, timeout=30,
                        what="(the step ran)")

    visit(out, "gap")
    out.locator(".frondwise-summary-button:visible").click()
    out.locator(".frondwise-side-window:visible").locator("text=Display output").wait_for()


def open_beside(lab, name: str) -> str:
    """Opens a small notebook of `name` in front of the others; returns its path."""
    path = lab.write_notebook(name, ["1 + 1"])
    open_beside_path(lab, path)
    return path


def open_beside_path(lab, path: str) -> None:
    """Opens the notebook at `path` in front of the others."""
    lab.page.evaluate("async path => {"
                      " await window.jupyterapp.commands.execute('docmanager:open', {path}); }",
                      path)
    lab.wait_ready(path)


def restored_behind(lab, session: str, front: str) -> str:
    """Waits until the page shows `front` with `session` behind it; returns
    what the session's output shows once its widgets are restored."""
    lab.wait_ready(session)
    lab.wait_ready(front)
    lab.page.wait_for_function(
        "path => window.jupyterapp.shell.currentWidget === window.__frw.panel(path)",
        arg=front, timeout=30_000, polling=100)
    return wait_for(lambda: lab.page.evaluate(OUTPUT_STATE, session), lambda s: s is not None,
                    "the session's output is restored", timeout=90)


def reload_behind(lab, session: str, front: str) -> str:
    """Reloads the page with `front` shown and `session` behind it; returns
    what the session's output shows once its widgets are restored."""
    lab.page.reload()
    return restored_behind(lab, session, front)


@pytest.fixture(scope="module")
def long_session(browser, jupyter_server, request):
    """The session's notebook, saved with another notebook in front of it;
    both kernels refuse the bulk restore. Gives the two paths, with the
    page that built them closed: their kernels go on until the tests of the
    module are done."""
    before = _session_ids(jupyter_server)
    pages = _open_page(browser, jupyter_server, request)
    lab = Lab(next(pages), jupyter_server)
    try:
        lab.open_notebook("reload_session", [SETUP, "gap"])
        session = lab.path
        out = lab.page.locator(".jp-Notebook .jp-Cell").nth(1)
        out.locator(".frondwise-ui .frondwise-grid table").wait_for(timeout=60_000)
        build_the_session(lab, out)
        models = lab.kernel_value("len(__import__('ipywidgets').widgets.widget._instances)")
        print(f"widget models in the kernel: {models}")
        assert models > 600

        front = open_beside(lab, "reload_front")
        for path in (session, front):
            lab.path = path
            lab.kernel(ONE_BY_ONE)
            save(lab, path)
    finally:
        next(pages, None)
    made = _session_ids(jupyter_server) - before
    yield session, front
    _end_sessions(jupyter_server, made)


# The documents in the main area of the workspace that JupyterLab saved on
# the server, which a reloaded page opens again.
SAVED_DOCUMENTS = """async () => {
  const saved = await (await fetch('/lab/api/workspaces/default')).json();
  return saved.data['layout-restorer:data']?.main?.dock?.widgets ?? [];
}"""


def open_behind(lab, session: str, front: str) -> None:
    """Opens `session`, then `front` in front of it; returns once the
    workspace that a reload opens again holds both."""
    lab.page.goto(lab.server.document_url(session))
    lab.wait_ready(session)
    open_beside_path(lab, front)
    both = [f"notebook:{session}", f"notebook:{front}"]
    wait_for(lambda: lab.page.evaluate(SAVED_DOCUMENTS), lambda saved: saved == both,
             "the workspace saved with both notebooks")


def test_a_session_behind_another_notebook_comes_back_live_after_each_reload(lab, long_session):
    session, front = long_session
    open_behind(lab, session, front)

    shown = [reload_behind(lab, session, front) for _ in range(RELOADS)]
    print(f"reloads: {len(shown)}, live: {shown.count('live')}")
    assert shown == ["live"] * RELOADS
    raced = [lab.page.evaluate(FORCED_RACE, [session, late]) for late in (False, True)]
    assert raced == ["live", "live"]

    # The session is all there, and answers: a new figure, the exploration,
    # the pivot table and the loaded frame's history.
    lab.path = session
    panel_id = lab.page.evaluate("path => window.__frw.panel(path).id", session)
    lab.page.locator(".lm-DockPanel-tabBar .lm-TabBar-tab", has_text=session).click()
    out = lab.page.locator(f"[id='{panel_id}'] .jp-Cell").nth(1)
    out.locator(".frondwise-ui .frondwise-toolbar").first.wait_for()
    assert tab_titles(out) == ["gap", "Exploration", "Chart", "Pivot Table", "df"]
    chart = visit(out, "Chart")
    x, y = (chart.locator(".frondwise-dropdown-select").nth(i) for i in (1, 2))
    assert (selected(x), selected(y)) == (["date"], ["pop"])
    choose(y, "gdpPercap")
    wait_for(lambda: figure_y_title(chart), lambda t: t == "gdpPercap", "the new figure")
    exploration = visit(out, "Exploration")
    assert selected(exploration.locator(
        ".frondwise-exploration-column-row .frondwise-dropdown-select")) == ["lifeExp"]
    pivot = visit(out, "Pivot Table")
    pivot.locator(".frondwise-output-wrap-text", has_text=PIVOT_CODE).wait_for()
    assert selected(pivot.locator(".frondwise-dropdown-select").first) == ["continent"]
    visit(out, "df")
    out.locator(".frondwise-history-button:visible").click()
    out.locator(".frondwise-side-window:visible", has_text="Drop missing values").wait_for()
    assert lab.widget_errors() == []

    set_sidebar(lab, True)
    visit(out, "Chart")
    header = out.locator(".frondwise-tab-header").first
    shoot_themes(lab, "reload_in_background-chart-sidebar",
                 prepare=lambda: header.evaluate("el => el.scrollIntoView({block: 'start'})"))
    set_sidebar(lab, False)


def bring_to_front(lab, path: str) -> bool:
    """Clicks the tab of the notebook at `path`; whether the notebook came
    to the front within 15 seconds."""
    lab.page.locator(".lm-DockPanel-tabBar .lm-TabBar-tab", has_text=path).click(timeout=15_000)
    try:
        lab.page.wait_for_function(
            "path => window.jupyterapp.shell.currentWidget === window.__frw.panel(path)",
            arg=path, timeout=15_000, polling=100)
    except PlaywrightTimeout:
        return False
    return True


def test_a_session_comes_back_live_after_double_reloads(lab, long_session):
    session, front = long_session
    open_behind(lab, session, front)
    shown, taken = [], []
    for gap in DOUBLE_RELOAD_GAPS:
        lab.page.reload(wait_until="commit")
        time.sleep(gap)
        lab.page.reload()
        shown.append(restored_behind(lab, session, front))
        # A click on the session's tab is taken; the other notebook goes
        # back in front for the next reload.
        taken.append(bring_to_front(lab, session))
        assert bring_to_front(lab, front)
        wait_for(lambda: lab.page.evaluate(SAVED_DOCUMENTS),
                 lambda saved: saved == [f"notebook:{session}", f"notebook:{front}"],
                 "the workspace saved with the other notebook in front")
    print(f"double reloads: {len(shown)}, live: {shown.count('live')}, "
          f"tab clicks taken: {taken.count(True)}")
    assert shown == ["live"] * len(DOUBLE_RELOAD_GAPS)
    assert all(taken)

    # The session answers: its chart draws its figure on its tab.
    lab.path = session
    panel_id = lab.page.evaluate("path => window.__frw.panel(path).id", session)
    assert bring_to_front(lab, session)
    out = lab.page.locator(f"[id='{panel_id}'] .jp-Cell").nth(1)
    chart = visit(out, "Chart")
    chart.locator(".js-plotly-plot .xtitle", has_text="date").wait_for()
    assert lab.widget_errors() == []
    out.locator(".frondwise-ui").first.evaluate("el => el.scrollIntoView({block: 'start'})")
    lab.screenshot("reload_in_background-double-reload")

    # The notebook closes: the views of its figures go without a word
    # through the comms that closed with it.
    save(lab, session)
    lab.page.evaluate("path => window.__frw.panel(path).close()", session)
    wait_for(lambda: lab.page.evaluate("path => !!window.__frw.panel(path)", session),
             lambda shown: not shown, "the session's notebook closed")
    lab.page.wait_for_timeout(1000)
    assert [line for line in lab.page.frw_logs if "Could not send" in line] == []


def reload_following(lab) -> None:
    """Reloads the page and follows what the notebook's output shows
    (FOLLOW_SHOWN) from the moment the notebook is back on it."""
    lab.page.reload()
    lab.page.wait_for_function(SHOWN_PANEL, arg=lab.path, timeout=60_000, polling=20)
    lab.page.evaluate(FOLLOW_SHOWN, lab.path)


def console_errors(lab) -> list[str]:
    return [line for line in lab.page.frw_logs if line.startswith(("[error]", "[pageerror]"))]


def test_a_restore_that_gets_no_answer_shows_the_table_until_the_cell_runs_again(lab):
    lab.open_notebook("reload_unanswered", ["import pandas as pd\nimport frondwise\n"
                                           "small = pd.DataFrame({'amount': [17, 23]})", "small"])
    lab.page.locator(".jp-Notebook .jp-Cell").nth(1).locator(".frondwise-grid table").wait_for()
    lab.kernel(ONE_BY_ONE)
    lab.kernel(REFUSE)
    save(lab, lab.path)
    reload_following(lab)
    lab.wait_ready(lab.path)

    def shown():
        return lab.page.evaluate(OUTPUT_STATE, lab.path)

    wait_for(shown, lambda s: s == "static", "the static table once the widgets were given up",
             timeout=60)
    assert "23" in lab.output(".frondwise-static-fallback table").inner_text()
    # The kernel handled the requests and answered none: the page gave
    # every widget up as one whose state the kernel cannot tell, each
    # without a word in the console, and the restore ended. The output
    # keeps its table, whose note says what brings the interface back.
    # Once the kernel answers again, the cell run again does.
    assert lab.page.evaluate("() => window.__frwShown") == ["loading", RUN_AGAIN_NOTE]
    assert console_errors(lab) == []
    lab.kernel("_frw_refuse = False")
    lab.run_all()
    wait_for(shown, lambda s: s == "live", "the interface once its cell ran again", timeout=60)
    assert lab.output(".frondwise-static-fallback").count() == 0
    assert lab.widget_errors() == []
    assert [line for line in lab.page.frw_logs if line.startswith("[pageerror]")] == []


def restart_kernel(lab) -> None:
    lab.page.evaluate("path => window.__frw.panel(path).sessionContext.session.kernel.restart()",
                      lab.path)


# [what ends the wait, what the output shows then, screenshots]
WAIT_ENDS = [("the cell ends", "live", True),
             ("the kernel restarts", RUN_AGAIN_NOTE, False)]


@pytest.mark.parametrize("ends, then, shoot", WAIT_ENDS, ids=[case[0] for case in WAIT_ENDS])
def test_a_page_reloaded_while_a_cell_runs_waits_for_the_busy_kernel(lab, ends, then, shoot):
    name = "reload_busy_" + ends.split()[1]
    lab.open_notebook(name, ["import pandas as pd\nimport frondwise\n"
                             "small = pd.DataFrame({'amount': [17, 23]})", "small"])
    lab.page.locator(".jp-Notebook .jp-Cell").nth(1).locator(".frondwise-grid table").wait_for()
    save(lab, lab.path)
    release = lab.server.root_dir / f"{name}.release"
    release.unlink(missing_ok=True)
    # The cell runs while the page reloads.
    lab.page.evaluate("([path, code]) => { void window.__frw.runCell(path, code); }",
                      [lab.path, BUSY_CELL.format(release=str(release))])
    wait_for(lambda: lab.page.evaluate(KERNEL_STATUS, lab.path), lambda s: s == "busy",
             "the cell runs")
    try:
        reload_following(lab)
        # The widget manager waits for the kernel's answer; after a while the
        # output shows its table, saying that the page waits for the kernel.
        wait_for(lambda: lab.page.evaluate("() => window.__frwShown"),
                 lambda shown: shown[-1:] == [WAITING_NOTE], "the table while the kernel is busy",
                 timeout=90)
        assert "23" in lab.output(".frondwise-static-fallback table").inner_text()
        if shoot:
            set_sidebar(lab, True)
            first = lab.page.locator(".jp-Notebook .jp-Cell").first
            shoot_themes(lab, "reload_in_background-busy-kernel",
                         prepare=lambda: first.evaluate("el => el.scrollIntoView({block: 'start'})"))
            set_sidebar(lab, False)
            assert lab.page.evaluate("() => window.__frwShown")[-1] == WAITING_NOTE
        if ends == "the kernel restarts":
            restart_kernel(lab)
    finally:
        release.touch()
    # The cell ends: the kernel answers, and the interface comes back by
    # itself, never asking for a run. A restarted kernel has no interface to
    # give: the note then says how to bring it back.
    wait_for(lambda: lab.page.evaluate("() => window.__frwShown")[-1], lambda s: s == then,
             f"the output once {ends}", timeout=60)
    # (The renderer says "Loading widget..." a moment as it renders anew.)
    shown = lab.page.evaluate("() => window.__frwShown")
    assert shown[0] == "loading"
    assert [state for state in shown if state != "loading"] == [WAITING_NOTE, then]
    assert lab.widget_errors() == []
    if then == "live":
        assert lab.output(".frondwise-static-fallback").count() == 0
        assert console_errors(lab) == []
