"""A displayed DataFrame in JupyterLab: static table with the toggle row, the
interface loaded in the background, switching sides, the remembered choice,
frw.disable() / frw.enable(), and a step in the displayed interface writing
its code into the cell. A frame shown again after a figure was drawn in its
Chart tab: the replaced interfaces leave the kernel whole, every widget left
open reads, and the interface shown last comes back live after a reload and
in a second browser tab, where the next chart draws."""

from conftest import (DROP_COLUMN_STEP, HEADER, TOGGLE_ROWS, Lab, _open_page, cell, choose,
                      open_step, save, wait_for_source, wait_until_built)

WIDGET_VIEW = "application/vnd.jupyter.widget-view+json"
LOADING = "frondwise is loading ..."
WIDGET_COUNT = ("(__import__('gc').collect(), "
                "len(__import__('ipywidgets').widgets.widget._instances))[1]")

# The kernel's home is the harness's temporary one; give it an IPython
# start-up folder so that importing and enabling write the start-up file.
MAKE_FRAME = """
import os, pathlib
home = pathlib.Path(os.environ.get("FRONDWISE_HOME") or pathlib.Path.home())
(home / ".ipython" / "profile_default" / "startup").mkdir(parents=True, exist_ok=True)
import pandas as pd
import frondwise as frw
df = pd.DataFrame({"number": range(3000), "text": [f"row {i}" for i in range(3000)]})
"""

def display_cell(lab, code):
    """Run ``code`` in a new cell; return the cell's index and its locator."""
    lab.run_cell(code)
    index = len(lab.cells()) - 1
    return index, cell(lab, index)


def test_toggle_row_switch_remember_disable_enable(lab):
    lab.open_notebook("notebook_display", [MAKE_FRAME, "df"])
    first = cell(lab, 1)
    table = first.locator(".widget-output table.dataframe")
    row_button = first.locator(HEADER)

    # The interface side is shown first (the store's default): the table is
    # there, hidden, and the interface replaces the loading text once built.
    table.wait_for(state="attached")
    assert table.locator("tbody tr").count() > 0
    wait_until_built(lab, 1)
    first.locator(f"text={LOADING}").wait_for(state="detached")
    assert row_button.inner_text().strip() == "Show static HTML"
    assert first.locator(".widget-output.frondwise-hidden table.dataframe").count() == 1
    assert not table.is_visible()
    outputs = lab.cells()[1]["outputs"]
    assert any(WIDGET_VIEW in o.get("data", {}) for o in outputs)
    lab.screenshot("notebook_display-interface")

    # Switch to the table; the choice holds for the next frame.
    row_button.click()
    first.locator(HEADER, has_text="Show frondwise UI").wait_for()
    table.wait_for(state="visible")
    assert lab.kernel_value("frw.config.SHOW_FRONDWISE_UI") is False
    lab.screenshot("notebook_display-static")

    _, second = display_cell(lab, "df.head(50)")
    second.locator(".widget-output table.dataframe").wait_for(state="visible")
    wait_until_built(lab, 2)
    second.locator(HEADER, has_text="Show frondwise UI").wait_for()

    # Back to the interface on the second frame.
    second.locator(HEADER, has_text="Show frondwise UI").click()
    second.locator(HEADER, has_text="Show static HTML").wait_for()
    second.locator(".widget-output table.dataframe").wait_for(state="hidden")
    assert lab.kernel_value("frw.config.SHOW_FRONDWISE_UI") is True

    # disable: the plain pandas table, no widget.
    inert = lab.kernel_value("frw.setup.import_.STARTUP_FILE.read_text()")
    assert "    # import frondwise as frw\n    # frw._enable_rich_pandas_df()\n" in inert
    text = lab.run_cell("frw.disable()")
    assert text.startswith("The frondwise extension was disabled.")
    index, plain = display_cell(lab, "df")
    plain.locator("table.dataframe").wait_for(state="visible")
    data = [o.get("data", {}) for o in lab.cells()[index]["outputs"]]
    assert data and all(WIDGET_VIEW not in d for d in data)
    assert plain.locator(HEADER).count() == 0

    # enable: the toggle row again.
    text = lab.run_cell("frw.enable()")
    assert text.startswith("Success: the frondwise extension was enabled successfully.")
    startup = lab.kernel_value("frw.setup.import_.STARTUP_FILE.read_text()")
    assert "    # import frondwise as frw\n    frw._enable_rich_pandas_df()\n" in startup
    _, again = display_cell(lab, "df")
    again.locator(HEADER).wait_for()
    wait_until_built(lab, 3)
    assert lab.widget_errors() == []
    lab.screenshot("notebook_display-enabled-again")


def test_a_step_in_the_displayed_interface_writes_the_cell(lab):
    lab.open_notebook("notebook_display_step", [MAKE_FRAME + DROP_COLUMN_STEP, "df"])
    out = cell(lab, 1)
    wait_until_built(lab, 1)
    side = open_step(out, "Drop test column")
    side.locator(".frondwise-input input").first.fill("text")
    side.locator("button", has_text="Execute").click()

    source = wait_for_source(lab, 1, lambda s: "# frondwise: begin" in s, "got no code block")
    assert source.startswith("df\n# frondwise: begin "), source
    assert "df = df.drop(columns=['text'])" in source
    assert lab.kernel_value("list(df.columns)") == ["number"]
    assert lab.widget_errors() == []
    lab.screenshot("notebook_display-step")


# Runs a command of the notebook on its cell `index`.
ON_CELL = """([path, index, command]) => {
  const panel = window.__frw.panel(path);
  window.jupyterapp.shell.activateById(panel.id);
  panel.content.activeCellIndex = index;
  panel.content.deselectAll();
  return window.jupyterapp.commands.execute(command);
}"""

INTERFACES = "len(" + TOGGLE_ROWS + ")"


# The open widgets of the kernel whose state cannot be read: a page that
# loads asks for the state of every one.
UNREADABLE = """[type(w).__name__ for w in list(__import__("ipywidgets").widgets.widget._instances.values())
 if not _frw_reads(w)]"""
READS = """
def _frw_reads(widget):
    try:
        widget.get_state()
        return True
    except Exception:
        return False
"""


def draw_a_chart(out):
    """Opens the interface's "Chart" tab and draws a scatter; returns the tab."""
    out.locator(".frondwise-chart-button").click()
    chart = out.locator(".frondwise-min-height-for-tab-viewables").filter(has_text="Add property")
    dropdowns = chart.locator(".frondwise-dropdown-select")
    choose(dropdowns.nth(1), "number")
    choose(dropdowns.nth(2), "number")
    chart.locator(".js-plotly-plot").first.wait_for(timeout=60_000)
    return chart


def assert_live(out):
    """The output shows its interface, on the Chart tab with its figure."""
    out.locator(".frondwise-ui .js-plotly-plot").first.wait_for(timeout=60_000)
    assert out.locator(".frondwise-static-note").count() == 0


def test_a_frame_shown_again_leaves_one_interface_that_works_and_reloads_live(lab, browser,
                                                                               request):
    lab.open_notebook("notebook_display_again", [MAKE_FRAME + DROP_COLUMN_STEP + READS, "df"])
    wait_until_built(lab, 1)

    def run_cell(command="notebook:run-cell"):
        lab.page.evaluate(ON_CELL, [lab.path, 1, command])
        lab.wait_idle()
        if command == "notebook:run-cell":
            wait_until_built(lab, 1)

    # A figure drawn in the Chart tab (its module makes the pieces its charts
    # share), then the cell runs again.
    draw_a_chart(cell(lab, 1))
    run_cell()
    widgets = lab.kernel_value(WIDGET_COUNT)
    # Again a figure, the cell runs twice more, its outputs are cleared: the
    # replaced interfaces leave the kernel whole, and what stays open reads.
    draw_a_chart(cell(lab, 1))
    for command in ["notebook:run-cell"] * 2 + ["notebook:clear-cell-output"]:
        run_cell(command)
    lab.wait_for_kernel(INTERFACES, lambda n: n == 0, what="(the cleared interface stayed)")
    assert lab.kernel_value(UNREADABLE) == []
    run_cell()
    assert lab.kernel_value(WIDGET_COUNT) == widgets

    # The interface shown last works, and comes back live after a reload.
    out = cell(lab, 1)
    side = open_step(out, "Drop test column")
    side.locator(".frondwise-input input").first.fill("text")
    side.locator("button", has_text="Execute").click()
    wait_for_source(lab, 1, lambda s: "df = df.drop(columns=['text'])" in s, "got no code")
    draw_a_chart(out)
    save(lab, lab.path)
    lab.page.reload()
    lab.wait_ready(lab.path)
    assert_live(cell(lab, 1))
    assert lab.kernel_value(INTERFACES) == 1

    # A second browser tab on the notebook shows it live too.
    pages = _open_page(browser, lab.server, request)
    second = Lab(next(pages), lab.server)
    try:
        second.page.goto(lab.server.document_url(lab.path))
        second.wait_ready(lab.path)
        assert_live(cell(second, 1))
        assert second.widget_errors() == []
    finally:
        next(pages, None)

    # The next chart draws on the reloaded page.
    lab.page.bring_to_front()
    out = cell(lab, 1)
    out.locator(".frondwise-tab", has_text="Chart").first.locator(
        ".frondwise-tab-close").click()
    out.locator(".frondwise-tab").first.click()  # the main window
    draw_a_chart(out)
    assert lab.kernel_value(UNREADABLE) == []
    assert lab.widget_errors() == []
