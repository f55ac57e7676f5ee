"""The Pivot Table tab on frames of 10k, 1M and 5M rows x 20 columns: what
runs on the kernel's message thread must not grow with the rows, and the
background evaluation should cost little beyond pandas' own pivot.

The form: Rows region (50 texts), Columns year (10 years), Values sales,
Aggregation function Sum. Figures per frame (medians over the repeats):
  refresh    update_output() on the calling thread: it shows "Loading ..."
             and hands the evaluation over (the job is held, not run)
  probe      the head(10) probe that decides between frame and series form
  toggle     a click on "Hide code"/"Show code" on the message thread: it
             writes the code again, probe included
  evaluate   the background job: probe, pd.pivot_table over the whole frame,
             the Styler's HTML and the code panel
  pandas     a plain pd.pivot_table(...) of the same frame with the same
             keywords
  ratio      evaluate / pandas

    python bench/pivot_grid.py [--repeat R] [rows ...]
    bash scripts/dev.sh NAME python bench/pivot_grid.py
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

from frondwise.frame_manager import FrameManager  # noqa: E402
from frondwise.views import pivot_grid as pg  # noqa: E402

atexit.register(shutil.rmtree, _HOME, True)

COLUMNS = 20


def make_frame(rows):
    rng = np.random.default_rng(0)
    data = {
        "region": pd.Series([f"region {i}" for i in range(50)]).to_numpy()[
            rng.integers(0, 50, rows)],
        "year": rng.integers(2010, 2020, rows),
        "sales": rng.random(rows) * 100,
    }
    for i in range(COLUMNS - len(data)):
        data[f"c{i}"] = rng.random(rows)
    return pd.DataFrame(data)


def timed(action, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def measure(rows, repeat):
    frame = make_frame(rows)
    manager = FrameManager(frame, symbols={"df": frame}, df_name="df")
    held = []
    pg.execute_asynchronously = lambda job, *args: held.append((job, args))
    view = pg.PivotGrid(frame_manager=manager)
    view.test_set_rows(["region"])
    view.test_set_columns(["year"])
    view.config_search.value = pg.Values
    view.config_items[-1].dropdown.value = "sales"
    view.config_search.value = pg.AggFunc_AggregationFunction
    view.config_items[-1].dropdown.value = "sum"
    kwargs_code = ", index=['region'], columns=['year'], values='sales', aggfunc='sum'"

    figures = {}
    figures["refresh"] = timed(view.update_output, repeat)
    figures["probe"] = timed(lambda: view._pivot_grid_returns_a_series("df", kwargs_code), repeat)

    def evaluate():
        held.clear()
        view.update_output()
        job, args = held[-1]
        job(*args)

    evaluate()  # the first Styler in the process loads its templates
    figures["evaluate"] = timed(evaluate, repeat)
    assert "Loading" not in str(view.pivot_outlet.children[0]), "the job did not write"
    figures["toggle"] = timed(lambda: view.toggle_hide_or_show(None), repeat)
    figures["pandas"] = timed(lambda: pd.pivot_table(
        frame, index=["region"], columns=["year"], values="sales", aggfunc="sum"), repeat)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rows", nargs="*", type=int, default=[10_000, 1_000_000, 5_000_000])
    parser.add_argument("--repeat", type=int, default=5)
    options = parser.parse_args()
    print(f"pandas {pd.__version__}; {COLUMNS} columns; medians of {options.repeat} runs")
    print(f"{'rows':>10} {'refresh':>10} {'probe':>10} {'toggle':>10} {'evaluate':>10} "
          f"{'pandas':>10} {'ratio':>7}")
    for rows in options.rows:
        f = measure(rows, options.repeat)
        ms = {k: v * 1000 for k, v in f.items()}
        print(f"{rows:>10,} {ms['refresh']:>8.2f}ms {ms['probe']:>8.2f}ms "
              f"{ms['toggle']:>8.2f}ms {ms['evaluate']:>8.1f}ms {ms['pandas']:>8.1f}ms "
              f"{f['evaluate'] / f['pandas']:>7.2f}")


if __name__ == "__main__":
    main()
