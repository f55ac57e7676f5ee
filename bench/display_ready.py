"""Prints, for frames of 10k, 1M and 5M rows x 20 columns, the kernel-side time
from displaying the frame to an interface that is ready to use, and the bytes
that the display sends to the browser.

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

Usage: python bench/display_ready.py [rows ...]     (default 10000 1000000 5000000)
With the development stage: bash scripts/dev.sh NAME python bench/display_ready.py
"""
import gc
import json
import os
import sys
import tempfile
import time
import types

# Never touch the real home: the package writes its error log there.
os.environ.setdefault("FRONDWISE_HOME", tempfile.mkdtemp(prefix="frondwise-bench-home-"))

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


def make_frame(rows):
    rng = np.random.default_rng(0)
    columns = {}
    for i in range(8):
        columns[f"float_{i}"] = rng.normal(size=rows)
    for i in range(6):
        columns[f"int_{i}"] = rng.integers(0, 1_000_000, size=rows)
    for i in range(3):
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


def measure(shell, rows):
    from ipywidgets.widgets.widget import _instances

    df = make_frame(rows)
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


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [10_000, 1_000_000, 5_000_000]
    comm.create_comm = RecordingComm
    shell = InteractiveShell.instance()
    shell.display_pub = RecordingPublisher(shell=shell)

    import frondwise  # noqa: F401  (installs the display hook)
    source = main_window_source()
    print(f"main window: {source}")
    print(f"pandas {pd.__version__}, {COLUMNS} columns, times in ms, kernel side")
    measure(shell, 1_000)  # warm-up: first imports, first widgets
    print(f"{'rows':>10} {'on screen':>10} {'ready':>10} {'bytes sent':>12} "
          f"{'(displays':>10} {'widgets)':>9} {'messages':>9}")
    for rows in sizes:
        on_screen, ready, sent, messages = measure(shell, rows)
        total = sent["display"] + sent["widgets"]
        print(f"{rows:>10,} {1000 * on_screen:>10.1f} {1000 * ready:>10.1f} {total:>12,} "
              f"{sent['display']:>10,} {sent['widgets']:>9,} {messages:>9}")


if __name__ == "__main__":
    main()
