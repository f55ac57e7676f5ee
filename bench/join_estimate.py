"""The cost of the join form's checks against the join itself.

A flights-like frame (336,776 rows x 19 columns) joined with a weather-like
frame (26,115 rows x 15 columns) on their five shared keys (year, month, day,
hour, origin), as "Join dataframes" does it. Figures in milliseconds,
medians over the repeats:
- "estimate": the rows of the result counted from the keys of both frames,
  as the form does at every change of its keys (the notice in the form);
- "checks": everything Execute checks before the code runs (the key kinds,
  repeated labels, the estimate and the memory it needs);
- "edit": the form's refresh after a change of its keys (the preview with
  Execute's checks, then the notice, which takes the checks' count);
- "join": pd.merge of the two frames, the step's own code;
- "estimate / join" and "checks / join": the ratios.
Then Execute itself, timed in turns with the join (the machine may be
shared, so each figure comes with the range of its runs): the checks, the
join, Execute, and "execute - join", the time Execute adds to the join (the
checks, the copy of the input frame, the step's record and the preview
refreshed afterwards).
The same figures follow for the key the form opens with, `year` = `year`
alone, whose result (about 8.8 billion rows) is refused before anything is
allocated (its join is not run), and for a lookup on one category key: a
million sales (1,000,000 x 20, the store a category of 2,000) joined with
their stores (2,000 x 3, the store as text).

    python bench/join_estimate.py [--repeat R]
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

from frondwise import _environment as env  # noqa: E402
from frondwise.frame_manager import FrameManager  # noqa: E402
from frondwise.helper import FrondwiseError  # noqa: E402
from frondwise.transformations.table_join import TableJoin  # noqa: E402

atexit.register(shutil.rmtree, _HOME, True)

KEYS = ["year", "month", "day", "hour", "origin"]
ORIGINS = ["EWR", "JFK", "LGA"]


def weather_like(rng):
    """One row per airport and hour of 2013, a few hours missing."""
    hours = pd.date_range("2013-01-01", "2013-12-31 23:00", freq="h")
    frame = pd.DataFrame({
        "origin": np.repeat(ORIGINS, len(hours)),
        "time_hour": np.tile(hours, len(ORIGINS)),
    })
    frame = frame.sample(n=26_115, random_state=1).sort_values(["origin", "time_hour"])
    stamp = frame["time_hour"].dt
    n = len(frame)
    return pd.DataFrame({
        "origin": frame["origin"].to_numpy(), "year": stamp.year.to_numpy(),
        "month": stamp.month.to_numpy(), "day": stamp.day.to_numpy(),
        "hour": stamp.hour.to_numpy(), "temp": rng.normal(55, 17, n),
        "dewp": rng.normal(41, 19, n), "humid": rng.uniform(10, 100, n),
        "wind_dir": rng.integers(0, 360, n).astype(float),
        "wind_speed": rng.gamma(2, 5, n), "wind_gust": rng.gamma(2, 6, n),
        "precip": rng.exponential(0.01, n), "pressure": rng.normal(1017, 7, n),
        "visib": rng.uniform(0, 10, n), "time_hour": frame["time_hour"].to_numpy(),
    })


def flights_like(rng):
    n = 336_776
    stamp = pd.to_datetime("2013-01-01") + pd.to_timedelta(rng.integers(0, 365 * 24, n), "h")
    hours = stamp.hour.to_numpy() % 19 + 5
    return pd.DataFrame({
        "year": stamp.year.to_numpy(), "month": stamp.month.to_numpy(),
        "day": stamp.day.to_numpy(), "dep_time": rng.integers(1, 2400, n).astype(float),
        "sched_dep_time": hours * 100, "dep_delay": rng.normal(12, 40, n),
        "arr_time": rng.integers(1, 2400, n).astype(float),
        "sched_arr_time": rng.integers(1, 2400, n), "arr_delay": rng.normal(7, 44, n),
        "carrier": rng.choice(["UA", "B6", "EV", "DL", "AA", "MQ", "US", "9E"], n),
        "flight": rng.integers(1, 8500, n),
        "tailnum": np.char.add("N", rng.integers(100, 999, n).astype(str)),
        "origin": rng.choice(ORIGINS, n), "dest": rng.choice(["ATL", "ORD", "LAX", "BOS"], n),
        "air_time": rng.normal(150, 93, n), "distance": rng.integers(17, 4983, n),
        "hour": hours, "minute": rng.integers(0, 60, n),
        "time_hour": stamp.floor("h").to_numpy(),
    })


def timed_ms(fn):
    start = time.perf_counter()
    fn()
    return (time.perf_counter() - start) * 1000


def median_ms(repeat, fn):
    return statistics.median(timed_ms(fn) for _ in range(repeat))


def spread(values):
    """"12.3 ms (10.1-15.0)": the median and the range of the runs."""
    return f"{statistics.median(values):.1f} ms ({min(values):.1f}-{max(values):.1f})"


def execute_against_join(step, left, right, how, keys, repeat):
    """Execute of the form and the join itself, timed in turns so that both
    meet the same load of the machine: the checks' cost (everything Execute
    checks before the code runs), the join, Execute, and Execute less the
    join of the same turn (its overhead)."""
    checks, joins, executes, overheads = [], [], [], []
    for _ in range(repeat):
        checks.append(timed_ms(step.is_valid_transformation))
        joined = timed_ms(lambda: pd.merge(left, right, how=how, on=keys))
        executed = timed_ms(step.execute)
        joins.append(joined)
        executes.append(executed)
        overheads.append(executed - joined)
    return checks, joins, executes, overheads


def sales_like(rng):
    """A million sales of 2,000 stores, the store a category, and 19 columns
    of numbers; and the stores' lookup table, the store as text."""
    n, stores = 1_000_000, [f"S{i:04d}" for i in range(2_000)]
    sales = pd.DataFrame({"store": pd.Categorical(rng.choice(stores, n), categories=stores)})
    for i in range(19):
        sales[f"amount_{i}"] = rng.normal(100, 30, n)
    lookup = pd.DataFrame({"store": stores,
                           "region": rng.choice(["N", "S", "E", "W"], len(stores)),
                           "size": rng.integers(50, 500, len(stores))})
    return sales, lookup


def join_form(left, right, keys, names=("flights", "weather")):
    fm = FrameManager(left, symbols={names[0]: left, names[1]: right}, df_name=names[0])
    step = TableJoin(frame_manager=fm)
    step.table_selector.right_df_dropdown.value = names[1]
    section = step.key_selector
    while len(section.get_selectors()) < len(keys):
        section.add_selector()
    for row, key in zip(section.get_selectors(), keys):
        row.dropdowns["left"].value = key
        row.dropdowns["right"].value = key
    step.join_type_dropdown.value = "left"
    return step


def fresh_estimate(step):
    """The form's notice, counted anew (the form skips a count whose keys,
    frames and join type did not change, and takes the count of the check
    that the preview made just before)."""
    step._frw_size_inputs = None
    step._frw_size_count = None
    step._update_size_notice()


def edit(step):
    """The refresh that follows a change of the keys."""
    step._frw_size_inputs = None
    step._frw_size_count = None
    step._maybe_update_code_preview()


def refused(step):
    try:
        step.is_valid_transformation()
    except FrondwiseError:
        return
    raise AssertionError("the join on year alone was not refused")


def report_execute(label, step, left, right, keys, repeat):
    checks, joins, executes, overheads = execute_against_join(step, left, right, "left", keys,
                                                              repeat)
    print(f"{label}: checks {spread(checks)}, join {spread(joins)}, execute {spread(executes)}; "
          f"checks / join {statistics.median(checks) / statistics.median(joins):.2f}, "
          f"execute - join {spread(overheads)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    env.DEACTIVATE_ASYNC_CALLS = True
    rng = np.random.default_rng(7)
    flights, weather = flights_like(rng), weather_like(rng)
    print(f"flights {flights.shape[0]:,} x {flights.shape[1]}, "
          f"weather {weather.shape[0]:,} x {weather.shape[1]}; "
          "figures in ms: median (range of the runs)")

    step = join_form(flights, weather, KEYS)
    estimate = median_ms(args.repeat, lambda: fresh_estimate(step))
    checks = median_ms(args.repeat, step.is_valid_transformation)
    edited = median_ms(args.repeat, lambda: edit(step))
    joined = median_ms(args.repeat, lambda: pd.merge(flights, weather, how="left", on=KEYS))
    rows = len(pd.merge(flights, weather, how="left", on=KEYS))
    print(f"five keys: {rows:,} rows; estimate {estimate:.1f} ms, checks {checks:.1f} ms, "
          f"edit {edited:.1f} ms, join {joined:.1f} ms; estimate / join "
          f"{estimate / joined:.2f}, checks / join {checks / joined:.2f}, "
          f"edit / join {edited / joined:.2f}")
    report_execute("five keys, Execute", step, flights, weather, KEYS, args.repeat)

    step = join_form(flights, weather, ["year"])
    estimate = median_ms(args.repeat, lambda: fresh_estimate(step))
    checks = median_ms(args.repeat, lambda: refused(step))
    print(f"year alone (refused, not run): estimate {estimate:.1f} ms, "
          f"checks and refusal {checks:.1f} ms")
    print(f"  the form says: {step.size_notice.value}")

    sales, stores = sales_like(rng)
    print(f"sales {sales.shape[0]:,} x {sales.shape[1]} (store: a category), "
          f"stores {stores.shape[0]:,} x {stores.shape[1]} (store: text)")
    step = join_form(sales, stores, ["store"], names=("sales", "stores"))
    estimate = median_ms(args.repeat, lambda: fresh_estimate(step))
    print(f"one category key: estimate {estimate:.1f} ms")
    report_execute("one category key, Execute", step, sales, stores, ["store"], args.repeat)


if __name__ == "__main__":
    main()
