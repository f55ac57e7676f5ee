"""One-hot encoding chosen columns: the two options, the order of the chosen
columns, and the refusal of an empty choice."""

import html

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError
from frondwise.transformations.indicator_columns import IndicatorColumns
from conftest import manager_of, replay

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
    assert step.get_final_code() == (
        f"df = pd.get_dummies(df, columns={chosen!r}, drop_first={drop_first}, "
        f"dummy_na={dummy_na})")
    assert html.unescape(step.get_description()) == (
        "<b>OneHotEncode column(s)</b> " + ", ".join(chosen))
    step.execute()
    result = fm.get_current_df()
    assert list(result.columns) == columns
    pd.testing.assert_frame_equal(result, pd.get_dummies(
        original, columns=chosen, drop_first=drop_first, dummy_na=dummy_na))
    replay(fm, original)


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
