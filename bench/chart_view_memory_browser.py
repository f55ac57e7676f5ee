"""Chart views in JupyterLab, opened, drawn and closed in turn: the page's
JavaScript heap after each cycle (read after a forced garbage collection),
and the time from picking the y column to the drawn figure, for the first
figure of the page and for the first figure of each later chart view.

On a scatter of a few hundred rows (344 measurements of birds on dates, with
repeated species), each of ROUNDS rounds loads the page anew with a notebook
and kernel of its own and runs CYCLES cycles: "Chart" opens a chart view, x
and y are picked, the figure draws, the view's tab is closed. The kernel has
imported plotly before the first cycle, so the first figure of the page
costs what the page (and the message that brings plotly's script to it)
adds. Also prints the kernel's share of a new figure (the chart's render in
the background, which ends with the figure widget sent to the page), the
size of the message that opens a new figure widget (its state as JSON, and
its binary buffers), how many plotly figure widgets the kernel holds open
after the last cycle and, where the page asks the kernel for plotly's
script, what one load of it costs: the request answered, and the script
evaluated.

Needs what the browser tests need (Debian's Chromium, playwright) and a
build: bash scripts/setup.sh, or a dev build with the labextension built
from frontend/:
  FRW_LABEXTENSION_DIR=$PWD/frondwise/labextension bash scripts/dev.sh NAME \
      python bench/chart_view_memory_browser.py
Starts its own JupyterLab server and stops it at the end.
"""
import statistics
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "browser"))
sys.path.insert(0, str(HERE))

import conftest as harness  # noqa: E402  (the browser tests' harness)
from chart_new_y_browser import (DISPLAY, OPEN_FIGURES, ROWS, SETUP,  # noqa: E402
                                 pick_seconds)

ROUNDS = 3
CYCLES = 6
# The birds of the benchmark of another y, with plotly imported first.
SETUP = "import plotly.express, plotly.graph_objs\n" + SETUP
X, Y = "bill_length", "bill_depth"

# In the kernel: the duration of each background render of a chart view
# (the figure's code run, its widget made and sent to the page).
KERNEL_CLOCK = '''
import time as _time
from frondwise.views.plot_creator_settings import ResultRenderer as _FrwRenderer
_frw_render_times = []
_frw_render = _FrwRenderer._try_to_render_code
def _frw_timed_render(self, *args, **kwargs):
    started = _time.perf_counter()
    try:
        return _frw_render(self, *args, **kwargs)
    finally:
        _frw_render_times.append(_time.perf_counter() - started)
_FrwRenderer._try_to_render_code = _frw_timed_render
'''

# The size of the message that opens the newest plotly figure widget: its
# state as JSON, and the binary buffers that go with it.
MESSAGE_SIZE = '''
import json as _json
import plotly.graph_objs as _go
from ipywidgets.widgets.widget import _remove_buffers
_frw_figure = [w for w in list(__import__('ipywidgets').widgets.widget._instances.values())
               if isinstance(w, _go.FigureWidget)][-1]
_frw_state, _, _frw_buffers = _remove_buffers(_frw_figure.get_state())
print(len(_json.dumps(_frw_state, default=str)), sum(len(b) for b in _frw_buffers))
del _frw_figure, _frw_state, _frw_buffers
'''

# In the page, once more after the cycles: one load of plotly's script as
# the extension loads it (asked of the kernel over the comm, then evaluated
# as a module); the seconds of each, and the script's size.
SCRIPT_LOAD = """async path => {
    const kernel = window.__frw.panel(path).sessionContext.session.kernel;
    const started = performance.now();
    const source = await new Promise((resolve, reject) => {
        const comm = kernel.createComm('frondwise.plotly_script');
        comm.onMsg = msg => resolve(msg.buffers[0]);
        comm.onClose = () => reject(new Error('no script'));
        comm.open({});
    });
    const arrived = performance.now();
    const url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
    await import(url);
    URL.revokeObjectURL(url);
    return [(arrived - started) / 1000, (performance.now() - arrived) / 1000, source.byteLength];
}"""


def heap_mb(cdp) -> float:
    """The page's JavaScript heap in use after a forced garbage collection, in MB."""
    for _ in range(2):
        cdp.send("HeapProfiler.collectGarbage")
    return cdp.send("Runtime.getHeapUsage")["usedSize"] / 1e6


def settle(lab) -> None:
    """Returns once the kernel is idle and the page has had a moment to take
    what it sent."""
    lab.wait_idle(120_000)
    lab.page.wait_for_timeout(1500)


def cycle(lab, out, while_drawn=None) -> float:
    """Opens a chart view, draws a scatter of X and Y, calls `while_drawn`
    (if given) and closes the view; returns the seconds from the click on Y
    to the figure drawn."""
    out.locator(".frondwise-chart-button").click()
    chart = out.locator(".frondwise-min-height-for-tab-viewables").filter(has_text="Add property")
    chart.wait_for()
    dropdowns = chart.locator(".frondwise-dropdown-select")
    harness.choose(dropdowns.nth(1), X)
    seconds = pick_seconds(lab, chart, dropdowns.nth(2), Y)
    settle(lab)
    if while_drawn:
        while_drawn()
    out.locator(".frondwise-tab", has_text="Chart").first.locator(".frondwise-tab-close").click()
    chart.wait_for(state="detached")
    out.locator(".frondwise-tab").first.click()  # back to the main window
    settle(lab)
    return seconds


def one_round(lab, number: int):
    """A fresh page and kernel: CYCLES cycles; returns the heap before and
    after each, the seconds of each first figure, the kernel's render times,
    the message size and the figure widgets left open."""
    lab.page.goto("about:blank")
    out, _ = harness.open_interface(lab, f"bench_chart_views_{number}", [SETUP, DISPLAY])
    lab.kernel(KERNEL_CLOCK)
    cdp = lab.page.context.new_cdp_session(lab.page)
    settle(lab)
    heaps, seconds, size = [heap_mb(cdp)], [], []
    for i in range(CYCLES):
        read_size = lambda: size.extend(int(n) for n in lab.kernel(MESSAGE_SIZE).split())
        seconds.append(cycle(lab, out, read_size if i == 0 else None))
        heaps.append(heap_mb(cdp))
    renders = lab.kernel_value("_frw_render_times")
    cdp.detach()
    left = lab.kernel_value(OPEN_FIGURES)
    # Before the change, a figure widget carried its script: nothing to ask.
    load = (lab.page.evaluate(SCRIPT_LOAD, lab.path)
            if lab.kernel_value("'frondwise.helper.figure_widget' in __import__('sys').modules")
            else None)
    return heaps, seconds, renders, size, left, load


def main():
    with harness.bench_lab(1280, 900) as lab:
        logged = []
        lab.page.on("console", lambda message: logged.append(message.text))
        print(f"chart views on a scatter of {ROWS} rows (x {X}, y {Y}), {CYCLES} cycles of "
              f"open, draw, close; {ROUNDS} rounds, each on a page loaded anew", flush=True)
        firsts, laters, kernel_firsts, kernel_laters = [], [], [], []
        for number in range(ROUNDS):
            heaps, seconds, renders, size, left, load = one_round(lab, number)
            firsts.append(seconds[0])
            laters.extend(seconds[1:])
            kernel_firsts.append(renders[0])
            kernel_laters.extend(renders[1:])
            print(f"  round {number + 1}: heap after GC {heaps[0]:.1f} MB before, after each "
                  f"cycle: {', '.join(f'{h:.1f}' for h in heaps[1:])} MB "
                  f"(growth {heaps[-1] - heaps[1]:+.1f} MB from cycle 1 to {CYCLES}, "
                  f"{heaps[-1] - heaps[0]:+.1f} MB in all)", flush=True)
            print(f"    first figure of each chart view: "
                  f"{', '.join(f'{s:.2f}' for s in seconds)} s; the kernel's render "
                  f"{', '.join(f'{s:.2f}' for s in renders)} s", flush=True)
            print(f"    message opening a figure widget: {size[0]:,} bytes of JSON and "
                  f"{size[1]:,} bytes of buffers; figure widgets open after the last cycle: "
                  f"{left}", flush=True)
            if load:
                print(f"    one load of plotly's script ({load[2]:,} bytes): {load[0]:.2f} s from "
                      f"the request to the script in the page, {load[1]:.2f} s to evaluate it",
                      flush=True)
        for what, times, kernel in (("the page", firsts, kernel_firsts),
                                    ("a later chart view", laters, kernel_laters)):
            print(f"  first figure of {what}: median {statistics.median(times):.2f} s "
                  f"({', '.join(f'{t:.2f}' for t in times)}); the kernel's render "
                  f"{statistics.median(kernel):.2f} s", flush=True)
        failed = sum("Failed to initialize model" in text for text in logged)
        print(f"  \"[anywidget] Failed to initialize model.\" logged {failed} times", flush=True)


if __name__ == "__main__":
    main()
