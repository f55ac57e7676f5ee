"""What the main window offers of the built-in plug-ins: the text operations
as one group of the step menu, the "Load data" menu whose loader opens the
new frame in a new tab, and suggestions for text highlighted in the grid."""

import pandas as pd
import pytest

from frondwise import wrangler as wr
from frondwise.loaders import SampleFrame
from frondwise.plugins import LoaderPlugin
from frondwise.transformation_plugins import text_operations as to
from frondwise.views import TextOperationHints
from conftest import browser_message

pytestmark = pytest.mark.usefixtures("inline")


@pytest.fixture
def ui():
    frame = pd.DataFrame({"n": [1, 2], "name": pd.Series(["Doe, Jane", "Roe, Rick"],
                                                          dtype=object)})
    return wr.create_dataframe_ui(frame, symbols={"people": frame}, df_name="people")


@pytest.fixture
def main(ui):
    return ui.tab_windows[0].viewable


def menu_texts(main):
    return [getattr(w, "description", None) or w.value for w in main.step_menu_items.children]


def test_text_operations_stand_together_under_their_group(main):
    main.toggle_step_menu()
    texts = menu_texts(main)
    start = texts.index("String manipulations")
    grouped = texts[start + 1:start + 10]
    assert set(grouped) == {cls.name for cls in (
        to.SplitString, to.ToLowercase, to.ToUppercase, to.ToTitle, to.Capitalize,
        to.RemoveLeadingAndTrailingWhitespaces, to.LengthOfString, to.FindAndReplaceText,
        to.ExtractText)}
    assert "Cumulative sum" in texts[:start], "other steps come before the group"
    main.step_search.value = "string"
    assert menu_texts(main)[0] == "String manipulations"
    assert "Split text column" in menu_texts(main)


@pytest.mark.parametrize("message, shown", [
    ({"type": "frw_text_highlight", "column_index": 1, "text": ", "}, True),
    ({"type": "frw_text_highlight", "column_index": 2, "text": ", "}, False),
    ({"type": "frw_text_highlight", "column_index": -1, "text": ", "}, False),
    ({"type": "frw_text_highlight", "column_index": 1, "text": ""}, False),
    ({"type": "frw_text_highlight", "column_index": True, "text": ", "}, False),
    ({"type": "frw_text_highlight", "column_index": "1", "text": ", "}, False),
], ids=["in-a-column", "past-the-last", "negative", "empty", "bool", "text-index"])
def test_a_highlight_in_the_grid_opens_suggestions(main, message, shown):
    browser_message(main.grid, message)
    view = main.side_window_outlet.current_view()
    assert isinstance(view, TextOperationHints) is shown
    if shown:
        assert view.column == "name"
        view.split_string.children[0].click()
        step = main.side_window_outlet.current_view()
        assert isinstance(step, to.SplitString)
        assert (step.column_input.value, step.pattern_input.value) == ("name", ", ")
        step.execute()
        assert list(main.frame_manager.get_current_df().columns) == [
            "n", "name", "name_0", "name_1"]


def test_load_data_opens_the_new_frame_in_a_closable_tab(ui, main):
    class Unnamed(LoaderPlugin):
        pass

    main.toggle_load_menu()
    labels = [b.description for b in main.load_menu.children]
    assert labels == ["Load dummy data"]
    assert wr.loader_plugins()["Load dummy data"] is SampleFrame
    main.load_menu.children[0].click()
    loader = main.side_window_outlet.current_view()
    assert isinstance(loader, SampleFrame)
    loader.new_df_name_input.value = "titanic"
    loader.execute()
    # After the main window and its exploration tab.
    before = list(ui.tab_windows)
    assert len(before) == 3
    new = ui.tab_windows[-1]
    assert ui.active_window is new and new.tab.closable and new.tab.title == "titanic"
    assert new.viewable.frame_manager.get_current_df().shape == (850, 12)
    assert "titanic" in main.frame_manager.symbols
    assert main.frame_manager.get_current_df_name() == "people"
    assert not main.side_window_outlet.is_visible()
    ui.remove_tab(new)
    # Closing a tab shows its left neighbour.
    assert ui.tab_windows == before[:-1] and ui.active_window is before[-2]
