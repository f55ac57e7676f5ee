"""The memory the Pivot Table tab takes to compute a table and show it,
beside what its size check counts, for tables of a few shapes: square, tall,
wide, with a precision, of text; small tables of long frames; frames the
view's code relabels (a named or datetime row index it moves into columns,
labels that are no text, repeated labels); and forms the check once counted
far above or below what pandas takes.

Each case runs in a fresh process (Linux: it reads /proc/self/status), which
makes the frame and the form and then forks: the child runs the view's
evaluation (the background job: the size check, the pivot, the Styler's
HTML of the window it shows) and the JSON of the widget's message that
carries the HTML, once; another child runs the code of the table the view
shows, as the user runs it in a cell. A forked process starts its
high-water marks afresh: "peak" is the most address space the view's
evaluation took above what the process held at the fork (what a limit such
as `ulimit -v` meets), "rss" the most resident memory above what it held
then (what the memory the system has left meets; pages first touched count,
so it may exceed "peak"), "code" the larger of both for the code alone.
glibc's malloc is set to hand large blocks back to the system at once and
to keep one arena, so that no thread's reserve of address space hides what
pandas maps. "counted" is what the size check counts for the same form (the
largest of computing the table, showing its window and relabelling the
frame), "ratio" counted over the larger of peak and rss: the check must
never count less than the view takes (ratio >= 1); "/code" counted over
"code": the view should draw wherever it has 1.3 times what the code needs
and 64 MiB.

With --margins, each case gives instead the least address-space limit above
the process's size (MiB, found by halving, in forked children) under which
the code runs and under which the view draws the table, 1.3 times the first
plus 64, and what the view shows under that limit, 1 MiB below the code's
least limit and 1 MiB below its own: "drawn", "refused" where its check
refuses the table, a traceback where the check let pandas run out of memory.

    python bench/pivot_grid_memory.py [--margins] [case ...]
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
    # Common forms whose figures were once counted far above what pandas takes.
    "2 of 20M rows x 3, categorical key": ("narrow(20_000_000, categorical=True)", ["r"], [],
                                           "v", []),
    "named integer index, 1.5M rows x 21": ("wide(1_500_000, index_name='id')", ["g"], ["h"],
                                            "v", []),
    "square 12,000": ("diagonal(12_000)", ["r"], ["c"], "v", []),
    # Forms once counted below what pandas takes: margins of a large table,
    # keys selected out of their block's order, empty rows kept, whole
    # numbers, fractions and text aggregated side by side.
    "square 3,000, margins": ("diagonal(3_000)", ["r"], ["c"], "v", [("Margins", True)]),
    "3 keys out of order, 5M rows": ("narrow(5_000_000, keys=3)", ["r", "k"], ["c"], "v", []),
    "4,000,000 x 3, empty rows kept": ("paired(2_000)", ["a", "b"], ["c"], "v",
                                       [("Dropna", False)]),
    "square 2,500 of 3 columns, max": ("diagonal(2_500)", ["r"], ["c"], None,
                                       [("AggFunc_AggregationFunction", "max")]),
}

_CASE = r"""
import json, os, resource, sys, tempfile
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

def narrow(rows, text=False, index_name=None, dated=False, labels=None, categorical=False,
           keys=2):
    rng = np.random.default_rng(0)
    r = rng.integers(0, 2, rows)
    if categorical:
        r = pd.Categorical.from_codes(r.astype(np.int8), ["a", "b"])
    elif text:
        r = np.array(["a", "b"], dtype=object)[r]
    columns = {"r": r, "c": np.zeros(rows, dtype=np.int64)}
    if keys == 3:  # a third key of 3 values, and a column the table leaves out
        columns.update(k=rng.integers(0, 3, rows), w=rng.random(rows))
    frame = pd.DataFrame(dict(columns, v=rng.random(rows)))
    if dated:
        frame.index = pd.date_range("2020-01-01", periods=rows, freq="s")
    frame.index.name = index_name
    if labels is not None:
        frame.columns = labels
    return frame

def wide(rows, index_name=None):
    # 18 columns of numbers besides a key of 2 values, a key of one and the
    # values, under a row index of whole numbers (as set_index("id") makes).
    rng = np.random.default_rng(0)
    frame = pd.DataFrame(rng.random((rows, 18)), columns=[f"x{i}" for i in range(18)])
    frame["g"], frame["h"], frame["v"] = rng.integers(0, 2, rows), 0, rng.random(rows)
    frame.index = pd.Index(np.arange(rows) * 3, name=index_name)
    return frame

def paired(n):
    # Two keys whose n values come in pairs: n rows of n * n combinations.
    return pd.DataFrame({"a": np.arange(n), "b": np.arange(n) + 0.5, "c": np.arange(n) % 3,
                         "v": 1.0})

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
# The code the view shows for the table, as the user runs it in a cell.
code = view._get_code_parts()[0]
# The kernel's shell, which the code panel's display needs, exists before
# any evaluation in a notebook (its first use starts a thread).
from IPython.core.interactiveshell import InteractiveShell
InteractiveShell.instance()

def forked(run, mib=None):
    # run() in a child process (under an address-space limit of `mib` MiB
    # above its size at the fork), which reports its result as JSON.
    read, write = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(read)
        if mib is not None:
            size = status("VmSize")
            resource.setrlimit(resource.RLIMIT_AS, (size + mib * 2**20, resource.RLIM_INFINITY))
        try:
            outcome = run()
        except BaseException as error:
            outcome = type(error).__name__
        os.write(write, json.dumps(outcome).encode())
        os._exit(0)
    os.close(write)
    chunks = []
    while chunk := os.read(read, 1 << 16):
        chunks.append(chunk)
    os.close(read)
    _, wait_status = os.waitpid(child, 0)
    if not chunks or os.waitstatus_to_exitcode(wait_status) != 0:
        return "crashed"
    return json.loads(b"".join(chunks))

def run_code():
    eval(code, {"df": frame, "pd": pd})
    return "ran"

def run_view():
    # "drawn", "traceback", or the text of the message shown instead.
    job(*args)
    output = view.pivot_outlet.children[0]
    if hasattr(output, "children"):  # the window of a large table, below its note
        output = output.children[-1]
    if not hasattr(output, "outputs"):
        return output.value
    if len(output.outputs) != 1 or "text/html" not in output.outputs[0].get("data", {}):
        return "traceback"
    json.dumps(output.get_state(), default=str)
    return "drawn"

def measured(run):
    def counted():
        size, resident = status("VmSize"), status("VmRSS")
        outcome = run()
        return dict(peak=status("VmPeak") - size, rss=status("VmHWM") - resident,
                    outcome=outcome)
    return forked(counted)

def least_margin(run, success):
    # The least limit (MiB above the process's size) under which run() gives
    # `success`, bisected to 1 MiB, and what it gives 1 MiB below.
    seen = {}
    def outcome(mib):
        seen[mib] = forked(run, mib)
        return seen[mib] == success
    low, high = 0, 64
    while not outcome(high):
        low, high = high, high * 2
        if high > 16384:
            return None, seen[low]
    while high - low > 1:
        middle = (low + high) // 2
        if outcome(middle):
            high = middle
        else:
            low = middle
    return high, seen.get(high - 1, "?")

if sys.argv[2] in ("margins", "target"):
    # What the view shows under 1.3 times the code's least limit plus 64 MiB,
    # and under the largest limit where the code fails.
    code_margin, _ = least_margin(run_code, "ran")
    figures.update(code_margin=code_margin, near=forked(run_view, int(1.3 * code_margin + 64)),
                   beyond=forked(run_view, code_margin - 1))
    if sys.argv[2] == "margins":
        figures["view_margin"], figures["below"] = least_margin(run_view, "drawn")
    print(json.dumps(figures))
else:
    view_run, code_run = measured(run_view), measured(run_code)
    print(json.dumps(dict(figures, peak=view_run["peak"], rss=view_run["rss"],
                          drawn=view_run["outcome"] == "drawn", code_peak=code_run["peak"],
                          code_rss=code_run["rss"])))
"""


def run(case, mode, timeout=None):
    """The figures of `case` (a value of CASES) in `mode` ("measure", "margins"
    or "target"), and the last line of the error where its process failed."""
    frame, rows, columns, values, others = case
    env = dict(os.environ, MALLOC_MMAP_THRESHOLD_="131072", MALLOC_TRIM_THRESHOLD_="131072",
               MALLOC_ARENA_MAX="1")
    done = subprocess.run(
        [sys.executable, "-c", _CASE, json.dumps([frame, rows, columns, values, others]), mode],
        capture_output=True, text=True, env=env, timeout=timeout)
    if done.returncode != 0:
        said = done.stderr.strip().splitlines()
        return None, said[-1] if said else f"exit status {done.returncode}"
    return json.loads(done.stdout.strip().splitlines()[-1]), None


def main():
    import pandas as pd
    arguments = sys.argv[1:]
    mode = "margins" if "--margins" in arguments else "measure"
    names = [name for name in arguments if name != "--margins"] or list(CASES)
    mib = 2 ** 20
    print(f"pandas {pd.__version__}; MiB")
    if mode == "margins":
        print(f"{'case':<40} {'counted':>8} {'code':>6} {'view':>6} {'1.3 code + 64':>14}  "
              f"{'there':<8} {'below code':<10} below view")
    else:
        print(f"{'case':<40} {'table':>13} {'MiB':>6} {'peak':>6} {'rss':>6} {'code':>6} "
              f"{'counted':>8} {'ratio':>6} {'/code':>6} {'(pivot':>7} {'drawing':>8} "
              f"{'relabel)':>9}")
    for name in names:
        figures, error = run(CASES[name], mode)
        if error:
            print(f"{name:<40} failed: {error}")
            continue
        if mode == "margins":
            code, view = figures["code_margin"], figures["view_margin"]
            shown = [figures[key] if figures[key] in ("drawn", "traceback") else "refused"
                     for key in ("near", "beyond", "below")]
            print(f"{name:<40} {figures['needed'] / mib:>8.0f} {code!s:>6} {view!s:>6} "
                  f"{1.3 * code + 64 if code else 0:>14.0f}  {shown[0]:<8} {shown[1]:<10} "
                  f"{shown[2]}")
            continue
        shape = f"{figures['rows']:,.0f}x{figures['columns']:,.0f}"
        code = max(figures["code_peak"], figures["code_rss"])
        print(f"{name:<40} {shape:>13} {figures['table'] / mib:>6.0f} "
              f"{figures['peak'] / mib:>6.0f} {figures['rss'] / mib:>6.0f} "
              f"{code / mib:>6.0f} {figures['needed'] / mib:>8.0f} "
              f"{figures['needed'] / max(figures['peak'], figures['rss']):>6.2f} "
              f"{figures['needed'] / code:>6.2f} "
              f"{figures['pivot'] / mib:>7.0f} {figures['drawing'] / mib:>8.0f} "
              f"{figures['relabelling'] / mib:>9.0f}" + ("" if figures["drawn"] else "  not drawn"))


if __name__ == "__main__":
    main()
