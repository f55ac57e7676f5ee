"""The basic frondwise widgets, displayed in a real JupyterLab and driven with
a real browser: each test checks what the page shows and what the kernel
received.

Every notebook starts with PRELUDE: the widget classes, a list ``seen`` that
callbacks append to, and ``tag(widget, name)``, which wraps a widget in an
HBox with CSS class ``t-<name>`` so the test can find it whatever DOM the
widget itself draws.
"""

from __future__ import annotations

import pytest

PRELUDE = r"""
import ipywidgets as widgets
from frondwise.widgets import (
    Button, Text, CloseButton, GlyphButton, Tab, ClipboardButton,
    ClickableWidget, UiThreadRelay, FocusMarker, FocusFrame,
)

seen = []

def record(name):
    def callback(*args):
        seen.append(name)
    return callback

def tag(widget, name):
    box = widgets.HBox([widget])
    box.add_class("t-" + name)
    return box
"""

# A square glyph: easy to recognise in the DOM and in screenshots.
SQUARE = "M4 4h16v16H4z"
TRIANGLE = "M12 2L22 22H2z"


def _seen(lab) -> list:
    return lab.kernel_value("seen")


def _wait_seen(lab, expected: list, what: str = "") -> None:
    lab.wait_for_kernel("seen", lambda v: v == expected, what=what or f"(wanted {expected!r})")


# ------------------------------------------------------------------- drawing

ALL_WIDGETS = PRELUDE + rf"""
text_field = []
items = [
    tag(Button(description="Go", icon="check", style="primary", on_click=record("button")), "button"),
    tag(CloseButton(on_click=record("close-button")), "close-button"),
    tag(GlyphButton(path="{SQUARE}", view_box="0 0 24 24", svg_size="16",
                    on_click=record("glyph")), "glyph"),
    tag(Text(description="Name", on_submit=record("text")), "text"),
    tag(Tab(title="T1", closable=True), "tab"),
    tag(ClipboardButton(copy_string="hello"), "clipboard"),
    tag(ClickableWidget([widgets.Label("clickable label")]), "clickable"),
    tag(UiThreadRelay(), "relay"),
    tag(FocusMarker(), "marker"),
    tag(FocusFrame([Text(description="Inside")]), "frame"),
]
widgets.VBox(items)
"""

# (tag, selector inside the tagged box that must be drawn, must it have a size)
DRAWN = [
    ("button", "button.jupyter-button", True),
    ("close-button", "button.jupyter-button", True),
    ("glyph", "button.jupyter-button svg path", True),
    ("text", "input[type=text]", True),
    ("tab", ".frondwise-tab", True),
    ("clipboard", "button.frondwise-clipboard-button", True),
    ("clickable", ".frondwise-clickable", True),
    ("relay", ".frondwise-ui-thread-relay", False),
    ("marker", ".frondwise-focusmarker", False),
    ("frame", ".frondwise-focusframe input[type=text]", True),
]


def test_every_widget_draws_without_errors(lab):
    lab.open_notebook("draws", [ALL_WIDGETS])
    lab.output(".t-frame input").wait_for()
    assert lab.widget_errors() == []

    missing = []
    for name, selector, sized in DRAWN:
        node = lab.output(f".t-{name} {selector}").first
        if node.count() == 0:
            missing.append(f"{name}: no {selector}")
            continue
        box = node.bounding_box()
        if sized and (not box or box["width"] <= 0 or box["height"] <= 0):
            missing.append(f"{name}: {selector} has no size ({box})")
    assert missing == []

    # The Font Awesome 4.7 name draws an icon glyph from an icon font.
    icon = lab.output(".t-button i.fa.fa-check")
    assert icon.count() == 1
    assert icon.bounding_box()["width"] > 0
    icon_font = icon.evaluate("el => getComputedStyle(el, '::before').fontFamily")
    icon_char = icon.evaluate("el => getComputedStyle(el, '::before').content")
    assert "Font Awesome" in icon_font or "FontAwesome" in icon_font
    assert icon_char not in ("", "none", "normal")

    # The button label, the glyph path and the tab title are what the kernel set.
    assert "Go" in lab.output(".t-button button").inner_text()
    assert lab.output(".t-glyph svg path").get_attribute("d") == SQUARE
    svg_box = lab.output(".t-glyph svg").bounding_box()
    assert (round(svg_box["width"]), round(svg_box["height"])) == (16, 16)
    assert lab.output(".t-tab .frondwise-tab-title").inner_text() == "T1"
    assert lab.output(".t-tab .frondwise-tab-close").is_visible()
    lab.screenshot("basic-widgets")


TRAIT_CHANGES = PRELUDE + rf"""
glyph = GlyphButton(path="{SQUARE}", view_box="0 0 24 24", svg_size="12")
tab = Tab(title="before", closable=True)
widgets.VBox([tag(glyph, "glyph"), tag(tab, "tab")])
"""

# (kernel statement, selector, how to read it, expected value)
REDRAWS = [
    (f"glyph.path = '{TRIANGLE}'", ".t-glyph svg path", "d", TRIANGLE),
    ("glyph.view_box = '0 0 48 48'", ".t-glyph svg", "viewBox", "0 0 48 48"),
    ("glyph.svg_size = '20'", ".t-glyph svg", "width", 20),
    ("tab.title = 'after'", ".t-tab .frondwise-tab-title", "text", "after"),
    ("tab.closable = False", ".t-tab .frondwise-tab-close", "visible", False),
    ("tab.closable = True", ".t-tab .frondwise-tab-close", "visible", True),
]


def test_views_follow_trait_changes(lab):
    lab.open_notebook("redraws", [TRAIT_CHANGES])
    lab.output(".t-tab .frondwise-tab").wait_for()

    def read(selector: str, how: str):
        node = lab.output(selector)
        if how == "text":
            return node.inner_text()
        if how == "visible":
            return node.is_visible()
        if how == "width":
            return round(node.bounding_box()["width"])
        return node.get_attribute(how)

    for statement, selector, how, expected in REDRAWS:
        lab.kernel(statement)
        lab.eventually(
            lambda: read(selector, how), lambda v: v == expected, what=f"after {statement}"
        )


# -------------------------------------------------------------------- events

CLICKS = PRELUDE + r"""
tab = Tab(title="T1", closable=True)
tab.on_click(record("tab-click"))
tab.on_close(record("tab-close"))
clickable = ClickableWidget([widgets.Label("child label"), widgets.Label("second")])
clickable.on_click(record("clickable"))
widgets.VBox([
    tag(Button(description="Go", icon="check", style="primary", on_click=record("button")), "button"),
    tag(CloseButton(on_click=record("close-button")), "close-button"),
    tag(tab, "tab"),
    tag(clickable, "clickable"),
])
"""

# (what the user clicks, what the kernel must have recorded after it)
CLICK_CASES = [
    (".t-button button", ["button"]),
    (".t-close-button button", ["close-button"]),
    (".t-tab .frondwise-tab-title", ["tab-click"]),
    (".t-tab .frondwise-tab-close", ["tab-close"]),
    (".t-clickable .widget-label >> nth=0", ["clickable"]),
    (".t-clickable .widget-label >> nth=1", ["clickable"]),
]


def test_clicks_reach_their_kernel_callbacks(lab):
    lab.open_notebook("clicks", [CLICKS])
    lab.output(".t-clickable .widget-label").first.wait_for()
    expected: list[str] = []
    for selector, recorded in CLICK_CASES:
        lab.output(selector).click()
        expected += recorded
        # Exactly these entries: a close must not also count as a tab click,
        # a click on a child must be reported once.
        _wait_seen(lab, expected, what=f"after clicking {selector}")
    lab.page.wait_for_timeout(300)
    assert _seen(lab) == expected


TEXT_ENTER = PRELUDE + r"""
import time
submitted = []
field = Text(description="Name", on_submit=lambda f: submitted.append(f.value))
# A kernel that is slow to digest each keystroke (as when every change
# filters a table): the browser then holds back later value updates while
# an earlier one is unanswered, which is where an Enter could overtake them.
field.on_change(lambda *args: time.sleep(0.05))
tag(field, "text")
"""


def test_enter_in_text_reports_the_typed_value(lab):
    lab.open_notebook("text_enter", [TEXT_ENTER])
    field = lab.output(".t-text input[type=text]")
    field.click()
    # Enter right after the last keystroke: the last value updates are still
    # held back in the browser, and must reach the kernel first all the same.
    field.press_sequentially("hello world")
    field.press("Enter")
    lab.wait_for_kernel("submitted", lambda v: v == ["hello world"])

    field.press_sequentially(", again")
    field.press("Enter")
    lab.wait_for_kernel("submitted", lambda v: v == ["hello world", "hello world, again"])
    assert field.input_value() == "hello world, again"
    lab.screenshot("text-enter")


FOCUS_AFTER_INIT = PRELUDE + r"""
other = Text(description="Other")
field = Text(description="Search", focus_after_init=True)
widgets.VBox([tag(other, "other"), tag(field, "field")])
"""


def test_text_focus_after_init_only_on_first_display(lab):
    lab.open_notebook("text_focus", [FOCUS_AFTER_INIT])
    page = lab.page
    first = lab.output(".t-field input[type=text]")
    first.wait_for()
    page.wait_for_function("el => el === document.activeElement", arg=first.element_handle(),
                           timeout=5000)
    page.keyboard.type("typed")
    assert first.input_value() == "typed"

    # Shown again later, the same field does not take the focus again.
    lab.output(".t-other input[type=text]").click()
    lab.run_cell('tag(field, "again")')
    again = lab.output(".t-again input[type=text]")
    again.wait_for()
    page.wait_for_timeout(500)
    assert not again.evaluate("el => el === document.activeElement")
    assert again.input_value() == "typed"


# (the string to copy, what the browser's clipboard API does)
CLIPBOARD_CASES = [
    ("hello", "writes"),
    # Refused (no permission, page not focused ...): the view falls back to a
    # hidden textarea and document.execCommand('copy').
    ("second value", "refuses"),
]

REFUSE_CLIPBOARD_API = """() => {
    navigator.clipboard.writeText = () =>
        Promise.reject(new DOMException('refused by the test', 'NotAllowedError'));
}"""


def test_clipboard_button_copies_and_runs_kernel_callback(lab):
    lab.open_notebook("clipboard", [PRELUDE + r"""
clip = ClipboardButton(copy_string="unused")
clip.on_click(record("clipboard"))
tag(clip, "clipboard")
"""])
    page = lab.page
    button = lab.output(".t-clipboard button")
    handle = button.element_handle()
    for clicks, (text, api) in enumerate(CLIPBOARD_CASES, start=1):
        lab.kernel(f"clip.copy_string = {text!r}")
        page.wait_for_timeout(200)  # the browser model applies the update asynchronously
        page.evaluate("navigator.clipboard.writeText('before')")
        if api == "refuses":
            page.evaluate(REFUSE_CLIPBOARD_API)
        button.click()
        # The kernel shows a short confirmation, then the old label comes back.
        page.wait_for_function("el => el.textContent.includes('Copied!')", arg=handle, timeout=3000)
        page.wait_for_function("el => !el.textContent.includes('Copied!')", arg=handle, timeout=5000)
        _wait_seen(lab, ["clipboard"] * clicks)
        assert lab.eventually(
            lambda: page.evaluate("navigator.clipboard.readText()"), lambda v: v == text,
            what=f"in the clipboard when the API {api}",
        ) == text
    # The page goes on to the next test with the clipboard API as it was.
    page.evaluate("() => { delete navigator.clipboard.writeText; }")


# ---------------------------------------------------------------- keyboard

FOCUS_FRAME = PRELUDE + r"""
submitted = []
inside = Text(description="Inside", on_submit=lambda f: submitted.append(f.value))
frame = FocusFrame([inside, Button(description="frame button")])
outside = Button(description="outside button")
widgets.VBox([tag(frame, "frame"), tag(outside, "outside")])
"""


def test_focus_frame_keeps_notebook_shortcuts_from_firing(lab):
    lab.open_notebook("focus_frame", [FOCUS_FRAME])
    page = lab.page
    field = lab.output(".t-frame input[type=text]")
    field.wait_for()

    def notebook_shape():
        return [cell["type"] for cell in lab.cells()]

    before = notebook_shape()
    # a: insert above, b: insert below, m: to markdown, dd: delete cell; if
    # they ran, the notebook would end with one cell more than before.
    keys = ["a", "b", "m", "d", "d"]

    field.click()
    for key in keys:
        page.keyboard.press(key)
    assert field.input_value() == "abmdd"
    page.keyboard.press("Enter")
    lab.wait_for_kernel("submitted", lambda v: v == ["abmdd"])
    assert notebook_shape() == before

    # A focused button inside the frame: no input takes the keys, the frame
    # alone keeps them from the notebook.
    frame_button = lab.output(".t-frame button")
    frame_button.focus()
    for key in keys:
        page.keyboard.press(key)
    page.wait_for_timeout(300)
    assert notebook_shape() == before

    # Tab still moves focus out of the text field to the next control.
    field.focus()
    page.keyboard.press("Tab")
    assert frame_button.evaluate("el => el === document.activeElement")

    # Control: the same key on a button outside the frame does run the
    # notebook shortcut, so the checks above can fail.
    lab.output(".t-outside button").focus()
    page.keyboard.press("b")
    page.wait_for_function(
        "([path, n]) => window.__frw.panel(path).content.model.cells.length === n",
        arg=[lab.path, len(before) + 1],
        timeout=5000,
    )


FOCUS_MARKER = PRELUDE + r"""
marker = FocusMarker()
other = Text(description="Elsewhere")
focus_button = Button(description="Focus marker", on_click=lambda b: marker.focus())
widgets.VBox([tag(other, "other"), tag(focus_button, "focus-button"), tag(marker, "marker")])
"""


def test_focus_marker_takes_focus(lab):
    lab.open_notebook("focus_marker", [FOCUS_MARKER])
    page = lab.page
    marker = lab.output(".t-marker .frondwise-focusmarker")
    marker.wait_for(state="attached")  # empty, so it has no size
    is_active = "el => el === document.activeElement"

    # First display focuses it.
    page.wait_for_function(f"el => ({is_active})(el)", arg=marker.element_handle(), timeout=5000)

    # Focus elsewhere, then a kernel callback calls marker.focus().
    lab.output(".t-other input").click()
    assert not marker.evaluate(is_active)
    lab.output(".t-focus-button button").click()
    page.wait_for_function(f"el => ({is_active})(el)", arg=marker.element_handle(), timeout=5000)

    # And again from code run in the kernel, after focus moved away.
    lab.output(".t-other input").click()
    lab.kernel("marker.focus()")
    page.wait_for_function(f"el => ({is_active})(el)", arg=marker.element_handle(), timeout=5000)


# ------------------------------------------------------------------- relay


@pytest.mark.parametrize("displays", [1, 2], ids=["shown-once", "shown-twice"])
def test_ui_thread_relay_answers_every_trigger_once(lab, displays):
    lab.open_notebook(f"relay_{displays}", [PRELUDE + r"""
relay = UiThreadRelay()
answers = []
relay.on_trigger(lambda *args: answers.append(len(answers)))
""", "\n".join(["display(relay)"] * displays)])
    # One message from every view when it is drawn ...
    lab.wait_for_kernel("len(answers)", lambda n: n == displays)
    # ... and exactly one answer for each trigger, however often it is shown.
    lab.run_cell("relay.trigger()\nrelay.trigger()")
    lab.wait_for_kernel("len(answers)", lambda n: n == displays + 2)
    lab.page.wait_for_timeout(300)
    assert lab.kernel_value("len(answers)") == displays + 2
