"""The memory the Pivot Table tab takes to compute a table and show it,
beside what its size check counts, for tables of a few shapes: square, tall,
wide, with a precision, of text; small tables of long frames; and frames
the view's code relabels (a named or datetime row index it moves into
columns, labels that are no text, repeated labels).

Each case runs in a fresh process (Linux: it reads /proc/self/status), which
makes the frame and the form and then forks: the child runs the view's
evaluation (the background job: the size check, the pivot, the Styler's
HTML of the window it shows) and the JSON of the widget's message that
carries the HTML, once. A forked process starts its high-water marks afresh:
"peak" is the most address space the child took above what it held at the
fork (what a limit such as `ulimit -v` meets), "rss" the most resident
memory above what it held then (what the memory the system has left meets;
pages first touched count, so it may exceed "peak"), with glibc's malloc set
to hand large blocks back to the system at once. "counted" is what the size
check counts for the same form (the largest of computing the table, showing
its window and relabelling the frame), "ratio" counted over the larger of
peak and rss: the check must never count less than the view takes
(ratio >= 1), and should not count much more.

    python bench/pivot_grid_memory.py [case ...]
    bash scripts/dev.sh NAME python bench/pivot_grid_memory.py
    bash scripts/dev.sh NAME .venv-pandas22/bin/python bench/pivot_grid_memory.py
"""

import json
import os
import subprocess
import sys

CASES = {
    # name: (frame code, Rows, Columns, Values, other properties as (class, value))
    "square 512": ("diagonal(512)", ["r"], ["c"], "v", []),
    "square 1,000": ("diagonal(1_000)", ["r"], ["c"], "v", []),
    "square 2,000": ("diagonal(2_000)", ["r"], ["c"], "v", []),
    "square 4,000": ("diagonal(4_000)", ["r"], ["c"], "v", []),
    "square 8,000": ("diagonal(8_000)", ["r"], ["c"], "v", []),
    "square 2,000, precision": ("diagonal(2_000)", ["r"], ["c"], "v",
                                [("SetPrecision", "3")]),
    "square 1,000 of text": ("diagonal(1_000)", ["r"], ["c"], "t",
                             [("AggFunc_AggregationFunction", "first")]),
    "square 4,000 of text": ("diagonal(4_000)", ["r"], ["c"], "t",
                             [("AggFunc_AggregationFunction", "first")]),
    "tall 1,000,000 x 1": ("diagonal(1_000_000)", ["r"], [], "v", []),
    "wide 2 x 100,000": ("diagonal(100_000)", ["g"], ["c"], "v", []),
    "dense 2,000 of 4M rows": ("dense(2_000)", ["r"], ["c"], "v", []),
    "50 x 10 of 3M rows x 20": ("long(3_000_000)", ["region"], ["year"], "sales", []),
    "50 x 10 of 1M rows x 20, margins": ("long(1_000_000)", ["region"], ["year"], "sales",
                                         [("Margins", True)]),
    "50 x 180 of 3M rows x 20, median": ("long(3_000_000)", ["region"], ["year"], None,
                                         [("AggFunc_AggregationFunction", "median")]),
    # Long frames of three columns: a key of 2 values, a key of one, numbers.
    "2 x 1 of 10M rows x 3": ("narrow(10_000_000)", ["r"], ["c"], "v", []),
    "2 x 1 of 40M rows x 3": ("narrow(40_000_000)", ["r"], ["c"], "v", []),
    "2 of 10M rows x 3, text key": ("narrow(10_000_000, text=True)", ["r"], [], "v", []),
    "2 x 1 of 10M rows x 3, nunique": ("narrow(10_000_000)", ["r"], ["c"], "v",
                                       [("AggFunc_AggregationFunction", "nunique")]),
    "2 x 1 of 10M rows x 3, margins": ("narrow(10_000_000)", ["r"], ["c"], "v",
                                       [("Margins", True)]),
    # Frames the view's code relabels, under the labels the form offers.
    "named index, 10M rows": ("narrow(10_000_000, index_name='i')", ["r"], ["c"], "v", []),
    "datetime index, 10M rows": ("narrow(10_000_000, dated=True)", ["r"], ["c"], "v", []),
    "integer labels, 10M rows": ("narrow(10_000_000, labels=[0, 1, 2])", ["0"], ["1"], "2", []),
    "repeated labels, 10M rows": ("narrow(10_000_000, labels=['k', 'k', 'v'])", ["k"],
                                  ["k_2"], "v", []),
    "named index and integer labels, 10M": ("narrow(10_000_000, index_name='i', "
                                            "labels=[0, 1, 2])", ["0"], ["1"], "2", []),
}

_CASE = r"""
import json, os, sys, tempfile
os.environ["FRONDWISE_HOME"] = tempfile.mkdtemp(prefix="frondwise-bench-home-")
import numpy as np, pandas as pd
import pandas.io.formats.style  # noqa: F401 (loaded with the first table shown)
from frondwise.frame_manager import FrameManager
from frondwise.views import pivot_grid as pg

def diagonal(n):
    return pd.DataFrame({"r": np.arange(n), "c": np.arange(n), "g": np.arange(n) % 2,
                         "v": np.arange(n) / 3, "t": np.arange(n).astype(str).astype(object)})

def dense(n):
    return pd.DataFrame({"r": np.repeat(np.arange(n), n), "c": np.tile(np.arange(n), n),
                         "v": np.random.default_rng(0).random(n * n)})

def long(rows):
    rng = np.random.default_rng(0)
    data = {"region": pd.Series([f"region {i}" for i in range(50)]).to_numpy()[
                rng.integers(0, 50, rows)],
            "year": rng.integers(2010, 2020, rows), "sales": rng.random(rows) * 100}
    for i in range(17):
        data[f"c{i}"] = rng.random(rows)
    return pd.DataFrame(data)

def narrow(rows, text=False, index_name=None, dated=False, labels=None):
    rng = np.random.default_rng(0)
    r = rng.integers(0, 2, rows)
    frame = pd.DataFrame({"r": np.array(["a", "b"], dtype=object)[r] if text else r,
                          "c": np.zeros(rows, dtype=np.int64), "v": rng.random(rows)})
    if dated:
        frame.index = pd.date_range("2020-01-01", periods=rows, freq="s")
    frame.index.name = index_name
    if labels is not None:
        frame.columns = labels
    return frame

def status(key):
    return int(open("/proc/self/status").read().split(key + ":")[1].split()[0]) * 1024

frame_code, rows, columns, values, others = json.loads(sys.argv[1])
frame = eval(frame_code)
held = []
pg.execute_asynchronously = lambda job, *args: held.append((job, args))
view = pg.PivotGrid(frame_manager=FrameManager(frame, symbols={"df": frame}, df_name="df"))
view.test_set_rows(rows)
if columns:
    view.test_set_columns(columns)
for name, value in ([("Values", values)] if values else []) + others:
    view.config_search.value = getattr(pg, name)
    field = "textfield" if name == "SetPrecision" else "dropdown"
    setattr(getattr(view.config_items[-1], field), "value", value)
view.update_output()
figures = pg._refuse_tables_beyond_memory(view, True)
job, args = held[-1]
held.clear()
# The kernel's shell, which the code panel's display needs, exists before
# any evaluation in a notebook (its first use starts a thread).
from IPython.core.interactiveshell import InteractiveShell
InteractiveShell.instance()
read, write = os.pipe()
child = os.fork()
if child == 0:
    size, resident = status("VmSize"), status("VmRSS")
    job(*args)
    shown = view.pivot_outlet.children[0]
    output = shown if hasattr(shown, "outputs") else shown.children[-1]
    message = json.dumps(output.get_state(), default=str).encode()
    drawn = len(output.outputs) == 1 and "text/html" in output.outputs[0]["data"]
    os.write(write, json.dumps(dict(peak=status("VmPeak") - size, rss=status("VmHWM") - resident,
                                    drawn=drawn, html=len(message))).encode())
    os._exit(0)
os.close(write)
measured = json.loads(os.read(read, 1 << 16))
os.waitpid(child, 0)
print(json.dumps(dict(figures, **measured)))
"""


def run(name):
    frame, rows, columns, values, others = CASES[name]
    env = dict(os.environ, MALLOC_MMAP_THRESHOLD_="131072", MALLOC_TRIM_THRESHOLD_="131072")
    done = subprocess.run(
        [sys.executable, "-c", _CASE, json.dumps([frame, rows, columns, values, others])],
        capture_output=True, text=True, env=env)
    if done.returncode != 0:
        return None, done.stderr.strip().splitlines()[-1]
    return json.loads(done.stdout.strip().splitlines()[-1]), None


def main():
    import pandas as pd
    names = sys.argv[1:] or list(CASES)
    mib = 2 ** 20
    print(f"pandas {pd.__version__}; MiB")
    print(f"{'case':<38} {'table':>13} {'MiB':>6} {'peak':>6} {'rss':>6} {'counted':>8} "
          f"{'ratio':>6} {'(pivot':>7} {'drawing':>8} {'relabel)':>9}")
    for name in names:
        figures, error = run(name)
        if error:
            print(f"{name:<38} failed: {error}")
            continue
        shape = f"{figures['rows']:,.0f}x{figures['columns']:,.0f}"
        print(f"{name:<38} {shape:>13} {figures['table'] / mib:>6.0f} "
              f"{figures['peak'] / mib:>6.0f} {figures['rss'] / mib:>6.0f} "
              f"{figures['needed'] / mib:>8.0f} "
              f"{figures['needed'] / max(figures['peak'], figures['rss']):>6.2f} "
              f"{figures['pivot'] / mib:>7.0f} {figures['drawing'] / mib:>8.0f} "
              f"{figures['relabelling'] / mib:>9.0f}" + ("" if figures["drawn"] else "  not drawn"))


if __name__ == "__main__":
    main()
