"""Prints, for frames of 10k, 1M and 5M rows x 20 columns, the kernel-side time
from displaying the frame to an interface that is ready to use, and the bytes
that the display sends to the browser; then the time the grid takes to answer
the browser's request for the window at 80% of the frame's rows (row 4,000,000
of 5,000,000), and the bytes of that window.

The frame is displayed the way a cell result is: through IPython's display
machinery, which calls the display hook. Everything the kernel would send to
the browser is recorded instead: display messages (JSON of the bundle) and
widget messages (JSON of each comm message plus its binary buffers).

Figures per frame:
  on screen   time until the hook returns: table and toggle row are displayed
  ready       time until the background build has handed the interface to the
              toggle row (the "Show frondwise UI" button is offered)
  bytes       everything sent from the display until ready, split into display
              messages (the frame's bundles) and widget messages (toggle row,
              static table output, interface)
  window      from the browser's window request (as the comm hands it to the
              grid) to the answer sent: slicing, formatting, JSON; the window
              is what the browser asks for with 16 rows on screen (48 rows with
              its margins) x the last 20 columns
  window bytes the answer's JSON

Each display is repeated (--repeats, default 3) and each window request 20
times; the figures are medians. The frame has a real `str` column.

Usage: python bench/display_ready.py [--repeats N] [--columns N] [rows ...]
       (default rows: 10000 1000000 5000000; columns: 20)
       python bench/display_ready.py --columns 2000 100000
With the development stage: bash scripts/dev.sh NAME python bench/display_ready.py
"""
import argparse
import atexit
import gc
import json
import os
import shutil
import statistics
import sys
import tempfile
import time
import types

# Never touch the real home: the package writes its error log there.
os.environ["FRONDWISE_HOME"] = tempfile.mkdtemp(prefix="frondwise-bench-home-")
atexit.register(shutil.rmtree, os.environ["FRONDWISE_HOME"], True)

import comm  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from comm.base_comm import BaseComm  # noqa: E402
from IPython.core.displaypub import DisplayPublisher  # noqa: E402
from IPython.core.interactiveshell import InteractiveShell  # noqa: E402
from IPython.display import display  # noqa: E402

COLUMNS = 20
WIDGET_VIEW = "application/vnd.jupyter.widget-view+json"


class Sent:
    """What would have gone to the browser."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.bytes = {"display": 0, "widgets": 0}
        self.messages = 0

    def add(self, kind, payload, buffers=None):
        size = len(json.dumps(payload, default=str).encode())
        for buffer in buffers or []:
            size += memoryview(buffer).nbytes
        self.bytes[kind] += size
        self.messages += 1


SENT = Sent()


class RecordingComm(BaseComm):
    def publish_msg(self, msg_type, data=None, metadata=None, buffers=None, **keys):
        SENT.add("widgets", {"msg_type": msg_type, "data": data, "metadata": metadata, **keys},
                 buffers)


class RecordingPublisher(DisplayPublisher):
    def publish(self, data, metadata=None, *args, **kwargs):
        SENT.add("display", {"data": data, "metadata": metadata or {}})
        self.last = data


def make_frame(rows, width=COLUMNS):
    """`rows` x `width` columns: the 20 columns below, repeated for a wider frame."""
    block = make_block(rows)
    if width == COLUMNS:
        return block
    parts = [block.add_suffix(f"_{k}") for k in range(-(-width // COLUMNS))]
    return pd.concat(parts, axis=1).iloc[:, :width]


def make_block(rows):
    rng = np.random.default_rng(0)
    columns = {}
    for i in range(8):
        columns[f"float_{i}"] = rng.normal(size=rows)
    for i in range(6):
        columns[f"int_{i}"] = rng.integers(0, 1_000_000, size=rows)
    regions = np.array(["north", "south", "east", "west"], dtype=object)
    # A real text column, as read from a file: pandas' str dtype (object on 2.2).
    columns["text_0"] = pd.Series(regions[rng.integers(0, 4, size=rows)], dtype="str")
    for i in range(1, 3):
        columns[f"text_{i}"] = pd.Categorical.from_codes(
            rng.integers(0, 4, size=rows), ["north", "south", "east", "west"])
    columns["when"] = pd.date_range("2020-01-01", periods=rows, freq="s")
    columns["flag"] = rng.integers(0, 2, size=rows).astype(bool)
    columns["small"] = rng.integers(0, 100, size=rows).astype("int8")
    frame = pd.DataFrame(columns)
    assert frame.shape == (rows, COLUMNS)
    return frame


def main_window_source():
    try:
        import frondwise.wrangler  # noqa: F401
        return "frondwise.wrangler (the main window)"
    except ImportError:
        pass
    import ipywidgets as widgets

    def create_dataframe_ui(df, symbols=None, origin=None, df_name=None):
        return widgets.VBox([widgets.HTML(f"stand-in interface of {df_name}")])

    stand_in = types.ModuleType("frondwise.wrangler")
    stand_in.create_dataframe_ui = create_dataframe_ui
    sys.modules["frondwise.wrangler"] = stand_in
    return "STAND-IN (frondwise.wrangler has not landed: an empty VBox)"


def wait_until_ready(row, timeout=600.0):
    deadline = time.perf_counter() + timeout
    while row.loading:
        if time.perf_counter() > deadline:
            raise TimeoutError("the interface was not ready in time")
        time.sleep(0.0005)


def measure(shell, df):
    from ipywidgets.widgets.widget import _instances

    shell.user_ns["df"] = df
    gc.collect()
    SENT.reset()
    start = time.perf_counter()
    display(df)
    on_screen = time.perf_counter() - start
    bundle = shell.display_pub.last
    app = _instances[bundle[WIDGET_VIEW]["model_id"]]
    row = app.children[0]
    wait_until_ready(row)
    ready = time.perf_counter() - start
    result = (on_screen, ready, dict(SENT.bytes), SENT.messages)
    del shell.user_ns["df"]
    return result


def grid_of(df):
    """The main window's grid that shows `df`, or a grid of its own."""
    from ipywidgets.widgets.widget import _instances
    from frondwise.wrangler import Grid

    for widget in list(_instances.values()):
        if isinstance(widget, Grid) and widget._shown[1] is df:
            return widget
    grid = Grid()
    grid.set_frame(df)
    return grid


def measure_window(df, repeats=20):
    """Median time and bytes of the answer to the browser's request for the
    window at 80% of the rows: 16 rows on screen, 16 above and 16 below,
    and the last 20 columns."""
    grid = grid_of(df)
    row = int(len(df) * 0.8)
    request = {"type": "frw_grid_window", "frame": grid.frame, "request": 1,
               "row_start": row - 16, "row_stop": row + 32,
               "column_start": df.shape[1] - COLUMNS, "column_stop": df.shape[1]}
    times, sizes = [], []
    for _ in range(repeats):
        SENT.reset()
        start = time.perf_counter()
        grid._handle_custom_msg(request, None)
        times.append(time.perf_counter() - start)
        sizes.append(SENT.bytes["widgets"])
    assert SENT.messages == 1, "the grid did not answer"
    return row, statistics.median(times), statistics.median(sizes)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--columns", type=int, default=COLUMNS,
                        help="columns of every frame (default 20; e.g. 2000 with 100000 rows)")
    parser.add_argument("rows", type=int, nargs="*", default=[10_000, 1_000_000, 5_000_000])
    args = parser.parse_args()
    comm.create_comm = RecordingComm
    shell = InteractiveShell.instance()
    shell.display_pub = RecordingPublisher(shell=shell)

    import frondwise  # noqa: F401  (installs the display hook)
    source = main_window_source()
    print(f"main window: {source}")
    print(f"pandas {pd.__version__}, {args.columns} columns, times in ms, kernel side, "
          f"medians of {args.repeats} displays and 20 window requests")
    measure(shell, make_frame(1_000))  # warm-up: first imports, first widgets
    print(f"{'rows':>10} {'on screen':>10} {'ready':>10} {'bytes sent':>12} "
          f"{'(displays':>10} {'widgets)':>9} {'messages':>9} "
          f"{'window at':>10} {'window':>8} {'bytes':>7}")
    for rows in args.rows:
        df = make_frame(rows, args.columns)
        runs = [measure(shell, df) for _ in range(args.repeats)]
        on_screen = statistics.median(r[0] for r in runs)
        ready = statistics.median(r[1] for r in runs)
        display_bytes = statistics.median(r[2]["display"] for r in runs)
        widget_bytes = statistics.median(r[2]["widgets"] for r in runs)
        messages = statistics.median(r[3] for r in runs)
        at, window, window_bytes = measure_window(df)
        print(f"{rows:>10,} {1000 * on_screen:>10.1f} {1000 * ready:>10.1f} "
              f"{int(display_bytes + widget_bytes):>12,} {int(display_bytes):>10,} "
              f"{int(widget_bytes):>9,} {int(messages):>9} "
              f"{at:>10,} {1000 * window:>8.2f} {int(window_bytes):>7,}")
        del df
        gc.collect()


if __name__ == "__main__":
    main()
