"""One-hot encoding chosen columns: the two options, the order of the chosen
columns, columns of Python objects without a value, and the refusal of an
empty choice."""

import html
import warnings

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError
from frondwise.transformations import TableJoin
from frondwise.transformations.indicator_columns import IndicatorColumns
from conftest import manager_of, replay
from test_step_contract import encode, join

pytestmark = pytest.mark.usefixtures("inline")


def frame():
    return pd.DataFrame({
        "sex": pd.Series(["m", "f", None, "m"], dtype=object),
        "it's": pd.Series(["x", "y", "y", "x"], dtype=object),
        "n": [1.0, 2.0, np.nan, 4.0],
    })


# (id, chosen columns, drop_first, dummy_na, columns after)
CASES = [
    ("one-column", ["sex"], False, False, ["it's", "n", "sex_f", "sex_m"]),
    ("drop-first", ["sex"], True, False, ["it's", "n", "sex_m"]),
    ("dummy-na", ["sex"], False, True, ["it's", "n", "sex_f", "sex_m", "sex_nan"]),
    ("both-boxes", ["sex"], True, True, ["it's", "n", "sex_m", "sex_nan"]),
    ("two-in-chosen-order", ["it's", "sex"], False, False,
     ["n", "it's_x", "it's_y", "sex_f", "sex_m"]),
    ("number-column", ["n"], False, True, ["sex", "it's", "n_1.0", "n_2.0", "n_4.0", "n_nan"]),
]


@pytest.mark.parametrize("chosen, drop_first, dummy_na, columns",
                         [pytest.param(*case[1:], id=case[0]) for case in CASES])
def test_chosen_columns_become_indicator_columns(chosen, drop_first, dummy_na, columns):
    original = frame()
    fm = manager_of(original)
    step = IndicatorColumns(frame_manager=fm, column="n")
    assert step.column is None and step.column_picker.value == []
    step.column_picker.value = chosen
    step.drop_first_dummy_checkbox.value = drop_first
    step.create_na_dummy_checkbox.value = dummy_na
    # The call, on its own line (pandas 2.2 runs it without a warning, see
    # below, where a column of Python objects is chosen).
    assert (f"df = pd.get_dummies(df, columns={chosen!r}, drop_first={drop_first}, "
            f"dummy_na={dummy_na})") in map(str.strip, step.get_final_code().splitlines())
    assert html.unescape(step.get_description()) == (
        "<b>OneHotEncode column(s)</b> " + ", ".join(chosen))
    step.execute()
    result = fm.get_current_df()
    assert list(result.columns) == columns
    pd.testing.assert_frame_equal(result, pd.get_dummies(
        original, columns=chosen, drop_first=drop_first, dummy_na=dummy_na))
    replay(fm, original)


def dummies(frame, chosen, drop_first):
    """pandas' own encoding with a column for missing values (pandas 2.2
    warns where a column of Python objects holds no value)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", FutureWarning)
        return pd.get_dummies(frame, columns=chosen, drop_first=drop_first, dummy_na=True)


def objects(*values):
    return pd.Series(list(values), dtype=object)


# Columns of Python objects without a value get their column for missing
# values (pandas 2.2 warns inside get_dummies there, of a later version that
# keeps the same result): the step gives pandas' result, and its exported
# code replays to it without a warning.
WITHOUT_VALUES = [
    ("none", lambda: pd.DataFrame({"t": objects(None)}), ["t"]),
    ("no-rows", lambda: pd.DataFrame({"t": objects()}), ["t"]),
    ("pd.NA-and-NaN", lambda: pd.DataFrame({"t": objects(pd.NA, np.nan), "n": [1, 2]}), ["t"]),
    ("beside-text-with-values",
     lambda: pd.DataFrame({"s": objects("x", None), "t": objects(None, None)}), ["s", "t"]),
]


@pytest.mark.parametrize("drop_first", [False, True], ids=["all", "drop-first"])
@pytest.mark.parametrize("make, chosen", [pytest.param(*case[1:], id=case[0])
                                          for case in WITHOUT_VALUES])
def test_objects_without_a_value_get_their_missing_values_column(make, chosen, drop_first):
    original = make()
    fm = manager_of(original)
    step = IndicatorColumns(frame_manager=fm)
    step.column_picker.value = chosen
    step.drop_first_dummy_checkbox.value = drop_first
    step.create_na_dummy_checkbox.value = True
    step.execute()
    pd.testing.assert_frame_equal(fm.get_current_df(), dummies(original, chosen, drop_first))
    replay(fm, original)


def test_the_column_a_left_join_left_without_a_value_is_encoded_and_replays():
    # Sales of days that repeat; no order matches their ids, so the left join
    # leaves the orders' note without a value (Python objects on pandas 2.2).
    original = pd.DataFrame({"id": [1, 2, 1],
                             "day": pd.to_datetime(["2024-01-01", "2024-01-01", None])})
    orders = pd.DataFrame({"id": [7, 8], "note": objects("paid", "open")})
    fm = manager_of(original)
    fm.symbols["orders"] = orders
    joining = TableJoin(frame_manager=fm)
    join(joining, [("id", "id")], how="left")
    joining.execute()
    joined = fm.get_current_df()
    step = IndicatorColumns(frame_manager=fm)
    encode(step, "note", False)
    step.create_na_dummy_checkbox.value = True
    step.execute()
    assert list(fm.get_current_df().columns) == ["id", "day", "note_nan"]
    pd.testing.assert_frame_equal(fm.get_current_df(), dummies(joined, ["note"], False))
    replay(fm, original, frames={"orders": orders})
    # The next edit: without the column for missing values, none is made.
    step.create_na_dummy_checkbox.value = False
    step.execute()
    assert list(fm.get_current_df().columns) == ["id", "day"]
    replay(fm, original, frames={"orders": orders})


def test_no_column_chosen_is_refused_and_records_nothing():
    fm = manager_of(frame())
    step = IndicatorColumns(frame_manager=fm)
    step.drop_first_dummy_checkbox.value = True
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    assert str(error.value) == (
        "No columns are selected.<br>Please select one or multiple columns")
    assert fm.transformations == []


def test_the_form_offers_every_column_and_its_preview_follows_the_boxes():
    step = IndicatorColumns(frame_manager=manager_of(frame()))
    assert [o["value"] for o in step.column_picker.options] == ["sex", "it's", "n"]
    assert all("frondwise-checkbox" in box._dom_classes for box in
               (step.drop_first_dummy_checkbox, step.create_na_dummy_checkbox))
    step.column_picker.value = ["sex"]
    step.create_na_dummy_checkbox.value = True
    assert "dummy_na=True)" in step.code_preview_outlet.value
