"""What the check of a Boolean type change on a column of texts costs, beside
the step's own code: Boolean takes the truth of each value, every text that
is not empty becoming True, so Execute first reads the column's distinct
texts and refuses a column holding one that spells false ("False", "no",
"0", ...).

For each column (1,000,000 rows), medians over the repeats (after one
warm-up run), in milliseconds:
- "check": the form's checks of the type change to Boolean, as Execute makes
  them once (is_valid_transformation outside Execute makes them at each
  call); for Boolean, only the check of texts reads the column's values;
- "astype": the step's own cast, `astype(bool)` of the column, what no
  interface can avoid;
- "check/astype": the ratio.
The columns: words that spell no false value, repeated (as Python objects,
as pandas' text and as categories); flags "True" and "False", repeated,
which the check refuses (the time until the refusal); all-different texts
(ids, as Python objects and as pandas' text); all-different numbers as text
(1 to 1,000,000, each of which pandas could read as a number); and float64
numbers, whose data type rules the check out without reading a value.

    python bench/bool_text_check.py [--rows N] [--repeat R]
"""

import os
import sys

# The check benchmark's measuring: importing it first keeps frondwise's home
# folder out of the user's and runs the forms' jobs at once.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from unhashable_cells import form_check, median_seconds  # noqa: E402

import argparse  # noqa: E402

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from frondwise.frame_manager import FrameManager  # noqa: E402
from frondwise.transformations.type_converter import TypeConverter  # noqa: E402

# pandas' own text data type: "str" of pandas 3, "string" before.
TEXT = "str" if int(pd.__version__.split(".")[0]) >= 3 else "string"


def columns(rows):
    """name -> column of `rows` rows."""
    repeated = np.array(["yes", "True", "maybe", "x"], dtype=object)[np.arange(rows) % 4]
    flags = np.array(["True", "False"], dtype=object)[np.arange(rows) % 2]
    ids = np.array([f"id {i:07d}" for i in range(rows)], dtype=object)
    numbers = np.array([str(i + 1) for i in range(rows)], dtype=object)
    return {
        "repeated words (objects)": pd.Series(repeated, dtype=object),
        f"repeated words ({TEXT})": pd.Series(repeated, dtype=TEXT),
        "repeated words (category)": pd.Series(repeated, dtype="category"),
        "True/False (objects), refused": pd.Series(flags, dtype=object),
        "all-different ids (objects)": pd.Series(ids, dtype=object),
        f"all-different ids ({TEXT})": pd.Series(ids, dtype=TEXT),
        "all-different numbers (objects)": pd.Series(numbers, dtype=object),
        "numbers (float64)": pd.Series(np.arange(rows, dtype="float64")),
    }


def warmed_median_seconds(function, repeat):
    function()
    return median_seconds(function, repeat)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    print(f"pandas {pd.__version__}, numpy {np.__version__}, {args.rows:,} rows, "
          f"median of {args.repeat} (after one warm-up run), milliseconds")
    print(f"{'column':34} {'check':>9} {'astype':>9} {'check/astype':>13}")
    for name, series in columns(args.rows).items():
        frame = pd.DataFrame({"c": series})
        fm = FrameManager(frame, symbols={"df": frame}, df_name="df")
        step = TypeConverter(frame_manager=fm, column="c")
        step.test_set_target_dtype("bool")
        checked = warmed_median_seconds(lambda: form_check(step), args.repeat)
        cast = warmed_median_seconds(lambda: frame["c"].astype(bool), args.repeat)
        print(f"{name:34} {checked * 1e3:9.1f} {cast * 1e3:9.1f} {checked / cast:13.2f}")


if __name__ == "__main__":
    main()
