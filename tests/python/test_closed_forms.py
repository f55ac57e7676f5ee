"""Forms give their widgets back to the kernel: a form closed or replaced
without Execute closes every widget it made, so opening and closing forms
leaves the kernel's widget count where it was. An executed step keeps its
form, editable, with one set of widgets however often it is opened; a form
hidden under another view keeps what was typed, with one set of widgets; a
refused Execute leaves its form working. The step and load menus make their
items once, however often they open. What the form did not make (the
window's own widgets, a widget of the user's, a piece its class or module
shares with other forms) stays open, and a form shown again after its
widgets were closed opens them again."""

import gc

import ipywidgets
import pandas as pd
import pytest

from frondwise import wrangler as wr
from frondwise.plugins import TransformationPlugin
from frondwise.widget_combinations.mapping_input import MappingInput
from frondwise.widgets import Text
from conftest import click, main_window_of, replay

# Every test here counts the live widgets after gc.collect().
pytestmark = pytest.mark.usefixtures("own_gc")


def live_widgets():
    gc.collect()
    return len(ipywidgets.widgets.widget._instances)


def is_open(widget):
    return widget.comm is not None


def widgets_in(root):
    """`root` and every widget in its children, at any depth."""
    found = [root]
    for child in getattr(root, "children", ()):
        found += widgets_in(child)
    return found


def find_button(root, description):
    return next(w for w in widgets_in(root)
                if isinstance(w, ipywidgets.Button) and w.description == description)


@pytest.fixture
def frame():
    return pd.DataFrame({"body_mass_g": [3750, 3800, 4250, 4675],
                         "island": ["Biscoe", "Dream", "Biscoe", "Torgersen"],
                         "mixed": [1, "a", 2.5, None]})


@pytest.fixture
def window(frame):
    return main_window_of(frame)


def own_widgets(main):
    """The main window's own widgets, which no form may close."""
    side = main.side_window_outlet
    return [main.grid, main.glimpse, main.step_menu, main.toolbar, side, side.content_box,
            side.close_button, side.back_button, side.error_modal]


# How a form leaves the side window without Execute.
def close_button(main, _):
    main.side_window_outlet.close_button.click()


def escape(main, _):
    main.side_window_outlet._handle_custom_msg({"type": "escape"}, [])


def history(main, _):
    main.show_history()


def next_form(main, label):
    main.open_step(label)


@pytest.mark.parametrize("leave", [close_button, escape, history, next_form])
def test_forms_left_without_execute_close_their_widgets(window, leave):
    main, _ = window
    side = main.side_window_outlet
    kinds = ["Filter rows", "Change data type"]
    # Modules and their shared pieces load with the first opening of each kind.
    for label in kinds:
        main.open_step(label)
        side.close_views()
    main.show_history()
    side.close_views()
    before = live_widgets()
    one_form = 0
    for label in kinds:
        main.open_step(label)
        one_form = max(one_form, live_widgets() - before)
        side.close_views()
    forms = []
    for _ in range(3):
        for i, label in enumerate(kinds):
            main.open_step(label)
            forms.append(side.current_view())
            leave(main, kinds[1 - i])
    # What shows now is at most one form (or the history); closed, nothing is left.
    assert live_widgets() - before <= one_form
    side.close_views()
    assert live_widgets() == before
    assert not any(is_open(w) for form in forms for w in
                   [form.execute_button, form.spacer, *widgets_in(form.code_preview_group)])
    assert all(is_open(w) for w in own_widgets(main))
    # Forms still open, fill and run afterwards.
    main.open_step("Filter rows")
    row = side.current_view().condition_section.get_selectors()[0]
    row.test_select_column("body_mass_g")
    row.condition_dropdown.value = ">"
    row.condition.formula_input.value = "4000"
    click(side.current_view().execute_button)
    assert len(main.frame_manager.get_current_df()) == 2


# Changes that a form answers by building some of its parts anew; each
# leaves the form as it found it.
def type_change_column(step):
    step.column_selector.value = "island"
    step.column_selector.value = "body_mass_g"


def type_change_target(step):
    first = step.dtype_selector.dropdown.value
    step.dtype_selector.dropdown.value = "datetime64[ns]"
    step.dtype_selector.dropdown.value = first


def bulk_type_change_columns(step):
    step.columns_input.value = ["island"]
    step.columns_input.value = []


def filter_column(step):
    row = step.condition_section.get_selectors()[0]
    row.column_dropdown.value = "island"
    row.column_dropdown.value = "mixed"
    row.column_dropdown.value = "body_mass_g"


def filter_condition(step):
    row = step.condition_section.get_selectors()[0]
    first = row.condition_dropdown.value
    row.condition_dropdown.value = "is missing"
    row.condition_dropdown.value = first


def filter_text_kind(step):
    # The input of the kind replaced last stays open for keys on their way.
    row = step.condition_section.get_selectors()[0]
    row.column_dropdown.value = "island"
    row.condition_dropdown.value = "starts with"
    row.condition_dropdown.value = "contains"


def filter_row_added_and_removed(step):
    step.condition_section.add_selector_button.click()
    step.condition_section.get_selectors()[-1].delete_selector_button.click()


@pytest.fixture
def few_widgets_open():
    """As in a fresh kernel, only the widgets the test makes are open: those
    that earlier tests left open are set aside from ipywidgets' table of open
    widgets while the test runs, and the ones still open come back after."""
    table = ipywidgets.widgets.widget._instances
    earlier = dict(table)
    table.clear()
    yield
    table.update({key: w for key, w in earlier.items() if is_open(w)})


@pytest.mark.parametrize("label, change", [
    ("Change data type", type_change_column),
    ("Change data type", type_change_target),
    ("Bulk change data types", bulk_type_change_columns),
    ("Filter rows", filter_column),
    ("Filter rows", filter_condition),
    ("Filter rows", filter_text_kind),
    ("Filter rows", filter_row_added_and_removed),
])
def test_parts_a_form_builds_anew_replace_the_old_ones(few_widgets_open, window, label, change):
    main, _ = window
    assert live_widgets() < 1000
    side = main.side_window_outlet
    main.open_step(label)
    side.close_views()
    before = live_widgets()
    main.open_step(label)
    step = side.current_view()
    change(step)
    shown = live_widgets()
    for _ in range(3):
        change(step)
        assert live_widgets() == shown
    side.close_views()
    assert live_widgets() == before


def formula(main, name, text):
    main.open_step("New column from formula")
    step = main.side_window_outlet.current_view()
    step.new_column_input.value = name
    step.formula_input.value = text
    return step


def edit_last_step(main):
    main.show_history()
    find_button(main.side_window_outlet.content_box, "Edit last step").click()
    return main.side_window_outlet.current_view()


def test_an_executed_step_keeps_one_editable_form(window, frame):
    main, namespace = window
    step = formula(main, "double", "body_mass_g * 2")
    click(step.execute_button)
    main.side_window_outlet.close_views()
    edit_last_step(main)
    main.side_window_outlet.close_views()
    before = live_widgets()
    # Opened again and again, after Undo and Redo too: one set of widgets.
    for _ in range(3):
        click(main.undo_button)
        click(main.redo_button)
        assert edit_last_step(main) is step
        assert step.formula_input.value == "body_mass_g * 2"
        main.side_window_outlet.close_views()
    assert live_widgets() == before
    assert all(is_open(w) for w in widgets_in(step.formula_input))
    # ... and it still edits its step.
    edit_last_step(main)
    step.formula_input.value = "body_mass_g * 3"
    click(step.execute_button)
    fm = main.frame_manager
    assert fm.transformations == [step]
    assert list(fm.get_current_df()["double"]) == list(frame["body_mass_g"] * 3)
    assert namespace["df"] is fm.get_current_df()
    replay(fm, frame)


def test_a_form_hidden_under_another_keeps_what_was_typed_and_one_set_of_widgets(window):
    main, _ = window
    side = main.side_window_outlet
    main.open_step("Filter rows")
    rows = side.current_view()
    first = rows.condition_section.get_selectors()[0]
    first.test_select_column("body_mass_g")
    first.condition_dropdown.value = ">"
    first.condition.formula_input.value = "4000"
    rows.condition_section.add_selector_button.click()
    second = rows.condition_section.get_selectors()[1]
    second.test_select_column("mixed")
    counts = []
    for _ in range(3):
        # The conversion of the mixed column opens over the filter ...
        find_button(second, "Convert To String").click()
        assert [type(v).__name__ for v in side._views] == ["RowFilter", "ToStringTransformer"]
        # ... and the back button shows the filter again, as it was left.
        side.back_button.click()
        assert side.current_view() is rows
        assert first.condition.formula_input.value == "4000"
        assert first.condition.formula_input in widgets_in(side.content_box)
        counts.append(live_widgets())
    assert counts == counts[:1] * 3
    assert side.holds_user_input()


def test_a_refused_execute_keeps_its_form_working(window):
    main, _ = window
    side = main.side_window_outlet
    step = formula(main, "", "body_mass_g * 2")
    click(step.execute_button)
    click(step.execute_button)
    before = live_widgets()
    click(step.execute_button)
    assert "This step cannot run" in str([w.value for w in widgets_in(side.error_modal)
                                          if hasattr(w, "value")])
    assert live_widgets() == before
    step.new_column_input.value = "double"
    click(step.execute_button)
    assert side.error_modal.children == ()
    assert main.frame_manager.transformations == [step]
    assert "double" in main.frame_manager.get_current_df().columns


def test_a_form_shown_again_after_its_widgets_were_closed_opens_them_again(window):
    main, _ = window
    step = formula(main, "double", "body_mass_g * 2")
    main.show_history()
    assert not is_open(step.formula_input)
    main.display_transformation(step)
    assert all(is_open(w) for w in widgets_in(main.side_window_outlet.content_box))
    assert step.formula_input.value == "body_mass_g * 2"
    click(step.execute_button)
    assert "double" in main.frame_manager.get_current_df().columns


# Pieces the plug-in's module keeps for all its forms.
PIECES = {"footer": ipywidgets.HTML("one footer for every form of the module")}


class ShowsSharedPieces(TransformationPlugin):
    """A plug-in whose form shows pieces it shares: a widget of the user's,
    one of its class, one its module keeps in a table, and an input whose
    header is the package's one empty header."""

    legend = ipywidgets.HTML("one legend for every form of this kind")

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.own = ipywidgets.Text("typed")
        self.pairs = MappingInput(key_class=Text, value_class=Text)

    def render(self):
        self.set_title("Shared pieces")
        users = self.frame_manager.symbols["shared"]
        self.set_content(users, self.legend, self.own, self.pairs, PIECES["footer"])

    def get_description(self):
        return "nothing"

    def get_code(self):
        return "DF_NEW = DF_OLD"


def test_what_a_form_shares_stays_open(window):
    main, namespace = window
    namespace["shared"] = shared = ipywidgets.HTML("the user's own widget")
    from frondwise.widget_combinations import mapping_input
    for _ in range(2):
        # A loader, which holds the user's namespace itself, closes first.
        main.open_loader("Load dummy data")
        main.side_window_outlet.close_views()
        assert is_open(shared)
        step = ShowsSharedPieces(frame_manager=main.frame_manager)
        main.display_transformation(step)
        main.side_window_outlet.close_views()
        assert not is_open(step.own) and not is_open(step.pairs)
        assert is_open(shared) and is_open(ShowsSharedPieces.legend)
        assert is_open(PIECES["footer"])
        assert is_open(mapping_input._EMPTY_HEADER)
        assert all(is_open(w) for w in own_widgets(main))


def test_the_menus_make_their_items_once(window):
    main, _ = window

    def open_search_and_close():
        main.toggle_step_menu()
        for search in ("f", "filter", "nothing like it", ""):
            main.step_search.value = search
        main.toggle_step_menu()
        main.toggle_load_menu()
        main.toggle_load_menu()

    main.toggle_step_menu()
    first = list(main.step_menu_items.children)
    main.toggle_step_menu()
    open_search_and_close()
    before = live_widgets()
    for _ in range(3):
        open_search_and_close()
    assert live_widgets() == before
    main.toggle_step_menu()
    assert main.step_menu_items.children == tuple(first)
    # A step the menu no longer offers has its button closed.
    wr.register_transformation("Shows shared pieces", ShowsSharedPieces)
    try:
        main.step_search.value = "shared"
        offered = main.step_menu_items.children[0]
        assert offered.description == "Shows shared pieces"
    finally:
        wr.unregister_transformation("Shows shared pieces")
    main.step_search.value = ""
    assert not is_open(offered)
    assert live_widgets() == before
