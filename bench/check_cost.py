"""What the checks of a few steps cost beside the pandas code they guard, on
1,000,000 rows, executed through their forms in the main window as a user
does.

The cases (pick some with their names as arguments; all by default):
- cast:     Change data type, complex numbers as Python objects (imaginary
            part 0) -> Float;
- bins:     Bin column (10 bins) on Python objects that are numbers, with
            missing values;
- resample: Change datetime frequency, Min, Max and Sum, of a frame with a
            column of numbers and text as Python objects (numbers on some
            days, text on others, never both in one day);
- median:   Aggregate/Group by, the median of a column of Python objects
            (numbers with missing values) in 1,000 groups named by text
            (pandas 2 checks it for groups without any value);
- decimals: Change datetime frequency, Min and Max of a column of Python
            objects holding Decimal numbers beside floats (both in every
            day), which compare with each other.
Each case has a baseline: the same step on a column whose checks read no
cell (a Float -> Float (32-bit) cast and bins of float64 numbers, each
beside the case's column in the same frame, whose overview then costs the
same; the same resample of a float64 column, the median of a float64
column; for decimals the same resample of the frame whose column holds
float64 numbers instead).

For each step, medians over the repeats (after one warm-up run; a case and
its baseline run in turns):
- "code": the step's own exported code run alone on the same frame (after
  the protective copy the step makes), what no interface can avoid;
- "step": from Execute until every queued job is done (run, record, the
  code preview refreshed as the interface refreshes it after Execute, grid
  and column overview): what a user waits for;
- "over": step minus code, the interface's and the checks' cost; "ratio":
  step / code;
- "open": from creating the form until it is shown in the side window with
  its code preview, which asks the form's checks as the interface does;
- "fill": choosing the case's column and options in the open form, each
  choice refreshing the code preview.
Bin column also prints the cost of an edit of its filled form (the number of
bins typed again, the code preview refreshed as the interface refreshes it),
on the column of Python objects and on the float64 column beside it: the
checks that read a column's values wait for Execute, so an edit reads no
column.
"usual" is the overhead of the case's baseline (its step minus its code):
what every step costs beside its code. The target of a case is
"within 1.5 times the code's own time plus the usual step overhead":
step <= 1.5 x code + usual.

    python bench/check_cost.py [cast] [bins] [resample] [median] [decimals]
                               [--rows N] [--repeat R]
"""

import os
import sys

# The step benchmark's measuring: importing it first keeps frondwise's home
# folder out of the user's, and it runs a step's code alone and waits until
# the interface is still.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from step_overhead import code_alone, settle  # noqa: E402

import argparse  # noqa: E402
import gc  # noqa: E402
import statistics  # noqa: E402
import time  # noqa: E402
from decimal import Decimal  # noqa: E402

import ipywidgets  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from frondwise.transformations import column_binning  # noqa: E402
from frondwise.transformations.date_resampling import DateResampling  # noqa: E402
from frondwise.transformations.group_aggregate import GroupbyWithMultiselect  # noqa: E402
from frondwise.transformations.type_converter import TypeConverter  # noqa: E402
from frondwise.wrangler import create_dataframe_ui  # noqa: E402


# ------------------------------------------------------------------ frames


def complex_objects(rows):
    values = np.arange(rows) % 1000 / 4 + 0j
    return pd.DataFrame({"x": pd.Series(values, dtype=object),
                         "f": np.arange(rows, dtype="float64")})


def number_objects(rows):
    """`x`, numbers with a missing value in every tenth row as Python
    objects, and `f`, the same numbers as float64."""
    values = (np.arange(rows) % 997).astype("float64")
    values[::10] = np.nan
    return pd.DataFrame({"x": pd.Series(values, dtype=object), "f": values})


def minutes(rows, numbers_and_text=True):
    """A date a minute, a float column and `x`: on days of an even number
    numbers, on the others text (as Python objects), or floats throughout."""
    dates = pd.date_range("2020-01-01", periods=rows, freq="min")
    numbers = (np.arange(rows) % 1000).astype("float64")
    x = numbers
    if numbers_and_text:
        words = np.array(["alpha", "beta", "gamma", "delta"], dtype=object)[np.arange(rows) % 4]
        even_day = (np.arange(rows) // 1440) % 2 == 0
        x = np.where(even_day, numbers.astype(object), words)
    return pd.DataFrame({"d": dates, "v": numbers, "x": x})


def keyed(rows, as_objects=True):
    """1,000 groups named by text, and `x`, numbers with a missing value in
    every seventh row (as Python objects or float64)."""
    values = (np.arange(rows) % 997).astype("float64")
    values[::7] = np.nan
    keys = np.array([f"group {i}" for i in range(1000)], dtype=object)[np.arange(rows) % 1000]
    return pd.DataFrame({"g": keys,
                         "x": pd.Series(values, dtype=object) if as_objects else values})


def decimals_beside_floats(rows, decimals=True):
    """A date a minute, a float column and `x`: in turns a Decimal and a
    float (as Python objects), or float64 throughout."""
    dates = pd.date_range("2020-01-01", periods=rows, freq="min")
    numbers = (np.arange(rows) % 1000).astype("float64")
    x = numbers
    if decimals:
        as_decimals = np.array([Decimal(i) / 4 for i in range(1000)], dtype=object)
        x = np.where(np.arange(rows) % 2 == 0, as_decimals[np.arange(rows) % 1000],
                     numbers.astype(object))
    return pd.DataFrame({"d": dates, "v": numbers, "x": x})


# ------------------------------------------------------------------ forms


# Each form is (open, fill): `open(fm)` makes the form as the step menu
# does, `fill(step)` chooses what the case executes.


def cast(column, target):
    return (lambda fm: TypeConverter(frame_manager=fm, column=column),
            lambda step: step.test_set_target_dtype(target))


def bins(column):
    return lambda fm: column_binning.ColumnBinning(frame_manager=fm), lambda step: fill_bins(
        step, column)


def fill_bins(step, column):
    step.column_selector.value = column
    step.binning_type.value = column_binning.FIXED_NUMBER_OF_BINS
    step.bin_provider.number_of_bins.value = "10"
    step.new_column_name_input.value = f"{column}_bins"


def resample(calculation):
    def fill(step):
        step.datetime_column.value = "d"
        step.frequency_amount.value = "1"
        step.frequency_type.value = "D"
        step.calculation_dropdown.value = calculation
    return lambda fm: DateResampling(frame_manager=fm), fill


def fill_median(step):
    step.test_select_groupby_columns(["g"])
    step.test_select_aggregation_functions(["median"])
    step.test_select_columns_to_aggregate(["x"])


MEDIAN = (lambda fm: GroupbyWithMultiselect(frame_manager=fm), fill_median)


# name -> [(label, form, frame, baseline label, baseline form, baseline frame)]
CASES = {
    "cast": [("objects -> Float", cast("x", "float64"), complex_objects,
              "Float -> Float (32-bit)", cast("f", "float32"), complex_objects)],
    "bins": [("objects, 10 bins", bins("x"), number_objects,
              "float64, 10 bins", bins("f"), number_objects)],
    "resample": [(f"{name} numbers+text", resample(code), minutes,
                  f"{name} of floats", resample(code), lambda rows: minutes(rows, False))
                 for name, code in (("Min", "min()"), ("Max", "max()"), ("Sum", "sum()"))],
    "median": [("median of objects", MEDIAN, keyed,
                "median of float64", MEDIAN, lambda rows: keyed(rows, False))],
    "decimals": [(f"{name} Decimal+floats", resample(code), decimals_beside_floats,
                  f"{name} of floats", resample(code),
                  lambda rows: decimals_beside_floats(rows, False))
                 for name, code in (("Min", "min()"), ("Max", "max()"))],
}


# ------------------------------------------------------------------ measuring


class DidNotRun(Exception):
    """A step that recorded nothing, with why."""


class Interface:
    """The main window of one frame, where forms open and execute."""

    def __init__(self, df):
        self.ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
        self.fm = self.ui.frame_manager
        self.main = self.ui.tab_windows[0].viewable
        settle()

    def attempt(self, form):
        """(code, step, open, fill) of one run of the form, undone again."""
        open_form, fill = form
        gc.collect()
        start = time.perf_counter()
        step = open_form(self.fm)
        self.main.display_transformation(step)
        settle()
        opened = time.perf_counter() - start
        start = time.perf_counter()
        fill(step)
        settle()
        filled = time.perf_counter() - start
        try:
            code = code_alone(step, self.fm.get_current_df())
        except Exception as error:      # pandas refuses the case: say why the step does
            step.execute()
            settle()
            raise DidNotRun(why_not(step) if step.result is None
                            else f"its code fails alone: {type(error).__name__}: {error}")
        gc.collect()
        start = time.perf_counter()
        step.execute()
        settle()
        ran = time.perf_counter() - start
        if step.result is None:
            raise DidNotRun(why_not(step))
        self.main.undo_button.click()
        settle()
        return code, ran, opened, filled


# ------------------------------------------------------------------ edits


def retype_bins(step, attempt):
    step.bin_provider.number_of_bins.value = str(11 + attempt % 2)


# name -> [(label, form, frame, edit)]: `edit(step, attempt)` changes the
# filled form once (another value at each attempt).
EDITS = {
    "bins": [("objects, an edit", bins("x"), number_objects, retype_bins),
             ("float64, an edit", bins("f"), number_objects, retype_bins)],
}


def edit_cost(form, df, edit, repeat):
    """The median time of an edit of the filled form until the interface is
    still (after one warm-up edit)."""
    interface = Interface(df)
    open_form, fill = form
    step = open_form(interface.fm)
    interface.main.display_transformation(step)
    fill(step)
    settle()
    times = []
    try:
        for attempt in range(repeat + 1):
            gc.collect()
            start = time.perf_counter()
            edit(step, attempt)
            settle()
            times.append(time.perf_counter() - start)
    finally:
        ipywidgets.Widget.close_all()
        del interface
        gc.collect()
    return statistics.median(times[1:])


def print_edit_costs(name, rows, repeat):
    for label, form, make, edit in EDITS.get(name, []):
        print(f"  {label:<22}{ms(edit_cost(form, make(rows), edit, repeat))}  per edit")


def measure(pairs, repeat):
    """Medians of code, step, open and fill of each (form, frame) pair, their
    runs taken in turns, so that a change in the machine's load meets them
    alike; or why a step did not run."""
    interfaces = [Interface(df) for _, df in pairs]
    figures = [{"code": [], "step": [], "open": [], "fill": []} for _ in pairs]
    try:
        for attempt in range(repeat + 1):         # the first run warms up
            for (form, _), interface, kept in zip(pairs, interfaces, figures):
                values = interface.attempt(form)
                if attempt:
                    for key, value in zip(kept, values):
                        kept[key].append(value)
    except DidNotRun as failure:
        return f"did not run: {failure}"
    finally:
        ipywidgets.Widget.close_all()
        del interfaces
        gc.collect()
    return [{key: statistics.median(values) for key, values in kept.items()}
            for kept in figures]


def why_not(step):
    """The failure of an Execute that recorded nothing: the window showed it,
    a run of its steps without the interface raises it again."""
    try:
        step._execute_internal()
    except Exception as error:      # the answer, whatever it is
        return f"{type(error).__name__}: {str(error)[:300]}"
    return "no failure when run again"


def ms(seconds):
    return f"{seconds * 1e3:>8.0f}ms"


def run_case(name, rows, repeat):
    print(f"\n{name}")
    print(f"{'':<24}{'code':>10}{'step':>10}{'over':>10}{'ratio':>7}{'open':>10}{'fill':>10}"
          f"{'usual':>10}{'target':>10}  within")
    for label, form, make, base_label, base_form, base_make in CASES[name]:
        measured = measure([(base_form, base_make(rows)), (form, make(rows))], repeat)
        if isinstance(measured, str):
            print(f"  {label:<22}{measured}")
            continue
        base, f = measured
        usual = base["step"] - base["code"]
        print(f"  {base_label:<22}{ms(base['code'])}{ms(base['step'])}{ms(usual)}"
              f"{base['step'] / base['code']:>7.1f}{ms(base['open'])}{ms(base['fill'])}"
              "   (the usual overhead)")
        target = 1.5 * f["code"] + usual
        print(f"  {label:<22}{ms(f['code'])}{ms(f['step'])}{ms(f['step'] - f['code'])}"
              f"{f['step'] / f['code']:>7.1f}{ms(f['open'])}{ms(f['fill'])}{ms(usual)}{ms(target)}"
              f"  {'yes' if f['step'] <= target else 'NO'}")
    print_edit_costs(name, rows, repeat)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cases", nargs="*", metavar="case",
                        help=f"of {', '.join(CASES)} (all when none is named)")
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    unknown = [name for name in args.cases if name not in CASES]
    if unknown:
        parser.error(f"no case {', '.join(unknown)}: the cases are {', '.join(CASES)}")
    print(f"pandas {pd.__version__}, numpy {np.__version__}, {args.rows:,} rows, "
          f"median of {args.repeat} (after one warm-up run)")
    for name in args.cases or CASES:
        run_case(name, args.rows, args.repeat)


if __name__ == "__main__":
    main()
