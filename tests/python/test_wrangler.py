"""The main window: its grid, toolbar, step menu and registry, side window,
history and export, and the live code export it carries to the browser."""

import html
import json

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frondwise import _environment as env
from frondwise.helper import (
    DF_NEW, DF_OLD, FrondwiseError, TabSection, wait_for_background_jobs,
)
from frondwise.plugins import TransformationPlugin
from frondwise import wrangler as wr
from frondwise.widgets.clipboard_button import ClipboardButton
from frondwise.views.code_listing import CodeListingView
from frondwise.views.export_choices import ExportChoicesView
from frondwise.views.output_display import OutputDisplay
from frondwise.views.wish_form import WishForm

from conftest import DropColumn, browser_message, replay


@pytest.fixture(autouse=True)
def no_builtin_steps(monkeypatch):
    """The menu shows only what a test registers."""
    import frondwise.step_catalog as catalog
    monkeypatch.setattr(catalog, "builtin_steps", lambda: [])
    monkeypatch.setattr(wr, "plugin_steps", lambda: {})


@pytest.fixture(autouse=True)
def registry():
    before = wr.registered_transformations()
    yield
    for name in wr.registered_transformations():
        wr.unregister_transformation(name)
    for name, cls in before.items():
        wr.register_transformation(name, cls)


@pytest.fixture
def frame():
    return pd.DataFrame({"a": [1, 2, 3], "b <i>": ["<x>", "y", None], "c": [1.5, 2.5, 3.5]})


@pytest.fixture
def namespace(frame):
    return {"df": frame}


@pytest.fixture
def ui(frame, namespace):
    return wr.create_dataframe_ui(frame, symbols=namespace, df_name="df")


@pytest.fixture
def main(ui):
    return ui.tab_windows[0].viewable


WISH = "Not found what you're looking for?"


def menu_steps(main):
    """The step labels of the menu, above its fixed last item."""
    *steps, last = main.step_menu_items.children
    assert last.description == WISH
    return [b.value if isinstance(b, ipywidgets.HTML) else b.description for b in steps]


def grid_payload(grid):
    index = json.loads(grid.first_window_json)["index"]
    return (grid.columns, grid.dtypes, index, grid.rows, grid.row_count)


# ------------------------------------------------------------------ structure and grid


def test_create_dataframe_ui_builds_the_main_window_and_the_exploration_tab(ui, main, frame):
    assert isinstance(ui, TabSection) and len(ui.tab_windows) == 2
    assert ui.tab_windows[1].tab.title == "Exploration" and ui.active_window is ui.tab_windows[0]
    assert isinstance(main, wr.Wrangler)
    assert main.parent_tabs is ui and main.frame_manager.wrangler is main
    assert ui.tab_windows[0].tab.closable is False
    assert ui.tab_windows[0].tab.title == "df"
    assert "<b>df</b>" in main.title_html.value
    ui.show_ui()
    with pytest.raises(ValueError, match="pandas.DataFrame"):
        wr.create_dataframe_ui([1, 2])


def test_grid_shows_first_rows_as_text(main):
    columns, dtypes, index, rows, count = grid_payload(main.grid)
    assert columns == ["a", "b <i>", "c"]
    assert dtypes[0] == "int64"
    assert index == ["0", "1", "2"] and count == 3
    assert rows[:2] == [["1", "<x>", "1.5"], ["2", "y", "2.5"]]
    # Missing text as the frame's repr shows it: NaN in pandas 3's str dtype.
    assert rows[2][0] == "3" and rows[2][1] == ("None" if dtypes[1] == "object" else "NaN")


def test_title_escapes_the_frame_name(frame):
    ui = wr.create_dataframe_ui(frame, symbols={"x": 1}, df_name="<script>")
    main = ui.tab_windows[0].viewable
    assert "&lt;script&gt;" in main.title_html.value and "<script>" not in main.title_html.value


def test_wrangler_displayed_alone(frame, monkeypatch):
    import IPython.display
    shown = []
    monkeypatch.setattr(IPython.display, "display", shown.append)
    main = wr.Wrangler(df=frame, symbols={"df": frame})
    main._ipython_display_()
    section = shown[-1]
    assert isinstance(section, TabSection)
    assert [w.viewable for w in section.tab_windows][:1] == [main]
    assert type(section.tab_windows[1].viewable).__name__ == "FrameVisualization"
    main._ipython_display_()
    assert shown[-1] is section
    with pytest.raises(FrondwiseError):
        wr.Wrangler()


# ------------------------------------------------------------------ registry and step menu


def test_registry_checks_what_it_gets():
    wr.register_transformation("Drop column", DropColumn)
    assert wr.registered_transformations()["Drop column"] is DropColumn
    for name, cls, error in [(1, DropColumn, TypeError), ("  ", DropColumn, ValueError),
                             ("x", object, TypeError), ("x", DropColumn(df=pd.DataFrame()), TypeError)]:
        with pytest.raises(error):
            wr.register_transformation(name, cls)
    assert wr.unregister_transformation("Drop column") is True
    assert wr.unregister_transformation("Drop column") is False


def test_step_menu_searches_and_opens_a_form(main):
    wr.register_transformation("Drop column", DropColumn)
    wr.register_transformation("Rename <column>", DropColumn)
    main.add_step_button.click()
    assert "frondwise-hidden" not in main.step_menu._dom_classes
    assert menu_steps(main) == ["Drop column", "Rename <column>"]
    main.step_search.value = "REN col"
    assert menu_steps(main) == ["Rename <column>"]
    main.step_search.value = "nothing like it"
    assert main.step_menu_items.children[0].value == "No matching step"
    main.step_search.value = "drop"
    main.step_menu_items.children[0].click()
    side = main.side_window_outlet
    step = side.current_view()
    assert isinstance(step, DropColumn) and step.frame_manager is main.frame_manager
    assert "frondwise-hidden" not in side._dom_classes
    assert "frondwise-hidden" in main.step_menu._dom_classes
    # The side window shows the form, its code preview and its insight.
    assert step.code_preview_group in side.content_box.children
    assert step._frw_transformation_insight_outlet in side.content_box.children


class RefusedAtExecute(DropColumn):
    """Drops its column, but Execute refuses to: the preview shows its code."""

    def _check_before_running(self):
        raise FrondwiseError("Only the preview <i>runs</i>.")


# A refusal shows once in the side window: while its box shows it above the
# form, the code preview, which says the same, points there instead; closed,
# the preview says it again. A refusal the preview does not show (Execute's
# own checks) leaves the preview's code as it was.
def test_the_side_window_shows_a_refusal_once(main, background):
    wr.register_transformation("Drop column", DropColumn)
    wr.register_transformation("Refused at Execute", RefusedAtExecute)
    side = main.side_window_outlet
    main.open_step("Drop column")
    step = side.current_view()
    missing = '<div class="frondwise-code-preview-missing">Please choose a column</div>'
    assert step.code_preview_outlet.value == missing
    step.execute()
    wait_for_background_jobs()
    assert side.error_modal.children[1].value == "Please choose a column"
    assert step.code_preview_outlet.value == (
        '<div class="frondwise-code-preview-missing">This step cannot run: the message above '
        'says why.</div>')
    step.update_code_preview()
    assert "the message above says why" in step.code_preview_outlet.value
    close = side.error_modal.children[0].children[1]
    close.click()
    assert step.code_preview_outlet.value == missing

    main.open_step("Refused at Execute")
    step = side.current_view()
    step.column = "a"
    step.update_code_preview()
    code = step.code_preview_outlet.value
    assert "frondwise-code-preview\"" in code
    step.execute()
    wait_for_background_jobs()
    assert side.error_modal.children[1].value == "Only the preview <i>runs</i>."
    assert step.code_preview_outlet.value == code


def test_failing_step_form_is_reported_in_the_side_window(main):
    class Broken(DropColumn):
        def render(self):
            raise RuntimeError("broken <form>")

    wr.register_transformation("Broken", Broken)
    main.toggle_step_menu()
    main.step_menu_items.children[0].click()
    side = main.side_window_outlet
    assert "frondwise-hidden" not in side.error_modal._dom_classes
    text = side.error_modal.children[1].children[0].value
    assert "broken &lt;form&gt;" in text


# ------------------------------------------------------------------ steps through the main window


def test_step_through_the_main_window(main, namespace, frame, sent, async_mode):
    messages = sent(main.grid).messages
    wr.register_transformation("Drop column", DropColumn)
    main.open_step("Drop column")
    step = main.side_window_outlet.current_view()
    step.set_column("b <i>")
    step.execute_button.click()
    wait_for_background_jobs()
    assert main.grid.columns == ["a", "c"]
    assert main.undo_button.disabled is False and main.redo_button.disabled is True
    content, buffers = messages[-1]
    assert content["type"] == "frw_live_code_export" and buffers in (None, [])
    assert "df = df.drop(columns=['b <i>'])" in content["code_export"]
    assert content["code_export"].endswith("\ndf")

    # The exported code replays to an equal frame.
    replay(main.frame_manager, frame, code=content["code_export"])

    main.undo_button.click()
    assert main.grid.columns == ["a", "b <i>", "c"]
    assert messages[-1][0]["code_export"] == ""
    assert main.undo_button.disabled is True and main.redo_button.disabled is False
    main.redo_button.click()
    assert main.grid.columns == ["a", "c"]
    assert namespace["df"].columns.tolist() == ["a", "c"]


def test_initial_user_code_comes_from_the_browser_once(main):
    fm = main.frame_manager
    browser_message(main.grid, {"type": "frw_initial_user_code", "code": "df = load()\ndf"})
    assert fm.get_initial_user_code() == "df = load()\ndf"
    browser_message(main.grid, {"type": "frw_initial_user_code", "code": "other"})
    browser_message(main.grid, {"type": "frw_initial_user_code", "code": 3})
    browser_message(main.grid, {"type": "unknown"})
    assert fm.get_initial_user_code() == "df = load()\ndf"


def test_history_and_export_views_follow_the_steps(main):
    env.DEACTIVATE_ASYNC_CALLS = True
    try:
        main.history_button.click()
        side = main.side_window_outlet
        history = side.current_view()
        assert "nothing to show" in side.content_box.children[0].children[0].value

        step = DropColumn(frame_manager=main.frame_manager)
        step.set_column("a")
        step.execute()
        entries = side.content_box.children[0].children[0].children
        assert "Drop column <b>a</b>" in [getattr(e, "value", None) for e in entries]
        assert side.current_view() is history

        # Export shows the choices; a choice opens on top of them and back
        # returns to them.
        main.export_button.click()
        choices = side.current_view()
        assert isinstance(choices, ExportChoicesView)
        assert choices.frame_manager is main.frame_manager
        assert side.title_html.value == "<h3>Export options</h3>"
        assert [b.description for b in choices.buttons] == [
            "Export code", "Export to variable", "Export to CSV"]
        choices.buttons[0].click()
        listing = side.current_view()
        assert isinstance(listing, CodeListingView)
        copy, area = side.content_box.children[0].children
        code = main.frame_manager.get_transformations_code()
        assert "drop(columns=['a'])" in code
        assert isinstance(copy, ClipboardButton) and copy.copy_string == code == area.value
        assert "frondwise-hidden" not in side.back_button._dom_classes
        side.back_button.click()
        assert side.current_view() is choices
        assert side.title_html.value == "<h3>Export options</h3>"

        main.side_window_outlet.close_button.click()
        assert "frondwise-hidden" in side._dom_classes and side.current_view() is None
    finally:
        env.DEACTIVATE_ASYNC_CALLS = False


@pytest.mark.parametrize("search, steps", [
    pytest.param("", ["Drop column"], id="all-steps"),
    pytest.param("drop", ["Drop column"], id="matches"),
    pytest.param("nothing like it", ["No matching step"], id="no-match"),
])
def test_step_menu_ends_with_the_wish_item_that_opens_a_closable_tab(main, ui, search, steps):
    wr.register_transformation("Drop column", DropColumn)
    main.toggle_step_menu()
    main.step_search.value = search
    assert menu_steps(main) == steps
    tabs_before = len(ui.tab_windows)
    main.step_menu_items.children[-1].click()
    assert "frondwise-hidden" in main.step_menu._dom_classes
    assert len(ui.tab_windows) == tabs_before + 1
    window = ui.tab_windows[-1]
    assert isinstance(window.viewable, WishForm) and window.tab.closable


def test_summary_describes_the_current_frame(main, leaves_no_shell):
    main.summary_button.click()
    side = main.side_window_outlet
    view = side.current_view()
    assert isinstance(view, OutputDisplay)
    assert side.title_html.value == "<h3>Display output</h3>"
    shown = view.output.outputs[0]["data"]["text/html"]
    assert "unique" in shown and "mean" in shown  # text and number columns alike
    assert "b &lt;i&gt;" in shown and "<x>" not in shown


def test_summary_of_a_frame_without_columns_shows_the_error(inline):
    empty = pd.DataFrame(index=[0, 1])
    ui = wr.create_dataframe_ui(empty, symbols={"empty": empty}, df_name="empty")
    main = ui.tab_windows[0].viewable
    main.summary_button.click()
    side = main.side_window_outlet
    assert "frondwise-hidden" not in side.error_modal._dom_classes
    assert side.current_view() is None
    assert "no columns" in str(side.error_modal.children)


def load_dummy_data(main):
    main.open_loader("Load dummy data")
    loader = main.side_window_outlet.current_view()
    loader.new_df_name_input.value = "data"
    loader.execute()


# What the main window opens in a tab of its own.
TAB_OPENERS = {
    "chart": lambda main: main.open_chart_builder(),
    "pivot table": lambda main: main.show_pivot_grid(),
    "loaded frame": load_dummy_data,
    "wish form": lambda main: main.open_wish_form(),
}


@pytest.mark.parametrize("opener", TAB_OPENERS.values(), ids=TAB_OPENERS)
def test_each_tab_shows_its_own_view_in_any_order(ui, main, opener, inline):
    # Opened while the "Exploration" tab still waits for its first render.
    opener(main)
    windows = list(ui.tab_windows)
    assert len(windows) == 3 and len({w.outlet.model_id for w in windows}) == 3
    pages = ui.main_outlet.outlets[:9]
    for before, after in [(0, 2), (2, 1), (1, 2), (2, 0), (0, 1), (1, 0)]:
        ui.activate_tab(windows[before])
        ui.activate_tab(windows[after])
        shown = [page for page in pages
                 if page.children and "frondwise-hidden" not in page._dom_classes]
        assert shown == [windows[after].outlet]
        assert shown[0].children[0] is windows[after].content is not None
    # A closed tab's page goes to the next tab; the others keep theirs.
    ui.remove_tab(windows[2])
    opener(main)
    assert ui.tab_windows[-1].outlet is windows[2].outlet
    assert windows[1].outlet.children[0] is windows[1].content


def test_edit_last_step_opens_on_top_and_back_returns(main):
    env.DEACTIVATE_ASYNC_CALLS = True
    try:
        step = DropColumn(frame_manager=main.frame_manager)
        step.set_column("a")
        main.display_transformation(step)
        step.execute()
        main.show_history()
        main.frame_manager._open_edit_last_transformation()
        side = main.side_window_outlet
        assert side.current_view() is step
        assert "frondwise-hidden" not in side.back_button._dom_classes
        side.back_button.click()
        assert type(side.current_view()).__name__ == "HistoryView"
    finally:
        env.DEACTIVATE_ASYNC_CALLS = False


def test_failing_undo_is_shown_not_lost(main, monkeypatch):
    fm = main.frame_manager
    monkeypatch.setattr(fm, "undo_is_possible", lambda: True)
    monkeypatch.setattr(fm, "undo", lambda: 1 / 0)
    main.undo_button.click()
    assert "ZeroDivisionError" in main.side_window_outlet.error_modal.children[1].children[0].value


def test_menu_offers_the_package_steps_before_registered_ones(main, monkeypatch):
    import frondwise.step_catalog as catalog
    monkeypatch.setattr(catalog, "builtin_steps",
                        lambda: [("Built-in drop", __name__, "DropColumn"), ("Same", __name__, "Nope")])

    class Mine(DropColumn):
        pass

    wr.register_transformation("Same", Mine)
    main.toggle_step_menu()
    assert menu_steps(main) == ["Built-in drop", "Same"]
    main.step_menu_items.children[0].click()
    assert type(main.side_window_outlet.current_view()) is DropColumn
    main.open_step("Same")
    assert type(main.side_window_outlet.current_view()) is Mine


def test_plugins_are_offered_by_their_name(main, monkeypatch):
    monkeypatch.undo()
    from frondwise.transformation_plugins import MultiTypeChange

    class Notebook(DropColumn):
        name = "My <own> step"
        description = "defined in a notebook cell"

    class Unnamed(TransformationPlugin):
        pass

    found = wr.plugin_steps()
    assert found["My <own> step"] is Notebook
    assert found[MultiTypeChange.name] is MultiTypeChange
    assert Unnamed not in found.values()
    # package steps that are no plug-ins stay out: they come from the catalog
    from frondwise.transformations import FormulaColumn
    assert FormulaColumn not in found.values()
    main.toggle_step_menu()
    labels = [b.description for b in main.step_menu_items.children]
    assert "My <own> step" in labels and MultiTypeChange.name in labels
    main.open_step("My <own> step")
    assert type(main.side_window_outlet.current_view()) is Notebook


# ------------------------------------------------------------------ errors and the keyboard


def error_shown(window):
    return "frondwise-hidden" not in window.error_modal._dom_classes


def _other_step_opens(main, first, second):
    second.render_in(main.side_window_outlet)


def _step_opens_on_top(main, first, second):
    second.add_to(main.side_window_outlet)


def _back_to_the_view_below(main, first, second):
    second.add_to(main.side_window_outlet)
    main.side_window_outlet.show_error(ipywidgets.HTML("second failed"))
    main.side_window_outlet.back_button.click()


def _same_step_renders_again(main, first, second):
    first.render_in(main.side_window_outlet)


@pytest.mark.parametrize("change, kept", [
    (_other_step_opens, False),
    (_step_opens_on_top, False),
    (_back_to_the_view_below, False),
    (_same_step_renders_again, True),
], ids=["other-step", "on-top", "back", "same-step"])
def test_an_error_leaves_with_the_view_it_came_from(main, change, kept):
    first = DropColumn(frame_manager=main.frame_manager)
    second = DropColumn(frame_manager=main.frame_manager)
    first.render_in(main.side_window_outlet)
    main.side_window_outlet.show_error(ipywidgets.HTML("first failed"))
    assert error_shown(main.side_window_outlet)
    change(main, first, second)
    assert error_shown(main.side_window_outlet) is kept


def test_an_error_asks_to_be_scrolled_into_view(main, sent):
    modal = sent(main.side_window_outlet.error_modal)
    main.side_window_outlet.show_error(ipywidgets.HTML("failed"))
    assert modal.messages == [({"type": "reveal"}, None)]


def test_step_menu_opens_empty_with_the_focus_in_its_search(main, sent):
    wr.register_transformation("Drop column", DropColumn)
    search = sent(main.step_search._input)
    main.toggle_step_menu()
    main.step_search.value = "no such step"
    main.toggle_step_menu()  # closed with a search left in it
    main.toggle_step_menu()
    assert main.step_search.value == ""
    assert menu_steps(main) == ["Drop column"]
    assert search.messages == [({"type": "focus"}, None)] * 2


def test_escape_closes_the_menu_then_the_side_window(main, sent):
    wr.register_transformation("Drop column", DropColumn)
    side, menu = main.side_window_outlet, main.step_menu
    assert side.handles_escape and menu.handles_escape
    # Typed text in a form is work; a search is not.
    assert menu.escape_discards_text and not side.escape_discards_text
    add_button, side_focus = sent(main.add_step_button), sent(side)
    main.open_step("Drop column")
    main.toggle_step_menu()
    browser_message(menu, {"type": "escape"})
    assert "frondwise-hidden" in menu._dom_classes and side.is_visible()
    assert side_focus.messages[-1] == ({"type": "focus"}, None)
    browser_message(side, {"type": "escape"})
    assert not side.is_visible() and side.current_view() is None
    assert add_button.messages == [({"type": "focus"}, None)]
    # With the side window closed, Esc in the menu leaves the focus by its button.
    main.toggle_step_menu()
    browser_message(menu, {"type": "escape"})
    assert add_button.messages == [({"type": "focus"}, None)] * 2


def filter_form(main):
    from frondwise.transformations.row_filter import RowFilter
    step = RowFilter(frame_manager=main.frame_manager)
    main.display_transformation(step)
    return step


def first_row(step):
    return list(step.condition_section.get_selectors())[0]


@pytest.mark.parametrize("edit, closes", [
    (lambda step: None, True),
    (lambda step: setattr(step.new_df_name_input, "value", "filtered"), False),
    (lambda step: first_row(step).test_select_column("c"), False),
    (lambda step: setattr(first_row(step).condition.formula_input, "value", "2"), False),
    # a form put back as it came holds nothing of the user's
    (lambda step: (first_row(step).test_select_column("c"),
                   first_row(step).test_select_column("a")), True),
], ids=["untouched", "typed name", "chosen column", "typed value", "put back"])
def test_escape_never_discards_what_a_form_holds(main, edit, closes):
    side = main.side_window_outlet
    step = filter_form(main)
    edit(step)
    browser_message(side, {"type": "escape"})
    assert side.is_visible() is not closes
    assert (side.current_view() is None) is closes
    if not closes:
        # The close button still closes it.
        side.close_button.click()
        assert not side.is_visible() and side.current_view() is None


def test_escape_closes_an_edited_step_that_shows_what_it_ran_with(main):
    side = main.side_window_outlet
    step = filter_form(main)
    first_row(step).condition.formula_input.value = "1"
    step.execute()
    main.display_transformation(step)  # "Edit last step" shows the step again
    browser_message(side, {"type": "escape"})
    assert side.current_view() is None


def test_an_opened_form_is_scrolled_into_view(main, sent):
    side = sent(main.side_window_outlet)
    main.display_transformation(DropColumn(frame_manager=main.frame_manager))
    assert ({"type": "reveal"}, None) in side.messages


def drawn_states(side):
    """What the page draws of the side window after each message its parts
    send, in the order sent: (window shown, title shown, content parts)."""
    states = []
    shown = {}

    def follow(widget, key, read):
        shown[key] = read(widget)
        original = widget.comm.send

        def send(data=None, buffers=None, **kwargs):
            if isinstance(data, dict) and data.get("method") == "update":
                shown[key] = read(widget)
                states.append((shown["side"], shown["title"], shown["content"]))
            return original(data=data, buffers=buffers, **kwargs)

        widget.comm.send = send

    follow(side, "side", lambda w: "frondwise-hidden" not in w._dom_classes)
    follow(side.title_html, "title", lambda w: "frondwise-hidden" not in w._dom_classes
           and w.value != "<h3></h3>")
    follow(side.content_box, "content", lambda w: len(w.children))
    return states


def _closed_by_escape(main):
    browser_message(main.side_window_outlet, {"type": "escape"})


def _closed_by_its_button(main):
    main.side_window_outlet.close_button.click()


@pytest.mark.parametrize("close", [_closed_by_escape, _closed_by_its_button],
                         ids=["escape", "close-button"])
def test_a_closed_window_shows_no_title_above_nothing(main, close):
    """Closed, the side window hides before its form goes; an error it shows
    afterwards stands alone, without the title of the form that left."""
    wr.register_transformation("Drop column", DropColumn)
    side = main.side_window_outlet
    main.open_step("Drop column")
    states = drawn_states(side)
    close(main)
    main.side_window_outlet.show()
    main.side_window_outlet.show_error(ipywidgets.HTML("failed"))
    assert states and not side.current_view()
    assert [s for s in states if s[0] and s[1]] == []
    # Opened again, the form shows whole.
    main.open_step("Drop column")
    assert states[-1] == (True, True, 3) and side.title_html.value == "<h3>Drop column</h3>"


def _from_the_menu(main):
    main.open_step("Drop column")


def _history(main):
    main.show_history()


def _edit_last_step(main):
    main.show_history()
    main.frame_manager._open_edit_last_transformation()


def _back(main):
    _edit_last_step(main)
    main.side_window_outlet.back_button.click()


@pytest.mark.parametrize("opens, asks", [
    (_from_the_menu, 1),
    (_history, 1),
    (_edit_last_step, 2),
    (_back, 3),
    # a view drawn again where it stands keeps the focus where it is
    (lambda main: main.side_window_outlet.current_view().render_in(main.side_window_outlet), 0),
    (lambda main: (main.show_history(), main.frame_manager.undo()), 1),
], ids=["menu", "history", "edit-last-step", "back", "same-view", "history-after-undo"])
def test_a_view_that_opens_brings_the_focus_into_the_side_window(main, sent, opens, asks):
    """Each view that takes the side window asks the page, once the window is
    shown, to bring the keyboard focus into it, where Esc is read."""
    env.DEACTIVATE_ASYNC_CALLS = True
    try:
        wr.register_transformation("Drop column", DropColumn)
        step = DropColumn(frame_manager=main.frame_manager)
        step.set_column("a")
        main.display_transformation(step)
        step.execute()
        side = sent(main.side_window_outlet)
        opens(main)
    finally:
        env.DEACTIVATE_ASYNC_CALLS = False
    assert side.messages.count(({"type": "focus"}, None)) == asks
