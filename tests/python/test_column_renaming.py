"""Renaming one column (form and inline rename box) and several columns at once."""

import ipywidgets
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError, WindowWithLoaderAndErrorModal
from frondwise.transformations import (
    ColumnRenamingQuickAccess, ColumnRenamingTransformation, RenameMultipleColumnsTransformation)
from conftest import manager_of, replay

pytestmark = pytest.mark.usefixtures("inline")


def frame():
    return pd.DataFrame({"a": [1, 2], "b": ["x", "y"], "c": [0.5, 1.5]})


def enter(text):
    """Enter pressed in a Text, as the browser reports it."""
    text._input._handle_custom_msg({"type": "on_press_enter"}, None)


def html_texts(widget):
    """The values of every HTML widget below `widget`."""
    texts = [widget.value] if isinstance(widget, ipywidgets.HTML) else []
    for child in getattr(widget, "children", ()):
        texts += html_texts(child)
    return texts


def window_of(step):
    window = WindowWithLoaderAndErrorModal()
    step.render_in(window)
    return window


# ------------------------------------------------------------------ one column


@pytest.mark.parametrize("column, new_name, columns, code", [
    ("a", "z", ["z", "b", "c"], "df = df.rename(columns={'a': 'z'})"),
    ("b", "b", ["a", "b", "c"], "df = df.rename(columns={'b': 'b'})"),
    ("a", "it's", ["it's", "b", "c"], "df = df.rename(columns={'a': \"it's\"})"),
], ids=["new-name", "same-name", "quote"])
def test_renaming_one_column(column, new_name, columns, code):
    original = frame()
    fm = manager_of(original)
    step = ColumnRenamingTransformation(frame_manager=fm, column=column)
    assert step.new_name_input.value == column
    step.new_name_input.value = new_name
    assert step.get_final_code() == code
    step.execute()
    assert list(fm.get_current_df().columns) == columns
    assert len(fm.transformations) == 1 and fm.get_current_df_name() == "df"


@pytest.mark.parametrize("kwargs, chosen, text", [
    ({}, None, ""),
    ({"column": "nope"}, None, "nope"),
    ({"new_name": "z"}, None, "z"),
], ids=["nothing-given", "unknown-column", "only-new-name"])
def test_without_a_chosen_column_nothing_is_recorded(kwargs, chosen, text):
    fm = manager_of(frame())
    step = ColumnRenamingTransformation(frame_manager=fm, **kwargs)
    assert step.column_dropdown.value == chosen and step.new_name_input.value == text
    with pytest.raises(FrondwiseError, match="No column is selected.<br>Please select a column"):
        step.execute()
    assert fm.transformations == [] and list(fm.get_current_df().columns) == ["a", "b", "c"]


def test_the_form_enter_and_preview():
    fm = manager_of(frame())
    step = ColumnRenamingTransformation(frame_manager=fm, column="a", new_name="z")
    window = window_of(step)
    assert "Rename column" in window.title_html.value
    assert [o["value"] for o in step.column_dropdown.options] == ["a", "b", "c"]
    step.column_dropdown.value = "b"
    assert "{&#x27;b&#x27;: &#x27;z&#x27;}" in step.code_preview_outlet.value
    step.new_name_input.value = "<i>"
    assert "&#x27;&lt;i&gt;&#x27;" in step.code_preview_outlet.value
    assert step.get_description() == "<b>Rename column</b> 'b' to '&lt;i&gt;'"
    enter(step.new_name_input)
    assert list(fm.get_current_df().columns) == ["a", "<i>", "c"]


# ------------------------------------------------------------------ the inline rename box


class Parent:
    """A view with a window, as the quick access's parent."""

    def __init__(self):
        self.outlet = WindowWithLoaderAndErrorModal()


def click_rename(quick):
    quick.children[1].click()


@pytest.mark.parametrize("act", [enter, click_rename], ids=["enter", "click"])
def test_the_rename_box_renames_on_enter_and_click(act):
    original = frame()
    fm = manager_of(original)
    quick = ColumnRenamingQuickAccess(fm, "b", Parent())
    assert quick.children[1].description == "Rename"
    text = quick.new_name_input if act is enter else quick
    act(text)  # unchanged text: nothing happens
    assert fm.transformations == []
    quick.new_name_input.value = "name"
    act(text)
    [step] = fm.transformations
    assert isinstance(step, ColumnRenamingTransformation)
    assert step.new_name_input.value == "name" and step.column_dropdown.value == "b"
    assert list(fm.get_current_df().columns) == ["a", "name", "c"]


def test_each_rename_of_the_box_is_a_step_of_its_own_for_its_column():
    fm = manager_of(frame())
    quick = ColumnRenamingQuickAccess(fm, "a", Parent())
    quick.new_name_input.value = "one"
    enter(quick.new_name_input)
    assert list(fm.get_current_df().columns) == ["one", "b", "c"]
    # Built for "a" again, which the frame no longer has: refused, not a
    # step that renames nothing.
    quick.new_name_input.value = "two"
    enter(quick.new_name_input)
    assert len(fm.transformations) == 1
    fm.undo()
    enter(quick.new_name_input)
    [step] = fm.transformations
    assert step.column_dropdown.value == "a" and step.new_name_input.value == "two"
    assert list(fm.get_current_df().columns) == ["two", "b", "c"]


def test_the_rename_box_takes_its_three_arguments():
    with pytest.raises(TypeError):
        ColumnRenamingQuickAccess(manager_of(frame()), "a")


# ------------------------------------------------------------------ several columns


def rows(step):
    return list(step.rename_section.get_selectors())


def add_rename(step, old, new):
    step.rename_section.add_selector()
    step.test_set_rename(old, new)


@pytest.mark.parametrize("renames, mapping, columns, description", [
    ([], {"a": "a"}, ["a", "b", "c"], "<b>Rename column</b>"),
    ([("a", "x"), ("b", "y")], {"a": "x", "b": "y"}, ["x", "y", "c"],
     "<b>Rename multiple columns</b>"),
    ([("b", "first"), ("c", "z"), ("b", "second")], {"b": "second", "c": "z"},
     ["a", "second", "z"], "<b>Rename multiple columns</b>"),
    ([("a", "x"), ("a", "y")], {"a": "y"}, ["y", "b", "c"], "<b>Rename column</b>"),
], ids=["untouched", "two", "same-old-column-twice", "same-column-counts-once"])
def test_renaming_several_columns(renames, mapping, columns, description):
    original = frame()
    fm = manager_of(original)
    step = RenameMultipleColumnsTransformation(frame_manager=fm, column="b")
    for index, (old, new) in enumerate(renames):
        if index:
            step.rename_section.add_selector()
        step.test_set_rename(old, new)
    assert step.rename_section.get_rename_dict() == mapping
    assert list(step.rename_section.get_rename_dict()) == list(mapping)
    assert step.get_description() == description
    assert step.get_final_code() == f"df = df.rename(columns={mapping!r})"
    step.execute()
    assert list(fm.get_current_df().columns) == columns


def test_rows_offer_the_columns_and_copy_the_chosen_name():
    fm = manager_of(frame())
    step = RenameMultipleColumnsTransformation(frame_manager=fm)
    [first] = rows(step)
    assert first.column_dropdown.value == "a" and first.new_name.value == "a"
    assert type(first.delete_selector_button).__name__ == "HTML"
    first.new_name.value = "typed"
    first.column_dropdown.value = "c"
    assert first.new_name.value == "c"
    step.rename_section.add_selector()
    second = rows(step)[1]
    assert type(second.delete_selector_button).__name__ == "CloseButton"
    assert second.column_dropdown.value == "a" and second.new_name.value == "a"
    assert "&#x27;c&#x27;: &#x27;c&#x27;, &#x27;a&#x27;: &#x27;a&#x27;" in \
        step.code_preview_outlet.value
    second.delete_selector_button.click()
    assert rows(step) == [first]
    assert "{&#x27;c&#x27;: &#x27;c&#x27;}" in step.code_preview_outlet.value


def test_a_result_under_a_new_name_and_enter_in_any_row():
    original = frame()
    fm = manager_of(original)
    step = RenameMultipleColumnsTransformation(frame_manager=fm)
    add_rename(step, "b", "B")
    step.new_df_name_input.value = "renamed"
    enter(rows(step)[1].new_name)
    assert fm.get_current_df_name() == "renamed"
    assert list(fm.get_current_df().columns) == ["a", "B", "c"]
    assert "df" in fm.symbols and list(fm.symbols["df"].columns) == ["a", "b", "c"]
    replay(fm, original)


def test_a_frame_without_columns_shows_a_message():
    fm = manager_of(pd.DataFrame(index=[0, 1]))
    step = RenameMultipleColumnsTransformation(frame_manager=fm)
    assert any("has no columns" in text for text in html_texts(window_of(step)))
    with pytest.raises(FrondwiseError, match="has no columns"):
        step.execute()
    assert fm.transformations == []
