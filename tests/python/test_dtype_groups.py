"""The steps share one classification of column dtypes: a column that the
column picker's data-type group selects gets the row filter's condition
table of that group and the type change's cast of that kind, on pandas 2.2
and 3 alike."""

import numpy as np
import pandas as pd
import pytest

from frondwise.frame_manager import FrameManager
from frondwise.transformations.column_picker import ColumnPicker
from frondwise.transformations.row_filter import RowFilter
from frondwise.transformations import row_filter as rf
from frondwise.transformations.type_converter import TypeConverter

pytestmark = pytest.mark.usefixtures("inline")

TS = pd.to_datetime(["2024-01-01", "2024-01-02"])

# (column, values, the picker group that selects it, the row filter's table,
#  the type change's cast to Integer read from its code)
COLUMNS = [
    ("u8", np.array([1, 2], dtype="uint8"), "[Integer columns]", "NUMERIC", ".astype('int64')"),
    ("I64", pd.array([1, None], dtype="Int64"), "[Integer columns]", "NUMERIC", ".astype('Int64')"),
    ("F32", pd.array([0.5, None], dtype="Float32"), "[Float columns]", "NUMERIC",
     ".astype('Int64')"),
    ("flag", pd.array([True, None], dtype="boolean"), "[Boolean columns]", "BOOLEAN",
     ".astype('Int64')"),
    ("when_tz", TS.tz_localize("UTC"), "[Datetime columns]", "DATETIME", ".astype('Int64')"),
    ("took", pd.to_timedelta([1, 2], unit="s"), "[Timedelta columns]",
     "SHOW_UNSUPPORTED_DTYPE_WARNING", ".astype('Int64').astype('int64')"),
    ("text", pd.array(["1", "2"], dtype="string"), "[String-only columns]", "STRING",
     "pd.to_numeric("),
    ("kind", pd.Categorical(["1", "2"]), "[Categoric/Factor columns]", "STRING",
     "pd.to_numeric("),
]


@pytest.fixture(scope="module")
def frame():
    return pd.DataFrame({name: values for name, values, *_ in COLUMNS})


def manager(frame):
    return FrameManager(frame, symbols={"df": frame}, df_name="df")


@pytest.mark.parametrize("column, values, group, table, cast", COLUMNS,
                         ids=[c[0] for c in COLUMNS])
def test_one_classification_for_picker_filter_and_type_change(frame, column, values, group,
                                                              table, cast):
    picker = ColumnPicker(RowFilter(frame_manager=manager(frame)))
    picker.value = [group]
    assert column in picker.value

    row = RowFilter(frame_manager=manager(frame), column=column).condition_section.get_selectors()[0]
    expected = getattr(rf, f"{table}_DROPDOWN_OPTIONS", table)
    assert row.dropdown_options is expected or row.dropdown_options == expected

    step = TypeConverter(frame_manager=manager(frame), column=column)
    step.test_set_target_dtype("int64")
    assert cast in step.get_code()


def test_numbers_leave_out_timedeltas_and_objects_leave_out_text(frame):
    picker = ColumnPicker(RowFilter(frame_manager=manager(frame)))
    picker.value = ["[Numeric columns]"]
    assert picker.value == ["u8", "I64", "F32"]
    picker.value = ["[Object-only columns]"]
    assert picker.value == []
