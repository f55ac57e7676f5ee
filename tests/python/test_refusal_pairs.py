"""Every refusal is as wide as the failure or the loss it prevents.

Each row holds a form a step refuses and, beside it, a valid form of the same
column kind that must still run. Both are checked against pandas' own code:
on the refused frame pandas fails, warns or loses values (where it only
loses, the row says so); on the valid frame the step's result equals what
pandas computes, and the exported code replays it in a fresh interpreter.
The rows run on both pandas lines; a refusal that only one line needs says
on which (`refused_here`), and elsewhere its frame must run like the valid one.
"""

from __future__ import annotations

import datetime
import warnings
from dataclasses import dataclass
from typing import Callable, Optional

import numpy as np
import pandas as pd
import pytest

from conftest import manager_of, replay
from test_refusals import (CumulativeSum, Group, Named, Refusal, Resample, assert_refused,
                           days_and)
from test_step_contract import group, group_named, resample, running

pytestmark = pytest.mark.usefixtures("inline")

PANDAS_2 = pd.__version__.startswith("2.")


@dataclass
class Pair:
    id: str
    # fm -> the step's form
    factory: Callable
    # The frame the step refuses, and the part of the refusal's text checked.
    refused: Callable[[], pd.DataFrame]
    says: str
    # A frame of the same column kind that must run.
    valid: Callable[[], pd.DataFrame]
    # Fills the form (for both frames unless `valid_fill` is given).
    fill: Callable
    # pandas' own code for the step: frame -> the frame the step must give.
    pandas: Callable[[pd.DataFrame], pd.DataFrame]
    valid_fill: Optional[Callable] = None
    # Whether pandas fails or warns on the refused frame; False where it
    # runs and loses values instead (the row's comment says which).
    pandas_fails: bool = True
    # Whether this pandas line needs the refusal.
    refused_here: bool = True
    in_preview: bool = True
    others: Optional[dict] = None

    def __str__(self):
        return self.id


def runs_as_pandas(pair, frame, fill):
    """The step on `frame` equals pandas' own code on it, and replays."""
    fm = manager_of(frame)
    fm.symbols.update(pair.others or {})
    step = pair.factory(fm)
    fill(step)
    step.execute()
    expected = pair.pandas(frame.copy())
    pd.testing.assert_frame_equal(fm.get_current_df(), expected)
    replay(fm, frame, frames=pair.others)


def fails_or_warns(call):
    """Whether `call()` raises or warns."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        try:
            call()
        except Exception:
            return True
    return False


def pandas_fails(pair, frame):
    """Whether pandas' own code on `frame` raises or warns."""
    return fails_or_warns(lambda: pair.pandas(frame.copy()))


def resampled(column, calculation, frequency="D"):
    """pandas' own resample of the frame by its date column `d` (as its
    index, which a frame without rows takes too)."""
    return lambda frame: getattr(frame.set_index("d").resample(frequency),
                                 calculation)().reset_index()


PAIRS: list[Pair] = [
    # Change datetime frequency
    Pair("resample-min-of-categories", Resample,
         days_and(x=pd.Categorical(["a", "b", "a"])), "categories without an order",
         days_and(x=pd.Categorical(["a", "b", "a"], ordered=True)),
         lambda step: resample(step, "d", "min()"), resampled("x", "min")),
    # Group by, resample, running calculations, text
    # the median of Python objects in a group whose rows all lack a value:
    # pandas 2 warns, pandas 3 gives the group no value
    Pair("named-group-median-of-nothing", Named,
         lambda: keyed([1, 2, 1], objects(None, None, None)),
         "<b>Median</b> cannot be calculated for the column <b>o</b>, which holds only missing "
         "values in the group <b>1</b>",
         lambda: keyed([1, 2, 1], objects(1.5, 2, 4)),
         lambda step: group_named(step, ["g"], "median", "o", "m"),
         lambda frame: frame.groupby("g").agg(m=("o", "median")).reset_index(),
         refused_here=fails_or_warns(
             lambda: pd.Series([None], dtype=object).groupby([0]).median())),
    Pair("group-median-of-a-group-without-values", Group,
         lambda: keyed([1, 2, 1], objects(1.0, None, 2.0)),
         "which holds only missing values in the group <b>2</b>",
         lambda: keyed([1, 1, 2], objects(1.0, None, 2.0)),
         lambda step: group(step, ["g"], ["median"], ["o"]),
         lambda frame: frame.groupby("g").agg(o_median=("o", "median")).reset_index(),
         refused_here=fails_or_warns(
             lambda: pd.Series([None], dtype=object).groupby([0]).median())),
    # cells without a hash as keys and counted values (JSON data); tuples hash
    Pair("group-by-dicts", Group,
         lambda: keyed(objects({"a": 1}, {}, {"a": 1}), [1.0, 2.0, 3.0], key="k", column="v"),
         "The column <b>k</b> holds dicts (the first in row <b>0</b>), which pandas cannot "
         "compare to form groups",
         lambda: keyed(objects(("a", 1), (), ("a", 1)), [1.0, 2.0, 3.0], key="k", column="v"),
         lambda step: group(step, ["k"], ["sum"], ["v"]),
         lambda frame: frame.groupby("k").agg(v_sum=("v", "sum")).reset_index()),
    Pair("named-group-unique-values-of-lists", Named,
         lambda: keyed([1, 2, 1], objects([1], [2], [1])),
         "The column <b>o</b> holds lists (the first in row <b>0</b>), which pandas cannot "
         "compare to count its unique values",
         lambda: keyed([1, 2, 1], objects((1,), (2,), (3,))),
         lambda step: group_named(step, ["g"], "nunique", "o", "n"),
         lambda frame: frame.groupby("g").agg(n=("o", "nunique")).reset_index()),
    Pair("cumulative-sum-within-groups-of-sets", CumulativeSum,
         lambda: keyed(objects({1}, {2}, {1}), [1.0, 2.0, 3.0], key="k", column="v"),
         "The column <b>k</b> holds sets (the first in row <b>0</b>), which pandas cannot "
         "compare to form groups",
         lambda: keyed(objects((1,), (2,), (1,)), [1.0, 2.0, 3.0], key="k", column="v"),
         lambda step: running(step, "v", ["k"]),
         lambda frame: frame.assign(v_cumsum=frame.groupby("k")["v"].cumsum())),
    # Change datetime frequency: each row of its table of the calculations a
    # column cannot take. pandas fails on some kinds whatever the values, but
    # not on a frame without rows; on Python objects only where values that
    # do not compare or add meet in a period.
    Pair("resample-sum-of-categories", Resample,
         days_and(x=pd.Categorical(["a", "b", "a"])), "which holds categories",
         lambda: pd.DataFrame({"d": pd.to_datetime([]), "x": pd.Categorical([])}),
         lambda step: resample(step, "d", "sum()"), resampled("x", "sum")),
    Pair("resample-sum-of-date-objects-in-one-period", Resample,
         lambda: in_periods(ONE_PERIOD_SHARED, objects(*[datetime.date(2024, 1, 1)] * 3)),
         "<b>Sum</b> cannot be calculated for the column <b>x</b>, which holds dates and times",
         lambda: in_periods(PERIODS_APART, objects(*[datetime.date(2024, 1, 1)] * 3)),
         lambda step: resample(step, "d", "sum()"), resampled("x", "sum")),
    Pair("resample-max-of-numbers-and-text-in-one-period", Resample,
         lambda: in_periods(ONE_PERIOD_SHARED, objects(1, "x", 2)),
         "which holds values of several kinds (numbers, text), which pandas cannot combine "
         "within a period.<br>Please change the data type of <b>x</b> to <b>String/Text</b>",
         lambda: in_periods(PERIODS_APART, objects(1, "x", 2)),
         lambda step: resample(step, "d", "max()"), resampled("x", "max")),
    *[Pair(f"resample-{calculation}-of-dicts-in-one-period", Resample,
           lambda: in_periods(ONE_PERIOD_SHARED, objects({"a": 1}, {}, {"a": 2})),
           f"<b>{label}</b> cannot be calculated for the column <b>x</b>, which holds objects "
           "of type dict, which pandas cannot combine within a period",
           # tuples compare and add
           lambda: in_periods(ONE_PERIOD_SHARED, objects(("a", 1), (), ("a", 2))),
           lambda step, calculation=calculation: resample(step, "d", f"{calculation}()"),
           resampled("x", calculation))
      for calculation, label in (("sum", "Sum"), ("min", "Min"), ("max", "Max"))],
    # pandas 2 fails where text and a missing value share a period; a row
    # without a date is in no period
    Pair("resample-min-of-text-and-a-missing-value-in-one-period", Resample,
         lambda: in_periods(ONE_PERIOD_SHARED + [None], objects("a", None, "b", "c")),
         "which holds text and missing values in the same period, as Python objects (data "
         "type object).<br>Please change the data type of <b>x</b> to <b>String/Text</b>",
         lambda: in_periods(PERIODS_APART + [None], objects("a", None, "b", None)),
         lambda step: resample(step, "d", "min()"), resampled("x", "min"),
         refused_here=fails_or_warns(
             lambda: pd.Series(["a", None], dtype=object).groupby([0, 0]).min())),
    Pair("resample-min-of-complex-objects-in-one-period", Resample,
         lambda: in_periods(ONE_PERIOD_SHARED, objects(1 + 2j, 2, 3)),
         "which holds complex numbers as Python objects, which pandas cannot combine within a "
         "period.<br>Please replace the numbers by their real part first",
         lambda: in_periods(PERIODS_APART, objects(1 + 2j, 2, 3)),
         lambda step: resample(step, "d", "min()"), resampled("x", "min")),
    Pair("resample-max-of-intervals-in-a-period-of-missing-ones", Resample,
         lambda: in_periods(PERIODS_APART, intervals_with_a_gap()),
         "which holds intervals, and a period whose intervals are all missing.<br>Please "
         "remove the rows without a value in <b>x</b> first",
         lambda: in_periods(ONE_PERIOD_SHARED, intervals_with_a_gap()),
         lambda step: resample(step, "d", "max()"), resampled("x", "max")),
    Pair("resample-median-of-complex-numbers", Resample,
         days_and(x=np.array([1 + 2j, 2, 3])),
         "<b>Median</b> cannot be calculated for the column <b>x</b>, which holds complex "
         "numbers.<br>Please replace the numbers by their real part first",
         lambda: pd.DataFrame({"d": pd.to_datetime([]), "x": np.array([], dtype=complex)}),
         lambda step: resample(step, "d", "median(numeric_only=True)"),
         lambda frame: frame.set_index("d").resample("D").median(numeric_only=True)
         .reset_index()),
    Pair("resample-unique-values-of-dicts", Resample,
         lambda: in_periods(PERIODS_APART, objects({"a": 1}, {}, {"a": 1})),
         "The column <b>x</b> holds dicts (the first in row <b>0</b>), which pandas cannot "
         "compare to count the unique values of each period",
         lambda: in_periods(PERIODS_APART, objects(("a", 1), (), ("a", 1))),
         lambda step: resample(step, "d", "nunique()"), resampled("x", "nunique")),
]


# ------------------------------------------------------------------ frames of the pairs above


def objects(*values):
    """A column of Python objects holding `values` as they are."""
    column = pd.Series([None] * len(values), dtype=object)
    for row, value in enumerate(values):
        column[row] = value
    return column


def keyed(keys, values, key="g", column="o"):
    return pd.DataFrame({key: keys, column: values})


# Three rows whose first two share a day, and three rows a day each.
ONE_PERIOD_SHARED = ["2024-01-01", "2024-01-01", "2024-01-05"]
PERIODS_APART = ["2024-01-01", "2024-01-02", "2024-01-05"]


def in_periods(days, values):
    """The frame of `values` in the column `x` on `days` (None: no date)."""
    return pd.DataFrame({"d": pd.to_datetime(days), "x": values})


def intervals_with_a_gap():
    return pd.arrays.IntervalArray.from_tuples([(0, 1), None, (2, 3)])


@pytest.mark.parametrize("pair", PAIRS, ids=str)
def test_the_refused_case_is_refused_where_pandas_fails(pair):
    frame = pair.refused()
    if not pair.refused_here:
        # Another pandas line needs the refusal; this one runs it.
        runs_as_pandas(pair, frame, pair.fill)
        return
    if pair.pandas_fails:
        assert pandas_fails(pair, frame), "pandas runs the refused case"
    assert_refused(Refusal(pair.id, pair.factory, pair.refused, pair.fill, pair.says,
                           others=dict(pair.others or {}), in_preview=pair.in_preview))


@pytest.mark.parametrize("pair", PAIRS, ids=str)
def test_the_valid_case_beside_it_runs_as_pandas_does(pair):
    runs_as_pandas(pair, pair.valid(), pair.valid_fill or pair.fill)
