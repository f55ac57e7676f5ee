"""Chart builder in JupyterLab: the time from picking another y column to
the drawn figure showing it, on a scatter of a few hundred rows (344
measurements of birds on dates, with repeated species), beside the kernel's
own share: from the chart's request to the figure sent to the page. The
rest is the page's (loading the figure, drawing it). Also says whether the
figure was drawn where it stands (the same plot node) or anew, and how many
plotly figure widgets the kernel holds open at the end.

Needs what the browser tests need (Debian's Chromium, playwright) and the
installed build (bash scripts/setup.sh). Starts its own JupyterLab server and
stops it at the end.

Run: .venv/bin/python bench/chart_new_y_browser.py
"""
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "browser"))

import conftest as harness  # noqa: E402  (the browser tests' harness)

ROWS = 344
SETUP = f'''
import numpy as np, pandas as pd
from frondwise.wrangler import create_dataframe_ui
rng = np.random.default_rng(0)
df = pd.DataFrame({{
    "date": pd.Timestamp("2021-04-01") + pd.to_timedelta(rng.integers(0, 90, {ROWS}), unit="D"),
    "species": rng.choice(["Adelie", "Chinstrap", "Gentoo"], {ROWS}),
    "bill_length": rng.normal(44, 5, {ROWS}).round(1),
    "bill_depth": rng.normal(17, 2, {ROWS}).round(1),
    "flipper_length": rng.normal(200, 14, {ROWS}).round(),
    "body_mass": rng.normal(4200, 800, {ROWS}).round(-1),
}})
'''
DISPLAY = 'create_dataframe_ui(df, df_name="df")'
# The y columns picked in turn; the first is the figure's before the
# measured picks.
YS = ["bill_depth", "flipper_length", "body_mass", "bill_length"]

# In the kernel: the time from the chart's request (show_code_result) to the
# figure sent (the result area without its loading line), per request.
KERNEL_CLOCK = f'''
import time as _time
_frw_renderer = {harness.CHART_RENDERER}
_frw_kernel_times = []
_frw_show = _frw_renderer.show_code_result
def _frw_timed_show(*args, **kwargs):
    _frw_kernel_times.append([_time.perf_counter(), None])
    return _frw_show(*args, **kwargs)
_frw_renderer.show_code_result = _frw_timed_show
def _frw_sent(change):
    if len(change["new"]) == 1 and _frw_kernel_times and _frw_kernel_times[-1][1] is None:
        _frw_kernel_times[-1][1] = _time.perf_counter()
_frw_renderer.result_outlet.observe(_frw_sent, "children")
'''

# In the page: from the click on the option to the frame after the drawn
# figure first shows the y axis title `text`.
WATCH = """(root, text) => {
    window.frwPick = {started: null, drawn: null};
    document.addEventListener('mousedown', event => {
        if (event.target.closest('.frondwise-dropdown-option') && window.frwPick.started === null)
            window.frwPick.started = performance.now();
    }, {capture: true});
    const observer = new MutationObserver(() => {
        const shown = [...root.querySelectorAll('.g-ytitle')].some(n => n.textContent === text);
        if (shown && window.frwPick.started !== null) {
            observer.disconnect();
            requestAnimationFrame(() => { window.frwPick.drawn = performance.now(); });
        }
    });
    observer.observe(root, {subtree: true, childList: true, characterData: true});
}"""

OPEN_FIGURES = ("sum(1 for w in list(__import__('ipywidgets').widgets.widget._instances.values())"
                " if type(w).__name__ == 'FigureWidget')")


def pick_seconds(lab, chart, dropdown, column):
    """Seconds from the click on `column` in `dropdown` to the figure showing
    it as its y axis title."""
    chart.evaluate(WATCH, column)
    harness.choose(dropdown, column)
    lab.page.wait_for_function("() => window.frwPick.drawn !== null", timeout=120_000)
    return lab.page.evaluate("() => (window.frwPick.drawn - window.frwPick.started) / 1000")


def main():
    with harness.bench_lab(1280, 900) as lab:
        logged = []
        lab.page.on("console", lambda message: logged.append(message.text))
        print(f"scatter of {ROWS} rows (x bill_length, colour species), another y", flush=True)
        chart = harness.open_chart(lab, "bench_new_y", [SETUP, DISPLAY])
        dropdowns = chart.locator(".frondwise-dropdown-select")
        harness.choose(dropdowns.nth(1), "bill_length")
        first = pick_seconds(lab, chart, dropdowns.nth(2), YS[0])
        print(f"  first figure: {first:.2f} s from the click to the figure drawn", flush=True)
        harness.choose(harness.add_property(chart, "Color").locator(
            ".frondwise-dropdown-select"), "species")
        lab.wait_for_kernel(f"{harness.CHART_RENDERER}.final_code",
                            lambda code: "color='species'" in code, timeout=120)
        chart.locator(".js-plotly-plot .legend").first.wait_for(timeout=120_000)
        lab.kernel(KERNEL_CLOCK)
        browser, kept = [], True
        for column in YS[1:]:
            chart.locator(".js-plotly-plot").first.evaluate(
                "element => { element.frwBefore = true; }")
            browser.append(pick_seconds(lab, chart, dropdowns.nth(2), column))
            kept = kept and chart.locator(".js-plotly-plot").first.evaluate(
                "element => !!element.frwBefore")
        kernel = [end - start for start, end in lab.kernel_value("_frw_kernel_times")]
        print(f"  another y: {statistics.median(browser):.2f} s from the click to the figure "
              f"drawn (median of {len(browser)}: {', '.join(f'{t:.2f}' for t in browser)}); "
              f"the kernel's share {statistics.median(kernel):.2f} s "
              f"({', '.join(f'{t:.2f}' for t in kernel)}); "
              f"{'in place' if kept else 'drawn anew'}", flush=True)
        print(f"  plotly figure widgets open in the kernel: {lab.kernel_value(OPEN_FIGURES)}",
              flush=True)
        failed = sum("Failed to initialize model" in text for text in logged)
        print(f"  \"[anywidget] Failed to initialize model.\" logged {failed} times", flush=True)


if __name__ == "__main__":
    main()
