"""The column picker: plain names, the special selections evaluated on a frame
of every common dtype, mode switches and the code it writes."""

import re

import numpy as np
import pandas as pd
import pytest

from frondwise.frame_manager import FrameManager
from frondwise.helper import DF_OLD, FrondwiseError, Transformation
from frondwise.transformations import ColumnPicker
from frondwise.transformations import column_picker as cp
from frondwise.widgets import Multiselect, Singleselect


class Step(Transformation):
    runs = 0

    def render(self):
        pass

    def execute(self):
        type(self).runs += 1


def make_step(df):
    return Step(frame_manager=FrameManager(df, symbols={"df": df}, df_name="df"))


@pytest.fixture
def typed():
    """One column per dtype family; the text columns have explicit dtypes so
    that pandas 2.2 and 3 agree on what they are."""
    ts = pd.to_datetime(["2024-01-01", "2024-01-02"])
    return pd.DataFrame({
        "i8": np.array([1, 2], dtype="int8"),
        "u16": np.array([1, 2], dtype="uint16"),
        "i64": np.array([1, 2], dtype="int64"),
        "I64": pd.array([1, None], dtype="Int64"),
        "f32": np.array([0.5, 1.5], dtype="float32"),
        "f64": [0.5, 1.5],
        "F64": pd.array([0.5, None], dtype="Float64"),
        "when": ts,
        "when_tz": ts.tz_localize("Europe/Berlin"),
        "took": pd.to_timedelta([1, 2], unit="s"),
        "flag": [True, False],
        "maybe": pd.array([True, None], dtype="boolean"),
        "kind": pd.Categorical(["a", "b"]),
        "text": pd.array(["x", "y"], dtype="string"),
        "mixed": pd.Series([1, "x"], dtype=object),
    })


NUMBERS = ["i8", "u16", "i64", "I64", "f32", "f64", "F64"]

SELECTIONS = [
    ("[All columns]", None),
    ("[Numeric columns]", NUMBERS),
    ("[String/Text or Object columns]", ["text", "mixed"]),
    ("[String-only columns]", ["text"]),
    ("[Object-only columns]", ["mixed"]),
    ("[Categoric/Factor columns]", ["kind"]),
    ("[Integer columns]", ["i8", "u16", "i64", "I64"]),
    ("[Float columns]", ["f32", "f64", "F64"]),
    ("[Boolean columns]", ["flag", "maybe"]),
    ("[Datetime columns]", ["when", "when_tz"]),
    ("[Timedelta columns]", ["took"]),
]


@pytest.mark.filterwarnings("error")
@pytest.mark.parametrize("label, expected", SELECTIONS)
def test_special_selections_on_every_dtype(typed, label, expected):
    expected = typed.columns.tolist() if expected is None else expected
    step = make_step(typed)
    picker = ColumnPicker(step)
    picker.value = [label]
    assert picker.has_special_selector() and not picker.has_column_names()
    assert picker.value == expected
    assert step.eval_code(picker.get_df_code()).columns.tolist() == expected
    assert list(step.eval_code(picker.get_columns_code())) == expected


DTYPE_CHOICES = [
    ("Numeric", "[Numeric columns]"),
    ("String/Text or Object", "[String/Text or Object columns]"),
    ("String only", "[String-only columns]"),
    ("Object only", "[Object-only columns]"),
    ("Categoric/Factor", "[Categoric/Factor columns]"),
    ("Integer", "[Integer columns]"),
    ("Float", "[Float columns]"),
    ("Boolean", "[Boolean columns]"),
    ("Datetime", "[Datetime columns]"),
    ("Timedelta", "[Timedelta columns]"),
]


@pytest.mark.filterwarnings("error")
@pytest.mark.parametrize("choice, group", DTYPE_CHOICES)
def test_data_type_dropdown_selects_like_its_group(typed, choice, group):
    step = make_step(typed)
    picker = ColumnPicker(step)
    picker.value = ["[Columns with data type]"]
    entry = picker._special_selector
    assert entry.data_type.value == "Numeric" and not entry.focus_dropdown()
    entry.data_type.value = choice
    expected = dict(SELECTIONS)[group]
    assert picker.value == expected
    assert step.eval_code(picker.get_df_code()).columns.tolist() == expected


def test_group_code():
    step = make_step(pd.DataFrame({"a": [1]}))
    picker = ColumnPicker(step)
    picker.value = ["[All columns]"]
    assert (picker.get_df_code(), picker.get_columns_code()) == (DF_OLD, DF_OLD + ".columns")
    picker.value = ["[String/Text or Object columns]"]
    assert picker.get_df_code() == DF_OLD + ".select_dtypes(['string', 'object'])"
    picker.value = ["[Columns with data type]"]
    picker._special_selector.data_type.value = "String/Text or Object"
    assert picker.get_df_code() == DF_OLD + ".select_dtypes(['string', 'object'])"


@pytest.fixture
def names():
    return pd.DataFrame({"foo_a": [1], "b_foo": [2], "e": [3], "x.y": [4]})


TEXT_ENTRIES = [
    ("[Columns that match regex]", "", []),
    ("[Columns that match regex]", "e$", ["e"]),
    ("[Columns that match regex]", "^foo", ["foo_a"]),
    ("[Columns that start with]", "", ["foo_a", "b_foo", "e", "x.y"]),
    ("[Columns that start with]", "foo", ["foo_a"]),
    ("[Columns that end with]", "foo", ["b_foo"]),
    ("[Columns that contain]", "foo", ["foo_a", "b_foo"]),
    ("[Columns that contain]", "x.y", ["x.y"]),
    ("[Columns that start with]", "it's \"q\"\\", []),
]


@pytest.mark.parametrize("label, text, expected", TEXT_ENTRIES)
def test_text_entries(names, label, text, expected):
    step = make_step(names)
    picker = ColumnPicker(step)
    picker.value = [label]
    entry = picker._special_selector
    assert not entry.focus_dropdown() and entry.text._input.focus_after_init
    entry.text.value = text
    assert picker.value == expected
    assert step.eval_code(picker.get_df_code()).columns.tolist() == expected


def test_text_entry_code_callbacks_and_enter(names):
    calls = []
    step = make_step(names)
    picker = ColumnPicker(step, on_change=lambda *a: calls.append(a))
    picker.value = ["[Columns that start with]"]
    calls.clear()
    entry = picker._special_selector
    entry.text.value = "foo"
    assert calls == [(entry.text,)]
    literal = "'foo'"
    assert picker.get_df_code() == f"{DF_OLD}.loc[:, {DF_OLD}.columns.str.startswith({literal})]"
    assert picker.get_columns_code() == f"{DF_OLD}.columns[{DF_OLD}.columns.str.startswith({literal})]"
    runs = Step.runs
    entry.text._input._handle_custom_msg({"type": "on_press_enter"}, None)
    assert Step.runs == runs + 1
    picker.value = ["[Columns that match regex]"]
    picker._special_selector.text.value = "("
    with pytest.raises(re.error):
        picker.value


def labels(picker):
    return [o["label"] for o in picker._main_selector.options]


def test_options_and_defaults():
    df = pd.DataFrame({"a": [1], "b": [2]})
    picker = ColumnPicker(make_step(df))
    assert labels(picker) == ["[All columns]", "[Columns with data type]",
                              "[Columns that match regex]", "a", "b", *cp.BOTTOM_OPTIONS]
    assert len(labels(picker)) == 18 and picker.value == []
    assert picker.has_column_names() and not picker.has_special_selector()
    assert picker.get_columns_code() == "[]"
    with pytest.raises(FrondwiseError, match="No columns are selected"):
        picker.get_df_code()
    assert len(labels(ColumnPicker(make_step(df), show_all_columns=False))) == 17
    default = ColumnPicker(make_step(df), show_all_columns=False, set_all_columns_as_default=True)
    assert labels(default)[0] == "[All columns]" and default.value == ["a", "b"]
    assert type(default._main_selector) is Singleselect
    assert default._main_selector.focus_after_init and default._main_selector.set_soft_value


def test_plain_names_in_choice_order():
    df = pd.DataFrame({"a": [1], "b": [2], "it's": [3]})
    picker = ColumnPicker(make_step(df))
    picker.value = ["b", "a", "it's"]
    assert picker.value == ["b", "a", "it's"]
    assert picker.get_columns_code() == "['b', 'a', \"it's\"]"
    assert picker.get_df_code() == DF_OLD + "[['b', 'a', \"it's\"]]"


def browser(picker, *labels):
    picker._main_selector._handle_custom_msg(
        {"type": "on_change", "itemsDropdownSelect": list(labels)}, None)


def test_switching_modes_from_the_browser():
    df = pd.DataFrame({"a": [1], "b": ["x"]})
    calls = []
    picker = ColumnPicker(make_step(df), css_classes=["extra"], on_change=lambda: calls.append(1))
    assert "extra" in picker._main_selector._dom_classes
    browser(picker, "a")
    browser(picker, "a", "[Numeric columns]")
    assert type(picker._main_selector) is Singleselect
    assert picker._main_selector.label == "[Numeric columns]"
    assert "frondwise-column-picker-special" in picker._main_selector._dom_classes
    assert picker.value == ["a"] and len(picker.children) == 2
    assert calls == [1, 1]
    browser(picker, "b")
    assert type(picker._main_selector) is Multiselect and picker.value == ["b"]
    assert picker._main_selector.focus_after_init
    assert "extra" not in picker._main_selector._dom_classes
    assert len(picker.children) == 1
    browser(picker, "[Columns that contain]")
    browser(picker)
    assert type(picker._main_selector) is Multiselect and picker.value == []


def test_assigning_value_notifies_once_per_change():
    calls = []
    picker = ColumnPicker(make_step(pd.DataFrame({"a": [1]})), on_change=lambda: calls.append(1))
    picker.value = ["a"]
    assert len(calls) == 2
    picker.value = ["a"]
    assert len(calls) == 3


def test_a_column_named_like_a_special_entry_can_be_chosen():
    df = pd.DataFrame({"[All columns]": [1], "[Numeric columns]": ["x"], "c": [2.5]})
    step = make_step(df)
    picker = ColumnPicker(step)
    assert "[All columns] (column)" in labels(picker)
    browser(picker, "[All columns] (column)", "[Numeric columns] (column)")
    assert picker.has_column_names()
    assert picker.value == ["[All columns]", "[Numeric columns]"]
    assert step.eval_code(picker.get_df_code()).columns.tolist() == ["[All columns]",
                                                                     "[Numeric columns]"]
    browser(picker, "[Numeric columns]")
    assert picker.value == ["[All columns]", "c"]
    # Assigned by name, a label that is also a column means the column.
    picker.value = ["[All columns]"]
    assert picker.has_column_names() and picker.value == ["[All columns]"]


def test_default_callbacks_accept_anything():
    picker = ColumnPicker(make_step(pd.DataFrame({"a": [1]})))
    picker.value = ["[Columns that contain]"]
    picker._special_selector.text.value = "a"
    assert picker.value == ["a"]
    entry = cp.SpecialSelector()
    with pytest.raises(NotImplementedError):
        entry.get_df_code()
    with pytest.raises(TypeError):
        cp.ColumnsByRegex(picker)
