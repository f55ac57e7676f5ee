"""Random sequences of the steps that combine and reshape frames (table joins
of every type, concatenations in both directions, one-hot encodings with and
without a column for missing values, type changes) on a small frame with
dates, repeats and missing values, beside other frames of the notebook that
match some of its rows, hold columns without a value, truth values where it
holds numbers, dates in another unit, or no rows at all.

Each sequence runs through the forms as a user fills them; a form refused
with a message is left out. Each concatenation below each other gives the
frame that pandas' own concat gives the same frames, every warning an error
(pandas_stacks). The exported code of the sequence then replays in a fresh
interpreter, every warning an error, to the frame the interface shows.
FRW_SEQUENCE_SEEDS sets how many sequences run (100 unless set)."""

import os

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError
from frondwise.transformations import Concat, TableJoin, TypeConverter
from frondwise.transformations.indicator_columns import IndicatorColumns
from conftest import assert_stacked_as, manager_of, pandas_stacks, replay
from test_step_contract import convert, encode, join, stack

pytestmark = pytest.mark.usefixtures("inline")

SEEDS = int(os.environ.get("FRW_SEQUENCE_SEEDS", "100"))


def sales(rng):
    """Sales of shops on days that repeat, some without a day, shop or
    quantity."""
    rows = int(rng.integers(3, 7))
    days = pd.to_datetime(rng.choice(["2024-01-01", "2024-01-02", None], rows))
    return pd.DataFrame({
        "id": rng.integers(1, 5, rows),
        "day": days,
        "shop": pd.Series(rng.choice(["north", "south", None], rows), dtype=object),
        "qty": np.where(rng.random(rows) < 0.3, np.nan, rng.integers(1, 9, rows)),
    })


def orders(rng):
    """Orders by id: those of the ids 7 and 8 match no sale, so that a left
    join of sales leaves their columns without a value."""
    ids = rng.choice([[1, 2], [7, 8], [2, 7]])
    return pd.DataFrame({"id": ids, "note": pd.Series(["paid", "open"], dtype=object),
                         "amount": [2.5, 4.0]})


def more(rng):
    """Rows to stack below the sales: like them, with a column of objects
    without a value, with another column, none at all, with truth values for
    ids and quantities, or with days in microseconds."""
    kind = rng.integers(0, 6)
    if kind == 0:
        return pd.DataFrame({"id": [9], "shop": ["east"], "qty": [1.0]})
    if kind == 1:
        return pd.DataFrame({"id": [9, 9], "shop": pd.Series([None, None], dtype=object),
                             "qty": pd.Series([None, np.nan], dtype=object)})
    if kind == 2:
        return pd.DataFrame({"id": [9], "note": ["late"], "day": pd.to_datetime(["2024-02-01"])})
    if kind == 3:
        return pd.DataFrame({"id": pd.Series([], dtype=object),
                             "qty": pd.Series([], dtype=object)})
    if kind == 4:
        return pd.DataFrame({"id": [True, False], "qty": [False, True]})
    return pd.DataFrame({"id": [9], "day": np.array(["2024-02-01"], dtype="datetime64[us]")})


def columns_of(step):
    return list(step.get_df().columns)


def a_join(fm, rng):
    step = TableJoin(frame_manager=fm)
    if "id" not in columns_of(step):
        return None
    join(step, [("id", "id")], how=str(rng.choice(["inner", "left", "right", "outer"])))
    return step


def a_concat(fm, rng):
    step = Concat(frame_manager=fm)
    stack(step, ["more"], str(rng.choice(["vertical", "horizontal"])))
    return step


def an_encoding(fm, rng):
    step = IndicatorColumns(frame_manager=fm)
    candidates = [c for c in columns_of(step) if c in ("shop", "note", "day", "qty")]
    if not candidates:
        return None
    encode(step, str(rng.choice(candidates)), bool(rng.integers(0, 2)))
    step.create_na_dummy_checkbox.value = bool(rng.integers(0, 2))
    return step


def a_type_change(fm, rng):
    step = TypeConverter(frame_manager=fm)
    convert(step, str(rng.choice(columns_of(step))), str(rng.choice(["object", "float64"])))
    return step


STEPS = [a_join, a_concat, an_encoding, a_type_change]


@pytest.mark.parametrize("seed", range(SEEDS))
def test_a_random_sequence_replays_to_the_frame_shown(seed):
    rng = np.random.default_rng(seed)
    original = sales(rng)
    others = {"orders": orders(rng), "more": more(rng)}
    fm = manager_of(original)
    fm.symbols.update(others)
    for _ in range(int(rng.integers(2, 6))):
        step = STEPS[int(rng.integers(len(STEPS)))](fm, rng)
        if step is None:
            continue
        before = step.get_df()
        try:
            step.execute()
        except FrondwiseError:
            continue  # the form says why it cannot run, and records nothing
        if isinstance(step, Concat) and step.concat_direction.value == "vertical":
            assert_stacked_as(fm.get_current_df(), pandas_stacks([before, others["more"]]))
    if fm.transformations:
        replay(fm, original, frames=others)
