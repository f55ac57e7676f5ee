"""Removing duplicate rows: which columns decide, which row of a group
survives, the frame the result is bound to, and the refusals."""

import html

import pandas as pd
import pytest

from frondwise.helper import FrondwiseError
from frondwise.transformations.duplicate_rows import DuplicateRowsTransformer
from conftest import manager_of, replay

pytestmark = pytest.mark.usefixtures("inline")


def frame():
    return pd.DataFrame({
        "a": [1, 1, 1, 2],
        "b": [1.0, 1.0, 2.0, 2.0],
        "it's": pd.Series(["x", "x", "x", "y"], dtype=object),
    })


# (id, picker value, keep, new frame name, code after "df_new = df." before
# ".copy()", kept rows)
CASES = [
    ("default", None, None, None, "drop_duplicates(keep='first')", [0, 2, 3]),
    ("all-entry-last", ["[All columns]"], "last", None, "drop_duplicates(keep='last')",
     [1, 2, 3]),
    ("every-column-by-name", ["b", "it's", "a"], "first", None,
     "drop_duplicates(keep='first')", [0, 2, 3]),
    ("subset-in-chosen-order", ["it's", "a"], "last", None,
     "drop_duplicates(subset=[\"it's\", 'a'], keep='last')", [2, 3]),
    ("one-column-new-name", ["b"], "first", "dedup",
     "drop_duplicates(subset=['b'], keep='first')", [0, 2]),
    ("numeric-entry", ["[Numeric columns]"], "first", None,
     "drop_duplicates(subset=['a', 'b'], keep='first')", [0, 2, 3]),
]


@pytest.mark.parametrize("columns, keep, new_name, code, kept",
                         [pytest.param(*case[1:], id=case[0]) for case in CASES])
def test_duplicates_by_columns_and_keep(columns, keep, new_name, code, kept):
    original = frame()
    fm = manager_of(original)
    step = DuplicateRowsTransformer(frame_manager=fm, column="a")
    if columns is not None:
        step.column_dropdown_select.value = columns
    if keep is not None:
        step.keep_dropdown.value = keep
    if new_name is not None:
        step.new_df_name_input.value = new_name
    target = new_name or "df"
    assert step.get_final_code() == f"{target} = df.{code}.copy()"
    step.execute()
    assert fm.get_current_df_name() == target
    pd.testing.assert_frame_equal(fm.get_current_df(), original.loc[kept])
    assert step.get_metainfos() == {"duplicate_rows_keep": keep or "first"}
    replay(fm, original)


def test_description_lists_the_names_also_for_a_special_entry():
    step = DuplicateRowsTransformer(frame_manager=manager_of(frame()))
    assert html.unescape(step.get_description()) == (
        "<b>Drop duplicates</b> based on ['a', 'b', \"it's\"]")
    step.column_dropdown_select.value = ["[Numeric columns]"]
    assert html.unescape(step.get_description()) == "<b>Drop duplicates</b> based on ['a', 'b']"


@pytest.mark.parametrize("choose", [
    pytest.param(lambda picker: setattr(picker, "value", []), id="cleared"),
    pytest.param(lambda picker: setattr(picker, "value", ["[Datetime columns]"]),
                 id="entry-selects-nothing"),
])
def test_no_column_chosen_is_refused_and_records_nothing(choose):
    fm = manager_of(frame())
    step = DuplicateRowsTransformer(frame_manager=fm)
    choose(step.column_dropdown_select)
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    assert str(error.value) == (
        "No columns are selected.<br>Please select one or multiple columns")
    assert fm.transformations == [] and fm.get_current_df_name() == "df"


def test_a_column_named_like_the_all_columns_entry_is_its_own_choice():
    original = pd.DataFrame({"[All columns]": [1, 1, 2], "n": [1, 2, 3]})
    fm = manager_of(original)
    step = DuplicateRowsTransformer(frame_manager=fm)
    labels = [label for label, _ in step.column_dropdown_select._options]
    assert labels.count("[All columns]") == 1 and "[All columns] (column)" in labels
    assert step.get_final_code() == "df = df.drop_duplicates(keep='first').copy()"
    step.column_dropdown_select.value = ["[All columns]"]
    assert step.get_final_code() == (
        "df = df.drop_duplicates(subset=['[All columns]'], keep='first').copy()")
    step.execute()
    pd.testing.assert_frame_equal(fm.get_current_df(), original.loc[[0, 2]])
    replay(fm, original)


def test_editing_the_step_compares_with_its_own_input():
    original = frame()
    fm = manager_of(original)
    step = DuplicateRowsTransformer(frame_manager=fm)
    step.column_dropdown_select.value = ["a", "b"]
    step.execute()
    step.column_dropdown_select.value = ["a", "b", "it's"]
    assert step.get_final_code() == "df = df.drop_duplicates(keep='first').copy()"
    step.execute()
    assert len(fm.transformations) == 1
    pd.testing.assert_frame_equal(fm.get_current_df(), original.loc[[0, 2, 3]])


def test_the_preview_follows_every_choice():
    step = DuplicateRowsTransformer(frame_manager=manager_of(frame()))

    def preview():
        return html.unescape(step.code_preview_outlet.value)

    step.keep_dropdown.value = "last"
    assert "df = df.drop_duplicates(keep='last')" in preview()
    step.column_dropdown_select.value = ["a"]
    assert "df = df.drop_duplicates(subset=['a'], keep='last')" in preview()
    step.new_df_name_input.value = "dedup"
    assert "dedup = df.drop_duplicates(subset=['a'], keep='last')" in preview()
