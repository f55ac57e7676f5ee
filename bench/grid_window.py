"""The main window's grid: what one window of cells costs on frames of 10k
and 1M rows x 20 columns (floats, whole numbers, text, dates, categories,
truth values), as the browser asks for it while the user scrolls, and with
each new frame a step makes.

Figures per frame, in ms (median, and fastest, over the repeats):
  window     Grid.window() of 60 rows x 20 columns in the middle of the frame:
             the slice of the frame and its cells as text
  first      Grid.set_frame(): the frame's names and types and its first
             window, what every step, undo and redo sends
  2-D slice  pandas alone: frame.iloc[rows, columns] of the same window
  rows first pandas alone: frame.iloc[rows].iloc[:, columns], the same frame

The window's cost must not grow with the frame's length: pandas 2.2 copies
whole columns for the 2-D slice, not for the rows taken first.

    python bench/grid_window.py [--repeat R] [rows ...]
    bash scripts/dev.sh NAME python bench/grid_window.py
    bash scripts/dev.sh NAME .venv-pandas22/bin/python bench/grid_window.py
"""

import os
import shutil
import tempfile

# Importing frondwise writes its error log under its home folder: keep the
# benchmark out of the user's home.
_HOME = tempfile.mkdtemp(prefix="frondwise-bench-home-")
os.environ["FRONDWISE_HOME"] = _HOME

import argparse  # noqa: E402
import atexit  # noqa: E402
import statistics  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from frondwise import wrangler  # noqa: E402

atexit.register(shutil.rmtree, _HOME, True)

COLUMNS = 20
WINDOW_ROWS = 60


def make_frame(rows):
    rng = np.random.default_rng(0)
    kinds = [
        lambda: rng.random(rows) * 100,
        lambda: rng.integers(0, 1_000_000, rows),
        lambda: pd.Series([f"text {i}" for i in range(100)]).to_numpy()[
            rng.integers(0, 100, rows)],
        lambda: pd.Timestamp("2020-01-01") + pd.to_timedelta(rng.integers(0, 10**6, rows), "s"),
        lambda: pd.Categorical.from_codes(rng.integers(0, 5, rows), list("abcde")),
        lambda: rng.random(rows) > 0.5,
    ]
    return pd.DataFrame({f"c{i}": kinds[i % len(kinds)]() for i in range(COLUMNS)})


def timed(action, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        action()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), min(times)


def measure(rows, repeat):
    frame = make_frame(rows)
    grid = wrangler.Grid()
    grid.set_frame(frame)
    start = rows // 2
    window = slice(start, start + WINDOW_ROWS)
    return {
        "window": timed(lambda: grid.window(start, start + WINDOW_ROWS, 0, COLUMNS), repeat),
        "first": timed(lambda: grid.set_frame(frame), repeat),
        "2-D slice": timed(lambda: frame.iloc[window, 0:COLUMNS], repeat),
        "rows first": timed(lambda: frame.iloc[window].iloc[:, 0:COLUMNS], repeat),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rows", nargs="*", type=int, default=[10_000, 1_000_000])
    parser.add_argument("--repeat", type=int, default=30)
    args = parser.parse_args()
    print(f"pandas {pd.__version__}, numpy {np.__version__}; {COLUMNS} columns, "
          f"windows of {WINDOW_ROWS} rows; ms, median (fastest) of {args.repeat}")
    names = ("window", "first", "2-D slice", "rows first")
    print(f"{'rows':>10} " + " ".join(f"{name:>16}" for name in names))
    for rows in args.rows:
        figures = measure(rows, args.repeat)
        print(f"{rows:>10,} " + " ".join(
            f"{figures[name][0]:>7.2f} ({figures[name][1]:>6.2f})" for name in names))


if __name__ == "__main__":
    main()
