"""The view framework: views and their windows, tab sections, the page pool,
transformations end to end (with and without background execution), loaders,
the executor and exec_code."""

import html
import sys

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frondwise.frame_manager import FrameManager
from frondwise.helper import (
    DF_NEW, DF_OLD, FrondwiseError, Loader, OutletManager, TabSection, TabViewable,
    Transformation, Viewable, Window, WindowWithLoaderAndErrorModal, exec_code,
    execute_asynchronously, wait_for_background_jobs,
)
from frondwise.helper.gui_outlets import error_widget
from frondwise.helper import ui_framework, utils
from frondwise.plugins import LoaderPlugin, TransformationPlugin
from frondwise.widgets.focus_frame import FocusFrame
from conftest import DropColumn, replay


# ------------------------------------------------------------------ fixtures


class RecordingWindow(Window):
    """A window that records the calls a view makes on it."""

    def __init__(self, displays=True):
        self.calls = []
        self.displays = displays

    def show_view(self, view):
        self.calls.append(("show_view", view.outlet is self))

    def push_view(self, view):
        self.calls.append(("push_view", view.outlet is self))

    def set_title(self, title):
        self.calls.append(("set_title", title))

    def set_content(self, widget):
        self.calls.append(("set_content", widget))

    def show(self):
        self.calls.append(("show",))

    def hide(self):
        self.calls.append(("hide",))

    def does_display(self, view):
        self.calls.append(("does_display",))
        return self.displays

    def is_visible(self):
        self.calls.append(("is_visible",))
        return True

    def names(self):
        return [c[0] for c in self.calls]


class Recorder(Viewable):
    def render(self, *args, **kwargs):
        self.rendered_with = (args, kwargs)
        self.outlet_during_render = self.outlet
        self.outlet.calls.append(("render",))
        self.set_title("T")


class Tabby(TabViewable):
    renders = 0

    def render(self):
        type(self).renders += 1
        self.set_title("Tabby")
        self.set_content()


@pytest.fixture
def frame():
    return pd.DataFrame({"a": [1, 2, 3], "b": [4.0, 5.0, 6.0], "c": ["x", "y", "z"]})


@pytest.fixture
def namespace(frame):
    return {"df": frame, "other": 42}


@pytest.fixture
def manager(frame, namespace):
    return FrameManager(frame, symbols=namespace, df_name="df")


def shown_step(manager, column="a", window=None):
    step = DropColumn(frame_manager=manager)
    step.set_column(column)
    step.render_in(window or WindowWithLoaderAndErrorModal())
    return step


def run(step):
    step.execute()
    wait_for_background_jobs()


def error_text(window):
    """The text of the error modal of a window with a loader, '' when closed."""
    if "frondwise-hidden" in window.error_modal._dom_classes:
        return ""
    parts = []

    def walk(w):
        if hasattr(w, "value") and isinstance(w.value, str):
            parts.append(w.value)
        for child in getattr(w, "children", ()):
            walk(child)

    walk(window.error_modal)
    return "\n".join(parts)


# ------------------------------------------------------------------ Viewable


@pytest.mark.parametrize("cls", [Recorder, Tabby, DropColumn, LoaderPlugin, Loader])
def test_views_take_keyword_arguments_only(cls, frame):
    name = cls.__name__
    with pytest.raises(ValueError) as info:
        cls(frame)
    assert str(info.value) == f"{name} only accepts keyword arguments, e.g. {name}(df=df)"


@pytest.mark.parametrize("value", [[1, 2], pd.Series([1]), "df"])
def test_df_keyword_must_be_a_frame(value):
    with pytest.raises(ValueError) as info:
        Recorder(df=value)
    assert str(info.value) == (
        "The df keyword-argument needs to be a pandas.DataFrame or None but it is a "
        + str(type(value)))


def test_construction_keywords(frame, manager, namespace):
    view = Recorder(df=frame, symbols=namespace, frame_manager=manager, column="x")
    assert view.frame_manager is not manager
    assert view.frame_manager.symbols is namespace
    assert view.kwargs == {"column": "x"}
    assert Recorder(frame_manager=manager, df=None).frame_manager is manager
    bare = Recorder()
    assert bare.frame_manager is None and bare.kwargs == {}
    with pytest.raises(FrondwiseError, match="does not have a DataframeManager"):
        bare.get_df()
    # Every view gets containers of its own.
    assert Recorder().kwargs is not bare.kwargs
    assert Recorder().spacer is not bare.spacer


def test_render_in_and_add_to_follow_the_lifecycle():
    window = RecordingWindow()
    view = Recorder()
    seen = []
    view.on_did_render(lambda v: seen.append(v))
    view.render_in(window, 1, key="k")
    assert window.names() == ["show_view", "render", "set_title", "show"]
    assert window.calls[0] == ("show_view", True)
    assert view.outlet_during_render is window
    assert view.rendered_with == ((1,), {"key": "k"})
    assert seen == [view]

    other = RecordingWindow()
    view.add_to(other)
    assert other.names()[0] == "push_view" and view.outlet is other


def test_update_renders_only_a_displayed_view_and_never_shows_again():
    window = RecordingWindow(displays=False)
    view = Recorder()
    view.outlet = window
    view.update()
    assert window.names() == ["does_display"]
    window.displays = True
    window.calls.clear()
    callback = lambda v: window.calls.append(("callback",))
    view.on_did_render(callback)
    view.update()
    assert window.names() == ["does_display", "render", "set_title", "callback"]
    view.on_did_render(callback, remove=True)
    window.calls.clear()
    view.update()
    assert "callback" not in window.names()


def test_failing_render_stops_the_lifecycle():
    class Broken(Viewable):
        def render(self):
            raise RuntimeError("boom")

    window = RecordingWindow()
    view = Broken()
    seen = []
    view.on_did_render(seen.append)
    with pytest.raises(RuntimeError):
        view.render_in(window)
    assert window.names() == ["show_view"] and seen == []
    with pytest.raises(NotImplementedError):
        Viewable().render_in(RecordingWindow())


def test_is_visible_asks_the_window_only_when_displayed():
    window = RecordingWindow(displays=False)
    view = Recorder()
    view.outlet = window
    assert view.is_visible() is False
    assert window.names() == ["does_display"]


def test_set_content_variants(manager):
    window = RecordingWindow()
    a, b = ipywidgets.HTML("a"), ipywidgets.HTML("b")

    view = Recorder()
    view.outlet = window
    view.set_content(a, b, ignored=1)
    box = window.calls[-1][1]
    assert isinstance(box, ipywidgets.VBox) and list(box.children) == [a, b]

    tab_view = Tabby()
    tab_view.outlet = window
    tab_view.set_content()
    box = window.calls[-1][1]
    assert box.children == () and "frondwise-min-height-for-tab-viewables" in box._dom_classes

    step = DropColumn(frame_manager=manager)
    step.outlet = window
    step.set_content(a, b)
    frame = window.calls[-1][1]
    assert isinstance(frame, FocusFrame)
    assert list(frame.children[0].children) == [a, b, step.spacer, step._frw_edit_state_notice,
                                                step.execute_button]


class Titled(Viewable):
    def render(self):
        self.set_title("Titled")
        self.set_content(ipywidgets.HTML("a form"))


class Untitled(Viewable):
    def render(self):
        self.set_content(ipywidgets.HTML("no title of its own"))


def test_a_title_leaves_the_window_with_its_view():
    window = WindowWithLoaderAndErrorModal()

    def title():
        return window.title_html.value, "frondwise-hidden" in window.title_html._dom_classes

    Titled().render_in(window)
    assert title() == ("<h3>Titled</h3>", False)
    # A view without a title of its own shows none, on top of a titled view ...
    Untitled().add_to(window)
    assert title() == ("<h3></h3>", True)
    # ... the titled view shows its own again once it is back on top ...
    window.pop_view()
    assert title() == ("<h3>Titled</h3>", False)
    # ... and none shows in its place.
    Untitled().render_in(window)
    assert title() == ("<h3></h3>", True)


class Named(Viewable):
    """A view whose title and content are its name; the title comes after the
    content with ``title_last``."""

    def __init__(self, name, title_last=False):
        super().__init__()
        self.name, self.title_last = name, title_last
        self.text = ipywidgets.HTML(name)

    def render(self):
        if not self.title_last:
            self.set_title(self.name)
        self.set_content(self.text)
        if self.title_last:
            self.set_title(self.name)


def test_a_window_shows_a_view_whole_or_not_at_all():
    """Through every change of view (shown, pushed, popped, replaced) the
    window's title stands only above its own view's content, and the content
    of the view that leaves goes before the next view draws, once."""
    window = WindowWithLoaderAndErrorModal()
    states = []

    def note(_):
        title = window.title_html
        shown = None if "frondwise-hidden" in title._dom_classes else title.value[4:-5]
        content = [w.value for box in window.content_box.children for w in box.children]
        if not states or states[-1] != (shown, content):
            states.append((shown, content))

    window.title_html.observe(note, ["value", "_dom_classes"])
    window.content_box.observe(note, "children")
    a = Named("a")
    a.render_in(window)
    Named("b").add_to(window)
    Named("c", title_last=True).add_to(window)
    window.pop_view()
    window.pop_view()
    Named("d").render_in(window)
    assert [shown for shown in states if shown[0] is not None] == [
        (name, [name]) for name in "abcbad"]
    contents = [content for _, content in states]
    assert [c for i, c in enumerate(contents) if i == 0 or c != contents[i - 1]] == [
        [], ["a"], [], ["b"], [], ["c"], [], ["b"], [], ["a"], [], ["d"]]
    # The view that left for good gave its widgets back; the one it
    # replaced, shown again, still reads.
    assert a.text.comm is None and window.title_html.value == "<h3>d</h3>"


def test_views_not_shown_share_a_placeholder_that_shows_nothing():
    one, two = Recorder(), Recorder()
    assert one.outlet is two.outlet
    one.set_title("x")
    one.set_content(ipywidgets.HTML())
    assert one.is_displayed() is False and one.is_visible() is False


# ------------------------------------------------------------------ TabViewable


def test_tab_view_renders_once_per_selection_after_changes():
    Tabby.renders = 0
    view = Tabby(parent_tabs="section")
    assert view.parent_tabs == "section" and Tabby().parent_tabs is None
    view.outlet = RecordingWindow()
    view.tab_got_selected()
    assert Tabby.renders == 0
    view.df_did_change()
    view.df_did_change()
    view.tab_got_selected()
    view.tab_got_selected()
    assert Tabby.renders == 1


def test_tab_view_render_in_window_or_section(manager):
    section = TabSection(manager)
    view = Tabby()
    view.render_in(section)
    assert section.tab_windows[-1].viewable is view
    assert section.tab_windows[-1].tab.closable is True
    assert section.tab_windows[-1].tab.title == "Tabby"
    with pytest.raises(TypeError):
        view.render_in(section.tab_windows[-1], 2)


# ------------------------------------------------------------------ TabSection and OutletManager


def section_with(manager, n):
    section = TabSection(manager)
    views = [Tabby() for _ in range(n)]
    for view in views:
        section.add_tab(view)
    return section, views


def test_new_section(manager):
    section = TabSection(manager)
    assert manager.tab_section is section
    assert "frondwise-ui" in section._dom_classes
    assert "frondwise-hidden" in section.header._dom_classes
    assert section.active_window is None
    section.show_ui()
    section.df_did_change()


def test_a_displayed_section_is_marked_as_an_interface_output(manager):
    from IPython.core.formatters import DisplayFormatter
    section = TabSection(manager)
    data, metadata = DisplayFormatter().format(section)
    assert data["application/vnd.jupyter.widget-view+json"]["model_id"] == section.model_id
    assert metadata == {"frondwise": {"interface": True}}


def test_header_shows_from_two_tabs_in_order(manager):
    section, views = section_with(manager, 1)
    assert "frondwise-hidden" in section.header._dom_classes
    section.add_tab(Tabby())
    assert "frondwise-hidden" not in section.header._dom_classes
    assert list(section.header.children) == [w.tab for w in section.tab_windows]


# tabs A, B, C: which one is active, which one is closed, which one is active then
CLOSING = [
    (2, 2, 1),
    (1, 1, 2),
    (0, 0, 1),
    (0, 1, 0),
    (0, 2, 0),
]


@pytest.mark.parametrize("active, closed, expected", CLOSING)
def test_closing_a_tab_activates_its_neighbour(manager, active, closed, expected):
    section, _ = section_with(manager, 3)
    windows = list(section.tab_windows)
    section.activate_tab(windows[active])
    section.remove_tab(windows[closed])
    assert section.active_window is windows[expected]
    new = windows[expected]
    assert "frondwise-tab-active" in new.tab._dom_classes
    assert "frondwise-hidden" not in new.outlet._dom_classes
    assert windows[closed] not in section.tab_windows
    assert windows[closed].outlet.children == ()
    for w in section.tab_windows:
        if w is not new:
            assert "frondwise-tab-active" not in w.tab._dom_classes


@pytest.mark.parametrize("clicked", [0, 1], ids=["the tab shown", "another tab"])
def test_an_activation_reaches_the_page_as_its_end_state(manager, monkeypatch, clicked):
    # What the page hears: one update per touched widget, the old tab and
    # page first. The page shown never hears itself hidden, even for a moment.
    section, _ = section_with(manager, 2)
    first, second = section.tab_windows
    section.activate_tab(first)
    sent = []
    real = ipywidgets.Widget._send

    def recording(widget, msg, buffers=None):
        if msg.get("method") == "update" and "_dom_classes" in msg["state"]:
            sent.append((widget, "frondwise-hidden" in msg["state"]["_dom_classes"]))
        return real(widget, msg, buffers)

    monkeypatch.setattr(ipywidgets.Widget, "_send", recording)
    section.activate_tab(section.tab_windows[clicked])
    outlets = [(w, hidden) for w, hidden in sent if w in (first.outlet, second.outlet)]
    if clicked == 0:
        assert outlets in ([], [(first.outlet, False)])
    else:
        assert outlets == [(first.outlet, True), (second.outlet, False)]
    assert len(sent) == len({id(w) for w, _ in sent})


def test_closing_tabs_down_to_one_and_twice(manager):
    section, _ = section_with(manager, 2)
    first, second = section.tab_windows
    section.remove_tab(second)
    section.remove_tab(second)
    assert "frondwise-hidden" in section.header._dom_classes
    section.remove_tab(first)
    assert section.active_window is None and section.tab_windows == []


def test_section_forwards_changes_and_selection(manager):
    Tabby.renders = 0
    section, views = section_with(manager, 2)
    rendered = Tabby.renders
    section.df_did_change()
    assert all(v._df_is_outdated for v in views)
    section.activate_tab(section.tab_windows[0])
    assert Tabby.renders == rendered + 1 and views[1]._df_is_outdated
    section.df_did_change()
    section.show_ui()
    assert Tabby.renders == rendered + 2


def test_only_the_newest_section_hears_changes(manager):
    old, old_views = section_with(manager, 1)
    new, new_views = section_with(manager, 1)
    manager._notify_df_did_change()
    assert not old_views[0]._df_is_outdated and new_views[0]._df_is_outdated


def test_outlet_pool_batches():
    pool = OutletManager()
    first = list(pool.outlets)
    assert len(first) == 10 and list(pool.children) == first
    got = []
    for _ in range(9):
        outlet = pool.get_new_outlet()
        outlet.children = [ipywidgets.HTML()]
        got.append(outlet)
    assert got == first[:9]
    assert pool.get_new_outlet() is pool.get_new_outlet()
    tenth = pool.get_new_outlet()
    assert len(pool.outlets) == 20 and tenth is pool.outlets[10]
    assert list(first[9].children) == pool.outlets[10:]
    tenth.children = [ipywidgets.HTML()]
    got[3].children = []
    assert pool.get_new_outlet() is got[3]


# ------------------------------------------------------------------ Transformation: names and form


NAMES = [
    ("df", True),
    ("  result  ", True),
    ("_private", True),
    ("größe", True),
    ("df_IMPORTANT", True),
    ("", False),
    ("   ", False),
    ("2df", False),
    ("my-df", False),
    ("my df", False),
    ("df!", False),
    ("class", False),
    ("None", False),
    ("<img src=x onerror=alert(1)>", False),
]


@pytest.mark.parametrize("name, valid", NAMES)
def test_new_frame_name_check(manager, inline, name, valid):
    step = shown_step(manager)
    step.new_df_name_input.value = name
    if valid:
        step._if_new_df_name_is_invalid_raise_error()
        return
    with pytest.raises(FrondwiseError) as info:
        step.execute()
    message = str(info.value)
    assert message.startswith("The name of the new dataframe <b>" + html.escape(name.strip()) + "</b>")
    assert "<img" not in message
    assert step.result is None and manager.transformations == []


def test_new_step_names_and_input(manager, inline):
    step = DropColumn(frame_manager=manager)
    assert step.new_df_name_input.value == "df"
    assert step._get_old_df_name() == step._get_new_df_name() == "df"
    assert not step.df_was_renamed()
    step.new_df_name_input.value = "  df  "
    assert not step.df_was_renamed()
    step.new_df_name_input.value = "df2"
    assert step.df_was_renamed()
    assert step.get_df() is manager.get_current_df()
    assert step._get_type() == "DropColumn"
    assert step.get_metainfos() == {} and step.get_metainfos() is not step.get_metainfos()


def test_code_preview_is_escaped_dedented_and_refreshed(manager):
    class Indented(DropColumn):
        def get_code(self):
            return f"""
                {DF_NEW} = {DF_OLD}.drop(columns=[{self.column!r}])
                {DF_NEW}["<b>"] = 1
            """

    step = Indented(frame_manager=manager)
    step.set_column("a")
    value = step.code_preview_outlet.value
    assert value.startswith("<pre") and "</pre>" in value
    assert "df = df.drop(columns=[&#x27;a&#x27;])\ndf[&quot;&lt;b&gt;&quot;] = 1" in value
    step.new_df_name_input.value = "out"
    assert "out = df.drop" in step.code_preview_outlet.value


def test_failing_code_generation_only_breaks_the_refresh_button(manager):
    step = DropColumn(frame_manager=manager)
    step.set_column("a")
    step.code_preview_outlet.value = "before"
    step.get_code = lambda: 1 / 0
    step.new_column_name_input.value = "x"          # automatic refresh: error swallowed
    assert step.code_preview_outlet.value == "before"
    with pytest.raises(ZeroDivisionError):
        step.update_code_preview()
    assert step.code_preview_outlet.value == "before"


class Unfinished(DropColumn):
    def is_valid_transformation(self):
        return False if getattr(self, "column", None) == "quiet" else super().is_valid_transformation()


@pytest.mark.parametrize("column, name, shown", [
    (None, "df", "Please choose a column"),                 # the step's own refusal
    ("quiet", "df", "The form is not complete yet."),      # a check that only says no
    ("a", "my frame", "The name of the new dataframe <b>my frame</b>"),
    ("a", "<i>x</i>", "<b>&lt;i&gt;x&lt;/i&gt;</b>"),       # the name's refusal, escaped
])
def test_until_the_form_can_run_the_preview_says_what_is_missing(manager, column, name, shown):
    step = Unfinished(frame_manager=manager)
    if column is not None:
        step.set_column(column)
    step.new_df_name_input.value = name
    step.update_code_preview()
    value = step.code_preview_outlet.value
    assert value.startswith('<div class="frondwise-code-preview-missing">')
    assert shown in value and "drop(" not in value
    # Once the form can run, the same preview shows the code.
    step.set_column("b")
    step.new_df_name_input.value = "df"
    assert "df.drop(columns=[&#x27;b&#x27;])" in step.code_preview_outlet.value


def test_hooks_of_the_base_class(manager):
    step = Transformation(frame_manager=manager)
    for hook in (step.get_code, step.get_description, step.render):
        with pytest.raises(NotImplementedError):
            hook()
    assert step.is_valid_transformation() is True
    assert step.reset_preview_columns_selection() is False
    manager.set_preview_columns_selection(["a"])
    assert step.get_preview_columns_selection() == ["a"]

    class Resetting(DropColumn):
        def reset_preview_columns_selection(self):
            return True

    assert Resetting(frame_manager=manager).get_preview_columns_selection() is None
    insight = step.get_transformation_insight()
    assert isinstance(insight, ipywidgets.VBox) and insight is not step.get_transformation_insight()


def test_a_step_without_a_frame_says_so():
    with pytest.raises(FrondwiseError, match="no dataframe"):
        DropColumn()


# ------------------------------------------------------------------ Transformation: execution


def test_step_end_to_end(manager, namespace, frame, async_mode):
    utils.clear_logged_events()
    window = WindowWithLoaderAndErrorModal()
    step = shown_step(manager, "b", window)
    step.new_df_name_input.value = " result "
    run(step)
    assert error_text(window) == ""

    record = step.result
    assert list(record) == ["result_df", "description", "code", "type", "old_df_name",
                            "new_df_name", "preview_columns_selection"]
    assert record["code"] == f"{DF_NEW} = {DF_OLD}.drop(columns=['b'])"
    assert (record["type"], record["old_df_name"], record["new_df_name"]) == ("DropColumn", "df", "result")
    assert list(manager.get_current_df().columns) == ["a", "c"]
    assert manager.get_current_df_name() == "result"
    assert list(frame.columns) == ["a", "b", "c"]       # the user's frame is untouched
    assert list(namespace["result"].columns) == ["a", "c"]

    actions = [e for e in utils.get_logged_events() if e.get("category") == "transformation"]
    assert actions[-1]["action"] == "execute first time" and actions[-1]["details"]["renamed_df"] is True

    # The exported code replays to an equal frame.
    assert manager.get_current_df_name() == "result"
    replay(manager, frame)

    manager.undo()
    assert list(manager.get_current_df().columns) == ["a", "b", "c"]
    manager.redo()
    assert list(manager.get_current_df().columns) == ["a", "c"]


def test_edited_step_replaces_the_newest_step(manager, inline):
    step = shown_step(manager, "a")
    run(step)
    step.set_column("b")
    assert step.get_df() is manager.get_penultimate_df()
    utils.clear_logged_events()
    run(step)
    assert len(manager.transformations) == 1
    assert list(manager.get_current_df().columns) == ["a", "c"]
    events = [e for e in utils.get_logged_events() if e.get("category") == "transformation"]
    assert events[-1]["action"] == "execute update"


def test_validation_error_reaches_the_user(manager, async_mode):
    window = WindowWithLoaderAndErrorModal()
    step = DropColumn(frame_manager=manager)
    step.render_in(window)
    if async_mode:
        with pytest.raises(FrondwiseError, match="Please choose a column"):
            step.execute()
    else:
        run(step)
        assert "Please choose a column" in error_text(window)
        assert "frondwise-hidden" in window.loader._dom_classes
    assert step.result is None and manager.transformations == []


def test_invalid_hook_false_stops_silently(manager, inline):
    class Quiet(DropColumn):
        def is_valid_transformation(self):
            return False

    step = Quiet(frame_manager=manager)
    assert step._execute_internal() is False
    assert step.result is None and manager.transformations == []


@pytest.mark.parametrize("code, error", [
    (f"{DF_NEW} = {DF_OLD}.drop(columns=['nope'])", KeyError),
    ("unrelated = 1", KeyError),          # the new name is never bound
    (f"{DF_NEW} = 1 / 0", ZeroDivisionError),
])
def test_failing_code_changes_nothing(manager, namespace, frame, inline, code, error):
    class Failing(DropColumn):
        def get_code(self):
            return code

    before = dict(namespace)
    step = Failing(frame_manager=manager)
    step.set_column("a")
    step.new_df_name_input.value = "df2"
    with pytest.raises(error):
        step.execute()
    assert step.result is None and manager.transformations == []
    assert namespace == before and namespace.keys() == before.keys()


class FailingWindow:
    """A main window whose notification fails."""

    def df_did_change(self):
        raise RuntimeError("main window failed")


def fail_in_metainfos(manager, step):
    step.get_metainfos = lambda: 1 / 0
    return ZeroDivisionError


def fail_in_notification(manager, step):
    manager.register_wrangler(FailingWindow())
    return RuntimeError


def fail_in_cell_export(manager, step):
    def broken():
        raise RuntimeError("cell export failed")
    manager.update_live_code_export = broken
    return RuntimeError


@pytest.mark.parametrize("breaker", [fail_in_metainfos, fail_in_notification, fail_in_cell_export])
def test_failing_recording_rolls_the_step_back(manager, namespace, frame, inline, breaker):
    first = shown_step(manager, "a")
    run(first)
    manager.undo()
    manager.redo()
    manager.undo()                      # one step in the redo list
    before_ns = dict(namespace)
    history, redo = list(manager.transformations), list(manager.redo_transformations)
    frames = [t.result["result_df"] for t in history + redo]

    step = shown_step(manager, "b")
    step.new_df_name_input.value = "df2"
    error = breaker(manager, step)
    with pytest.raises(error):
        step.execute()
    assert step.result is None
    assert manager.transformations == history and manager.redo_transformations == redo
    assert [t.result["result_df"] for t in history + redo] == frames
    assert namespace.keys() == before_ns.keys()
    assert all(namespace[k] is before_ns[k] for k in namespace)
    assert list(manager.get_current_df().columns) == ["a", "b", "c"]


def test_step_code_runs_on_copies(manager, namespace, frame, inline):
    holder = {"items": []}
    namespace["holder"] = holder
    namespace["pd"] = "not pandas"

    class Sneaky(DropColumn):
        def get_code(self):
            return (f"{DF_OLD}['a'] = 0\n"
                    f"helper = 1\n"
                    f"holder['items'].append(1)\n"
                    f"{DF_NEW} = pd.DataFrame({DF_OLD})")

    step = Sneaky(frame_manager=manager)
    step.set_column("a")
    run(step)
    assert list(frame["a"]) == [1, 2, 3]          # the input frame is unchanged
    assert list(manager.df["a"]) == [1, 2, 3]
    assert "helper" not in namespace
    assert holder["items"] == [1]                 # other objects are the user's own
    assert namespace["pd"] == "not pandas"


def test_insight_is_shown_and_its_failure_does_not_undo_the_step(manager, inline):
    class WithInsight(DropColumn):
        def get_transformation_insight(self):
            return ipywidgets.HTML(f"rows: {len(self.frame_manager.get_current_df())}")

    step = WithInsight(frame_manager=manager)
    step.set_column("a")
    run(step)
    assert step._frw_transformation_insight_outlet.children[0].value == "rows: 3"

    class BrokenInsight(DropColumn):
        def get_transformation_insight(self):
            raise ValueError("no <insight>")

    broken = BrokenInsight(frame_manager=manager)
    broken.set_column("b")
    run(broken)
    assert len(manager.transformations) == 2
    assert "no &lt;insight&gt;" in broken._frw_transformation_insight_outlet.children[0].value


def test_execute_twice_while_running_runs_once(manager, background):
    import threading

    gate = threading.Event()
    runs = []

    class Slow(DropColumn):
        def get_result_df(self):
            runs.append(1)
            gate.wait(5)
            return super().get_result_df()

    step = Slow(frame_manager=manager)
    step.set_column("a")
    step.render_in(WindowWithLoaderAndErrorModal())
    step.execute()
    step.execute()
    step.execute_button.click()
    gate.set()
    wait_for_background_jobs()
    assert runs == [1] and len(manager.transformations) == 1
    step.set_column("b")
    run(step)
    assert runs == [1, 1]


def test_custom_exception_message_is_shown(manager, background):
    class Explained(DropColumn):
        def get_exception_message(self, exception):
            return ipywidgets.HTML(f"explained {type(exception).__name__}")

        def get_code(self):
            return "raise ValueError('x')"

    window = WindowWithLoaderAndErrorModal()
    step = Explained(frame_manager=manager)
    step.set_column("a")
    step.render_in(window)
    run(step)
    assert "explained ValueError" in error_text(window)


class Refused(DropColumn):
    def is_valid_transformation(self):
        raise FrondwiseError("The column <b>a</b> holds the date <b>1</b> more than once")


class Crashing(DropColumn):
    def get_code(self):
        return "1 / 0"


class RefusedInItsOwnWords(Refused):
    def get_exception_message(self, exception):
        return ipywidgets.HTML("worded by the step")


def tab_window(manager):
    section = TabSection(manager)
    section.add_tab(Tabby())
    return section.tab_windows[-1]


def error_box(window):
    """The box of the error a window shows: the modal of a window with a
    loader, the status box of a tab's window."""
    if isinstance(window, WindowWithLoaderAndErrorModal):
        return window.error_modal
    (box,) = window._status.children
    return box


def run_step(cls):
    def run_in(manager, window):
        step = cls(frame_manager=manager)
        step.set_column("a")
        step.render_in(window)
        run(step)
    return run_in


def run_loader(manager, window):
    loader = CsvLoader(symbols={"pd": pd})
    loader.new_df_name_input.value = "def"
    loader.render_in(window)
    run(loader)


def shown_by_a_control(exception):
    """A control of the main window that fails, as it reports its failure."""
    def show(manager, window):
        try:
            raise exception
        except Exception as error:
            window.show_error(error_widget(error))
    return show


# What fails, and the title and look of its error box: a refusal says what to
# do under a neutral title, in the look of a notice; anything else is an
# unexpected failure, with its report behind "Show details".
ERROR_BOXES = [
    ("a step's refusal", run_step(Refused), "This step cannot run", True, "more than once"),
    ("a step's refusal in its own words", run_step(RefusedInItsOwnWords), "This step cannot run",
     True, "worded by the step"),
    ("a loader's refusal", run_loader, "This cannot be done", True, "<b>def</b>"),
    ("a control's refusal", shown_by_a_control(FrondwiseError("nothing to <b>summarize</b>")),
     "This cannot be done", True, "nothing to <b>summarize</b>"),
    ("a step's crash", run_step(Crashing), "Something went wrong", False, "ZeroDivisionError"),
    ("a control's crash", shown_by_a_control(KeyError("<x>")), "Something went wrong", False,
     "KeyError"),
]


def texts(widget):
    """The HTML texts of a widget and of its children, in order."""
    own = [widget.value] if isinstance(getattr(widget, "value", None), str) else []
    return own + [t for child in getattr(widget, "children", ()) for t in texts(child)]


@pytest.mark.parametrize("where", ["window with a loader", "tab"])
@pytest.mark.parametrize("fail, title, refusal, text", [c[1:] for c in ERROR_BOXES],
                         ids=[c[0] for c in ERROR_BOXES])
def test_error_box_titles_refusals_apart_from_failures(manager, background, where, fail, title,
                                                       refusal, text):
    window = tab_window(manager) if where == "tab" else WindowWithLoaderAndErrorModal()
    fail(manager, window)
    box = error_box(window)
    head, message = box.children
    if where != "tab":
        head, close = head.children
        assert close.description == "Close"
    assert head.value == f"<b>{title}</b>"
    assert ("frondwise-error-modal-refusal" in box._dom_classes) is refusal
    assert ("frondwise-notification-refusal" in message._dom_classes) is refusal
    assert any(text in t for t in texts(message))
    # An unexpected failure is the alarm and keeps its report behind "Show
    # details"; a refusal needs neither.
    report = [t for t in texts(message) if "Traceback" in t]
    assert bool(report) is not refusal
    assert ("frondwise-notification-error" in message._dom_classes) is not refusal
    assert manager.transformations == []


def test_debug_code_displays_the_code(manager, inline, monkeypatch, capsys):
    monkeypatch.setattr(ui_framework, "DEBUG_CODE", True)
    step = shown_step(manager, "a")
    run(step)
    assert "df = df.drop(columns=['a'])" in capsys.readouterr().out


def test_eval_code_sees_the_input_frame_itself(manager):
    step = DropColumn(frame_manager=manager)
    assert step.eval_code(f"len({DF_OLD})") == 3
    assert step.eval_code(f"{DF_OLD}") is manager.get_current_df()
    assert step.eval_code("np.pi") == np.pi


# ------------------------------------------------------------------ display on its own


def test_transformation_displayed_alone_builds_its_interface(frame, monkeypatch):
    shown = []
    monkeypatch.setattr(ui_framework, "display", shown.append)
    import IPython.display
    monkeypatch.setattr(IPython.display, "display", shown.append)
    step = DropColumn(df=frame, symbols={"df": frame})
    step._ipython_display_()
    section = shown[-1]
    assert isinstance(section, TabSection)
    assert [w.tab.title for w in section.tab_windows][1:] == ["Exploration"]
    wrangler = section.tab_windows[0].viewable
    assert type(wrangler).__name__ == "Wrangler"
    assert wrangler.side_window_outlet.does_display(step)
    assert section.tab_windows[0].tab.closable is False


def test_views_displayed_alone_do_not_take_over_another_interface(manager, monkeypatch):
    import IPython.display
    shown = []
    monkeypatch.setattr(IPython.display, "display", shown.append)
    from frondwise.wrangler import create_dataframe_ui
    first = create_dataframe_ui(manager.df, symbols=manager.symbols, df_name="df")
    taken = first.frame_manager
    view = Tabby(frame_manager=taken)
    view._ipython_display_()
    section = shown[-1]
    assert [type(w.viewable).__name__ for w in section.tab_windows] == \
        ["Wrangler", "FrameVisualization", "Tabby"]
    assert taken.tab_section is first                 # the first interface keeps its frame manager
    assert view.frame_manager is not taken and view.frame_manager.tab_section is section
    assert view.parent_tabs is section
    with pytest.raises(FrondwiseError, match="no dataframe"):
        Tabby()._ipython_display_()


# ------------------------------------------------------------------ Loader


class CsvLoader(LoaderPlugin):
    new_df_name_placeholder = "loaded"
    source = "a,b\n1,2\n3,4\n"

    def render(self):
        self.set_title("Load")
        self.set_content(self.new_df_name_group, self.execute_button)

    def get_code(self):
        return f"""
            import io
            {DF_NEW} = pd.read_csv(io.StringIO({self.source!r}))
        """


def test_loader_opens_an_interface(inline):
    ns = {"pd": pd}
    outlet = ipywidgets.VBox()
    loader = CsvLoader(symbols=ns, parent_outlet=outlet, df=pd.DataFrame())
    assert loader.frame_manager is None
    loader.render_in(WindowWithLoaderAndErrorModal())
    loader.new_df_name_input.value = "  data2 "
    loader.execute()
    section = outlet.children[0]
    assert isinstance(section, TabSection)
    assert [type(w.viewable).__name__ for w in section.tab_windows] == \
        ["CsvLoader", "Wrangler", "FrameVisualization"]
    fm = loader.frame_manager
    assert fm.symbols is ns and fm.get_current_df_name() == "data2"
    assert list(ns["data2"].columns) == ["a", "b"]
    assert fm._setup_code.startswith("import io\ndata2 = pd.read_csv(")

    fm.set_initial_user_code("user code")
    loader.execute()
    assert loader.frame_manager is not fm
    assert loader.frame_manager.get_initial_user_code() == "user code"
    assert outlet.children[0] is not section


def test_loader_defaults_are_its_own_and_failures_change_nothing(inline):
    one, two = CsvLoader(), CsvLoader()
    assert one.symbols is not two.symbols and one._parent_outlet is not two._parent_outlet
    assert Loader().new_df_name_input.value == "data"

    ns = {"pd": pd, "keep": 1}

    class Failing(CsvLoader):
        def get_code(self):
            return f"keep = 2\n{DF_NEW} = 1 / 0"

    loader = Failing(symbols=ns)
    with pytest.raises(ZeroDivisionError):
        loader.execute()
    assert ns == {"pd": pd, "keep": 1} and loader.frame_manager is None
    loader.new_df_name_input.value = "def"
    with pytest.raises(FrondwiseError, match="<b>def</b>"):
        loader.execute()
    with pytest.raises(NotImplementedError):
        Loader().get_code()


def test_loader_code_keeps_the_old_placeholder():
    class Odd(CsvLoader):
        def get_code(self):
            return f"{DF_NEW} = {DF_OLD}"

    assert Odd().get_final_code() == f"loaded = {DF_OLD}"


# ------------------------------------------------------------------ executor and exec_code


def test_executor_runs_jobs_in_order_and_reports_failures(background, capsys):
    seen = []
    execute_asynchronously(seen.append, 1)
    execute_asynchronously(lambda: 1 / 0)
    execute_asynchronously(seen.append, 2)
    assert execute_asynchronously(seen.append, 3) is None
    wait_for_background_jobs()
    assert seen == [1, 2, 3]
    assert "ZeroDivisionError" in capsys.readouterr().err


def test_executor_runs_inline_when_switched_off(inline):
    import threading
    seen = []
    execute_asynchronously(lambda: seen.append(threading.current_thread()))
    assert seen == [threading.current_thread()]
    with pytest.raises(ZeroDivisionError):
        execute_asynchronously(lambda: 1 / 0)


def test_exec_code_writes_back_only_after_success():
    ns = {"a": 1, "gone": 2}
    assert exec_code("b = a + 1\ndel gone", symbols=ns, result_name="b") == 2
    assert ns == {"a": 1, "b": 2}
    with pytest.raises(ZeroDivisionError):
        exec_code("c = 1\na = 5\n1 / 0", symbols=ns)
    assert ns == {"a": 1, "b": 2}
    assert exec_code("d = 4", symbols=ns, result_name="d", manipulate_symbols=False) == 4
    assert "d" not in ns
    with pytest.raises(FrondwiseError, match="<b>&lt;x&gt;</b>"):
        exec_code("y = 1", symbols=ns, result_name="<x>")


def test_interpreter_exits_cleanly_with_jobs_queued():
    import subprocess
    code = ("import time\n"
            "from frondwise.helper.executor import execute_asynchronously\n"
            "from frondwise.widgets.glimpse import GlimpsePanel\n"
            "for _ in range(40):\n"
            "    execute_asynchronously(time.sleep, 0.05)\n")
    done = subprocess.run([sys.executable, "-c", code], timeout=120, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
