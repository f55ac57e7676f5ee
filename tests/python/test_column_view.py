"""A column's own view: opened by a click on the column in the overview, it
renames the column inline and opens the steps that take a column for it."""

import sys
import types

import pandas as pd
import pytest

from frondwise import step_catalog
from frondwise.helper import Transformation
from frondwise.transformations import ColumnRenamingQuickAccess, ColumnRenamingTransformation
from frondwise.wrangler import ColumnView, create_dataframe_ui
from conftest import DropColumn, replay

pytestmark = pytest.mark.usefixtures("inline")


def frame():
    return pd.DataFrame({"a": [1, 1, 2], "b": ["x", "x", "y"]})


def interface(df):
    ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
    return ui.tab_windows[0].viewable


def click_column(main, name):
    [index] = [i for i, r in enumerate(main.glimpse.rows) if r.name == name]
    main.glimpse._handle_custom_msg({"type": "on_click", "index": index, "name": name}, None)
    return main.side_window_outlet.current_view()


def rename(view, text):
    view.quick_access.new_name_input.value = text
    view.quick_access.new_name_input._input._handle_custom_msg({"type": "on_press_enter"}, None)


def title(main):
    return main.side_window_outlet.title_html.value


def test_a_click_opens_the_view_with_the_rename_box_and_the_column_steps():
    main = interface(frame())
    view = click_column(main, "b")
    assert isinstance(view, ColumnView) and view.frame_manager is main.frame_manager
    assert "b" in title(main)
    quick = view.quick_access
    assert isinstance(quick, ColumnRenamingQuickAccess)
    assert quick.parent_view is view and quick.column == "b"
    assert quick.parent_view.outlet is main.side_window_outlet
    assert [b.description for b in view.step_buttons] == \
        [label for label, _, _ in step_catalog.column_steps()]


@pytest.mark.parametrize("row", step_catalog.column_steps(), ids=lambda row: row[0])
def test_each_button_opens_its_step_on_top_of_the_view(row):
    label, module, cls = row
    main = interface(frame())
    view = click_column(main, "b")
    [button] = [b for b in view.step_buttons if b.description == label]
    button.click()
    step = main.side_window_outlet.current_view()
    assert type(step).__name__ == cls and type(step).__module__ == module
    assert step.frame_manager is main.frame_manager
    back = main.side_window_outlet.back_button
    assert "frondwise-hidden" not in back._dom_classes
    back.click()
    assert main.side_window_outlet.current_view() is view
    assert "frondwise-hidden" in back._dom_classes


class Recorder(Transformation):
    """Remembers the keywords it was opened with."""

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.opened_with = dict(kwargs)

    def render(self):
        self.set_title("Recorder")
        self.set_content()


def test_the_view_reads_the_catalog_and_opens_steps_with_the_column(monkeypatch):
    module = types.ModuleType("frondwise_test_recorder")
    module.Recorder = Recorder
    monkeypatch.setitem(sys.modules, module.__name__, module)
    monkeypatch.setattr(step_catalog, "column_steps",
                        lambda: [("Record it", module.__name__, "Recorder")])
    main = interface(frame())
    view = click_column(main, "a")
    [button] = view.step_buttons
    assert button.description == "Record it"
    button.click()
    step = main.side_window_outlet.current_view()
    assert isinstance(step, Recorder) and step.opened_with["column"] == "a"


def test_a_button_that_cannot_open_its_step_shows_why(monkeypatch):
    monkeypatch.setattr(step_catalog, "column_steps",
                        lambda: [("Gone", "frondwise_no_such_module", "Gone")])
    main = interface(frame())
    view = click_column(main, "a")
    view.step_buttons[0].click()
    assert main.side_window_outlet.current_view() is view
    assert "frondwise_no_such_module" in str(main.side_window_outlet.error_modal.children)


def test_renaming_in_the_view_follows_the_column_and_undo_brings_it_back():
    original = frame()
    main = interface(original)
    fm = main.frame_manager
    view = click_column(main, "a")
    rename(view, "a")  # unchanged: nothing happens
    assert fm.transformations == []
    rename(view, "amount")
    [step] = fm.transformations
    assert isinstance(step, ColumnRenamingTransformation)
    assert list(fm.get_current_df().columns) == ["amount", "b"]
    assert main.side_window_outlet.current_view() is view
    assert view.column == "amount" and view.quick_access.column == "amount"
    assert "amount" in title(main)
    rename(view, "total")  # the box now renames the new name
    assert list(fm.get_current_df().columns) == ["total", "b"]
    replay(fm, original)
    main.undo_button.click()
    main.undo_button.click()
    assert list(fm.get_current_df().columns) == ["a", "b"]
    assert view.column == "a" and "a" in title(main)
    main.redo_button.click()
    assert view.column == "amount"


def test_a_view_under_an_opened_step_follows_too_and_a_dropped_column_is_said():
    main = interface(frame())
    fm = main.frame_manager
    view = click_column(main, "b")
    [button] = [b for b in view.step_buttons if b.description == "Rename column"]
    button.click()
    step = main.side_window_outlet.current_view()
    step.new_name_input.value = "<b>bold</b>"
    step.execute()
    main.side_window_outlet.back_button.click()
    assert main.side_window_outlet.current_view() is view
    assert view.column == "<b>bold</b>"
    assert "&lt;b&gt;bold&lt;/b&gt;" in title(main)
    drop = DropColumn(frame_manager=fm)
    drop.set_column("<b>bold</b>")
    drop.new_df_name_input.value = "df"
    drop.execute()
    shown = str(main.side_window_outlet.content_box.children)
    assert "The column <b>&lt;b&gt;bold&lt;/b&gt;</b> is not in the dataframe any more." in shown
