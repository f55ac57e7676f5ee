"""The cost of the join form's size estimate against the join itself.

A flights-like frame (336,776 rows x 19 columns) joined with a weather-like
frame (26,115 rows x 15 columns) on their five shared keys (year, month, day,
hour, origin), as "Join dataframes" does it. Figures are medians over the
repeats, in milliseconds:
- "estimate": the rows of the result counted from the keys of both frames,
  as the form does at every change of its keys (the notice in the form);
- "checks": everything Execute checks before the code runs (the key kinds,
  repeated labels, the estimate and the memory it needs);
- "edit": the form's refresh after a change of its keys (the preview with
  Execute's checks, then the notice, which takes the checks' count);
- "join": pd.merge of the two frames, the step's own code;
- "estimate / join" and "checks / join": the ratios.
The same figures follow for the key the form opens with, `year` = `year`
alone, whose result (about 8.8 billion rows) is refused before anything is
allocated; its join is not run.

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


def median_ms(repeat, fn):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def join_form(flights, weather, keys):
    fm = FrameManager(flights, symbols={"flights": flights, "weather": weather},
                      df_name="flights")
    step = TableJoin(frame_manager=fm)
    step.table_selector.right_df_dropdown.value = "weather"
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    env.DEACTIVATE_ASYNC_CALLS = True
    rng = np.random.default_rng(7)
    flights, weather = flights_like(rng), weather_like(rng)
    print(f"flights {flights.shape[0]:,} x {flights.shape[1]}, "
          f"weather {weather.shape[0]:,} x {weather.shape[1]}")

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

    step = join_form(flights, weather, ["year"])
    estimate = median_ms(args.repeat, lambda: fresh_estimate(step))
    checks = median_ms(args.repeat, lambda: refused(step))
    print(f"year alone (refused, not run): estimate {estimate:.1f} ms, "
          f"checks and refusal {checks:.1f} ms")
    print(f"  the form says: {step.size_notice.value}")


if __name__ == "__main__":
    main()
