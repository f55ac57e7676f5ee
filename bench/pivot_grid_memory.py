"""The memory the Pivot Table tab takes to compute a table and show it, beside
what its size check counts, for tables of a few shapes: square, tall, wide,
with a precision, of text, and small tables of long frames.

Each case runs in a fresh process (Linux: it reads /proc/self/status). The
view's evaluation (the background job: the pivot, the Styler's HTML) and
the JSON of the widget's message that carries the HTML run once; "peak" is
the most resident memory the process took above what it held before, with
glibc's malloc set to hand large blocks back to the system at once, so that
no block freed earlier hides a later one. "counted" is what the size check
counts for the same form (the larger of computing and showing the table),
"ratio" counted / peak: the check must never count less than the view
takes (ratio >= 1), and should not count much more.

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
    "tall 1,000,000 x 1": ("diagonal(1_000_000)", ["r"], [], "v", []),
    "wide 2 x 100,000": ("diagonal(100_000)", ["g"], ["c"], "v", []),
    "dense 2,000 of 4M rows": ("dense(2_000)", ["r"], ["c"], "v", []),
    "50 x 10 of 3M rows x 20": ("long(3_000_000)", ["region"], ["year"], "sales", []),
    "50 x 10 of 1M rows x 20, margins": ("long(1_000_000)", ["region"], ["year"], "sales",
                                         [("Margins", True)]),
    "50 x 180 of 3M rows x 20, median": ("long(3_000_000)", ["region"], ["year"], None,
                                         [("AggFunc_AggregationFunction", "median")]),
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
figures = pg._refuse_tables_beyond_memory(view, False, True)
job, args = held[-1]
held.clear()
before = status("VmRSS")
open("/proc/self/clear_refs", "w").write("5")
job(*args)
shown = view.pivot_outlet.children[0]
message = json.dumps(shown.get_state(), default=str).encode()
peak = status("VmHWM") - before
drawn = "outputs" in shown.keys and len(shown.outputs) == 1
print(json.dumps(dict(figures, peak=peak, drawn=drawn, html=len(message))))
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
    print(f"{'case':<34} {'table':>13} {'MiB':>7} {'peak':>7} {'counted':>8} {'ratio':>6}"
          f" {'(pivot':>7} {'drawing)':>8}")
    for name in names:
        figures, error = run(name)
        if error:
            print(f"{name:<34} failed: {error}")
            continue
        counted = max(figures["pivot"], figures["drawing"])
        shape = f"{figures['rows']:,.0f}x{figures['columns']:,.0f}"
        print(f"{name:<34} {shape:>13} {figures['table'] / mib:>7.0f} "
              f"{figures['peak'] / mib:>7.0f} {counted / mib:>8.0f} "
              f"{counted / figures['peak']:>6.2f} {figures['pivot'] / mib:>7.0f} "
              f"{figures['drawing'] / mib:>8.0f}" + ("" if figures["drawn"] else "  not drawn"))


if __name__ == "__main__":
    main()
