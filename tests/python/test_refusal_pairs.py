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

import warnings
from dataclasses import dataclass
from typing import Callable, Optional

import pandas as pd
import pytest

from conftest import manager_of, replay
from test_refusals import Refusal, Resample, assert_refused, days_and
from test_step_contract import resample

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


def pandas_fails(pair, frame):
    """Whether pandas' own code on `frame` raises or warns."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        try:
            pair.pandas(frame.copy())
        except Exception:
            return True
    return False


def resampled(column, calculation, frequency="D"):
    """pandas' own resample of the frame by its date column `d`."""
    return lambda frame: getattr(frame.resample(frequency, on="d"), calculation)().reset_index()


PAIRS: list[Pair] = [
    # Change datetime frequency
    Pair("resample-min-of-categories", Resample,
         days_and(x=pd.Categorical(["a", "b", "a"])), "categories without an order",
         days_and(x=pd.Categorical(["a", "b", "a"], ordered=True)),
         lambda step: resample(step, "d", "min()"), resampled("x", "min")),
]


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
