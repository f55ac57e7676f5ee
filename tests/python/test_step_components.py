"""Form building blocks: removable rows and their groups, the value selector
and the single-column dropdown."""

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from frondwise.helper import DF_OLD, FrondwiseError
from frondwise.transformations import (
    SelectorGroupMixin, SelectorMixin, SingleColumnSelector, ValueSelector,
)
from frondwise.widgets import CloseButton, Singleselect, Text


class Row(SelectorMixin, widgets.HBox):
    def __init__(self, label="", **kwargs):
        super().__init__(**kwargs)
        self.label = label
        self.children = [widgets.HTML(label), self.delete_selector_button]


class Group(SelectorGroupMixin, widgets.VBox):
    def __init__(self, **kwargs):
        super().__init__()
        self.count = 0
        self.init_selector_group(**kwargs)
        self.children = [self.selector_group, self.add_selector_button]

    def create_selector(self, show_delete_button=True, **kwargs):
        self.count += 1
        return Row(label=str(self.count), selector_group=self,
                   show_delete_button=show_delete_button)


def click(button):
    button.click()


# ------------------------------------------------------------------ rows and groups


def test_group_starts_with_a_fixed_row_and_grows_and_shrinks():
    g = Group()
    first = g.get_selectors()[0]
    assert g.add_selector_button.description == "add"
    assert "frondwise-overflow-visible" in g.selector_group._dom_classes
    assert isinstance(first.delete_selector_button, widgets.HTML)
    assert first.delete_selector_button.value == ""
    for _ in range(3):
        click(g.add_selector_button)
    rows = g.get_selectors()
    assert [r.label for r in rows] == ["1", "2", "3", "4"]
    assert all(isinstance(r.delete_selector_button, CloseButton) for r in rows[1:])
    click(rows[1].delete_selector_button)
    assert g.get_selectors() == (rows[0], rows[2], rows[3])
    assert isinstance(g.get_selectors(), tuple)


def test_group_without_first_row_and_with_own_add_text():
    g = Group(add_button_text="add value", add_first_selector=False)
    assert g.get_selectors() == ()
    assert g.add_selector_button.description == "add value"
    click(g.add_selector_button)
    assert len(g.get_selectors()) == 1


def test_removing_a_foreign_row_fails_and_changes_nothing():
    a, b = Group(), Group()
    with pytest.raises(ValueError):
        a.remove_selector(b.get_selectors()[0])
    with pytest.raises(ValueError):
        a.remove_selector(Row())
    assert len(a.get_selectors()) == 1


ROW_BUTTONS = [
    (None, None, widgets.HTML),
    (None, False, widgets.HTML),
    ("group", 1, CloseButton),
    ("group", True, CloseButton),
]


@pytest.mark.parametrize("group, show, expected", ROW_BUTTONS)
def test_row_delete_button(group, show, expected):
    row = Row(selector_group=Group() if group else None, show_delete_button=show)
    assert type(row.delete_selector_button) is expected


def test_row_without_group_cannot_be_deletable_and_group_needs_a_factory():
    with pytest.raises(NotImplementedError):
        Row(show_delete_button=True)

    class Bare(SelectorGroupMixin, widgets.VBox):
        pass

    with pytest.raises(NotImplementedError):
        Bare().init_selector_group()


# ------------------------------------------------------------------ value selector


class Step:
    def __init__(self):
        self.runs = 0

    def execute(self):
        self.runs += 1


def choose(selector, kind):
    selector.type_dropdown.value = kind


def test_offered_types():
    cat = pd.Series(pd.Categorical(["b", "a"], categories=["b", "a"]))
    assert [o["value"] for o in ValueSelector(Step(), series=cat, columns=["x", "y"])
            .type_dropdown.options] == ["value", "missing value", "value of column"]
    assert [o["value"] for o in ValueSelector(Step()).type_dropdown.options] == [
        "string value", "non-string value", "missing value"]
    assert [o["value"] for o in ValueSelector(Step(), columns=[], show_column=True,
                                              show_missing_value=False)
            .type_dropdown.options] == ["string value", "non-string value"]


def test_category_values_become_literals():
    cat = pd.Series(pd.Categorical(["b", "a"], categories=["b", "a"]))
    s = ValueSelector(Step(), series=cat, columns=["x"])
    assert [o["label"] for o in s.value_input.options] == ["b", "a"]
    assert (s.get_value_code(), s.get_value_description(), s.should_quote_value()) == (
        "'b'", "b", True)


CATEGORIES = [
    pd.Categorical([3, 4]),
    pd.cut(pd.Series([1, 5]), bins=[0, 3, 6]).array,
    pd.Categorical(pd.to_datetime(["2024-01-01", "2024-02-01"]).tz_localize("UTC")),
    pd.Categorical(pd.to_timedelta(["1h", "2h"])),
    pd.Categorical([1.5, 2.5]),
]


@pytest.mark.parametrize("categories", CATEGORIES, ids=lambda c: str(c.dtype.categories.dtype))
def test_non_string_categories_are_evaluable_code(categories):
    series = pd.Series(categories)
    s = ValueSelector(Step(), series=series)
    first = series.cat.categories[0]
    code = s.get_value_code()
    assert isinstance(code, str) and not s.should_quote_value()
    assert eval(code, {"pd": pd, "np": np}) == first
    # The value really selects the rows in pandas code.
    assert (series == eval(code, {"pd": pd, "np": np})).tolist() == [True, False]


def test_typed_values():
    step = Step()
    s = ValueSelector(step, columns=["age", "x']; import os; #"])
    assert isinstance(s.value_input, Text)
    s.value_input.value = "it's\\ <b>\n"
    assert eval(s.get_value_code()) == "it's\\ <b>\n"
    assert s.get_value_description() == "it&#x27;s\\ &lt;b&gt;\n"
    choose(s, "non-string value")
    assert s.value_input.value == "" and s.value_input._input.focus_after_init
    s.value_input.value = "5"
    assert (s.get_value_code(), s.get_value_description()) == ("5", "5")
    choose(s, "missing value")
    assert (s.get_value_code(), s.get_value_description()) == ("np.nan", "missing value")
    choose(s, "value of column")
    assert isinstance(s.value_input, SingleColumnSelector) and s.value_input.value is None
    s.value_input.value = "x']; import os; #"
    assert s.get_value_code() == DF_OLD + "[\"x']; import os; #\"]"
    assert s.get_value_description() == "value of column 'x&#x27;]; import os; #'"
    choose(s, "string value")
    s.value_input._input._handle_custom_msg({"type": "on_press_enter"}, None)
    assert step.runs == 1


EMPTY_INPUTS = [
    ("value of column", "No column is chosen"),
    ("non-string value", "The value is empty"),
]


@pytest.mark.parametrize("kind, message", EMPTY_INPUTS)
def test_inputs_left_empty_raise_a_clear_error(kind, message):
    s = ValueSelector(Step(), columns=["a"])
    choose(s, kind)
    with pytest.raises(FrondwiseError, match=message):
        s.get_value_code()
    # An empty string value is the empty string.
    choose(s, "string value")
    assert s.get_value_code() == "''"


def test_constructor_focus_and_targets_without_execute():
    s = ValueSelector(None)
    assert s.value_input._input.focus_after_init is False
    s.value_input._input._handle_custom_msg({"type": "on_press_enter"}, None)
    with pytest.raises(TypeError, match="transformation"):
        ValueSelector()
    with pytest.raises(ValueError):
        ValueSelector(None, series=pd.Series(pd.Categorical([], categories=[])))


def test_single_column_selector():
    s = SingleColumnSelector(options=["a", "b"])
    assert isinstance(s, Singleselect)
    assert (s.placeholder, s.value) == ("Choose column", None)
    assert SingleColumnSelector(options=["a", "b"], placeholder="Key").placeholder == "Key"
    assert SingleColumnSelector(options=["a", "b"], set_soft_value=True).value == "a"
