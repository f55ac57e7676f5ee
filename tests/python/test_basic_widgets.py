import threading
import time

import ipywidgets
import pytest

import frondwise
from frondwise import widgets as w
from frondwise.widgets import button, clickable, clipboard_button, focus_frame, focus_marker
from frondwise.widgets import glyph_button, tabs, text, ui_thread_relay

from conftest import browser_message

# registered class, its module, view name, model name
REGISTERED = [
    (w.BaseButton, button, "ButtonView", "ButtonModel"),
    (w.TextBaseWidget, text, "FrwTextView", "FrwTextModel"),
    (w.GlyphButton, glyph_button, "GlyphButtonView", "GlyphButtonModel"),
    (w.Tab, tabs, "FrwTabView", "FrwTabModel"),
    (w.BaseClipboardButton, clipboard_button, "FrwClipboardButtonView", "FrwClipboardButtonModel"),
    (w.ClickableWidget, clickable, "FrwClickableView", "FrwClickableModel"),
    (w.UiThreadRelay, ui_thread_relay, "FrwUiThreadRelayView", "FrwUiThreadRelayModel"),
    (w.FocusMarker, focus_marker, "FrwFocusMarkerView", "FrwFocusMarkerModel"),
    (w.FocusFrame, focus_frame, "FrwFocusFrameView", "FrwFocusFrameModel"),
]

SIX = ["_view_name", "_model_name", "_view_module", "_model_module",
       "_view_module_version", "_model_module_version"]

# widgets with browser events: constructor, event type, how to register
EVENTS = [
    (lambda: w.TextBaseWidget(), "on_press_enter", "on_submit"),
    (lambda: w.Tab(), "on_click", "on_click"),
    (lambda: w.Tab(), "on_close", "on_close"),
    (lambda: w.ClickableWidget(), "on_click", "on_click"),
]


@pytest.mark.parametrize("cls, module, view, model", REGISTERED)
def test_registered_classes_declare_the_six_traits_first(cls, module, view, model):
    assert cls.__module__ == module.__name__
    assert getattr(module, cls.__name__) is cls
    assert type(module).__name__ == "module" and module.__file__.endswith(".so")
    own = [name for name in vars(cls) if name not in ("__module__", "__qualname__", "__doc__")]
    assert own[:6] == SIX
    widget = cls()
    assert (widget._view_name, widget._model_name) == (view, model)
    assert widget._view_module == widget._model_module == "frondwise"
    assert widget._view_module_version == widget._model_module_version == frondwise.__widgets_version__
    for name in SIX:
        assert cls.class_traits()[name].metadata.get("sync") is True
    registry = ipywidgets.widgets.widget._registry
    assert registry.get("frondwise", frondwise.__widgets_version__, model, "frondwise",
                        frondwise.__widgets_version__, view) is cls


def test_widgets_version_matches_the_frontend_package():
    import json
    import pathlib
    package = pathlib.Path(__file__).parents[2] / "frontend" / "package.json"
    if package.exists():
        assert json.loads(package.read_text())["version"] == frondwise.__widgets_version__


@pytest.mark.parametrize("sub, parent", [
    (w.Button, w.BaseButton), (w.CloseButton, w.GlyphButton), (w.BackButton, w.GlyphButton),
    (w.ClipboardButton, w.BaseClipboardButton)])
def test_unregistered_subclasses_inherit_the_browser_counterpart(sub, parent):
    child, base = sub(), parent()
    assert (child._view_name, child._model_name) == (base._view_name, base._model_name)
    assert "_view_name" not in vars(sub)


@pytest.mark.parametrize("make, event, register", EVENTS)
def test_message_protocol(make, event, register):
    widget, calls = make(), []

    def first(x):
        calls.append(("first", x))

    def failing(x):
        raise RuntimeError("boom")

    def last(x):
        calls.append(("last", x))

    getattr(widget, register)(first)
    getattr(widget, register)(first)  # twice: kept once
    getattr(widget, register)(failing)
    getattr(widget, register)(last)
    getattr(widget, register)(lambda x: None, remove=True)  # never registered: nothing
    for content in ({}, {"type": "on_nothing"}, {"type": 5}, {"kind": event}):
        browser_message(widget, content)
    assert calls == []
    browser_message(widget, {"type": event, "extra": 1}, [b"buffer"])
    assert calls == [("first", widget), ("last", widget)]
    getattr(widget, register)(first, remove=True)
    browser_message(widget, {"type": event})
    assert calls[2:] == [("last", widget)]


def test_tab_click_and_close_run_separate_callbacks():
    tab, got = w.Tab("T", False), []
    tab.on_click(lambda t: got.append("click"))
    tab.on_close(lambda t: got.append("close"))
    browser_message(tab, {"type": "on_close"})  # closable does not matter to the kernel
    browser_message(tab, {"type": "on_click"})
    assert got == ["close", "click"]
    assert (tab.title, tab.closable, tab._dom_classes) == ("T", False, ("frondwise-tab",))
    assert w.Tab(title="T", closable=False).get_state()["title"] == "T"
    with pytest.raises(TypeError):
        w.Tab("a", True, "extra")


BUTTON_CLASSES = [
    ("default", dict(), ("frondwise-button-secondary",)),
    ("icon", dict(icon="refresh"), ("frondwise-icon-button", "frondwise-button-secondary")),
    ("primary", dict(description="Execute", style="primary"), ("frondwise-button-primary",)),
    ("text-and-icon", dict(description="Go", icon="check"), ("frondwise-button-secondary",)),
    ("no-style", dict(style=None), ()),
    ("icon-no-style", dict(icon="refresh", style=None), ("frondwise-icon-button",)),
    ("own-classes", dict(css_classes=["a", "b"], style="primary"),
     ("a", "b", "frondwise-button-primary")),
    ("outline", dict(css_classes=["frondwise-button-secondary-outline"]),
     ("frondwise-button-secondary-outline", "frondwise-button-secondary")),
    # None for description or icon means nothing shown
    ("none", dict(description=None, icon=None), ("frondwise-button-secondary",)),
    ("none-and-icon", dict(description=None, icon="refresh"),
     ("frondwise-icon-button", "frondwise-button-secondary")),
]


@pytest.mark.parametrize("kwargs, classes", [c[1:] for c in BUTTON_CLASSES],
                         ids=[c[0] for c in BUTTON_CLASSES])
def test_button_classes(kwargs, classes):
    assert w.Button(**kwargs)._dom_classes == classes


def test_button_arguments():
    positional = w.Button("Save", "check", "primary")
    assert (positional.description, positional.icon, positional._dom_classes) == (
        "Save", "check", ("frondwise-button-primary",))
    assert w.Button(description=None).description == ""


@pytest.mark.parametrize("kwargs, error, text", [
    (dict(style="Primary"), ValueError, "The 'style' argument has to be one of ['primary', 'secondary']"),
    (dict(style=""), ValueError, "The 'style' argument has to be one of ['primary', 'secondary']"),
    (dict(description=5), TypeError, "'description'"),
    (dict(icon=b"x"), TypeError, "'icon'"),
    (dict(style=1), TypeError, "'style'"),
])
def test_button_rejects_bad_arguments(kwargs, error, text):
    with pytest.raises(error) as info:
        w.Button(**kwargs)
    assert text in str(info.value)


def test_button_signatures():
    with pytest.raises(TypeError, match="positional"):
        w.Button("a", "b", "primary", "extra")
    with pytest.raises(TypeError, match="multiple values"):
        w.Button("a", description="b")
    with pytest.raises(TypeError, match="positional"):
        w.BaseButton(None, [], "extra")
    got = []
    base = w.BaseButton(lambda b: got.append(b), ["x"], description="d")
    base.click()
    assert got == [base] and base._dom_classes == ("x",) and base.description == "d"
    assert w.BaseButton()._dom_classes == () and w.BaseButton()._dom_classes == ()
    quiet = w.BaseButton(on_click=None)
    quiet.click()
    quiet.on_click(lambda b: got.append("late"))
    quiet.click()
    assert got[-1] == "late"


def test_button_subclass_in_python_runs_its_own_overrides():
    class Sub(w.Button):
        def __init__(self, **kwargs):
            self.seen = True
            super().__init__(**kwargs)

    sub = Sub(description="x", style="primary")
    assert sub.seen and sub._dom_classes == ("frondwise-button-primary",)


def test_glyph_buttons():
    plain = w.GlyphButton()
    assert (plain.svg_size, plain.view_box, plain.path) == ("12", "", "")
    assert plain._dom_classes == ("frondwise-glyph-button",)
    custom = w.GlyphButton(svg_size="16", view_box="0 0 1 1", path="M0 0")
    assert (custom.svg_size, custom.view_box, custom.path) == ("16", "0 0 1 1", "M0 0")
    close = w.CloseButton(css_classes=["x"])
    assert close._dom_classes == ("x", "frondwise-glyph-button")
    assert (close.svg_size, close.view_box) == ("12", "-255 340 100 100")
    assert close.path.startswith("M-160.4 434.2")
    back = w.BackButton()
    assert (back.svg_size, back.view_box) == ("20", "0 -8 48 48")
    close.svg_size = "16"
    assert close.get_state()["svg_size"] == "16"
    for make in (lambda: w.CloseButton(svg_size="16"), lambda: w.BackButton(path="M"),
                 lambda: w.GlyphButton("x"), lambda: w.CloseButton("x")):
        with pytest.raises(TypeError):
            make()
    got = []
    clicked = w.CloseButton(on_click=got.append)
    clicked.click()
    assert got == [clicked]


def test_text_composition():
    plain = w.Text()
    assert plain.children == (plain._input,)
    assert plain._input._dom_classes == ("jupyter-widgets", "widget-inline-hbox", "widget-text",
                                         "frondwise-input")
    assert (plain.value, plain._input.placeholder) == ("", "")
    with pytest.raises(AttributeError):
        plain.description
    with pytest.raises(AttributeError):
        plain.description = "x"

    labelled = w.Text("New column name", width="md", css_classes=["a", "b"])
    label, field = labelled.children
    assert label.value == "New column name" and label._dom_classes == ("frondwise-text-label",)
    assert field.placeholder == "New column name"
    assert field._dom_classes[-4:] == ("frondwise-input", "frondwise-width-md", "a", "b")
    assert labelled._dom_classes == ()
    labelled.description = "Other"
    assert label.value == "Other"

    assert w.Text("Name", placeholder="")._input.placeholder == ""
    empty = w.Text(description="")
    assert empty.description == "" and len(empty.children) == 2 and empty._input.placeholder == ""
    assert w.Text(value="v", focus_after_init=True)._input.focus_after_init is True
    with pytest.raises(AttributeError):
        labelled.on_submit = None


def test_text_value_changes_and_enter_order():
    changes = []
    field = w.Text(value="start", on_change=lambda t: changes.append(t.value))
    assert changes == []  # the initial value runs no callback
    field.value = "next"
    field.value = "next"
    field._input.value = "typed"
    assert changes == ["next", "typed"]
    with pytest.raises(Exception):
        field.value = 5
    assert field.value == "typed"

    order = []

    class Step:
        def execute(self):
            order.append(("execute", field2.value))

    def submitted(inner):
        order.append(("submit", inner))

    field2 = w.Text("Name", on_submit=submitted, execute=Step())
    field2.on_submit(lambda inner: order.append("later"))
    field2.value = "abc"
    browser_message(field2._input, {"type": "on_press_enter"})
    assert order == [("submit", field2._input), ("execute", "abc"), "later"]
    field2.on_submit(submitted, remove=True)
    order.clear()
    browser_message(field2._input, {"type": "on_press_enter"})
    assert order == [("execute", "abc"), "later"]

    # a target without execute, or a plain function, is ignored
    lone = w.Text(execute=lambda: order.append("never"))
    browser_message(lone._input, {"type": "on_press_enter"})
    assert order[-1] == "later"


def test_clipboard_buttons(monkeypatch):
    plain = w.ClipboardButton()
    assert (plain.description, plain.copy_string) == ("Copy code", "")
    assert plain._dom_classes == ("frondwise-button-secondary", "frondwise-clipboard-button")
    assert w.ClipboardButton("Copy").description == "Copy"
    with pytest.raises(TypeError):
        w.BaseClipboardButton("x")
    got = []
    base = w.BaseClipboardButton(copy_string="c", description="d", style="primary",
                                 on_click=got.append)
    base.click()
    assert got == [base] and base.description == "d"

    shown = []
    monkeypatch.setattr(time, "sleep", lambda s: shown.append((s, button.description)))

    def rename(b):
        b.description = "Renamed"

    button = w.ClipboardButton(description="Copy", on_click=rename, copy_string="x")
    button.click()
    assert shown == [(1, "Copied!")] and button.description == "Renamed"


def test_clipboard_feedback_overlapping_clicks_end_at_rest():
    # Feedback waits through Python's sleep, so other threads run meanwhile;
    # overlapping feedbacks must restore the resting text.
    button = w.ClipboardButton(description="Copy")
    started = time.monotonic()
    threads = [threading.Thread(target=button._on_click) for _ in range(2)]
    threads[0].start()
    time.sleep(0.2)
    assert button.description == "Copied!"
    threads[1].start()
    for t in threads:
        t.join()
    assert button.description == "Copy"
    assert time.monotonic() - started < 2.0


def test_relay_marker_frame_and_clickable(sent):
    relay = w.UiThreadRelay()
    assert relay.children == () and relay._dom_classes == ()
    record = sent(relay)
    relay.trigger()
    relay.trigger()
    assert record.messages == [({}, None), ({}, None)]
    runs = []
    relay.on_trigger(runs.append)
    relay.on_trigger(runs.append)
    for content in ({}, {"type": "on_click"}, {"anything": 1}):
        browser_message(relay, content)
    browser_message(relay, {}, [b"buf"])
    assert runs == [relay] * 4
    relay.on_trigger(runs.append, remove=True)
    browser_message(relay, {})
    assert len(runs) == 4

    marker = w.FocusMarker()
    record = sent(marker)
    marker.focus()
    marker.focus()
    assert record.messages == [({}, None), ({}, None)]
    browser_message(marker, {"type": "on_click"})
    assert marker._dom_classes == ("frondwise-focusmarker",)

    inner = ipywidgets.Label("x")
    for make in (lambda: w.FocusFrame([inner]), lambda: w.FocusFrame(children=[inner]),
                 lambda: w.FocusMarker([inner]), lambda: w.ClickableWidget([inner]),
                 lambda: w.UiThreadRelay([inner])):
        box = make()
        assert box.children == (inner,)
    frame = w.FocusFrame(layout=ipywidgets.Layout(width="10px"))
    assert frame.layout.width == "10px" and frame._dom_classes == ("frondwise-focusframe",)
    browser_message(frame, {"type": "on_click"})
    assert w.ClickableWidget()._dom_classes == ("frondwise-clickable",)
