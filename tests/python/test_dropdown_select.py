"""Kernel side of the searchable dropdowns: options and their lookup tables,
the selection rule, the soft value, and the browser protocol (the browser
reports labels; the kernel answers a request it does not carry out exactly
with a rerender)."""

import collections
import json

import ipywidgets
import numpy as np
import pandas as pd
import pytest

import frondwise
from frondwise.widgets import Multiselect, Singleselect
from frondwise.widgets import dropdown_select

from conftest import Sent, browser_message

Pair = collections.namedtuple("Pair", "label value")
FRUIT = [("Apple", "a"), ("Banana", "b"), ("Cherry", "c")]
RERENDER = {"type": "rerender"}


def record(label, value, description=""):
    return {"label": label, "value": value, "description": description}


def spy(widget):
    calls = []
    widget.on_change(lambda w: calls.append(list(w.items)))
    return calls


def user_picks(widget, labels):
    browser_message(widget, {"type": "on_change", "itemsDropdownSelect": labels})


def state(widget):
    """Everything a failed or refused operation must leave alone."""
    return (list(widget.items), list(widget.itemsDropdownSelect), widget.itemsDropdownSelectOldJSON,
            list(widget._options), list(widget.optionsDropdownSelect))


# --------------------------------------------------------------- the class


def test_class_protocol_and_registration():
    assert Multiselect.__module__ == dropdown_select.__name__ == "frondwise.widgets.dropdown_select"
    assert Singleselect.__mro__[1] is Multiselect
    assert frondwise.widgets.Multiselect is dropdown_select.Multiselect
    synced = {"_view_name", "_model_name", "_view_module", "_model_module", "_view_module_version",
              "_model_module_version", "placeholder", "_max_items", "enabled", "focus_after_init",
              "_did_focus_after_init", "_is_soft_value", "select_on_tab", "optionsDropdownSelect",
              "itemsDropdownSelect"}
    traits = Multiselect.class_traits()
    assert {n for n, t in traits.items() if t.metadata.get("sync")} >= synced
    for plain in ("_prevent_empty_list", "items", "_options", "itemsDropdownSelectOldJSON"):
        assert plain not in traits
    widget = Multiselect()
    assert (widget._view_name, widget._model_name, widget._view_module) == (
        "FrwDropdownSelectView", "FrwDropdownSelectModel", "frondwise")
    assert widget._view_module_version == frondwise.__widgets_version__
    registry = ipywidgets.widgets.widget._registry
    v = frondwise.__widgets_version__
    assert registry.get("frondwise", v, "FrwDropdownSelectModel", "frondwise", v,
                        "FrwDropdownSelectView") is Multiselect
    # every instance has its own selection list
    widget.value.append("x")
    assert Multiselect().value == [] and Multiselect.items == []


@pytest.mark.parametrize("kwargs, classes", [
    ({}, ("frondwise-overflow-visible", "dropdown-select-md")),
    ({"width": "xl", "css_classes": ["a", "b"]}, ("frondwise-overflow-visible", "dropdown-select-xl", "a", "b")),
    ({"width": None}, ("frondwise-overflow-visible",)),
    ({"width": 3}, ("frondwise-overflow-visible", "dropdown-select-3")),
])
def test_css_classes(kwargs, classes):
    assert Multiselect(**kwargs)._dom_classes == classes


def test_constructor_arguments_by_position_and_defaults():
    got = []
    widget = Multiselect(["A", "B"], ["B"], "Pick", 3, False, True, True, True, True, "sm",
                         got.append, ["x"], layout={"width": "10px"})
    assert (widget.value, widget.placeholder, widget.max_items, widget.enabled) == (["B"], "Pick", 3, False)
    assert (widget.focus_after_init, widget._is_soft_value, widget._prevent_empty_list,
            widget.select_on_tab, widget._did_focus_after_init) == (True, True, True, True, False)
    assert widget.layout.width == "10px" and "x" in widget._dom_classes and got == []
    default = Multiselect()
    assert (default.placeholder, default.max_items, default.enabled, default.label) == (
        "Choose value(s)", None, True, [])
    with pytest.raises(TypeError):
        Multiselect([], [], "", None, True, False, False, False, False, "md", None, [], "extra")


# ------------------------------------------------------------------ options


@pytest.mark.parametrize("options, records", [
    ([], []),
    (["A", "B"], [record("A", "A"), record("B", "B")]),
    ((("Apple", "a", "ignored"),), [record("Apple", "a")]),
    ([Pair("P", 1)], [record("P", 1)]),  # a named tuple is a tuple
    ([{"label": "A", "value": 1}, {"label": "B", "value": 2, "description": "two"}],
     [record("A", 1), record("B", 2, "two")]),
    # the first entry decides how the whole list is read
    (["A", ("B", 2)], [record("A", "A"), record(("B", 2), ("B", 2))]),
])
def test_options_are_normalised_and_sent_as_labels(options, records):
    widget = Multiselect(options=options)
    assert widget.options == records
    assert widget.optionsDropdownSelect == [
        {"text": r["label"], "value": r["label"], "description": r["description"]} for r in records]
    assert widget._options_by_value == {r["value"]: r for r in records}


@pytest.mark.parametrize("options, error, text", [
    ([("A", 1), "B"], IndexError, None),
    ([{"label": "A"}], KeyError, "value"),
    ([1, 2], TypeError, None),
    ([(["unhashable"], 1)], TypeError, "The label of each option item needs to be hashable"),
    ([("A", {"un": "hashable"})], TypeError, "The value of each option item needs to be hashable"),
    ([(object(), 1)], TypeError, "serializable to JSON"),
    (None, TypeError, None),
])
def test_invalid_options_raise_and_change_nothing(options, error, text):
    widget = Multiselect(options=FRUIT, value=["b"])
    calls, before = spy(widget), state(widget)
    with pytest.raises(error, match=text):
        widget.options = options
    assert state(widget) == before and calls == []
    with pytest.raises(error, match=text):
        Multiselect(options=options)


def test_duplicate_labels_and_values_map_to_the_last_option():
    same_label = Multiselect(options=[("X", 1), ("X", 2)])
    user_picks(same_label, ["X"])
    assert same_label.value == [2] and len(same_label.optionsDropdownSelect) == 2
    same_value = Multiselect(options=[("P", 1), ("Q", 1)], value=[1])
    assert same_value.label == ["Q"]


def test_new_options_reapply_the_selection_silently():
    widget = Multiselect(options=FRUIT, value=["a", "c"])
    calls = spy(widget)
    widget.options = [("Cherry", "c"), ("Apple", "a"), ("Date", "d")]
    assert (widget.value, widget.itemsDropdownSelect, calls) == (["a", "c"], ["Apple", "Cherry"], [])
    widget.options = [("Apple", "a")]
    assert (widget.value, widget.itemsDropdownSelect, calls) == (["a"], ["Apple"], [])


def test_new_labels_for_kept_values_reach_the_browser():
    widget = Multiselect(options=FRUIT, value=["a"])
    calls = spy(widget)
    widget.options = [("Apfel", "a"), ("Banane", "b")]
    assert (widget.value, widget.label, widget.itemsDropdownSelect) == (["a"], ["Apfel"], ["Apfel"])
    assert widget.itemsDropdownSelectOldJSON == '["Apfel"]' and calls == []
    # the browser reports the new label and is understood
    user_picks(widget, ["Apfel", "Banane"])
    assert widget.value == ["a", "b"]


# ---------------------------------------------------------- selection rule


@pytest.mark.parametrize("options, max_items, value, expected", [
    (FRUIT, None, ["b", "x", "b", "a"], ["b", "a"]),  # filter, deduplicate, keep order
    (["a", "b", "c"], 2, ["a", "b", "c"], ["a", "b"]),  # cut to the limit
    (["a", "b", "c"], 2, ["x", "c", "c", "b", "a"], ["c", "b"]),  # cut after filtering
    (["a", "b"], 0, ["a"], []),
    (["a", "b"], None, ("b", "a"), ["b", "a"]),
    ([(1, 1), (True, True)], None, [True, 1], [True]),  # equal values are repeats
])
def test_selection_rule(options, max_items, value, expected):
    widget = Multiselect(options=options, max_items=max_items)
    widget.value = value
    assert widget.value == expected
    labels = [widget._options_by_value[v]["label"] for v in expected]
    assert widget.itemsDropdownSelect == labels == widget.label
    if expected:
        assert widget.itemsDropdownSelectOldJSON == json.dumps(labels)


def test_change_callbacks_fire_only_for_real_changes():
    widget = Multiselect(options=FRUIT, value=["a"], on_change=lambda w: calls.append(list(w.value)))
    calls = []
    assert widget.itemsDropdownSelectOldJSON == '["Apple"]'
    record_ = Sent(widget)
    widget.value = ["a"]  # equal: nothing written, sent or called
    widget.value = ["a", "zzz"]
    assert calls == [] and record_.messages == []
    widget.value = ["b", "a"]
    widget.value = []
    assert calls == [["b", "a"], []]
    f = calls.append
    widget.on_change(f)
    widget.on_change(f, remove=True)
    widget.value = ["c"]
    assert calls == [["b", "a"], [], ["c"]]


def test_construction_never_calls_back():
    calls = []
    Multiselect(options=FRUIT, value=["a", "b"], on_change=calls.append)
    Singleselect(options=["A", "B"], set_soft_value=True, on_change=calls.append)
    Singleselect(options=["A", "B"], value="B", on_change=calls.append)
    assert calls == []
    fresh = Multiselect(options=FRUIT)
    assert (fresh.value, fresh.label, fresh.itemsDropdownSelectOldJSON) == ([], [], "")


def test_prevent_empty_list_ignores_only_an_empty_request():
    widget = Multiselect(options=FRUIT, value=["a"], _prevent_empty_list=True)
    calls = spy(widget)
    widget.value = []
    assert widget.value == ["a"] and calls == []
    widget.value = ["unknown"]
    assert widget.value == [] and calls == [[]]


@pytest.mark.parametrize("value, error", [(None, TypeError), ([["unhashable"]], TypeError)])
def test_bad_values_raise_and_change_nothing(value, error):
    widget = Multiselect(options=FRUIT, value=["a"])
    with pytest.raises(error):
        widget.value = value
    assert widget.value == ["a"]


def test_max_items_setter_cuts_silently_and_asks_for_a_rerender():
    widget = Multiselect(options=["a", "b", "c"], max_items=2)
    widget.value = ["a", "b", "c"]
    calls, record_ = spy(widget), Sent(widget)
    widget.max_items = 1
    assert (widget.value, widget.max_items, calls) == (["a"], 1, [])
    assert record_.messages == [(RERENDER, None)]
    widget.max_items = None
    widget.value = ["a", "b", "c"]
    assert widget.value == ["a", "b", "c"]


def test_label_is_read_only_and_focus_is_a_message():
    widget = Multiselect(options=FRUIT, value=["b"])
    with pytest.raises(AttributeError):
        widget.label = ["Apple"]
    record_ = Sent(widget)
    widget.focus()
    assert record_.messages == [({"type": "focus"}, None)]


# --------------------------------------------------------- browser messages


def test_browser_change_is_translated_to_values():
    widget = Multiselect(options=FRUIT, value=["a"])
    calls, record_ = spy(widget), Sent(widget)
    user_picks(widget, ["Apple"])  # repeats what the kernel wrote: ignored
    assert calls == []
    user_picks(widget, ["Banana", "Apple"])
    assert (widget.value, calls) == (["b", "a"], [["b", "a"]])
    assert widget.itemsDropdownSelect == ["Banana", "Apple"]
    assert record_.messages == []  # the kernel holds what the browser asked for
    browser_message(widget, {"type": "click", "itemsDropdownSelect": []})
    browser_message(widget, {})
    assert widget.value == ["b", "a"]
    browser_message(widget, {"type": "on_change"}, [b"ignored"])  # no list: empty request
    assert widget.value == [] and calls[-1] == []


@pytest.mark.parametrize("kwargs, request_, held", [
    # a label the kernel does not know refuses the whole request
    (dict(value=["a"]), ["Apple", "Durian"], ["a"]),
    (dict(value=["a"]), ["Durian"], ["a"]),
    (dict(value=["a"]), [["not", "a", "label"]], ["a"]),
    (dict(value=["a"]), "Apple", ["a"]),
    # carried out, but not as asked
    (dict(value=["a"], max_items=2), ["Apple", "Banana", "Cherry"], ["a", "b"]),
    (dict(value=["a"]), ["Banana", "Banana"], ["b"]),
    # refused: empty under a soft value, or the user may not change it
    (dict(value=["a"], _prevent_empty_list=True), [], ["a"]),
    (dict(value=["a"], enabled=False), ["Banana"], ["a"]),
])
def test_refused_or_changed_requests_are_answered_with_a_rerender(kwargs, request_, held):
    widget = Multiselect(options=FRUIT, **kwargs)
    record_ = Sent(widget)
    user_picks(widget, request_)  # must not raise
    assert widget.value == held
    assert widget.itemsDropdownSelect == [widget._options_by_value[v]["label"] for v in held]
    assert record_.messages == [(RERENDER, None)]


def test_labels_that_python_counts_equal_stay_apart():
    widget = Multiselect(options=[("1", "text"), (1, "number"), (True, "flag"), (("t", 2), "tuple")])
    assert [o["text"] for o in widget.optionsDropdownSelect] == ["1", 1, True, ("t", 2)]
    for labels, values in [(["1"], ["text"]), ([1], ["number"]), ([True], ["flag"]),
                           ([["t", 2]], ["tuple"]),  # a tuple comes back from JSON as a list
                           ([True, 1, "1"], ["flag", "number", "text"])]:
        user_picks(widget, labels)
        assert widget.value == values, labels
    assert widget.label == [True, 1, "1"]


def test_integral_float_label_survives_the_trip_through_javascript():
    widget = Multiselect(options=[(1.0, "one"), (2.5, "two and a half")])
    user_picks(widget, [1, 2.5])  # JavaScript writes 1.0 as 1
    assert widget.value == ["one", "two and a half"]


def test_numpy_labels_can_be_selected():
    np = pytest.importorskip("numpy")
    widget = Multiselect(options=[(np.int64(3), "three"), (np.int64(4), "four")], value=["four"])
    assert widget.itemsDropdownSelectOldJSON == "[4]"
    user_picks(widget, [3])
    assert widget.value == ["three"]


# Option values whose `==` gives no plain truth value: pd.NA (its
# comparisons give pd.NA), NaN (equal to nothing: a frame's float labels are
# new objects at each read, so the value chosen and the option are two NaNs)
# and numpy's scalars (numpy truth values). Each is made anew where the
# caller would have it anew.
ODD_VALUES = [
    pytest.param(lambda: pd.NA, id="pd-NA"),
    pytest.param(lambda: float("nan"), id="NaN"),
    pytest.param(lambda: np.float32("nan"), id="numpy-NaN"),
    pytest.param(lambda: np.int64(3), id="numpy-integer"),
]


@pytest.mark.parametrize("make", ODD_VALUES)
def test_values_whose_comparisons_give_no_truth_value_can_be_chosen(make):
    options = [("a", "a"), ("odd", make()), ("b", "b")]
    multi = Multiselect(options=options, value=["a"])
    calls = spy(multi)
    multi.value = ["a", make(), "a", make()]  # repeats count once
    assert multi.label == ["a", "odd"] and multi.itemsDropdownSelect == ["a", "odd"]
    multi.value = ["a", make()]  # the same selection: no callback
    assert len(calls) == 1
    multi.options = [("odd", make()), ("c", "c")]  # new options keep the value
    assert multi.label == ["odd"]
    user_picks(multi, ["c", "odd"])
    assert multi.label == ["c", "odd"] and len(calls) == 2

    single = Singleselect(options=options, value="a", set_soft_value=True)
    single.value = make()
    assert single.label == "odd"
    user_picks(single, ["b"])
    user_picks(single, ["odd"])
    assert single.label == "odd"
    single.options = [("c", "c"), ("odd", make())]  # kept, not the first option
    assert single.label == "odd" and single.itemsDropdownSelect == ["odd"]


def test_subclass_overrides_are_used_by_the_constructor_and_the_handler():
    seen = []

    class Logged(Multiselect):
        def maybe_set_items(self, items, trigger_on_change=True):
            seen.append((list(items), trigger_on_change))
            super().maybe_set_items(items, trigger_on_change=trigger_on_change)

    widget = Logged(options=FRUIT, value=["a"])
    user_picks(widget, ["Banana"])
    assert seen == [(["a"], False), (["b"], True)] and widget.value == ["b"]


# ------------------------------------------------------------- Singleselect


def test_singleselect_is_a_single_choice_multiselect():
    widget = Singleselect(["A", "B"], "B", "Pick one")
    assert (widget.value, widget.label, widget.placeholder, widget._max_items) == ("B", "B", "Pick one", 1)
    assert (widget._is_soft_value, widget._prevent_empty_list, widget.set_soft_value) == (False, False, False)
    assert "dropdown-select-md" in widget._dom_classes and Singleselect().placeholder == "Choose"
    assert widget.options == [record("A", "A"), record("B", "B")]
    user_picks(widget, ["A", "B"])  # two labels: only the first is kept
    assert widget.value == "A"
    pairs = Singleselect(options=[("Apple", "a"), ("Banana", "b")], value="b")
    assert (pairs.value, pairs.label) == ("b", "Banana")
    with pytest.raises(AttributeError, match="only 'Multiselect' has this attribute"):
        widget.max_items
    for name in ("max_items", "label"):
        with pytest.raises(AttributeError):
            setattr(widget, name, 2)
    for kwargs in ({"max_items": 2}, {"_is_soft_value": True}, {"_prevent_empty_list": True}):
        with pytest.raises(TypeError, match="multiple values"):
            Singleselect(options=["A"], **kwargs)


@pytest.mark.parametrize("soft, make, start", [
    (False, dict(options=["A", "B"]), None),
    (True, dict(options=["A", "B"]), "A"),
    (False, dict(options=["A"], value="Z"), None),
    (True, dict(options=["A"], value="Z"), "A"),
    (True, dict(options=["A", "B"], value="B"), "B"),
    (False, dict(options=[]), None),
    (True, dict(options=[(None, None), ("B", "b")]), None),  # None is never selected
])
def test_singleselect_start(soft, make, start):
    widget = Singleselect(set_soft_value=soft, **make)
    assert widget.value == start
    assert widget.label == (None if start is None else widget._options_by_value[start]["label"])


# operation, then (value, callback calls) without and with a soft value
SOFT_RULE = [
    ("value = None", (None, 1), ("B", 0)),
    ("value = 'Z'", ("B", 0), ("B", 0)),
    ("value = 'B'", ("B", 0), ("B", 0)),
    ("value = 'A'", ("A", 1), ("A", 1)),
    ("options = ['B', 'C']", ("B", 0), ("B", 0)),
    ("options = ['C', 'D']", (None, 0), ("C", 0)),
    ("browser []", (None, 1), ("B", 0)),
    ("browser ['A']", ("A", 1), ("A", 1)),
]


@pytest.mark.parametrize("soft_value", [False, True], ids=["plain", "soft"])
@pytest.mark.parametrize("operation, plain, soft", SOFT_RULE)
def test_soft_value_rule(operation, plain, soft, soft_value):
    value, n_calls = soft if soft_value else plain
    widget = Singleselect(options=["A", "B"], value="B", set_soft_value=soft_value)
    calls = spy(widget)
    if operation.startswith("browser"):
        user_picks(widget, eval(operation[len("browser "):]))
    else:
        exec("widget." + operation, {"widget": widget})
    assert (widget.value, len(calls)) == (value, n_calls), (operation, soft_value)
    assert widget.itemsDropdownSelect == ([] if value is None else [value])


def test_soft_value_needs_options_and_keeps_its_state_when_refused():
    with pytest.raises(ValueError, match="set_soft_value requires at least 1 option"):
        Singleselect(options=[], set_soft_value=True)
    widget = Singleselect(options=["A", "B"], value="B", set_soft_value=True)
    before = state(widget)
    with pytest.raises(ValueError, match="set_soft_value requires at least 1 option"):
        widget.options = []
    assert state(widget) == before and (widget.value, widget.label) == ("B", "B")


def test_singleselect_rejects_unhashable_values():
    with pytest.raises(TypeError, match="unhashable"):
        Singleselect(options=["A"], value=["A"])
    widget = Singleselect(options=["A"], value="A")
    with pytest.raises(TypeError, match="unhashable"):
        widget.value = {}
    assert widget.value == "A"
