"""Chart builder: edits that change only the figure's layout (a figure title,
an axis title, a legend title, a continuous colour theme) on a scatter of a
flights-like frame (336,776 and 1,000,000 rows), sampled to the row limit
(the default) and with "Remove sampling". For each edit: the time from the
edit to the figure shown (the background render included) and the bytes the
kernel sends to the browser for it, beside the time of the chart's plotly
code run alone.

The kernel's messages are serialised as the kernel would (JSON plus binary
buffers) and counted. A new figure widget carries plotly's JavaScript bundle
(about 5 MB) and every point, which the browser then loads and draws anew.

Run: bash scripts/dev.sh NAME python bench/chart_layout_edits.py
"""
import json
import time

import comm
import numpy as np
import pandas as pd
from comm.base_comm import BaseComm

from frondwise import _environment as env
from frondwise.frame_manager import FrameManager
from frondwise.helper import wait_for_background_jobs
from frondwise.views import plot_creator_settings as s
from frondwise.views.plot_creator import PlotCreator

SIZES = (336_776, 1_000_000)
REPEATS = 3


class CountingComm(BaseComm):
    """A comm that serialises what it would send, and counts the bytes."""

    sent = 0

    def publish_msg(self, msg_type, data=None, metadata=None, buffers=None, **keys):
        text = json.dumps({"data": data, "metadata": metadata}, default=str)
        CountingComm.sent += len(text) + sum(len(memoryview(b).cast("B")) for b in buffers or ())


def flights(rows):
    rng = np.random.default_rng(0)
    carriers = np.array(list("ABCDEFGHIJKLMNOP"))
    return pd.DataFrame({
        "dep_delay": rng.normal(10, 40, rows).round(), "arr_delay": rng.normal(5, 45, rows).round(),
        "distance": rng.integers(80, 5000, rows), "carrier": carriers[rng.integers(0, 16, rows)],
        "time_hour": pd.Timestamp("2013-01-01") + pd.to_timedelta(rng.integers(0, 8760, rows), "h"),
    })


def shown(pc):
    return pc.result.result_outlet.children[0]


def timed(pc, change):
    """Seconds and bytes from `change()` to the figure shown."""
    CountingComm.sent = 0
    started = time.perf_counter()
    change()
    wait_for_background_jobs()
    elapsed = time.perf_counter() - started
    assert type(shown(pc)).__name__ == "FigureWidget", shown(pc)
    return elapsed, CountingComm.sent


def edits(pc):
    """Each edit as a function that makes it the way the interface does (the
    block's value set, then the update its Enter or its dropdown asks for)."""
    title = pc.configs[-4].textfield
    axis = pc.configs[-3].input
    legend = pc.configs[-2].input
    theme = pc.configs[-1].singleselect
    themes = iter([o["value"] for o in theme.options] * 10)
    counter = iter(range(1000))

    def enter(field, prefix):
        def change():
            field.value = f"{prefix} {next(counter)}"
            pc.request_figure_update()
        return change

    return {"figure title": enter(title, "Flights"), "axis title": enter(axis, "Departure"),
            "legend title": enter(legend, "Distance"),
            "colour theme": lambda: setattr(theme, "value", next(themes))}


def measure(rows, sampled):
    df = flights(rows)
    pc = PlotCreator(frame_manager=FrameManager(df, symbols={"df": df}, df_name="df"))
    wait_for_background_jobs()
    x, y = pc.configs
    x.singleselect.value, y.singleselect.value = "dep_delay", "arr_delay"
    if not sampled:
        pc.sampling._remove_sampling()
    pc.config_got_selected(s.Color)
    for cls in (s.FigureTitle, s.XAxisTitle, s.LegendTitle, s.ColorContinuousTheme):
        pc.config_got_selected(cls)
    wait_for_background_jobs()
    color = next(c for c in pc.configs if type(c) is s.Color)
    first, first_bytes = timed(pc, lambda: setattr(color.singleselect, "value", "distance"))
    results = {}
    for name, change in edits(pc).items():
        runs = [timed(pc, change) for _ in range(REPEATS)]
        results[name] = (min(t for t, _ in runs), max(b for _, b in runs))
    code = pc.result.final_code
    started = time.perf_counter()
    exec(code, {"df": df})
    alone = time.perf_counter() - started
    return first, first_bytes, results, alone


def main():
    env.DEACTIVATE_ASYNC_CALLS = False
    comm.create_comm = lambda **kwargs: CountingComm(**kwargs)
    for rows in SIZES:
        for sampled in (True, False):
            first, first_bytes, results, alone = measure(rows, sampled)
            label = "sampled to the row limit" if sampled else "sampling removed"
            print(f"{rows:,} rows, {label}: plotly code alone {alone:.2f} s; "
                  f"new traces (a colour column) {first:.2f} s, {first_bytes / 1e6:.1f} MB sent")
            for name, (seconds, sent) in results.items():
                print(f"  {name:13} {seconds:5.2f} s to the figure shown, {sent / 1e3:8.1f} kB "
                      f"sent, {seconds / alone:4.1f}x the plotly code")


if __name__ == "__main__":
    main()
