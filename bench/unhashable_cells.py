"""The check for cells without a hash (lists, dicts from JSON data) on columns
of a million Python objects: what it adds to a form's check, beside the
pandas work the step's code does anyway and a scan of the values in Python.

For each column (1,000,000 rows, dtype object):
- "form check": the preview's check of "Encode as category codes" on the
  column (is_valid_transformation), which reads every cell for one without a
  hash, the first of them ending it;
- "codes": pandas' factorize of the column, the first line of the step's code;
- "Python scan": any(type(v) in (list, dict) ...) over the values, the
  cheapest check written in Python.
A column of numbers (float64) is checked too: its data type rules it out
without reading a cell.

    python bench/unhashable_cells.py [--rows N] [--repeat R]
"""

import os
import shutil
import tempfile

_HOME = tempfile.mkdtemp(prefix="frondwise-bench-home-")
os.environ["FRONDWISE_HOME"] = _HOME

import argparse  # noqa: E402
import atexit  # noqa: E402
import statistics  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from frondwise import _environment as env  # noqa: E402
from frondwise.frame_manager import FrameManager  # noqa: E402
from frondwise.helper import FrondwiseError  # noqa: E402
from frondwise.transformations import category_codes  # noqa: E402

atexit.register(shutil.rmtree, _HOME, True)
env.DEACTIVATE_ASYNC_CALLS = True


def columns(rows):
    words = np.array(["alpha", "beta", "gamma", "delta"], dtype=object)[np.arange(rows) % 4]
    last_a_list = words.copy()
    last_a_list[-1] = ["a", "b"]
    first_a_list = words.copy()
    first_a_list[0] = ["a", "b"]
    return {
        "text (as objects)": words,
        "text, a list in the last row": last_a_list,
        "text, a list in the first row": first_a_list,
        "whole numbers as objects": np.arange(rows).astype(object),
        "timestamps as objects": pd.date_range("2024-01-01", periods=rows, freq="s")
        .to_numpy().astype(object),
        "tuples": np.array([(i % 7, "x") for i in range(rows)] + [None], dtype=object)[:-1],
        "numbers (float64)": np.arange(rows, dtype="float64"),
    }


def median_seconds(function, repeat):
    times = []
    for _ in range(repeat):
        started = time.perf_counter()
        function()
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def form_check(step):
    try:
        step.is_valid_transformation()
    except FrondwiseError:
        pass  # a refusal is the check's answer


def python_scan(values):
    return any(type(v) in (list, dict) for v in values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    print(f"{args.rows:,} rows, median of {args.repeat} runs, milliseconds")
    print(f"{'column':34} {'form check':>11} {'codes':>9} {'Python scan':>12} "
          f"{'check/codes':>12}")
    for name, values in columns(args.rows).items():
        # Kept as Python objects: pandas 3 would make text of the words.
        frame = pd.DataFrame({"c": pd.Series(values, dtype=values.dtype)})
        fm = FrameManager(frame, symbols={"df": frame}, df_name="df")
        step = category_codes.CategoryCodes(frame_manager=fm)
        step.columns.value = ["c"]
        check = median_seconds(lambda: form_check(step), args.repeat)
        try:
            codes = median_seconds(lambda: frame["c"].factorize(), args.repeat)
        except TypeError:
            codes = float("nan")  # pandas cannot hash the list
        scan = median_seconds(lambda: python_scan(frame["c"].to_numpy()), args.repeat)
        print(f"{name:34} {check * 1e3:11.1f} {codes * 1e3:9.1f} {scan * 1e3:12.1f} "
              f"{check / codes:12.2f}")


if __name__ == "__main__":
    main()
