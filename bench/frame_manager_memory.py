"""Prints the memory held after many real steps on a large frame, in frame sizes.

The frame manager keeps the frames of the newest step and of its undo-depth
predecessors, plus the user's original frame: at most (undo levels + 2)
frames. Anything else that keeps a frame alive (a step's widgets, a step
object in the history) shows up here as memory above that bound.

Each run builds the steps as a user would (the step's own form, filled through
its widgets) and executes them inline; every step makes a full new frame.
Each configuration runs in a fresh interpreter with FRONDWISE_HOME in a
temporary folder. Figures: resident memory (RSS) above the interpreter before
the frame was made, and the frames still reachable (counted with weak
references to every frame a step made).

Run with the built package on the path:
    bash scripts/dev.sh NAME python bench/frame_manager_memory.py
    bash scripts/dev.sh NAME python bench/frame_manager_memory.py --steps 10 --rows 100000
Options: --step row_filter|formula_column|type_converter (repeatable; default
row_filter), --levels N (repeatable; default 5), --steps N (30), --rows N
(1,000,000), --columns N (20).
"""
import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def trim():
    # Give freed heap pages back to the system, so that RSS shows what is held.
    try:
        ctypes.CDLL("libc.so.6").malloc_trim(0)
    except OSError:
        pass


def row_filter_step(fm, index):
    """Drops about one row (c0 is uniform in [0, 1)): a new frame of nearly the
    same size each time. A filter that keeps every row could share its data
    with the frame before it (copy on write) and would hide what is kept."""
    from frondwise.transformations import RowFilter
    step = RowFilter(frame_manager=fm)
    row = list(step.condition_section.get_selectors())[0]
    row.test_select_column("c0")
    row.condition_dropdown.value = ">"
    row.condition.formula_input.value = repr((index + 1) / len(fm.get_current_df()))
    return step


def formula_column_step(fm, index):
    from frondwise.transformations import FormulaColumn
    step = FormulaColumn(frame_manager=fm)
    step.new_column_input.value = "c0"
    step.formula_input.value = "c0 + 1"
    return step


def type_converter_step(fm, index):
    """Casts c0 to the float width it does not have."""
    from frondwise.transformations.type_converter import TypeConverter
    step = TypeConverter(frame_manager=fm, column="c0")
    current = str(fm.get_current_df()["c0"].dtype)
    step.test_set_target_dtype("float32" if current == "float64" else "float64")
    return step


STEPS = {"row_filter": row_filter_step, "formula_column": formula_column_step,
         "type_converter": type_converter_step}


def measure(kind, levels, steps, rows, columns):
    import gc
    import weakref

    import numpy as np
    import pandas as pd

    from frondwise import _environment, config
    from frondwise.frame_manager import FrameManager

    _environment.DEACTIVATE_ASYNC_CALLS = True
    config.set_option("global.undo_levels", levels)
    gc.collect()
    trim()
    base = rss()

    df = pd.DataFrame(np.random.default_rng(0).random((rows, columns)),
                      columns=[f"c{i}" for i in range(columns)])
    frame_bytes = int(df.memory_usage(index=True, deep=True).sum())
    fm = FrameManager(df, symbols={"df": df}, df_name="df")
    del df
    made = []
    for index in range(steps):
        STEPS[kind](fm, index).execute()
        made.append(weakref.ref(fm.get_current_df()))
    gc.collect()
    trim()
    reachable = sum(ref() is not None for ref in made)
    return frame_bytes, rss() - base, reachable


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--step", action="append", choices=sorted(STEPS))
    parser.add_argument("--levels", action="append", type=int)
    parser.add_argument("--steps", type=int, default=30)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--columns", type=int, default=20)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    kinds, depths = args.step or ["row_filter"], args.levels or [5]
    if args.child:
        print(*measure(kinds[0], depths[0], args.steps, args.rows, args.columns))
        return

    print(f"{args.steps} steps on a {args.rows:,} x {args.columns} float frame")
    print(f"{'step':>15} {'undo levels':>11} {'frame MB':>9} {'RSS MB':>8} "
          f"{'RSS/frame':>9} {'bound':>6} {'reachable':>9}")
    home = tempfile.mkdtemp(prefix="frondwise-bench-home-")
    try:
        env = dict(os.environ, FRONDWISE_HOME=home, PYTHONSAFEPATH="1")
        for kind in kinds:
            for levels in depths:
                out = subprocess.run(
                    [sys.executable, os.path.abspath(__file__), "--child", "--step", kind,
                     "--levels", str(levels), "--steps", str(args.steps),
                     "--rows", str(args.rows), "--columns", str(args.columns)],
                    capture_output=True, text=True, env=env)
                if out.returncode != 0:
                    print(f"{kind:>15} {levels:>11} failed:\n{out.stderr}")
                    continue
                frame_bytes, held, reachable = map(int, out.stdout.split()[-3:])
                mb = 1024 * 1024
                print(f"{kind:>15} {levels:>11} {frame_bytes / mb:>9.1f} {held / mb:>8.1f} "
                      f"{held / frame_bytes:>9.2f} {levels + 2:>6} {reachable:>9}")
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("RSS/frame: frames' worth of resident memory held (the original included); "
          "bound: undo levels + 2; reachable: frames made by the steps still alive")


if __name__ == "__main__":
    main()
