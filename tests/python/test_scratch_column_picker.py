"""The scratch column picker: names mode and special entries, its codes, its
selection records, and what the special entries select on wide frames."""

import ast

import pandas as pd
import pytest

from frondwise.helper import DF_OLD, FrondwiseError
from frondwise.widget_combinations import scratch_column_picker as scp
from frondwise.widget_combinations.scratch_column_picker import (
    ALL_COLUMNS, FIRST_100_COLUMNS, LAST_100_COLUMNS, SELECTOR_OPTIONS, AllColumns,
    First100Columns, ScratchColumnPicker,
)
from frondwise.widgets import Multiselect, Singleselect

ABC = pd.DataFrame({"a": [1], "b": [2], "c": [3]})


def picker(df=ABC, **kwargs):
    calls = []
    widget = ScratchColumnPicker(df, on_change=calls.append, **kwargs)
    return widget, calls


def mode(widget):
    kind = "names" if type(widget._main_selector) is Multiselect else "special"
    return kind, widget.get_selection()


def run_code(code, df):
    return eval(code.replace(DF_OLD, "df"), {"df": df})


# ------------------------------------------------------------------ transitions

FIRST_LAST = {"show_first_and_last": True}


@pytest.mark.parametrize("flags, record, assignments, expected, calls", [
    pytest.param({}, None, [], ("special", {"type": ALL_COLUMNS}), 0, id="default-start"),
    pytest.param({}, None, [None], ("special", {"type": ALL_COLUMNS}), 0,
                 id="soft-start-cannot-be-emptied"),
    pytest.param({"show_all_columns": False, **FIRST_LAST}, None, [],
                 ("special", {"type": FIRST_100_COLUMNS}), 0, id="first-and-last-start"),
    pytest.param(FIRST_LAST, None, [],
                 ("special", {"type": FIRST_100_COLUMNS}), 0, id="both-flags-start-on-first"),
    pytest.param({}, None, ["a"], ("names", {"type": "column_names", "value": ["a"]}), 1,
                 id="pick-a-column"),
    pytest.param({}, None, ["a", ["a", "b"]],
                 ("names", {"type": "column_names", "value": ["a", "b"]}), 2,
                 id="add-a-name"),
    pytest.param(FIRST_LAST, None, ["a", ["a", "b"], ["a", "b", LAST_100_COLUMNS]],
                 ("special", {"type": LAST_100_COLUMNS}), 3, id="add-a-special-label"),
    pytest.param(FIRST_LAST, None, [LAST_100_COLUMNS], ("special", {"type": LAST_100_COLUMNS}),
                 1, id="another-special-label"),
    pytest.param({}, {"type": ALL_COLUMNS}, [None],
                 ("names", {"type": "column_names", "value": []}), 1,
                 id="empty-a-dropdown-without-soft-value"),
])
def test_choice_transitions(flags, record, assignments, expected, calls):
    widget, seen = picker(selection=record, **flags)
    for value in assignments:
        widget.value = value
    assert mode(widget) == expected
    assert len(seen) == calls and all(c is widget for c in seen)


def test_a_picked_column_opens_a_focused_names_dropdown_at_its_width():
    widget, _ = picker(width="sm", multi_select_width="lg")
    assert "dropdown-select-sm" in widget._main_selector._dom_classes
    widget.value = "b"
    main = widget._main_selector
    assert widget.children == (main,)
    assert main.focus_after_init and "dropdown-select-lg" in main._dom_classes


def test_css_classes_go_only_to_the_first_special_dropdown():
    widget, _ = picker(css_classes=["mine"])
    classes = list(widget._main_selector._dom_classes)
    assert classes.index("frondwise-column-picker-special") < classes.index("mine")
    widget.value = "a"
    widget.value = ALL_COLUMNS
    assert "mine" not in widget._main_selector._dom_classes
    restored, _ = picker(css_classes=["mine"], selection={"type": ALL_COLUMNS})
    assert "mine" not in restored._main_selector._dom_classes


def test_a_column_labelled_like_a_special_entry_acts_as_that_entry():
    df = pd.DataFrame({ALL_COLUMNS: [1], "b": [2]})
    widget, _ = picker(df)
    widget.value = "b"
    widget.value = ["b", ALL_COLUMNS]
    assert mode(widget) == ("special", {"type": ALL_COLUMNS})
    assert list(widget.value) == [ALL_COLUMNS, "b"]


# ------------------------------------------------------------------ records

@pytest.mark.parametrize("flags, record, expected", [
    pytest.param({}, {"type": "column_names", "value": ["a", "gone"]},
                 ("names", {"type": "column_names", "value": ["a"]}), id="missing-name-dropped"),
    pytest.param({}, {"type": "column_names", "value": ["gone"]},
                 ("special", {"type": ALL_COLUMNS}), id="no-name-left-gives-default"),
    pytest.param({}, {"type": "column_names", "value": []},
                 ("special", {"type": ALL_COLUMNS}), id="empty-names-give-default"),
    pytest.param({}, {"type": FIRST_100_COLUMNS}, ("special", {"type": ALL_COLUMNS}),
                 id="label-not-offered-gives-default"),
    pytest.param(FIRST_LAST, {"type": LAST_100_COLUMNS},
                 ("special", {"type": LAST_100_COLUMNS}), id="offered-label"),
    # A names record holding a special label enters special mode on it, as
    # picking that label would.
    pytest.param(FIRST_LAST, {"type": "column_names", "value": ["a", LAST_100_COLUMNS]},
                 ("special", {"type": LAST_100_COLUMNS}), id="names-record-with-special-label"),
    pytest.param({}, {"type": "column_names", "value": ["a", LAST_100_COLUMNS]},
                 ("names", {"type": "column_names", "value": ["a"]}),
                 id="names-record-with-label-not-offered"),
])
def test_restoring_records(flags, record, expected):
    built, calls = picker(selection=record, **flags)
    assert mode(built) == expected
    restored, later = picker(**flags)
    restored.set_selection(record)
    assert mode(restored) == expected
    assert calls == later == []
    # what the codes use agrees with the mode
    assert restored.get_columns_code() == built.get_columns_code()


@pytest.mark.parametrize("record", [
    pytest.param({"value": ["a"]}, id="no-type"),
    pytest.param({"type": "column_names"}, id="names-without-value"),
])
def test_a_broken_record_raises_and_leaves_the_picker_as_it_was(record):
    widget, _ = picker()
    widget.value = "a"
    main = widget._main_selector
    with pytest.raises(KeyError):
        widget.set_selection(record)
    assert widget._main_selector is main and mode(widget)[1]["value"] == ["a"]


def test_a_record_survives_a_round_trip():
    widget, _ = picker(**FIRST_LAST)
    widget.value = "c"
    widget.value = ["c", "a"]
    record = widget.get_selection()
    again, calls = picker(selection=record, **FIRST_LAST)
    assert again.get_selection() == record == {"type": "column_names", "value": ["c", "a"]}
    assert calls == []


# ------------------------------------------------------------------ codes

def test_codes_in_names_mode_and_with_nothing_chosen():
    widget, _ = picker()
    widget.value = "c"
    widget.value = ["c", "a"]
    assert widget.get_columns_code() == "['c', 'a']"
    assert widget.get_df_code() == f"{DF_OLD}[['c', 'a']]"
    widget.value = []
    assert widget.get_columns_code() == "[]"
    with pytest.raises(FrondwiseError) as raised:
        widget.get_df_code()
    assert raised.value.args[0] == "No columns are selected.<br>Please select one or multiple columns"


def test_entry_codes_need_no_frame():
    assert AllColumns().get_df_code() == DF_OLD
    assert First100Columns().get_df_code() == f"{DF_OLD}[{DF_OLD}.columns[0:100]]"
    assert list(SELECTOR_OPTIONS) == [ALL_COLUMNS, FIRST_100_COLUMNS, LAST_100_COLUMNS]
    with pytest.raises(AttributeError):
        AllColumns().columns
    assert scp.SpecialSelector().focus_dropdown() is False
    assert AllColumns().focus_dropdown() is True


@pytest.mark.parametrize("width, first, last", [
    pytest.param(1, [0], [], id="one-column"),
    pytest.param(100, list(range(100)), list(range(99)), id="100-columns"),
    pytest.param(250, list(range(100)), list(range(149, 249)), id="250-columns"),
])
def test_special_entries_select_what_their_code_selects(width, first, last):
    df = pd.DataFrame([list(range(width))], columns=[f"c{i}" for i in range(width)])
    expected = {ALL_COLUMNS: list(range(width)), FIRST_100_COLUMNS: first,
                LAST_100_COLUMNS: last}
    for label, positions in expected.items():
        widget, _ = picker(df, selection={"type": label}, **FIRST_LAST)
        names = [f"c{i}" for i in positions]
        assert list(widget.value) == names
        assert list(run_code(widget.get_columns_code(), df)) == names
        assert list(run_code(widget.get_df_code(), df).columns) == names


HOSTILE = ["it's", 'say "hi"', "back\\slash", "new\nline", "# hash",
           "x']; __import__('os').getcwd() #"]


@pytest.mark.parametrize("name", HOSTILE, ids=["quote", "double-quote", "backslash",
                                               "newline", "hash", "code-like"])
def test_hostile_column_names_stay_literals(name):
    df = pd.DataFrame({name: [1], "other": [2]})
    widget, _ = picker(df)
    widget.value = name
    code = widget.get_df_code().replace(DF_OLD, "df")
    tree = ast.parse(code, mode="eval")
    # one subscript of df by a list holding exactly the name: nothing else runs
    assert isinstance(tree.body, ast.Subscript) and tree.body.value.id == "df"
    assert [ast.literal_eval(e) for e in tree.body.slice.elts] == [name]
    pd.testing.assert_frame_equal(eval(code, {"df": df}), df[[name]])


# ------------------------------------------------------------------ construction

def test_options_and_positional_parameters():
    scp.TOP_OPTIONS.append("[top]")
    scp.BOTTOM_OPTIONS.append("[bottom]")
    try:
        widget = ScratchColumnPicker(ABC, "sm", None, True, True, "lg", False, ["x"], None)
    finally:
        scp.TOP_OPTIONS.remove("[top]")
        scp.BOTTOM_OPTIONS.remove("[bottom]")
    assert widget._options == [ALL_COLUMNS, FIRST_100_COLUMNS, LAST_100_COLUMNS, "[top]",
                               "a", "b", "c", "[bottom]"]
    assert (widget.width, widget.multi_select_width) == ("sm", "lg")
    assert widget.default_special_selector == FIRST_100_COLUMNS
    assert isinstance(widget._main_selector, Singleselect)
    assert widget.children == (widget._main_selector, widget._special_selector)
    assert "frondwise-overflow-visible" in widget._dom_classes
    assert ScratchColumnPicker(ABC).multi_select_width == "md"
    with pytest.raises(TypeError):
        ScratchColumnPicker(ABC, "sm", None, True, True, "lg", False, [], None, "tenth")


def test_refusals():
    with pytest.raises(ValueError, match="Either show_all_columns or show_first_and_last must be True"):
        ScratchColumnPicker(ABC, show_all_columns=False, show_first_and_last=0)
    with pytest.raises(AttributeError):
        ScratchColumnPicker()
