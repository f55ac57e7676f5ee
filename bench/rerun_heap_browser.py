"""The page's JavaScript heap while a frame's cell runs again and again in
JupyterLab, read after a forced garbage collection, with what of the
interfaces that each run replaced the page still holds: widget models that
closed, and the kernel's open widgets beside the page's registry.

gapminder (1,704 rows, a date column added) is shown by its cell, and the
cell runs again RUNS times; the heap is printed after each run. With
--minutes M, a mixed session follows on the same page for M minutes, in
rounds: the cell runs again, a chart (dates on x, lifeExp then pop on y),
the exploration of lifeExp, a Pivot Table tab with continent as rows, a
step ("Drop rows with missing values"), a trip through every tab; the heap
after each round. Prints figures only.

Needs what the browser tests need (Debian's Chromium, playwright) and a
build: bash scripts/setup.sh, or a dev build with the labextension built
from frontend/:
  FRW_LABEXTENSION_DIR=$PWD/frondwise/labextension bash scripts/dev.sh NAME \\
      python bench/rerun_heap_browser.py [--runs N] [--minutes M]
Starts its own JupyterLab server and stops it at the end.
"""
import argparse
import re
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "browser"))
sys.path.insert(0, str(HERE))

import conftest as harness  # noqa: E402  (the browser tests' harness)
from chart_view_memory_browser import heap_mb  # noqa: E402
from test_notebook_display import ON_CELL  # noqa: E402
from test_reload_in_background import (PIVOT_CODE, SETUP, figure_y_title,  # noqa: E402
                                       tab_titles, visit)

# The prototype of ipywidgets' widget model, found above a model that the
# notebook's widget manager holds; kept in window.__frwModelProto.
FIND_MODEL_PROTO = """async path => {
  const notebook = window.__frw.panel(path).content;
  const renderer = notebook.rendermime.createRenderer(
    'application/vnd.jupyter.widget-view+json');
  const manager = await renderer._manager.promise;
  renderer.dispose();
  const model = await Object.values(manager._models)[0];
  let proto = Object.getPrototypeOf(model);
  while (proto && !Object.prototype.hasOwnProperty.call(proto, '_handle_comm_closed')) {
    proto = Object.getPrototypeOf(proto);
  }
  window.__frwModelProto = proto;
  window.__frwManager = manager;
  return !!proto;
}"""

# Of the widget models in the page (an array of them): how many, how many of
# them closed, and how many the widget manager holds.
MODEL_COUNTS = """function () {
  return [this.length, this.filter(model => model._closed).length,
          Object.keys(window.__frwManager._models).length];
}"""


def page_models(cdp) -> list[int]:
    """The widget models alive in the page, those of them that closed, and
    those the widget manager holds."""
    # The objects that the protocol hands out stay alive in their group (the
    # array of every model would keep them all): the group goes at the end.
    group = {"objectGroup": "frw-bench"}
    try:
        proto = cdp.send("Runtime.evaluate", {"expression": "window.__frwModelProto", **group})
        found = cdp.send("Runtime.queryObjects",
                         {"prototypeObjectId": proto["result"]["objectId"], **group})
        counts = cdp.send("Runtime.callFunctionOn", {
            "objectId": found["objects"]["objectId"], "functionDeclaration": MODEL_COUNTS,
            "returnByValue": True, **group})
        return counts["result"]["value"]
    finally:
        cdp.send("Runtime.releaseObjectGroup", group)


class Session:
    """The notebook of gapminder on one page: its cell run again, and what a
    user does in its interface."""

    def __init__(self, lab):
        self.lab = lab
        lab.open_notebook("bench_rerun_heap", [SETUP, "gap"])
        self.out = lab.page.locator(".jp-Notebook .jp-Cell").nth(1)
        self.out.locator(".frondwise-ui .frondwise-grid table").wait_for(timeout=60_000)
        self.cdp = lab.page.context.new_cdp_session(lab.page)
        lab.page.evaluate(FIND_MODEL_PROTO, lab.path)

    def settle(self) -> None:
        self.lab.wait_idle(120_000)
        self.lab.page.wait_for_timeout(1500)

    def rerun(self) -> None:
        """Runs the frame's cell again; returns once its new interface shows
        its grid."""
        before = self.lab.kernel_value("len(" + harness.TOGGLE_ROWS + ")")
        self.lab.page.evaluate(ON_CELL, [self.lab.path, 1, "notebook:run-cell"])
        self.lab.wait_idle(120_000)
        harness.wait_until_built(self.lab, before)
        self.out.locator(".frondwise-ui .frondwise-grid table").first.wait_for(timeout=60_000)
        self.settle()

    def figures(self) -> tuple[float, str]:
        """The heap (MB), and a line that tells it with the page's widget
        models (alive, closed, in the manager) and the kernel's open
        widgets."""
        kernel = self.lab.kernel_value("len(__import__('ipywidgets').widgets.widget._instances)")
        heap = heap_mb(self.cdp)
        alive, closed, held = page_models(self.cdp)
        return heap, (f"heap {heap:.1f} MB; widget models in the page {alive} ({closed} closed, "
                      f"{held} in the manager); open in the kernel {kernel}")

    def mixed_round(self) -> None:
        """The cell again, then a chart, the exploration, a pivot table, a
        step and a trip through every tab."""
        self.rerun()
        out, lab = self.out, self.lab
        out.locator(".frondwise-chart-button").click()
        chart = out.locator(".frondwise-min-height-for-tab-viewables").filter(
            has_text="Figure type")
        x, y = (chart.locator(".frondwise-dropdown-select").nth(i) for i in (1, 2))
        harness.choose(x, "date")
        harness.choose(y, "lifeExp")
        chart.locator(".js-plotly-plot .xtitle", has_text="date").wait_for(timeout=60_000)
        harness.choose(y, "pop")
        harness.wait_for(lambda: figure_y_title(chart), lambda t: t == "pop", "the figure of pop",
                         timeout=60)

        exploration = visit(out, "Exploration")
        harness.choose(exploration.locator(
            ".frondwise-exploration-column-row .frondwise-dropdown-select"), "lifeExp")
        exploration.locator(".js-plotly-plot .bars path").first.wait_for(timeout=60_000)

        visit(out, "gap")
        out.locator(".frondwise-pivot-button").click()
        pivot = out.locator(".frondwise-min-height-for-tab-viewables:visible")
        pivot.locator("text=Please add the property 'Columns' or 'Rows'").wait_for()
        rows = harness.add_pivot_property(pivot, "Rows")
        harness.choose(rows.locator(".frondwise-dropdown-select"), "continent")
        lab.page.keyboard.press("Escape")
        pivot.locator(".frondwise-output-wrap-text", has_text=PIVOT_CODE).wait_for(
            timeout=60_000)

        visit(out, "gap")
        side = harness.open_step(out, re.compile(r"^Drop rows with missing values$"))
        side.locator("button", has_text="Execute").click()
        harness.wait_for_source(lab, 1, lambda s: "dropna" in s, "the step's code", timeout=60)
        for name in tab_titles(out):
            visit(out, name)
        visit(out, "gap")
        self.settle()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=10, help="runs of the frame's cell")
    parser.add_argument("--minutes", type=float, default=0,
                        help="then a mixed session of this many minutes")
    args = parser.parse_args()
    with harness.bench_lab(1280, 900) as lab:
        session = Session(lab)
        session.settle()
        heap, line = session.figures()
        print(f"gapminder shown (heaps after a forced garbage collection): {line}", flush=True)
        heaps = [heap]
        for run in range(1, args.runs + 1):
            session.rerun()
            heap, line = session.figures()
            heaps.append(heap)
            print(f"  run {run:>2}: {line}", flush=True)
        print(f"{args.runs} runs of the frame's cell: heap {heaps[0]:.1f} -> {heaps[-1]:.1f} MB "
              f"({heaps[-1] - heaps[0]:+.1f} MB, {(heaps[-1] - heaps[1]) / max(1, args.runs - 1):+.2f} "
              f"MB per run after the first)", flush=True)
        if args.minutes <= 0:
            return
        start = time.monotonic()
        before = heaps[-1]
        rounds = 0
        first = None
        print(f"mixed session of {args.minutes:g} minutes (rounds of: the cell again, a chart, "
              f"the exploration, a pivot table, a step, every tab)", flush=True)
        while time.monotonic() - start < args.minutes * 60:
            session.mixed_round()
            rounds += 1
            heap, line = session.figures()
            if first is None:
                first = (heap, time.monotonic())
            print(f"  {(time.monotonic() - start) / 60:5.1f} min, round {rounds:>3}: {line}",
                  flush=True)
        minutes = (time.monotonic() - start) / 60
        # The first round loads plotly's script and the chart views' code:
        # what the session keeps shows from there on.
        later = (time.monotonic() - first[1]) / 60
        print(f"mixed session: {rounds} rounds in {minutes:.1f} min, heap {before:.1f} -> "
              f"{heap:.1f} MB ({heap - before:+.1f} MB); from the end of round 1 "
              f"({first[0]:.1f} MB): {heap - first[0]:+.1f} MB in {later:.1f} min, "
              f"{(heap - first[0]) / max(later, 1e-9):+.2f} MB per minute", flush=True)


if __name__ == "__main__":
    main()
