"""Prints what the exploration charts cost in the kernel and on the wire.

1. Live histogram of one numeric column of 10k, 100k, 1M and 5M rows:
     build     construction (state, widgets, first figure or static image)
     backend   interactive figure ("plotly") or static SVG image ("seaborn")
     change    one edit of the lower limit on the message thread: the handler
               and the refresh of the inputs, until the thread is free again
     draw      the figure update that the edit queues for the background worker
     sent      bytes the construction sends to the browser (widget messages with
               their binary buffers), and the size of the SVG for the static image
   Values beyond 100k rows are drawn as an SVG, whose size depends on the bins,
   not on the rows.
2. A datetime column of 1M rows: the estimate of the number of periods against
   the resampling that it spares when the estimate is too high.
3. The background worker is one serial thread: the delay that a static image of
   5M rows causes to the next queued job.

Usage: python bench/exploration_charts.py [--repeats N] [rows ...]
With the development stage: bash scripts/dev.sh NAME python bench/exploration_charts.py
"""
import argparse
import atexit
import json
import os
import shutil
import statistics
import tempfile
import threading
import time

os.environ["FRONDWISE_HOME"] = tempfile.mkdtemp(prefix="frondwise-bench-home-")
atexit.register(shutil.rmtree, os.environ["FRONDWISE_HOME"], True)

import comm  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from comm.base_comm import BaseComm  # noqa: E402


class Sent:
    bytes = 0

    @classmethod
    def add(cls, payload, buffers=None):
        cls.bytes += len(json.dumps(payload, default=str).encode())
        for buffer in buffers or []:
            cls.bytes += memoryview(buffer).nbytes


class RecordingComm(BaseComm):
    def publish_msg(self, msg_type, data=None, metadata=None, buffers=None, **keys):
        Sent.add({"msg_type": msg_type, "data": data, "metadata": metadata}, buffers)


def ms(seconds):
    return f"{seconds * 1000:9.1f}"


def histogram_figures(rows, repeats):
    from frondwise import _environment as env
    from frondwise.frame_manager import FrameManager
    from frondwise.vistas import live_histogram
    rng = np.random.default_rng(1)
    frame = pd.DataFrame({"x": rng.normal(50, 10, rows)})
    manager = FrameManager(frame, symbols={"df": frame}, df_name="df")
    builds, changes, draws = [], [], []
    for _ in range(repeats):
        env.DEACTIVATE_ASYNC_CALLS = True
        Sent.bytes = 0
        start = time.perf_counter()
        chart = live_histogram.LiveHistogram(frame, frame_manager=manager, column="x")
        builds.append(time.perf_counter() - start)
        sent = Sent.bytes
        queued = []
        original = live_histogram.execute_asynchronously
        live_histogram.execute_asynchronously = lambda f, *a: queued.append((f, a))
        start = time.perf_counter()
        chart.min_value_input.value = chart._state["limit_min"] + 1
        changes.append(time.perf_counter() - start)
        live_histogram.execute_asynchronously = original
        start = time.perf_counter()
        for function, args in queued:
            function(*args)
        draws.append(time.perf_counter() - start)
    backend = chart._state["plotting_backend"]
    svg = ""
    if backend == "seaborn":
        svg = f"{len(chart.fig_widget.outputs[0]['data']['image/svg+xml']):,}"
    print(f"{rows:>9,} {backend:>8} {ms(statistics.median(builds))} "
          f"{ms(statistics.median(changes))} {ms(statistics.median(draws))} "
          f"{sent:>12,} {svg:>10}")


def time_series_figures(rows, repeats):
    from frondwise.vistas.time_series_chart import get_result_rows
    series = pd.Series(pd.date_range("2000-01-01", periods=rows, freq="min"))
    frame = pd.DataFrame({"date": series})
    estimates = []
    for _ in range(repeats):
        start = time.perf_counter()
        estimate = get_result_rows(series, 1, "Second(s)")
        estimates.append(time.perf_counter() - start)
    # The resampling is timed once: it takes tens of seconds.
    start = time.perf_counter()
    periods = len(frame[[]].set_index(series).resample("1s").size())
    r = time.perf_counter() - start
    e = statistics.median(estimates)
    print(f"datetime column of {rows:,} rows, per second: estimate {estimate:,} periods in "
          f"{ms(e).strip()} ms; the resampling it spares ({periods:,} periods) takes "
          f"{ms(r).strip()} ms ({r / e:,.0f}x)")


def worker_delay(rows):
    from frondwise import _environment as env
    from frondwise.frame_manager import FrameManager
    from frondwise.helper import execute_asynchronously, wait_for_background_jobs
    from frondwise.vistas.live_histogram import LiveHistogram
    rng = np.random.default_rng(2)
    frame = pd.DataFrame({"x": rng.normal(50, 10, rows)})
    env.DEACTIVATE_ASYNC_CALLS = True
    chart = LiveHistogram(frame, frame_manager=FrameManager(frame), column="x")
    env.DEACTIVATE_ASYNC_CALLS = False
    ran = threading.Event()
    alone_start = time.perf_counter()
    execute_asynchronously(ran.set)
    ran.wait()
    alone = time.perf_counter() - alone_start
    ran.clear()
    start = time.perf_counter()
    chart.min_value_input.value = chart._state["limit_min"] + 1    # queues the image
    execute_asynchronously(ran.set)
    ran.wait()
    delay = time.perf_counter() - start
    wait_for_background_jobs()
    print(f"static image of {rows:,} rows: the next queued job waits {ms(delay).strip()} ms "
          f"(an idle worker answers in {ms(alone).strip()} ms)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("rows", type=int, nargs="*",
                        default=[10_000, 100_000, 1_000_000, 5_000_000])
    args = parser.parse_args()
    comm.create_comm = RecordingComm
    print(f"pandas {pd.__version__}; times in ms (medians of {args.repeats}), kernel side")
    print(f"{'rows':>9} {'backend':>8} {'build':>9} {'change':>9} {'draw':>9} "
          f"{'sent bytes':>12} {'svg chars':>10}")
    for rows in args.rows:
        histogram_figures(rows, args.repeats)
    time_series_figures(1_000_000, args.repeats)
    worker_delay(max(args.rows))


if __name__ == "__main__":
    main()
