"""A frame's cell that runs again leaves nothing of its earlier interface in
the page: once the kernel has closed its widgets (a figure drawn in its
Chart tab among them), their models, their views and their comms are
garbage (read through weak references after a forced garbage collection),
run after run, once the page's selection has left the replaced interface. The interface shown last stays whole and draws its next
chart."""

from conftest import after_frames, cell, wait_for, wait_until_built
from test_notebook_display import MAKE_FRAME, ON_CELL, draw_a_chart

# Holds weak references to every widget model of the notebook at `path`,
# to each view of it and to its comm (window.__frwWatched); returns how many
# models.
WATCH = """async path => {
  const notebook = window.__frw.panel(path).content;
  const renderer = notebook.rendermime.createRenderer(
    'application/vnd.jupyter.widget-view+json');
  const manager = window.__frwManager = await renderer._manager.promise;
  renderer.dispose();
  const watched = window.__frwWatched = [];
  for (const [id, promise] of Object.entries(manager._models)) {
    const model = await promise;
    const views = await Promise.all(Object.values(model.views ?? {}));
    const comm = model.comm?.jsServicesComm;
    watched.push({id, name: model.get('_model_name'), model: new WeakRef(model),
                  views: views.map(view => new WeakRef(view)),
                  comm: comm ? new WeakRef(comm) : null});
  }
  return watched.length;
}"""

# The watched models that the widget manager still holds.
STILL_HELD = """() => window.__frwWatched.filter(w => w.id in window.__frwManager._models)
  .map(w => w.id)"""

# Of the watched models that the manager no longer holds: how many, and the
# names of those whose model, a view or the comm is still in the page.
LEFT = """() => {
  const gone = window.__frwWatched.filter(w => !(w.id in window.__frwManager._models));
  const alive = ref => ref !== null && ref.deref() !== undefined;
  return [gone.length,
          gone.filter(w => alive(w.model)).map(w => w.name),
          gone.filter(w => w.views.some(alive)).map(w => w.name),
          gone.filter(w => alive(w.comm)).map(w => w.name)];
}"""

OPEN_IDS = "list(__import__('ipywidgets').widgets.widget._instances)"


def collect_garbage(lab) -> None:
    cdp = lab.page.context.new_cdp_session(lab.page)
    try:
        for _ in range(2):
            cdp.send("HeapProfiler.collectGarbage")
    finally:
        cdp.detach()


def released(lab) -> list:
    """``LEFT`` after a forced garbage collection."""
    collect_garbage(lab)
    return lab.page.evaluate(LEFT)


def test_a_cell_run_again_leaves_nothing_of_its_earlier_interface_in_the_page(lab):
    lab.open_notebook("replaced_interfaces", [MAKE_FRAME, "df"])
    wait_until_built(lab, 1)
    out = cell(lab, 1)
    draw_a_chart(out)
    for run in range(2):
        watched = lab.page.evaluate(WATCH, lab.path)
        lab.page.evaluate(ON_CELL, [lab.path, 1, "notebook:run-cell"])
        lab.wait_idle()
        wait_until_built(lab, 1)
        out.locator(".frondwise-ui .frondwise-grid table").wait_for()
        # The kernel closes the replaced interface at the end of the run;
        # the page hears of each widget a moment later.
        still_open = set(lab.kernel_value(OPEN_IDS))
        wait_for(lambda: lab.page.evaluate(STILL_HELD), lambda ids: set(ids) <= still_open,
                 "the page heard the replaced interface close")
        # JupyterLab's editors keep the place of the page's last selection,
        # which a click on a dropdown of the chart left in the replaced
        # interface, until the selection moves: the user types in a cell.
        cell(lab, 0).locator(".cm-content").click()
        after_frames(lab)
        # A notebook's resize observers hand what they saw to a throttle that
        # holds it for up to a second (JupyterLab's own, while the notebook
        # lays itself out), and with it the views observed; a leak holds on.
        gone, models, views, comms = wait_for(
            lambda: released(lab), lambda left: left[1:] == [[], [], []],
            f"run {run}: the page let go of the replaced interface")
        assert gone > 100, (run, gone, watched)
        if run == 0:
            # The interface shown last draws its chart.
            draw_a_chart(out)
    assert lab.widget_errors() == []
