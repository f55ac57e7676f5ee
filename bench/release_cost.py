"""What giving an interface's widgets back costs in the kernel, with other
interfaces open beside it (each with a step, its tabs and forms open, as a
session leaves them) and IPython's output cache holding the values of many
cells: frames, and interfaces whose cells ran again (the cache keeps them):

- "release": an interface with a step, a chart, a pivot table, a loaded
  frame with a form and the exploration open, whose output left: every
  other open interface, and what the outputs that still show them, the
  user's variables and the output cache reach, is kept;
- "tab": its Chart tab, with a figure, closed;
- "after cell": the checks at the end of a cell run: the outputs that the
  cell's earlier run alone showed (it reads every open widget once), for a
  cell that showed nothing before, and the names and cache entries that
  keep released interfaces, for a cell whose value moves `_` on;
- "display": noting the output that shows an interface as it is displayed.

Medians over the repeats, in milliseconds, with the number of open widgets.

    python bench/release_cost.py [--others N] [--cached K] [--frames F] [--repeat R]
"""

import argparse
import contextlib
import gc
import io
import os
import statistics
import sys
import tempfile
import time

os.environ.setdefault("FRONDWISE_HOME", tempfile.mkdtemp(prefix="frondwise-bench-"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "python"))

import ipywidgets  # noqa: E402
from IPython.core.interactiveshell import InteractiveShell  # noqa: E402

from frondwise import _environment as env  # noqa: E402
from frondwise.helper import ui_framework  # noqa: E402


def timed(action):
    start = time.perf_counter()
    action()
    return (time.perf_counter() - start) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--others", type=int, default=4,
                        help="the interfaces open beside the one released")
    parser.add_argument("--cached", type=int, default=4,
                        help="the interfaces that only the output cache keeps")
    parser.add_argument("--frames", type=int, default=200,
                        help="the frames the output cache holds as cells' values")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    env.DEACTIVATE_ASYNC_CALLS = True
    import pandas as pd
    import test_released_widgets as session

    frame = pd.DataFrame({
        "day": pd.to_datetime(["2024-03-01", "2024-03-02", "2024-03-02", "2024-03-05"] * 50),
        "kind": ["a", "b", "a", "c"] * 50, "n": [1.0, 3.0, 1.0, 5.0] * 50})
    shell = InteractiveShell.instance()
    symbols = shell.user_ns
    symbols["df"] = frame
    # A build without the note of shown outputs (an older one) times the rest.
    note = getattr(ui_framework, "_note_interface_output", None)

    def run(code, cell):
        with contextlib.redirect_stdout(io.StringIO()):  # the text of each value
            result = shell.run_cell(code, store_history=True, cell_id=cell)
        assert result.success, result.error_in_exec or result.error_before_exec
        return result

    def after_cell(code, cell):
        """Runs a cell; returns how long the checks after it took."""
        callbacks = shell.events.callbacks["post_run_cell"]
        marks = []

        def mark(result):
            marks.append(time.perf_counter())

        callbacks.insert(0, mark)
        callbacks.append(mark)
        try:
            run(code, cell)
        finally:
            callbacks.remove(mark)
            callbacks.remove(mark)
        return (marks[1] - marks[0]) * 1000

    # The cache: frames as the values of a cell run again and again, and
    # interfaces shown as cells' values whose cells ran again.
    for _ in range(args.frames):
        run("df", "frames")
    run("from frondwise.wrangler import create_dataframe_ui", "import")
    for i in range(args.cached):
        run("create_dataframe_ui(df, symbols=globals(), df_name='df')", f"cached-{i}")
        run("None", f"cached-{i}")
    others = [session.every_tab_open(symbols) for _ in range(args.others)]
    for other in others:
        if note:
            note(other)
    figures = {"release": [], "tab": [], "after cell": [], "display": []}
    open_counts = []
    for _ in range(args.repeat + 1):
        ui = session.every_tab_open(symbols)
        main_window = ui.tab_windows[0].viewable
        ui.activate_tab(ui.tab_windows[0])
        chart = session.chart(ui, main_window)
        gc.collect()
        open_counts.append(len(ipywidgets.widgets.widget._instances))
        if note:
            figures["display"].append(timed(lambda: note(ui)))
        figures["tab"].append(timed(lambda: session.close(chart)))
        figures["after cell"].append(after_cell("1", "bench-cell"))
        figures["release"].append(timed(lambda: ui._handle_custom_msg(session.REMOVED, [])))
    print(f"open widgets before each release: {statistics.median(open_counts[1:]):.0f}, "
          f"values in the output cache: {len(shell.user_ns['Out'])}")
    for name, values in figures.items():
        if values:
            print(f"{name:>10}: {statistics.median(values[1:]):8.1f} ms")


if __name__ == "__main__":
    main()
