"""Step times of the real steps in the main window: a formula column, a type
change and a row filter, executed through their forms as a user does, on a
wide and a long frame; then a pivot (long to wide) and a one-hot encoding on
a frame in long format (an id for every four rows, a text key naming one of
four measures, and its value).

For each step, three figures (medians over the repeats):
- "code": the step's generated code run by itself on the frame (after the
  same protective copy the step makes), the part no interface can avoid;
- "own job": from Execute until the step's own background job ended (run,
  record, history, grid refresh, code export, variable write-back);
- "settled": from Execute until every queued job is done, the column
  overview's recount included: what a user waits for before the interface
  is still again.
"over code" is settled minus code: the interface's own cost of the step.
After each step, Undo is timed to settled as well.

"ready" is the time from create_dataframe_ui() until the interface is built
and the first screenful of the column overview (its first 20 rows) is
counted; "all counted" until every queued job is done, every column of the
overview counted (the browser's rendering not included in either). Steps
run while the overview still counts, between its slices.

"--sizes" with no size leaves the wide frames out.

    python bench/step_overhead.py [--sizes [1000000x20 100000x2000]] [--long-rows N]
                                  [--repeat R]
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
import gc  # noqa: E402
import statistics  # noqa: E402
import time  # noqa: E402

import ipywidgets  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from frondwise.helper import wait_for_background_jobs  # noqa: E402
from frondwise.transformations.formula_column import FormulaColumn  # noqa: E402
from frondwise.transformations.indicator_columns import IndicatorColumns  # noqa: E402
from frondwise.transformations.reshape_wide import ReshapeWide  # noqa: E402
from frondwise.transformations.row_filter import RowFilter  # noqa: E402
from frondwise.transformations.type_converter import TypeConverter  # noqa: E402
from frondwise.wrangler import create_dataframe_ui  # noqa: E402

atexit.register(shutil.rmtree, _HOME, True)


def formula(fm):
    step = FormulaColumn(frame_manager=fm)
    step.new_column_input.value = "total"
    step.formula_input.value = "c0 * 2 + c1"
    return step


def type_change(fm):
    step = TypeConverter(frame_manager=fm, column="c3")
    step.test_set_target_dtype("float32")
    return step


def row_filter(fm):
    step = RowFilter(frame_manager=fm, column="c2")
    row = step.condition_section.get_selectors()[0]
    row.condition_dropdown.value = ">"
    row.condition.formula_input.value = "0.5"
    return step


def pivot(fm):
    # The defaults: the key as variable column, the value as value column.
    return ReshapeWide(frame_manager=fm)


def one_hot(fm):
    step = IndicatorColumns(frame_manager=fm)
    step.column_picker.value = ["key"]
    return step


STEPS = {"formula column": formula, "type change": type_change, "filter rows": row_filter}
LONG_STEPS = {"pivot": pivot, "one-hot": one_hot}


def frame(rows, columns):
    rng = np.random.default_rng(0)
    return pd.DataFrame(rng.random((rows, columns)), columns=[f"c{i}" for i in range(columns)])


def long_frame(rows):
    rng = np.random.default_rng(0)
    keys = np.array(["a", "b", "c", "d"], dtype=object)
    return pd.DataFrame({"id": np.arange(rows) // 4, "key": keys[np.arange(rows) % 4],
                         "value": rng.random(rows)})


def settle():
    wait_for_background_jobs()


def code_alone(step, df):
    """The step's generated code on the frame, after the step's protective
    copy (a shallow one under copy-on-write)."""
    code = compile(step.get_final_code(), "<step>", "exec")
    cow = int(pd.__version__.split(".")[0]) >= 3 or pd.options.mode.copy_on_write is True
    start = time.perf_counter()
    namespace = {"df": df.copy(deep=not cow), "pd": pd, "np": np}
    exec(code, namespace)
    return time.perf_counter() - start


def measure_step(build, df, repeat):
    ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
    fm = ui.frame_manager
    main = ui.tab_windows[0].viewable
    settle()
    figures = {"code": [], "own job": [], "settled": [], "undo": []}
    for attempt in range(repeat + 1):          # the first run warms up
        step = build(fm)
        main.display_transformation(step)
        settle()                               # nothing else queued before the step
        code = code_alone(step, fm.get_current_df())
        gc.collect()
        start = time.perf_counter()
        step.execute()
        while getattr(step, "_frw_is_running", False):
            time.sleep(0.0002)
        own = time.perf_counter() - start
        settle()
        settled = time.perf_counter() - start
        assert step.result is not None, "the step did not run"
        start = time.perf_counter()
        main.undo_button.click()
        settle()
        undo = time.perf_counter() - start
        if attempt:
            for key, value in zip(figures, (code, own, settled, undo)):
                figures[key].append(value)
    ipywidgets.Widget.close_all()
    del ui, fm, main, df
    gc.collect()
    return {key: statistics.median(values) for key, values in figures.items()}


def first_rows_counted(main, count=20):
    # What the browser shows first: counted when no longer loading. Older
    # versions of the overview have one row widget per column in `rows`.
    return not any(row.loading for row in main.glimpse.rows[:count])


def measure_ready(rows, columns, repeat):
    ready, counted = [], []
    for _ in range(repeat):
        df = frame(rows, columns)
        gc.collect()
        start = time.perf_counter()
        ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
        main = ui.tab_windows[0].viewable
        while not first_rows_counted(main):
            time.sleep(0.001)
        ready.append(time.perf_counter() - start)
        settle()
        counted.append(time.perf_counter() - start)
        ipywidgets.Widget.close_all()
        del ui, df, main
        gc.collect()
    return statistics.median(ready), statistics.median(counted)


def size(text):
    rows, columns = text.lower().split("x")
    return int(rows), int(columns)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", nargs="*", type=size,
                        default=[(1_000_000, 20), (100_000, 2_000)])
    parser.add_argument("--long-rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    print(f"pandas {pd.__version__}, median of {args.repeat} "
          f"(after one warm-up run)")
    for rows, columns in args.sizes:
        ready, counted = measure_ready(rows, columns, max(3, args.repeat // 2))
        print(f"\n{rows:,} x {columns:,}: interface ready in {ready * 1e3:.0f} ms, "
              f"all counted in {counted * 1e3:.0f} ms")
        print_steps(STEPS, lambda: frame(rows, columns), args.repeat)
    print(f"\n{args.long_rows:,} x 3 in long format")
    print_steps(LONG_STEPS, lambda: long_frame(args.long_rows), args.repeat)


def print_steps(steps, make_frame, repeat):
    print(f"{'step':<16}{'code':>9}{'own job':>10}{'settled':>10}{'over code':>11}"
          f"{'ratio':>8}{'undo':>9}")
    for label, build in steps.items():
        f = measure_step(build, make_frame(), repeat)
        print(f"{label:<16}{f['code'] * 1e3:>7.1f}ms{f['own job'] * 1e3:>8.1f}ms"
              f"{f['settled'] * 1e3:>8.1f}ms{(f['settled'] - f['code']) * 1e3:>9.1f}ms"
              f"{f['settled'] / f['code']:>8.1f}{f['undo'] * 1e3:>7.1f}ms")


if __name__ == "__main__":
    main()
