"""Copying a column under a new or an existing name, and copying the whole
frame under a typed name."""

import pandas as pd
import pytest

from frondwise.helper import FrondwiseError
from frondwise.transformations.column_duplicate import ColumnDuplicate
from frondwise.transformations.frame_duplicate import FrameDuplicate
from conftest import manager_of, replay

pytestmark = pytest.mark.usefixtures("inline")


def frame():
    return pd.DataFrame({"a": [1, 2], "b": pd.Series(["x", "y"], dtype="category")})


# ------------------------------------------------------------------ column copy


# (id, column to copy or None for the first, new name, code, columns after)
COLUMN_COPIES = [
    ("new-name", None, "c", "df['c'] = df['a']", ["a", "b", "c"]),
    ("category-column", "b", "b2", "df['b2'] = df['b']", ["a", "b", "b2"]),
    ("onto-another-column", "a", "b", "df['b'] = df['a']", ["a", "b"]),
    ("onto-itself", "b", "b", "df['b'] = df['b']", ["a", "b"]),
    ("quotes-in-name", "a", "it's \"q\"", "df['it\\'s \"q\"'] = df['a']",
     ["a", "b", "it's \"q\""]),
]


@pytest.mark.parametrize("column, new_name, code, columns",
                         [pytest.param(*case[1:], id=case[0]) for case in COLUMN_COPIES])
def test_a_column_is_copied(column, new_name, code, columns):
    original = frame()
    fm = manager_of(original)
    step = ColumnDuplicate(frame_manager=fm, column="b")
    assert step.column_to_copy.value == "a", "column= has no effect"
    if column is not None:
        step.column_to_copy.value = column
    step.new_column_name_input.value = new_name
    assert step.get_final_code() == code
    step.execute()
    result = fm.get_current_df()
    assert list(result.columns) == columns
    pd.testing.assert_series_equal(result[new_name], original[column or "a"],
                                   check_names=False)
    assert step.get_description() == "Copy a dataframe column"
    replay(fm, original)


def test_a_frame_without_columns_says_there_is_nothing_to_copy():
    with pytest.raises(FrondwiseError, match="no columns"):
        ColumnDuplicate(frame_manager=manager_of(pd.DataFrame(index=[0, 1])))


def test_the_column_copy_preview_follows_the_form():
    step = ColumnDuplicate(frame_manager=manager_of(frame()))
    step.new_column_name_input.value = "c"
    step.column_to_copy.value = "b"
    assert "df[&#x27;c&#x27;] = df[&#x27;b&#x27;]" in step.code_preview_outlet.value


# ------------------------------------------------------------------ frame copy


@pytest.mark.parametrize("typed, name", [
    pytest.param(None, "df", id="own-name"),
    pytest.param("copy", "copy", id="new-name"),
    pytest.param("  spaced ", "spaced", id="blanks-dropped"),
])
def test_the_frame_is_copied_under_the_typed_name(typed, name):
    original = frame()
    fm = manager_of(original)
    step = FrameDuplicate(frame_manager=fm, column="a")
    if typed is not None:
        step.new_df_name_input.value = typed
    assert step.get_final_code() == f"{name} = df.copy()"
    step.execute()
    assert fm.get_current_df_name() == name and len(fm.transformations) == 1
    assert fm.get_current_df() is not original
    pd.testing.assert_frame_equal(fm.get_current_df(), original)
    assert step.get_description() == "Copy Dataframe"
    namespace = replay(fm, original)
    assert set(namespace) == {"df", name}


@pytest.mark.parametrize("typed, why", [
    pytest.param("2nd", "is invalid", id="not-an-identifier"),
    pytest.param("class", "is invalid", id="keyword"),
    pytest.param("pd", "exported code needs it", id="shadows-pandas"),
    pytest.param("<b>x</b>", "&lt;b&gt;x&lt;/b&gt;", id="markup-escaped"),
])
def test_a_frame_name_code_cannot_bind_is_refused(typed, why):
    fm = manager_of(frame())
    step = FrameDuplicate(frame_manager=fm)
    step.new_df_name_input.value = typed
    with pytest.raises(FrondwiseError, match=why):
        step.execute()
    assert fm.transformations == [] and set(fm.symbols) == {"df"}
