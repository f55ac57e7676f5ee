"""Dropping rows with missing values: in all columns, in chosen ones (in the
order chosen), the usage fields, and a column named like the all-columns
entry."""

import html

import numpy as np
import pandas as pd
import pytest

from frondwise.transformations.missing_row_removal import (ALL_COLUMNS_DESCRIPTOR,
                                                           MissingRowRemoval)
from conftest import manager_of, replay

pytestmark = pytest.mark.usefixtures("inline")

ALL = object()  # stands for the all-columns entry in the table below


def frame():
    return pd.DataFrame({
        "a": [1.0, np.nan, 3.0, 4.0, 5.0],
        "b": [1.0, 2.0, np.nan, 4.0, 5.0],
        "it's": pd.Series(["x", "y", "z", None, "w"], dtype=object),
        "[All columns]": [None, 1.0, 1.0, 1.0, 1.0],
    })


# (id, chosen entries, code after "df = df." before ".copy()", end of the description,
#  usage fields, kept rows)
CASES = [
    ("default", None, "dropna()", "[All columns]", (1, True), [4]),
    ("nothing-chosen", [], "dropna()", "[]", (0, True), [4]),
    ("all-plus-two", [ALL, "b", "a"], "dropna()", "[All columns]", (3, True), [4]),
    ("two-in-chosen-order", ["b", "a"], "dropna(subset=['b', 'a'])", "['b', 'a']",
     (2, False), [0, 3, 4]),
    ("quote-in-name", ["it's"], "dropna(subset=[\"it's\"])", "[\"it's\"]", (1, False),
     [0, 1, 2, 4]),
    ("column-named-like-the-entry", ["[All columns]"], "dropna(subset=['[All columns]'])",
     "['[All columns]']", (1, False), [1, 2, 3, 4]),
]


@pytest.mark.parametrize("chosen, code, said, fields, kept",
                         [pytest.param(*case[1:], id=case[0]) for case in CASES])
def test_rows_with_missing_values_are_dropped(chosen, code, said, fields, kept):
    original = frame()
    fm = manager_of(original)
    step = MissingRowRemoval(frame_manager=fm, column="a")
    entry = step.column_dropdown_select.options[0]["value"]
    if chosen is not None:
        step.column_dropdown_select.value = [entry if c is ALL else c for c in chosen]
    assert step.get_final_code() == f"df = df.{code}.copy()"
    assert html.unescape(step.get_description()) == f"<b>Drop missing values</b> in {said}"
    assert step.get_metainfos() == {"drop_na_columns_count": fields[0],
                                    "drop_na_in_all_columns": fields[1]}
    step.execute()
    pd.testing.assert_frame_equal(fm.get_current_df(), original.loc[kept])
    replay(fm, original)


def test_the_all_columns_entry_and_a_column_of_that_name_read_apart():
    step = MissingRowRemoval(frame_manager=manager_of(frame()))
    labels = [option["label"] for option in step.column_dropdown_select.options]
    assert labels == [ALL_COLUMNS_DESCRIPTOR, "a", "b", "it's", "[All columns] (column)"]
    assert ALL_COLUMNS_DESCRIPTOR == "[All columns]"


def test_the_result_goes_to_the_name_typed_and_the_preview_follows():
    original = frame()
    fm = manager_of(original)
    step = MissingRowRemoval(frame_manager=fm)
    step.column_dropdown_select.value = ["a"]
    assert "df = df.dropna(subset=[&#x27;a&#x27;]).copy()" in step.code_preview_outlet.value
    step.new_df_name_input.value = "complete"
    assert "complete = df.dropna" in step.code_preview_outlet.value
    step.execute()
    assert fm.get_current_df_name() == "complete"
    pd.testing.assert_frame_equal(fm.symbols["df"], original)
    replay(fm, original)
