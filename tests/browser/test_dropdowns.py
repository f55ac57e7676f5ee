"""The searchable dropdowns and the glimpse rows in a real JupyterLab: the user
searches, chooses and clears with mouse and keyboard, and the kernel's value
follows; the kernel stays the only writer of the selection; column names and
descriptions are shown as text; the glimpse panel lists a frame's columns,
also inside the main window."""

from __future__ import annotations

from conftest import change_theme

PRELUDE = r"""
import ipywidgets as widgets
from frondwise.widgets import Multiselect, Singleselect

def tag(widget, name):
    box = widgets.VBox([widget])
    box.add_class("t-" + name)
    box.layout.min_height = "40px"
    return box

FRUIT = [
    {"label": "Apple", "value": "a", "description": "red <b>or</b> green"},
    {"label": "Banana", "value": "b", "description": "yellow"},
    {"label": "Cherry", "value": "c", "description": "dark red"},
    {"label": "<i>Date</i>", "value": "d", "description": "<img src=x onerror=alert(1)>"},
]
"""


def chips(lab, name):
    return lab.output(f".t-{name} .frondwise-dropdown-item-text").all_inner_texts()


def option_texts(lab, name):
    return lab.output(f".t-{name} .frondwise-dropdown-option-text").all_inner_texts()


def wait_chips(lab, name, expected):
    lab.eventually(lambda: chips(lab, name), lambda v: v == expected, what=f"(chips of {name})")


def wait_options(lab, name, expected):
    lab.eventually(lambda: option_texts(lab, name), lambda v: v == expected,
                   what=f"(options of {name})")


MULTI = PRELUDE + r"""
multi = Multiselect(options=FRUIT, max_items=2, placeholder="Pick fruit", width="lg")
tag(multi, "multi")
"""


def test_multiselect_search_choose_and_clear(lab):
    lab.open_notebook("multiselect", [MULTI])
    control = lab.output(".t-multi .frondwise-dropdown-control")
    control.wait_for()
    assert lab.widget_errors() == []
    search = lab.output(".t-multi input.frondwise-dropdown-search")
    assert search.get_attribute("placeholder") == "Pick fruit"
    assert round(lab.output(".t-multi .frondwise-dropdown-select").bounding_box()["width"]) == 300

    control.click()
    wait_options(lab, "multi", ["Apple", "Banana", "Cherry", "<i>Date</i>"])
    descriptions = lab.output(".t-multi .frondwise-dropdown-option-description").all_inner_texts()
    assert descriptions == ["red <b>or</b> green", "yellow", "dark red", "<img src=x onerror=alert(1)>"]
    assert lab.output(".t-multi .frondwise-dropdown-menu img, .t-multi .frondwise-dropdown-menu i").count() == 0
    lab.screenshot("dropdown-multi-open")

    # search by label, choose with Enter
    lab.page.keyboard.type("an")
    wait_options(lab, "multi", ["Banana"])
    lab.page.keyboard.press("Enter")
    lab.wait_for_kernel("multi.value", lambda v: v == ["b"])
    wait_chips(lab, "multi", ["Banana"])

    # choose with the mouse; the chosen one is no longer offered
    lab.page.keyboard.type("r")
    wait_options(lab, "multi", ["Cherry"])
    lab.output(".t-multi .frondwise-dropdown-option").first.click()
    lab.wait_for_kernel("multi.value", lambda v: v == ["b", "c"])
    wait_chips(lab, "multi", ["Banana", "Cherry"])
    # at most two values
    note = lab.output(".t-multi .frondwise-dropdown-note")
    lab.eventually(lambda: note.all_inner_texts(), lambda v: v == ["Only 2 values can be selected"])
    lab.screenshot("dropdown-multi-full")

    # remove one with its cross, the other with Backspace
    lab.output(".t-multi .frondwise-dropdown-item-remove").first.click()
    lab.wait_for_kernel("multi.value", lambda v: v == ["c"])
    wait_chips(lab, "multi", ["Cherry"])
    search.focus()
    lab.page.keyboard.press("Backspace")
    lab.wait_for_kernel("multi.value", lambda v: v == [])
    wait_chips(lab, "multi", [])

    # the kernel's value is shown, labels as text
    lab.kernel("multi.value = ['d', 'a']")
    wait_chips(lab, "multi", ["<i>Date</i>", "Apple"])
    assert lab.output(".t-multi .frondwise-dropdown-item i").count() == 0
    lab.page.keyboard.press("Escape")
    # what was typed went into the dropdown only, never to the notebook's shortcuts
    assert len(lab.cells()) == 1
    lab.screenshot("dropdown-multi-kernel-value")


SINGLE = PRELUDE + r"""
plain = Singleselect(options=["sum", "mean", "median"], placeholder="Aggregation")
soft = Singleselect(options=[("Left", "left"), ("Right", "right")], set_soft_value=True)
widgets.VBox([tag(plain, "plain"), tag(soft, "soft")])
"""


def test_singleselect_choose_and_clear_as_the_soft_value_allows(lab):
    lab.open_notebook("singleselect", [SINGLE])
    lab.output(".t-soft .frondwise-dropdown-control").wait_for()
    wait_chips(lab, "soft", ["Left"])
    assert lab.output(".t-plain input").get_attribute("placeholder") == "Aggregation"

    # keyboard: search, move down, choose
    lab.output(".t-plain .frondwise-dropdown-control").click()
    lab.page.keyboard.type("me")
    wait_options(lab, "plain", ["mean", "median"])
    lab.page.keyboard.press("ArrowDown")
    lab.page.keyboard.press("Enter")
    lab.wait_for_kernel("plain.value", lambda v: v == "median")
    wait_chips(lab, "plain", ["median"])
    # choosing another replaces it
    lab.output(".t-plain .frondwise-dropdown-control").click()
    lab.output(".t-plain .frondwise-dropdown-option").filter(has_text="sum").click()
    lab.wait_for_kernel("plain.value", lambda v: v == "sum")
    wait_chips(lab, "plain", ["sum"])
    # a plain single choice can be cleared
    clear = lab.output(".t-plain .frondwise-dropdown-clear")
    assert clear.is_visible()
    clear.click()
    lab.wait_for_kernel("plain.value", lambda v: v is None)
    wait_chips(lab, "plain", [])

    # a soft value can be replaced but never cleared
    assert not lab.output(".t-soft .frondwise-dropdown-clear").is_visible()
    lab.output(".t-soft .frondwise-dropdown-control").click()
    wait_options(lab, "soft", ["Left", "Right"])
    lab.output(".t-soft .frondwise-dropdown-option").filter(has_text="Right").click()
    lab.wait_for_kernel("soft.value", lambda v: v == "right")
    wait_chips(lab, "soft", ["Right"])
    lab.output(".t-soft input").focus()
    lab.page.keyboard.press("Backspace")
    lab.page.wait_for_timeout(300)
    assert lab.kernel_value("soft.value") == "right"
    wait_chips(lab, "soft", ["Right"])
    lab.screenshot("dropdown-single")


KERNEL_WRITES = PRELUDE + r"""
guarded = Multiselect(options=FRUIT, value=["a"], _prevent_empty_list=True)
twins = Multiselect(options=[
    {"label": "1", "value": "text one", "description": "the text 1"},
    {"label": 1, "value": "number one", "description": "the number 1"},
])
focused = Singleselect(options=["x", "y"], focus_after_init=True)
widgets.VBox([tag(guarded, "guarded"), tag(twins, "twins"), tag(focused, "focused")])
"""

# The t-<name> tag around the element that has the focus.
ACTIVE_TAG = """() => {
  for (let el = document.activeElement; el; el = el.parentElement) {
    const tag = [...el.classList].find(c => c.startsWith('t-'));
    if (tag) return tag;
  }
  return null;
}"""


def test_the_kernel_is_the_only_writer_of_the_selection(lab):
    lab.open_notebook("kernel_writes", [KERNEL_WRITES])
    lab.output(".t-focused .frondwise-dropdown-control").wait_for()

    # focus after the first render, recorded in the kernel
    lab.eventually(lambda: lab.page.evaluate(ACTIVE_TAG), lambda v: v == "t-focused")
    lab.wait_for_kernel("focused._did_focus_after_init", lambda v: v is True)

    # the browser asks to clear; the kernel refuses and the chip comes back
    wait_chips(lab, "guarded", ["Apple"])
    lab.output(".t-guarded .frondwise-dropdown-item-remove").click()
    lab.page.wait_for_timeout(500)
    wait_chips(lab, "guarded", ["Apple"])
    assert lab.kernel_value("guarded.value") == ["a"]

    # two labels that read the same stay two options
    lab.output(".t-twins .frondwise-dropdown-control").click()
    wait_options(lab, "twins", ["1", "1"])
    lab.output(".t-twins .frondwise-dropdown-option").filter(has_text="the number 1").click()
    lab.wait_for_kernel("twins.value", lambda v: v == ["number one"])
    lab.output(".t-twins .frondwise-dropdown-option").filter(has_text="the text 1").click()
    lab.wait_for_kernel("twins.value", lambda v: v == ["number one", "text one"])
    lab.page.keyboard.press("Escape")

    # focus on request; a disabled dropdown cannot be changed
    lab.kernel("guarded.focus()")
    lab.eventually(lambda: lab.page.evaluate(ACTIVE_TAG), lambda v: v == "t-guarded")
    lab.kernel("guarded.enabled = False")
    search = lab.output(".t-guarded input")
    lab.eventually(lambda: search.is_disabled(), lambda v: v is True)
    assert lab.output(".t-guarded .frondwise-dropdown-item-remove").count() == 0

    # a lower limit cuts the selection and the browser redraws
    lab.kernel("twins.max_items = 1")
    wait_chips(lab, "twins", ["1"])
    assert lab.kernel_value("twins.value") == ["number one"]
    lab.screenshot("dropdown-kernel-writes")


GLIMPSE = r"""
import pandas as pd
from frondwise.frame_manager import FrameManager
from frondwise.widgets.glimpse import GlimpsePanel
df = pd.DataFrame({"price": [1.5, 2.0, None], "<b>city</b>": ["Oslo", "Rome", "Oslo"]})
clicked = []
panel = GlimpsePanel(frame_manager=FrameManager(df=df, df_name="df"))
panel.on_column_click(clicked.append)
panel
"""


def row_texts(rows):
    """[[name], [dtype], [unique count, percent], [missing count, percent]] per row."""
    return rows.evaluate_all("""rows => rows.map(row => ['name', 'dtype', 'unique', 'missings'].map(
        part => [...row.querySelector('.frondwise-glimpse-' + part).childNodes]
            .map(n => n.textContent)))""")


def test_glimpse_rows_show_the_columns_of_a_frame(lab):
    lab.open_notebook("glimpse", [GLIMPSE])
    rows = lab.output(".frondwise-glimpse-row")
    lab.eventually(lambda: rows.count(), lambda n: n == 2)
    assert lab.widget_errors() == []
    header = lab.output(".frondwise-glimpse-header .frondwise-glimpse-cell").all_inner_texts()
    assert [h.lower() for h in header] == ["column", "type", "unique values", "missing values"]
    texts = row_texts(rows)
    assert texts[0] == [["price"], ["float64"], ["2", "66.7%"], ["1", "33.3%"]]
    assert texts[1][0] == ["<b>city</b>"] and texts[1][2:] == [["2", "66.7%"], ["0", "0.0%"]]
    assert lab.output(".frondwise-glimpse-row b").count() == 0

    rows.nth(1).click()
    lab.wait_for_kernel("clicked", lambda v: v == ["<b>city</b>"])

    lab.kernel("panel.row_texts = [panel.row_texts[0][:6] + [True, '3'], panel.row_texts[1]]")
    lab.eventually(lambda: "frondwise-glimpse-loading" in (rows.nth(0).get_attribute("class") or ""),
                   lambda v: v)
    assert rows.nth(0).locator(".frondwise-glimpse-loader").is_visible()
    lab.kernel("panel.row_texts = [['price', 'float64', '1,000', '100.0%', '0', '0.0%', False, '3'],"
               " panel.row_texts[1]]")
    lab.eventually(lambda: row_texts(rows)[0][2], lambda v: v == ["1,000", "100.0%"])
    lab.screenshot("glimpse-panel")


MAIN_WINDOW = r"""
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({"name": ["a", "b", "c"], "score": [1, None, 3], "when": pd.to_datetime(["2024-01-01"] * 3)})
create_dataframe_ui(df, df_name="df")
"""


def test_main_window_shows_a_glimpse_of_its_frame(lab):
    lab.open_notebook("glimpse_main_window", [MAIN_WINDOW])
    rows = lab.output(".frondwise-glimpse-panel .frondwise-glimpse-row")
    lab.eventually(lambda: rows.count(), lambda n: n == 3, timeout=30)
    names = rows.locator(".frondwise-glimpse-name").all_inner_texts()
    assert names == ["name", "score", "when"]
    lab.eventually(lambda: row_texts(rows)[1][3], lambda v: v == ["1", "33.3%"])
    lab.screenshot("glimpse-main-window")


SCROLLED = PRELUDE + r"""
boxed = Multiselect(options=[f"option {i}" for i in range(30)])
inner = widgets.VBox([tag(boxed, "boxed")], layout={"max_height": "60px", "overflow": "auto"})
inner
"""


def test_open_menu_is_not_clipped_and_keeps_the_notebook_scrolled(lab):
    filler = ["print('\\n'.join(map(str, range(40))))"] * 3
    lab.open_notebook("scrolled", [*filler, SCROLLED, *filler])
    control = lab.output(".t-boxed .frondwise-dropdown-control")
    control.wait_for()
    control.scroll_into_view_if_needed()
    scroller = "() => document.querySelector('.jp-NotebookPanel .jp-WindowedPanel-outer').scrollTop"
    before = lab.page.evaluate(scroller)
    assert before > 0
    control.click()
    wait_options(lab, "boxed", [f"option {i}" for i in range(30)])
    lab.page.wait_for_timeout(200)
    assert lab.page.evaluate(scroller) == before
    # the menu shows below the control, on top of everything, clipped by nothing
    menu = lab.output(".t-boxed .frondwise-dropdown-menu").bounding_box()
    box = control.bounding_box()
    assert menu["y"] >= box["y"] + box["height"] - 1 and menu["height"] > 100
    on_top = lab.output(".t-boxed .frondwise-dropdown-option").nth(4).evaluate(
        """el => { const r = el.getBoundingClientRect();
                   const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
                   return !!hit && el.contains(hit); }""")
    assert on_top
    lab.output(".t-boxed .frondwise-dropdown-option").nth(2).click()
    assert lab.page.evaluate(scroller) == before
    lab.wait_for_kernel("boxed.value", lambda v: v == ["option 2"])
    lab.screenshot("dropdown-scrolled")


# A chosen label far wider than the widest dropdown; the short one fits all.
LONG_LABEL = "starts with " + "a label that no width can show in full " * 3
ONE_LINE_CASES = [
    # (tag, keyword arguments of Singleselect, width in pixels)
    ("xs", 'width="xs"', 100),
    ("sm", 'width="sm"', 150),
    ("md", 'width="md"', 220),
    ("lg", 'width="lg"', 300),
    ("xl", 'width="xl"', 420),
    ("xxl", 'width="xxl"', 600),
    ("w-xxs", 'width=None, css_classes=["frondwise-width-xxs"]', 60),
    ("w-xs", 'width=None, css_classes=["frondwise-width-xs"]', 100),
    ("w-md", 'width=None, css_classes=["frondwise-width-md"]', 220),
    ("w-xl", 'width=None, css_classes=["frondwise-width-xl"]', 420),
]
ONE_LINE = PRELUDE + f"LONG = {LONG_LABEL!r}\nrows = []\n" + "".join(
    f'rows.append(tag(Singleselect(options=["x", LONG], value=LONG, {kwargs}), "long-{name}"))\n'
    f'rows.append(tag(Singleselect(options=["x", LONG], value="x", {kwargs}), "short-{name}"))\n'
    for name, kwargs, _ in ONE_LINE_CASES
) + "widgets.VBox(rows)\n"

# Per tag: the dropdown's width, its control's height, the chosen text's
# visible and full widths, and the control's tooltip.
MEASURE = """names => Object.fromEntries(names.map(name => {
  const el = document.querySelector('.t-' + name + ' .frondwise-dropdown-select');
  const control = el.querySelector('.frondwise-dropdown-control');
  const text = el.querySelector('.frondwise-dropdown-item-text');
  return [name, {width: el.getBoundingClientRect().width,
                 height: control.getBoundingClientRect().height,
                 shown: text.clientWidth, full: text.scrollWidth,
                 textBottom: text.getBoundingClientRect().bottom,
                 controlBottom: control.getBoundingClientRect().bottom,
                 title: control.title}];
}))"""


def test_a_long_chosen_label_stays_on_one_line_cut_with_an_ellipsis(lab):
    lab.open_notebook("one_line", [ONE_LINE])
    lab.output(".t-short-w-xl .frondwise-dropdown-item-text").wait_for()
    assert lab.widget_errors() == []
    names = [prefix + name for name, _, _ in ONE_LINE_CASES for prefix in ("long-", "short-")]

    def check(theme):
        sizes = lab.page.evaluate(MEASURE, names)
        for name, _, width in ONE_LINE_CASES:
            long, short = sizes["long-" + name], sizes["short-" + name]
            where = f"{name} in the {theme} theme: {long} / {short}"
            assert round(long["width"]) == round(short["width"]) == width, where
            assert long["height"] == short["height"] <= 32, where
            assert long["full"] > long["shown"] > 0, where
            assert long["textBottom"] <= long["controlBottom"], where
            assert long["title"] == LONG_LABEL and short["title"] == "x", where
        # the open list still offers every option, the long one included
        lab.output(".t-long-xs .frondwise-dropdown-control").click()
        wait_options(lab, "long-xs", ["x", LONG_LABEL])
        lab.page.keyboard.press("Escape")
        lab.output(".t-long-xs input").blur()

    check("light")
    lab.output(".t-short-w-xl").scroll_into_view_if_needed()
    lab.screenshot("dropdown-one-line")
    change_theme(lab, "JupyterLab Dark")
    try:
        check("dark")
        lab.screenshot("dropdown-one-line-dark")
    finally:
        change_theme(lab, "JupyterLab Light")
