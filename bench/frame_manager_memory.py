"""Prints the memory that a frame manager holds after 50 steps on a 1M-row frame.

Every step makes a full new frame (all columns change), so each frame that the
history keeps costs one frame's size. The history keeps the frames of the
newest step and its undo-depth predecessors; with the initial frame that is at
most (undo levels + 2) frames. Each depth runs in a fresh interpreter; the
figures are resident memory (RSS) and the bytes that numpy and Python have
allocated (tracemalloc), both above the interpreter before the frame was made.

Run with the built package on the path:
    bash scripts/dev.sh NAME python bench/frame_manager_memory.py
"""
import os
import shutil
import tempfile

# Importing frondwise writes its error log under its home folder: this run
# and the interpreters it starts use a temporary one, never the user's home.
_HOME = tempfile.mkdtemp(prefix="frondwise-bench-home-")
os.environ["FRONDWISE_HOME"] = _HOME
import ctypes
import subprocess
import sys

ROWS = 1_000_000
COLUMNS = 4
STEPS = 50
DEPTHS = [0, 2, 5, 10]


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def trim():
    # Give freed heap pages back to the system, so that RSS shows what is held.
    try:
        ctypes.CDLL("libc.so.6").malloc_trim(0)
    except OSError:
        pass


class Step:
    """What the frame manager reads of a step: its record and add_to."""

    def __init__(self):
        self.result = None

    def add_to(self, outlet):
        pass


def measure(levels):
    import gc
    import tracemalloc

    import numpy as np
    import pandas as pd

    from frondwise import config
    from frondwise.frame_manager import FrameManager
    from frondwise.helper import DF_NEW, DF_OLD, replace_code_placeholder

    config.set_option("global.undo_levels", levels)
    config.set_option("global.show_live_code_export", True)
    gc.collect()
    trim()
    tracemalloc.start()
    base_rss, base_traced = rss(), tracemalloc.get_traced_memory()[0]

    df = pd.DataFrame(np.random.default_rng(0).random((ROWS, COLUMNS)),
                      columns=[f"c{i}" for i in range(COLUMNS)])
    frame_bytes = int(df.memory_usage(index=True, deep=True).sum())
    symbols = {"df": df}
    fm = FrameManager(df, symbols)
    del df
    code = f"{DF_NEW} = {DF_OLD} + 1"
    for i in range(STEPS):
        old_name, new_name = fm.get_current_df_name(), f"df_{i % 3}"
        namespace = dict(fm.symbols)
        namespace[old_name] = fm.get_current_df()
        exec(replace_code_placeholder(code, old_df_name=old_name, new_df_name=new_name),
             namespace)
        step = Step()
        step.result = {"result_df": namespace.pop(new_name), "description": "add one",
                       "code": code, "type": "Step", "old_df_name": old_name,
                       "new_df_name": new_name, "preview_columns_selection": None}
        del namespace
        fm.update_transformation(step)
    gc.collect()
    trim()
    held_rss = rss() - base_rss
    held_traced = tracemalloc.get_traced_memory()[0] - base_traced
    frames_with_frames = sum(t.result["result_df"] is not None for t in fm.transformations)
    return frame_bytes, held_rss, held_traced, frames_with_frames


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--levels":
        frame_bytes, held_rss, held_traced, kept = measure(int(sys.argv[2]))
        print(frame_bytes, held_rss, held_traced, kept)
        return
    print(f"{STEPS} steps on a {ROWS:,}-row frame of {COLUMNS} float columns; "
          "each step makes a full new frame")
    print(f"{'undo levels':>11} {'frame MB':>9} {'RSS MB':>8} {'RSS/frame':>9} "
          f"{'traced MB':>9} {'traced/frame':>12} {'bound':>6} {'kept':>5}")
    for levels in DEPTHS:
        out = subprocess.run([sys.executable, __file__, "--levels", str(levels)],
                             capture_output=True, text=True, check=True)
        frame_bytes, held_rss, held_traced, kept = map(int, out.stdout.split())
        mb = 1024 * 1024
        print(f"{levels:>11} {frame_bytes / mb:>9.1f} {held_rss / mb:>8.1f} "
              f"{held_rss / frame_bytes:>9.2f} {held_traced / mb:>9.1f} "
              f"{held_traced / frame_bytes:>12.2f} {levels + 2:>6} {kept + 1:>5}")
    print("RSS/frame and traced/frame: frames' worth of memory held; "
          "bound: undo levels + 2; kept: frames the manager holds (history + initial)")


if __name__ == "__main__":
    try:
        main()
    finally:
        shutil.rmtree(_HOME, ignore_errors=True)
