"""The views around export and output: the export choices and the views they
open (code listing, export to a variable, export to a CSV file), the output
display and the feature-request note."""

import urllib.parse

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frondwise import config
from frondwise.helper import FrondwiseError
from frondwise.helper.gui_outlets import WindowWithLoaderAndErrorModal
from frondwise.helper.utils import clear_logged_events, get_logged_events
from frondwise.transformation_plugins.text_operations import SplitString
from frondwise.transformations.value_assignment import ValueAssignment
from frondwise.views import code_listing, export_choices, output_display
from frondwise.views.code_listing import CodeListingView
from frondwise.views.export_choices import ExportChoicesView
from frondwise.views.export_to_csv import ExportToCSVView
from frondwise.views.export_to_variable import ExportToVariableView
from frondwise.views.output_display import OutputDisplay
from frondwise.views.wish_form import WishForm
from frondwise.widgets import ClipboardButton

from conftest import DropColumn, manager_of, replay
from test_step_contract import filter_condition

pytestmark = pytest.mark.usefixtures("leaves_no_shell")

NO_CODE = "Currently, there is no code to export. Please add some transformations"


@pytest.fixture
def sleeps(monkeypatch):
    """The one-second waits, recorded instead of waited."""
    import time
    waited = []
    monkeypatch.setattr(time, "sleep", waited.append)
    return waited


@pytest.fixture
def descriptions():
    saved = config.get_option("global.export_transformation_descriptions")
    yield lambda on: config.set_option("global.export_transformation_descriptions", on)
    config.set_option("global.export_transformation_descriptions", saved)


def frame():
    return pd.DataFrame({"a": [1, 2], "b": ["x", "y"]})


def dropped(manager, *columns):
    for column in columns:
        step = DropColumn(frame_manager=manager)
        step.set_column(column)
        step.execute()
    return manager


def shown(window):
    """The widgets a view put into the window (its one VBox)."""
    return window.content_box.children[0].children


# ------------------------------------------------------------------ export choices

CHOICES = [("Export code", CodeListingView), ("Export to variable", ExportToVariableView),
           ("Export to CSV", ExportToCSVView)]


@pytest.mark.parametrize("render_args", [{}, {"column": "a"}], ids=["render", "with-column"])
def test_choices_offer_three_buttons(render_args):
    side = WindowWithLoaderAndErrorModal()
    choices = ExportChoicesView(side, side, frame_manager=manager_of(frame()))
    choices.render_in(side, **render_args)
    assert side.title_html.value == "<h3>Export options</h3>"
    assert [b.description for b in choices.buttons] == [label for label, _ in CHOICES]
    assert list(shown(side)[0].children) == choices.buttons


@pytest.mark.parametrize("index, view_class", [(i, cls) for i, (_, cls) in enumerate(CHOICES)],
                         ids=["code", "variable", "csv"])
def test_a_choice_in_the_side_window_opens_on_top_without_a_wait(index, view_class, sleeps,
                                                                  inline):
    side = WindowWithLoaderAndErrorModal()
    manager = manager_of(frame())
    choices = ExportChoicesView(full_parent_modal_outlet="unused", side_window_outlet=side,
                                frame_manager=manager)
    choices.render_in(side)
    choices.buttons[index].click()
    opened = side.current_view()
    assert type(opened) is view_class and opened.frame_manager is manager
    assert side._views == [choices, opened]
    assert sleeps == [] and side.is_visible()
    assert choices.full_parent_modal_outlet == "unused"


def test_choices_shown_elsewhere_hide_their_window_one_second_later(sleeps, inline):
    side, other = WindowWithLoaderAndErrorModal(), WindowWithLoaderAndErrorModal()
    choices = ExportChoicesView(other, side, frame_manager=manager_of(frame()))
    choices.render_in(other)
    choices.buttons[0].click()
    first = side.current_view()
    choices.buttons[0].click()
    second = side.current_view()
    # two clicks, two separate listings
    assert isinstance(first, CodeListingView) and second is not first
    assert sleeps == [1, 1]
    assert not other.is_visible() and side.is_visible()


def test_earlier_buttons_keep_the_side_window_they_were_made_with(sleeps, inline):
    old, new = WindowWithLoaderAndErrorModal(), WindowWithLoaderAndErrorModal()
    choices = ExportChoicesView(old, old, frame_manager=manager_of(frame()))
    choices.render_in(old)
    button = choices.buttons[0]
    choices.side_window_outlet = new
    button.click()
    assert isinstance(old.current_view(), CodeListingView) and new.current_view() is None
    choices.render()
    choices.buttons[0].click()
    assert isinstance(new.current_view(), CodeListingView)


def test_choices_need_both_outlets():
    with pytest.raises(TypeError, match="side_window_outlet"):
        ExportChoicesView(full_parent_modal_outlet=None)
    with pytest.raises(TypeError):
        ExportChoicesView(1, 2, 3)


# ------------------------------------------------------------------ code listing

def listing(manager):
    window = WindowWithLoaderAndErrorModal()
    view = CodeListingView(frame_manager=manager)
    view.render_in(window)
    return view, window


def test_an_empty_history_shows_the_message_alone():
    view, window = listing(manager_of(frame()))
    assert window.title_html.value == "<h3>Export code</h3>"
    (message,) = shown(window)
    assert message.value == NO_CODE


def test_a_normalised_frame_is_listed_without_steps():
    series = pd.Series([1, 2], name="s")
    view, window = listing(manager_of(series))
    button, area = shown(window)
    assert view.code and button is view.clipboard_button and area is view.textarea


@pytest.mark.parametrize("on, expected", [
    (True, "# Step: Drop column a\n{old} = {old}.drop(columns=['a'])\n\n"
           "# Step: Drop column b\n{old} = {old}.drop(columns=['b'])\n\n"),
    (False, "{old} = {old}.drop(columns=['a'])\n{old} = {old}.drop(columns=['b'])\n"),
], ids=["descriptions", "no-descriptions"])
def test_listing_shows_the_code_with_or_without_descriptions(on, expected, descriptions, inline):
    descriptions(on)
    manager = dropped(manager_of(frame()), "a", "b")
    view, window = listing(manager)
    button, area = shown(window)
    assert view.code == manager.get_transformations_code()
    assert view.code.replace("df", "{old}") == expected
    assert isinstance(button, ClipboardButton) and button.copy_string == view.code
    assert area.value == view.code and "frondwise-code-export" in area._dom_classes
    assert area.layout.width == "auto" and not area.disabled


def test_each_copy_is_logged_and_copies_the_code_as_fetched(sleeps, inline):
    view, _ = listing(dropped(manager_of(frame()), "a"))
    code = view.code
    view.textarea.value = "edited by the user"
    clear_logged_events()
    view.clipboard_button.click()
    view.clipboard_button.click()
    copies = [e for e in get_logged_events() if e.get("action") == "click copy code"]
    assert len(copies) == 2
    assert all((e["category"], e["component"]) == ("export", "CodeListingView")
               for e in copies)
    assert view.clipboard_button.copy_string == code
    assert view.clipboard_button.description == "Copy code" and sleeps == [1, 1]


def test_listing_does_not_follow_later_steps(inline):
    manager = dropped(manager_of(frame()), "a")
    view, window = listing(manager)
    before = view.code
    dropped(manager, "b")
    assert view.code == before == shown(window)[1].value


HOSTILE = "x']; __import__('os').getcwd() #\n\\ \"q\""


def test_listing_of_a_hostile_column_replays_to_an_equal_frame(inline):
    original = pd.DataFrame({HOSTILE: [1, 2], "keep": [3, 4]})
    manager = dropped(manager_of(original), HOSTILE)
    view, _ = listing(manager)
    replay(manager, original, code=view.code)


@pytest.mark.parametrize("user, imports", [
    ({}, "import pandas as pd\nimport numpy as np\n"),
    ({"np": np, "pd": pd}, ""),
], ids=["fresh-notebook", "both-imported"])
def test_listing_brings_the_imports_its_code_needs(inline, descriptions, user, imports):
    descriptions(True)
    original = pd.DataFrame({"a": [1.0, 5.0, 9.0], "t": ["x y", "z w", "v u"]})
    manager = manager_of(original)
    manager.symbols.update(user)
    gap = ValueAssignment(frame_manager=manager)
    filter_condition(gap, 0, "a", ">", "4")
    gap.target_column_dropdown.value = "a"
    gap.positive_value_selector.type_dropdown.value = "missing value"
    gap.execute()
    split = SplitString(frame_manager=manager)
    split.test_set_split_string_input("t", " ")
    split.execute()
    view, _ = listing(manager)
    assert "np.nan" in view.code and "pd.concat" in view.code
    assert view.code.startswith(imports + "# Step: ")
    if not user:
        replay(manager, original, code=view.code)


# ------------------------------------------------------------------ export to a variable

def exporter(view_class, manager):
    window = WindowWithLoaderAndErrorModal()
    view = view_class(frame_manager=manager)
    view.add_to(window)
    return view


def message(view):
    (widget,) = view.message_outlet.children
    return str(widget)


@pytest.mark.parametrize("name, overwrite, bound", [
    pytest.param("result", False, True, id="new-name"),
    pytest.param("  result  ", False, True, id="surrounding-blanks"),
    pytest.param("taken", False, False, id="existing-without-tick"),
    pytest.param("taken", True, True, id="existing-with-tick"),
    pytest.param("class", True, False, id="keyword"),
    pytest.param("_5", True, False, id="ipython-cache"),
    pytest.param("Out", True, False, id="ipython-output"),
    pytest.param("pd", True, False, id="shadows-pandas"),
    pytest.param("two words", True, False, id="not-a-name"),
], )
def test_export_to_variable(name, overwrite, bound, inline):
    manager = dropped(manager_of(frame()), "a")
    manager.symbols["taken"] = "the user's"
    view = exporter(ExportToVariableView, manager)
    view.name_input.value = name
    view.overwrite_checkbox.value = overwrite
    view.execute_button.click()
    key = name.strip()
    if bound:
        pd.testing.assert_frame_equal(manager.symbols[key], manager.get_current_df())
        assert manager.symbols[key] is not manager.get_current_df()
        assert "is now in the variable" in message(view)
    else:
        assert manager.symbols.get(key, "the user's") == "the user's"
        assert "frondwise-notification-refusal" in message(view)


def test_export_to_variable_suggests_a_name_and_escapes_it_in_messages(inline):
    manager = manager_of(frame())
    view = exporter(ExportToVariableView, manager)
    assert view.name_input.value == "df_export"
    view.name_input.value = "<b>x"
    view.execute()
    assert "&lt;b&gt;x" in message(view) and "<b>x" not in message(view).replace("<b>&lt;", "")


# ------------------------------------------------------------------ export to CSV

@pytest.mark.parametrize("target, exists, overwrite, index, written", [
    pytest.param("out.csv", False, False, False, True, id="new-file"),
    pytest.param("out.csv", False, False, True, True, id="with-index"),
    pytest.param("out.csv", True, False, False, False, id="existing-without-tick"),
    pytest.param("out.csv", True, True, False, True, id="existing-with-tick"),
    pytest.param("missing/out.csv", False, True, False, False, id="missing-folder"),
    pytest.param("", False, True, False, False, id="no-path"),
    pytest.param(".", False, True, False, False, id="a-folder"),
])
def test_export_to_csv(tmp_path, monkeypatch, target, exists, overwrite, index, written,
                       inline):
    monkeypatch.chdir(tmp_path)
    original = pd.DataFrame({"name": ["Zoë", "a,b"], "n": [1, 2]}, index=[5, 6])
    view = exporter(ExportToCSVView, manager_of(original))
    assert view.path_input.value == "df.csv"
    if exists:
        (tmp_path / target).write_text("old")
    view.path_input.value = target
    view.index_checkbox.value = index
    view.overwrite_checkbox.value = overwrite
    view.execute_button.click()
    path = tmp_path / target
    if written:
        back = pd.read_csv(path, encoding="utf-8", index_col=0 if index else None)
        expected = original if index else original.reset_index(drop=True)
        pd.testing.assert_frame_equal(back, expected, check_dtype=False)
        assert "was written to" in message(view)
    else:
        assert "frondwise-notification-refusal" in message(view)
        if exists:
            assert path.read_text() == "old"
        elif target:
            assert not path.is_file()


# ------------------------------------------------------------------ output display

def test_output_display_takes_the_object_and_notification_by_position_or_keyword():
    note = ipywidgets.HTML("note")
    manager = manager_of(frame())
    for view in (OutputDisplay("text", note, frame_manager=manager),
                 OutputDisplay(object_="text", notification=note, frame_manager=manager),
                 OutputDisplay("text", notification=note)):
        assert view.notification is note
        assert view.output.outputs[0]["data"]["text/plain"] == "'text'"
    # built without a notification, views share the one empty widget
    first, second = OutputDisplay([1]), OutputDisplay(object_=[2])
    assert first.notification is second.notification is output_display._DEFAULT_NOTIFICATION
    assert first.notification.value == ""
    with pytest.raises(TypeError):
        OutputDisplay("text", note, "third")
    with pytest.raises(TypeError):
        OutputDisplay()


def test_output_display_keeps_what_it_took_at_construction():
    value = ["before"]
    view = OutputDisplay(value)
    value.append("after")
    window = WindowWithLoaderAndErrorModal()
    view.render_in(window)
    view.render()
    assert window.title_html.value == "<h3>Display output</h3>"
    assert shown(window) == (view.notification, view.output)
    assert len(view.output.outputs) == 1
    assert view.output.outputs[0]["data"]["text/plain"] == "['before']"


def test_output_display_refuses_a_df_that_is_no_frame():
    with pytest.raises(ValueError, match="needs to be a pandas.DataFrame"):
        OutputDisplay("x", df="not a frame")


# ------------------------------------------------------------------ feature-request note

def test_wish_form_note_and_mail_link():
    window = WindowWithLoaderAndErrorModal()
    view = WishForm()
    view.render_in(window)
    view.render()
    assert window.title_html.value == "<h3>Not found what you&#x27;re looking for?</h3>"
    (box,) = window.content_box.children
    (note,) = box.children
    html = str(note)
    assert "Let us know so that we can build it for you!" in html
    href = html.split('href="', 1)[1].split('"', 1)[0]
    scheme, rest = href.split(":", 1)
    address, query = rest.split("?", 1)
    assert scheme == "mailto" and address == "feedback@frondwise.example"
    assert f">{address}</a>" in html
    keys = [part.split("=", 1)[0] for part in query.split("&")]
    assert keys == ["subject", "body"]
    body = urllib.parse.unquote(query.split("&body=", 1)[1])
    assert body.count("[PLEASE FILL IN]") == 2 and body.endswith("\r\n")
    with pytest.raises(ValueError, match="WishForm only accepts keyword arguments"):
        WishForm("positional")
