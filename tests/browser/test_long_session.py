"""A session that lasts: three notebooks in one browser tab, each with two
displayed frames and a step, switched between, the tab sent to another
notebook's address and reloaded. No kernel closes or drops a widget of an
interface whose output is on the page, and every interface comes back and
answers a click. The toolbars of the notebooks that were drawn out of sight
fit themselves when they show, at 1,024 px beside the file browser, and
again when the file browser closes, whichever way JupyterLab hides the
notebooks not shown. Where the widgets are gone with their kernel (a restart
whose Run All stopped at a failing cell, a saved notebook opened on a new
kernel), each output shows the static table it stores, with one line on how
to bring the interface back, and no widget error. Where the kernel holds a
widget whose state it cannot tell, the page restores the others: the
interface that holds it shows its table, the other one is live."""

from __future__ import annotations

import json
import urllib.request

import pytest
from conftest import (DROP_COLUMN_STEP, after_frames, save, set_sidebar, shoot_themes,
                      toolbar_fit, wait_for, wait_for_source)

WIDGET_VIEW = "application/vnd.jupyter.widget-view+json"
STATIC_NOTE = "Static table: run the cell to bring back the interactive frondwise interface."

# Every close of a widget in the kernel is noted. The kernel closes the
# widgets of a form that was closed, never one that an interface on the page
# shows: _frw_closed_shown() lists the classes of the closed widgets that an
# interface's tabs still hold.
SETUP = r'''
import pathlib
import ipywidgets
import pandas as pd
import frondwise

_frw_closed = []
# ipywidgets' own close, also where this cell runs again.
_frw_close = getattr(ipywidgets.Widget.close, "__wrapped__", ipywidgets.Widget.close)

def _frw_noting_close(self):
    if self.comm is not None:
        _frw_closed.append(self)
    _frw_close(self)

_frw_noting_close.__wrapped__ = _frw_close
ipywidgets.Widget.close = _frw_noting_close

def _frw_closed_shown():
    shown, pending = set(), [w for w in list(ipywidgets.widgets.widget._instances.values())
                             if type(w).__name__ == "TabSection"]
    while pending:
        widget = pending.pop()
        if id(widget) not in shown:
            shown.add(id(widget))
            pending.extend(getattr(widget, "children", ()))
    return [type(w).__name__ for w in _frw_closed if id(w) in shown]

def _frw_gate():
    assert not pathlib.Path("stop").exists(), "stopped here"

birds = pd.DataFrame({"species": ["Adelie", "Gentoo", "Chinstrap"] * 20,
                      "mass": range(60), "note": ["seen"] * 60})
trees = pd.DataFrame({"name": ["oak", "ash", "elm", "yew"], "height": [20, 25, 30, 12]})
''' + DROP_COLUMN_STEP

CELLS = [SETUP, "birds", "trees"]

# The model ids the outputs of a notebook name, and, in the kernel, those of
# them whose widget is closed or whose comm is gone.
OUTPUT_MODELS = """path => {
  const cells = window.__frw.panel(path).content.model.cells;
  const ids = [];
  for (let i = 0; i < cells.length; i++) {
    const cell = cells.get(i);
    if (cell.type !== 'code') continue;
    for (const out of cell.outputs.toJSON()) {
      const view = out.data && out.data['application/vnd.jupyter.widget-view+json'];
      if (view) ids.push(view.model_id);
    }
  }
  return ids;
}"""

DROPPED = """[i for i in {ids!r}
 if i not in ipywidgets.widgets.widget._instances
 or ipywidgets.widgets.widget._instances[i].comm is None
 or __import__("comm").get_comm_manager().get_comm(i) is None]"""


def show(lab, path: str):
    """Make the notebook at `path` the one the tab shows; returns its panel."""
    lab.path = path
    panel_id = lab.page.evaluate("path => window.__frw.panel(path).id", path)
    lab.page.locator(".lm-DockPanel-tabBar .lm-TabBar-tab", has_text=path).click()
    panel = lab.page.locator(f"[id='{panel_id}']")
    panel.wait_for()
    return panel


def open_in_this_tab(lab, name: str) -> str:
    """Opens a new notebook beside the others, as a user does from the file
    browser, runs it and returns its path."""
    path = lab.write_notebook(name, CELLS)
    lab.page.evaluate("async path => {"
                      " await window.jupyterapp.commands.execute('docmanager:open', {path}); }",
                      path)
    lab.page.wait_for_function("path => !!window.__frw.panel(path)", arg=path)
    lab.wait_ready(path)
    show(lab, path)
    lab.run_all()
    return path


def wait_shown_by_address(lab, paths: list[str]) -> None:
    """After the tab loaded the address of `paths[1]`: the three notebooks are
    back, and the one of the address is shown (JupyterLab shows it once it
    has restored the others)."""
    for path in paths:
        lab.wait_ready(path)
    lab.page.wait_for_function(
        "path => window.jupyterapp.shell.currentWidget === window.__frw.panel(path)",
        arg=paths[1], timeout=30_000, polling=100)


def interfaces(panel):
    return panel.locator(".jp-OutputArea-output .frondwise-ui")


def wait_for_interfaces(panel, count: int = 2) -> None:
    wait_for(lambda: panel.locator(".frondwise-ui .frondwise-grid table").count(),
             lambda n: n == count, "the interfaces show their grids", timeout=60)


def drop_a_column(lab, panel) -> None:
    """The step of the session: "Drop test column" in the first interface."""
    out = panel.locator(".jp-Cell").nth(1)
    out.locator(".frondwise-add-step-button").click()
    out.locator(".frondwise-step-menu-item", has_text="Drop test column").first.click()
    field = out.locator(".frondwise-side-window .frondwise-input input").first
    field.click()
    field.type("note")
    field.press("Enter")
    wait_for_source(lab, 1, lambda s: "birds = birds.drop(columns=['note'])" in s,
                    "holds the step's code")


def answers_a_click(panel, index: int) -> None:
    """The interface answers: its "History" opens in its side window, and its
    close button closes it again."""
    ui = interfaces(panel).nth(index)
    ui.locator(".frondwise-history-button").click()
    side = ui.locator(".frondwise-side-window")
    side.locator(".frondwise-window-title", has_text="History").wait_for()
    side.locator(".frondwise-side-window-close").click()
    side.wait_for(state="hidden")


# The notebooks not shown: how many toolbars each holds, and how JupyterLab
# hides it (see hidden_mode).
HIDDEN_NOTEBOOKS = """() => Array.from(window.jupyterapp.shell.widgets('main'))
  .filter(widget => widget.context && widget.isHidden)
  .map(({node}) => [node.querySelectorAll('.frondwise-toolbar').length,
                    node.classList.contains('lm-mod-hidden') ? 'display'
                    : node.style.contentVisibility === 'hidden' ? 'contentVisibility' : 'other'])"""

SHELL_SETTINGS = "/lab/api/settings/@jupyterlab/application-extension:shell"
SET_HIDDEN_MODE = "mode => window.jupyterapp.shell.updateConfig({hiddenMode: mode})"


def shell_settings(lab, raw: str | None = None) -> tuple[str, str]:
    """The user's settings of JupyterLab's shell on the server as stored, and
    the hidden mode in force by them; with `raw`, stored as the user's
    first."""
    url = lab.server.url + SHELL_SETTINGS
    if raw is not None:
        request = urllib.request.Request(
            url, method="PUT", data=json.dumps({"raw": raw}).encode(),
            headers={"Content-Type": "application/json"})
        urllib.request.urlopen(request, timeout=30).close()
    with urllib.request.urlopen(url, timeout=30) as resp:
        settings = json.load(resp)
    default = settings["schema"]["properties"]["hiddenMode"]["default"]
    return settings["raw"], settings["settings"].get("hiddenMode", default)


@pytest.fixture(params=["display", "contentVisibility"])
def hidden_mode(request, lab):
    """How JupyterLab hides the documents of its main area that are not
    shown, as a user may choose it: out of the layout (the class
    lm-mod-hidden; JupyterLab 4.6's default), or laid out but not drawn
    (content-visibility: hidden; 4.7's default). Stored as the user's
    setting, so that the page loads with it, and in force at once on a page
    loaded already; the setting is as before once the test is done."""
    before, _ = shell_settings(lab)
    _, mode = shell_settings(lab, json.dumps({"hiddenMode": request.param}))
    assert mode == request.param
    if lab.in_jupyterlab():
        lab.page.evaluate(SET_HIDDEN_MODE, mode)
    yield mode
    _, mode = shell_settings(lab, before)
    if not lab.page.is_closed() and lab.in_jupyterlab():
        lab.page.evaluate(SET_HIDDEN_MODE, mode)


def assert_toolbars_fit(panel, compact: bool | None = None) -> None:
    """Each toolbar of the notebook shows all its buttons: as icons where
    `compact`, with their labels where not compact, either where None."""
    toolbars = panel.locator(".frondwise-toolbar:visible")

    def fits():
        bars = [toolbar_fit(toolbars.nth(i)) for i in range(toolbars.count())]
        return [(bar["past"], bar["overflow"] <= 0, bar["compact"]) for bar in bars]

    wait_for(fits, lambda bars: len(bars) == 2 and all(
        past == [] and inside and compact in (None, shown) for past, inside, shown in bars),
        "the toolbars fit themselves")


def shoot_the_load_menu(lab, panel) -> None:
    """Screenshots beside the file browser, at both widths and in both
    themes, with the "Load data" menu of the last interface open below its
    button."""
    out = panel.locator(".jp-Cell").nth(2)

    def open_menu():
        assert_toolbars_fit(panel)
        out.locator(".frondwise-load-data-button").click()
        out.locator(".frondwise-load-menu-item").first.wait_for()

    def close_menu():
        out.locator(".frondwise-load-data-button").click()
        out.locator(".frondwise-load-menu").wait_for(state="hidden")

    shoot_themes(lab, "long_session-load-menu-sidebar", prepare=open_menu, after=close_menu)


def assert_nothing_dropped(lab, path: str) -> None:
    ids = lab.page.evaluate(OUTPUT_MODELS, path)
    assert len(ids) == 2, ids
    assert lab.kernel_value(DROPPED.format(ids=ids)) == []
    assert lab.kernel_value("_frw_closed_shown()") == []


def test_three_notebooks_navigated_and_reloaded_keep_every_interface(lab, hidden_mode):
    lab.open_notebook("session_a", CELLS)
    paths = [lab.path]
    drop_a_column(lab, show(lab, lab.path))
    for name in ("session_b", "session_c"):
        path = open_in_this_tab(lab, name)
        paths.append(path)
        panel = show(lab, path)
        wait_for_interfaces(panel)
        drop_a_column(lab, panel)

    # Back and forth between the notebooks' tabs.
    for path in [*paths, *reversed(paths)]:
        panel = show(lab, path)
        wait_for_interfaces(panel)
        assert lab.widget_errors() == []

    # Saved (as autosave does), the tab goes to one notebook's address (the
    # workspace keeps the three open), then is reloaded.
    for path in paths:
        save(lab, path)
    lab.page.goto(f"/lab/tree/{paths[1]}")
    wait_shown_by_address(lab, paths)
    lab.page.reload()
    wait_shown_by_address(lab, paths)
    # The two notebooks not shown draw their interfaces out of sight, and
    # stay so for two seconds; then each shows at 1,024 px beside the file
    # browser.
    wait_for(lambda: lab.page.evaluate(HIDDEN_NOTEBOOKS),
             lambda hidden: hidden == [[2, hidden_mode]] * 2,
             "the notebooks not shown draw their toolbars", timeout=60)
    after_frames(lab, 120)
    lab.page.set_viewport_size({"width": 1024, "height": 900})
    set_sidebar(lab, True)

    for path in paths:
        panel = show(lab, path)
        wait_for_interfaces(panel)
        assert_toolbars_fit(panel, compact=True)
        assert panel.locator(".frondwise-static-note").count() == 0
        for index in range(2):
            answers_a_click(panel, index)
        assert_nothing_dropped(lab, path)
        # The step is still in its history after all this.
        assert lab.kernel_value("list(birds.columns)") == ["species", "mass"]
    assert lab.widget_errors() == []
    lab.screenshot("long_session-after-reload-1024-sidebar")
    shoot_the_load_menu(lab, panel)
    set_sidebar(lab, False)
    assert_toolbars_fit(panel, compact=False)
    lab.screenshot("long_session-after-reload")


def restart(lab) -> None:
    """Kernel > Restart Kernel, confirmed; the cells are not run again."""
    lab.kernel("_frw_before_restart = True")
    lab.page.evaluate("() => void window.jupyterapp.commands.execute('kernelmenu:restart')")
    lab.page.locator(".jp-Dialog button.jp-mod-accept").click()

    def restarted():
        try:
            return lab.kernel_value("'_frw_before_restart' in globals()")
        except (IndexError, ValueError):  # no answer while the kernel restarts
            return None

    lab.eventually(restarted, lambda v: v is False, 60.0, 0.2, "(the kernel restarted)")
    lab.wait_idle()


def static_tables(panel):
    return panel.locator(".frondwise-static-fallback table.dataframe")


def wait_static_tables(lab, panel, count: int = 2) -> None:
    wait_for(lambda: static_tables(panel).count(), lambda n: n == count,
             "the outputs show their tables")
    assert panel.locator(".frondwise-static-note").all_inner_texts() == [STATIC_NOTE] * count
    assert lab.widget_errors() == []


def test_outputs_whose_widgets_are_gone_show_their_static_tables(lab):
    lab.open_notebook("session_gone", [SETUP, "birds", "_frw_gate()", "trees"])
    panel = show(lab, lab.path)
    first, last = panel.locator(".jp-Cell").nth(1), panel.locator(".jp-Cell").nth(3)
    last.locator(".frondwise-grid table").wait_for()

    # A restart: the interfaces on the page answer nothing any more, and
    # their outputs show their tables instead.
    restart(lab)
    wait_static_tables(lab, panel)
    assert "Gentoo" in static_tables(first).inner_text()
    assert "oak" in static_tables(last).inner_text()
    assert first.locator(".frondwise-ui").is_hidden()
    first.locator(".frondwise-static-note").scroll_into_view_if_needed()
    lab.screenshot("long_session-after-restart")
    # Saved and reloaded: the new kernel has no widget of theirs.
    save(lab, lab.path)
    lab.page.reload()
    lab.wait_ready(lab.path)
    panel = show(lab, lab.path)
    wait_static_tables(lab, panel)

    # Opened on a new kernel: the same.
    lab.page.evaluate("path => window.__frw.panel(path).sessionContext.shutdown()", lab.path)
    lab.page.goto(lab.server.document_url(lab.path))
    lab.wait_ready(lab.path)
    panel = show(lab, lab.path)
    wait_static_tables(lab, panel)
    panel.locator(".frondwise-static-note").first.scroll_into_view_if_needed()
    lab.screenshot("long_session-new-kernel")

    # Run All that stops at a failing cell: the cell above it shows its
    # interface again, and no output below shows a widget error.
    lab.kernel("__import__('pathlib').Path('stop').touch()")
    lab.page.evaluate("path => window.__frw.runAll(path)", lab.path)
    lab.wait_idle()
    first = panel.locator(".jp-Cell").nth(1)
    first.locator(".frondwise-grid table").wait_for()
    assert first.locator(".frondwise-static-note").count() == 0
    assert lab.widget_errors() == []

    # Running the cells brings every interface back.
    lab.kernel("__import__('pathlib').Path('stop').unlink()")
    lab.run_all()
    panel.locator(".jp-Cell").nth(3).locator(".frondwise-grid table").wait_for()
    assert panel.locator(".frondwise-static-note").count() == 0


# A widget of the first interface closed while the boxes around it stay
# open, and a box of no interface whose child is closed: the kernel cannot
# tell their states.
BREAK = r'''
import ipywidgets
_frw_sections = [w for w in list(ipywidgets.widgets.widget._instances.values())
                 if type(w).__name__ == "TabSection"]
[_frw_birds] = [s for s in _frw_sections if s.frame_manager.get_current_df_name() == "birds"]
_frw_birds.tab_windows[0].viewable.grid.close()
_frw_stray = ipywidgets.VBox([ipywidgets.HTML("stray")])
_frw_stray.children[0].close()
'''


def test_a_widget_the_kernel_cannot_tell_leaves_the_other_interfaces_live(lab):
    lab.open_notebook("session_unreadable", CELLS)
    panel = show(lab, lab.path)
    wait_for_interfaces(panel)
    lab.kernel(BREAK)
    save(lab, lab.path)
    for _ in range(2):
        lab.page.reload()
        lab.wait_ready(lab.path)
        panel = show(lab, lab.path)
        birds, trees = panel.locator(".jp-Cell").nth(1), panel.locator(".jp-Cell").nth(2)
        # The restore goes on without what it cannot read: the interface
        # that holds such a widget shows its table, the other is live.
        static_tables(birds).wait_for(timeout=60_000)
        assert "Gentoo" in static_tables(birds).inner_text()
        trees.locator(".frondwise-ui .frondwise-grid table").wait_for(timeout=60_000)
        assert trees.locator(".frondwise-static-note").count() == 0
        answers_a_click(panel, 1)
    birds.locator(".frondwise-static-note").scroll_into_view_if_needed()
    lab.screenshot("long_session-unreadable-widget")

    def open_menu():
        trees.locator(".frondwise-load-data-button").click()
        trees.locator(".frondwise-load-menu-item").first.wait_for()
        trees.locator(".frondwise-load-menu").scroll_into_view_if_needed()

    def close_menu():
        trees.locator(".frondwise-load-data-button").click()
        trees.locator(".frondwise-load-menu").wait_for(state="hidden")

    set_sidebar(lab, True)
    shoot_themes(lab, "long_session-unreadable-widget-sidebar", prepare=open_menu,
                 after=close_menu)
    set_sidebar(lab, False)
