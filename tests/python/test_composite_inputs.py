"""The chart forms' composite inputs: MappingInput (dict of key-value rows, in
two layouts) and SequenceInput (list of rows), built on the removable rows of
the step building blocks."""

import ipywidgets
import pytest

from frondwise.widget_combinations import (
    IndentationDictItem, MappingInput, SequenceInput, SideBySideDictItem,
)
from frondwise.widget_combinations.mapping_input import _BaseDictItem
from frondwise.widget_combinations.sequence_input import ListItem
from frondwise.widgets import Singleselect, Text
from frondwise.widgets.glyph_button import CloseButton


class Field(ipywidgets.VBox):
    """An input widget that keeps the keywords it was built with."""

    def __init__(self, value="", **kwargs):
        super().__init__()
        self.built_with = kwargs
        self.value = value


def not_empty(value):
    return value != ""


def mapping(**kwargs):
    return MappingInput(**{"key_class": Field, "value_class": Field, **kwargs})


def sequence(**kwargs):
    return SequenceInput(**{"item_class": Field, **kwargs})


def fill(rows, *values):
    for row, value in zip(rows, values):
        if isinstance(value, tuple):
            row.key_item.value, row.value_item.value = value
        else:
            row.item_input.value = value


def grown(widget, rows):
    for _ in range(rows - 1):
        widget.add_selector_button.click()
    return widget.get_selectors()


# ------------------------------------------------------------------ values

@pytest.mark.parametrize("key_is_valid, value_is_valid, pairs, expected", [
    pytest.param(None, None, [("", "")], {"": ""}, id="defaults-accept-empty-fields"),
    pytest.param(not_empty, not_empty, [("", "")], {}, id="untouched-rows-give-nothing"),
    pytest.param(not_empty, not_empty, [("a", "1"), ("", "2"), ("c", "")], {"a": "1"},
                 id="rows-failing-a-validator-drop-out"),
    pytest.param(None, None, [("a", "1"), ("b", "2"), ("a", "3")], {"a": "3", "b": "2"},
                 id="duplicate-key-keeps-later-value-at-first-place"),
])
def test_mapping_value_holds_the_valid_rows(key_is_valid, value_is_valid, pairs, expected):
    validators = {name: check for name, check in
                  [("key_is_valid", key_is_valid), ("value_is_valid", value_is_valid)] if check}
    widget = mapping(**validators)
    fill(grown(widget, len(pairs)), *pairs)
    assert widget.value == expected
    assert list(widget.value) == list(expected)


def test_value_validator_runs_only_for_a_valid_key():
    seen = []
    widget = mapping(key_is_valid=not_empty, value_is_valid=lambda v: seen.append(v) or True)
    fill(grown(widget, 2), ("", "skipped"), ("k", "checked"))
    assert widget.value == {"k": "checked"}
    assert seen == ["checked"]


def test_a_key_that_cannot_be_a_dict_key_raises_type_error():
    widget = mapping()
    fill(widget.get_selectors(), (["not", "hashable"], "v"))
    with pytest.raises(TypeError):
        widget.value


@pytest.mark.parametrize("item_is_valid, values, expected", [
    pytest.param(None, [""], [""], id="default-accepts-an-empty-text"),
    pytest.param(not_empty, [""], [], id="untouched-row-gives-nothing"),
    pytest.param(not_empty, ["red", "", "red", "red"], ["red", "red", "red"],
                 id="repeats-stay-invalid-rows-drop"),
])
def test_sequence_value_holds_the_valid_rows(item_is_valid, values, expected):
    widget = sequence(**({"item_is_valid": item_is_valid} if item_is_valid else {}))
    fill(grown(widget, len(values)), *values)
    assert widget.value == expected


def test_sequence_of_soft_dropdowns_has_one_entry_per_row():
    widget = SequenceInput(item_class=Singleselect,
                           item_kwargs={"options": ["solid", "dot"], "set_soft_value": True})
    grown(widget, 3)
    assert widget.value == ["solid"] * 3


def test_sequence_input_as_value_widget_gives_lists():
    widget = MappingInput(None, IndentationDictItem, "add column", key_class=Text,
                          value_class=SequenceInput,
                          value_kwargs={"item_class": Field, "add_button_text": "add value"})
    assert widget.children[0] is mapping().children[0]  # None: the shared empty header
    first = widget.get_selectors()[0]
    first.key_item.value = "size"
    values = grown(first.value_item, 2)
    fill(values, "S", "M")
    assert widget.value == {"size": ["S", "M"]}
    # The sequence gets no focus flag from the row: its first item does not
    # take the focus, items added to it do.
    assert [v.item_input.built_with["focus_after_init"] for v in values] == [False, True]
    second = grown(widget, 2)[1]
    second.key_item.value = "empty"
    assert widget.value == {"size": ["S", "M"], "empty": [""]}


# ------------------------------------------------------------------ rows and focus

@pytest.mark.parametrize("make, item", [
    pytest.param(mapping, "key_item", id="mapping"),
    pytest.param(sequence, "item_input", id="sequence"),
])
@pytest.mark.parametrize("focus", [False, True], ids=["no-focus", "focus"])
def test_only_the_first_row_follows_the_inputs_focus_flag(make, item, focus):
    widget = make(focus_after_init=focus)
    rows = grown(widget, 4)
    assert [getattr(r, item).built_with["focus_after_init"] for r in rows] == [focus] + [True] * 3
    assert isinstance(rows[0].delete_selector_button, ipywidgets.HTML)
    assert all(isinstance(r.delete_selector_button, CloseButton) for r in rows[1:])
    if item == "key_item":  # value widgets never get the flag
        assert all("focus_after_init" not in r.value_item.built_with for r in rows)


@pytest.mark.parametrize("make, kwargs_name, item", [
    pytest.param(mapping, "key_kwargs", "key_item", id="mapping"),
    pytest.param(sequence, "item_kwargs", "item_input", id="sequence"),
])
def test_a_focus_entry_in_the_widget_keywords_is_replaced_and_kept(make, kwargs_name, item):
    given = {"focus_after_init": "from caller", "value": "x"}
    widget = make(**{kwargs_name: given})
    assert getattr(widget.get_selectors()[0], item).built_with == {"focus_after_init": False}
    assert given == {"focus_after_init": "from caller", "value": "x"}


@pytest.mark.parametrize("make, kwargs_name, item", [
    pytest.param(mapping, "key_kwargs", "key_item", id="mapping"),
    pytest.param(sequence, "item_kwargs", "item_input", id="sequence"),
])
def test_create_selector_keywords_replace_stored_ones_but_not_its_own(make, kwargs_name, item):
    other = make()
    widget = make(**{kwargs_name: {"value": "stored"}})
    row = widget.create_selector(False, True, **{kwargs_name: {"value": "call"}},
                                 selector_group=other)
    assert getattr(row, item).value == "call"
    assert getattr(row, item).built_with == {"focus_after_init": False}
    assert row.selector_group is widget
    assert isinstance(row.delete_selector_button, CloseButton)
    assert widget.create_selector().delete_selector_button.value == ""


@pytest.mark.parametrize("make, values", [
    pytest.param(mapping, [("a", "1"), ("b", "2"), ("c", "3")], id="mapping"),
    pytest.param(sequence, ["a", "b", "c"], id="sequence"),
])
def test_deleting_a_middle_row_keeps_the_others_in_order(make, values):
    widget = make()
    rows = grown(widget, 3)
    fill(rows, *values)
    rows[1].delete_selector_button.click()
    assert widget.get_selectors() == (rows[0], rows[2])
    expected = [values[0], values[2]]
    assert widget.value == (dict(expected) if isinstance(values[0], tuple) else expected)


# ------------------------------------------------------------------ construction and layout

def test_positional_parameters_and_the_shared_default_header():
    header = ipywidgets.HTML("<b>Colours</b>")
    widget = MappingInput(header, IndentationDictItem, "add column", True,
                          key_class=Field, value_class=Field)
    assert widget.children == (header, widget.selector_group, widget.add_selector_button)
    assert widget.add_selector_button.description == "add column"
    row = widget.get_selectors()[0]
    assert isinstance(row, IndentationDictItem) and row.key_item.built_with["focus_after_init"]
    assert "frondwise-overflow-visible" in widget._dom_classes + row._dom_classes
    # Inputs built without a header share one empty box.
    assert mapping().children[0] is mapping().children[0]
    assert sequence().children[0] is sequence().children[0]
    seq = SequenceInput(header, "add value", True, item_class=Field)
    assert seq.children[0] is header and seq.add_selector_button.description == "add value"
    assert seq.get_selectors()[0].item_input.built_with["focus_after_init"] is True
    with pytest.raises(TypeError):
        MappingInput(header, IndentationDictItem, "add", True, "fifth")
    with pytest.raises(TypeError):
        SequenceInput(header, "add", True, "fourth")


def test_rows_take_their_parameters_by_position():
    ok = lambda value: True  # noqa: E731
    row = SideBySideDictItem(False, Field, {"value": "k"}, ok, Field, {"value": "v"}, ok)
    assert (row.key, row.value, row.is_valid()) == ("k", "v", True)
    assert row.children == (row.key_item, row.value_item, row.delete_selector_button)
    item = ListItem(False, Field, {"value": "i"}, ok)
    assert item.value == "i" and item.children == (item.item_input, item.delete_selector_button)


def test_indentation_layout_puts_the_value_below_and_indented():
    row = mapping(item_class=IndentationDictItem).get_selectors()[0]
    pair, delete = row.children
    key, line = pair.children
    indent, value = line.children
    assert (key, value, delete) == (row.key_item, row.value_item, row.delete_selector_button)
    assert indent.value == "&nbsp;" * 12


@pytest.mark.parametrize("build, error", [
    pytest.param(lambda: mapping(item_class=_BaseDictItem), NotImplementedError,
                 id="abstract-row"),
    pytest.param(lambda: mapping(key_kwargs=None), TypeError, id="key-kwargs-none"),
    pytest.param(lambda: mapping(value_kwargs=None), TypeError, id="value-kwargs-none"),
    pytest.param(lambda: sequence(item_kwargs=None), TypeError, id="item-kwargs-none"),
    pytest.param(lambda: SequenceInput(), TypeError, id="no-item-class"),
    pytest.param(lambda: SideBySideDictItem(key_class=Field, value_class=Field,
                                            show_delete_button=True),
                 NotImplementedError, id="delete-button-without-group"),
])
def test_inputs_that_cannot_be_built(build, error):
    with pytest.raises(error):
        build()
