"""A user works through the main window at 1,280 and 1,024 px, in the light
and the dark theme: every dropdown of every form opens over the page without
moving or widening anything, chosen labels keep their underscores, the
message boxes stay readable, the grid keeps its room beside the side window,
a side window that lies over the grid shows whole (the output grows and
shrinks with it), the toolbar stays on one row, code listings break only
between words, and the step menu and the keyboard behave."""

from __future__ import annotations

import contextlib
import re

import pytest

from conftest import (SHOWN_STEP, SPLIT_WORDS, after_frames, change_theme, choose, fill_and_wait,
                      open_dropdown, open_interface, open_step, set_sidebar, shoot_themes,
                      toolbar_fit)

SETUP = r'''
import numpy as np
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
n = 344
df = pd.DataFrame({
    "species": np.resize(["Adelie", "Chinstrap", "Gentoo"], n),
    "island": np.resize(["Torgersen", "Biscoe", "Dream"], n),
    "bill_length_mm": np.round(np.linspace(32.1, 59.6, n), 1),
    "bill_depth_mm": np.round(np.linspace(13.1, 21.5, n), 1),
    "flipper_length_mm": np.resize(np.arange(172, 231), n),
    "body_mass_g": np.resize(np.arange(2700, 6300, 25), n),
    "dep_delay": np.arange(n) % 17 - 5.0,
    "sex": pd.Series(np.resize(["male", "female", None], n), dtype=object),
    "year": np.resize([2007, 2008, 2009], n),
    "observed_on": pd.date_range("2020-01-01", periods=n, freq="D"),
    "has_tag": np.resize([True, False], n),
    "comment_text": np.resize(["seen at dawn near the colony", "-"], n),
})
'''

DISPLAY = 'create_dataframe_ui(df, df_name="df")'

WIDTHS = [1280, 1024]
THEMES = {"light": "JupyterLab Light", "dark": "JupyterLab Dark"}

# What may not move while a list is open: the interface's box and its parts,
# the output area and the notebook's scroller (size and horizontal scroll).
LAYOUT = """() => {
  const ui = document.querySelector('.jp-OutputArea-output .frondwise-ui')
      || document.querySelector('.jp-OutputArea-output .jupyter-widgets');
  const box = el => { if (!el) return null; const r = el.getBoundingClientRect();
                      return [Math.round(r.left), Math.round(r.width)]; };
  const scroller = document.querySelector('.jp-NotebookPanel .jp-WindowedPanel-outer');
  return {
    ui: box(ui), uiScrollWidth: ui.scrollWidth,
    grid: box(document.querySelector('.frondwise-grid')),
    side: box(document.querySelector('.frondwise-side-window')),
    output: box(ui.closest('.jp-OutputArea')),
    notebookScrollWidth: scroller.scrollWidth, notebookScrollLeft: scroller.scrollLeft,
    pageScrollWidth: document.documentElement.scrollWidth,
  };
}"""

# The open list of a control: inside the window, drawn on top, and how many
# options it offers.
OPEN_LIST = """el => {
  const menu = el.querySelector('.frondwise-dropdown-menu');
  const r = menu.getBoundingClientRect();
  const first = menu.firstElementChild;
  let onTop = false;
  if (first) {
    const f = first.getBoundingClientRect();
    const hit = document.elementFromPoint(f.x + f.width / 2, f.y + f.height / 2);
    onTop = !!hit && menu.contains(hit);
  }
  const area = el.closest('.jp-MainAreaWidget').getBoundingClientRect();
  return {left: r.left, right: r.right, top: r.top, bottom: r.bottom,
          viewWidth: document.documentElement.clientWidth,
          viewHeight: document.documentElement.clientHeight,
          area: {left: area.left, right: area.right, top: area.top, bottom: area.bottom},
          visible: getComputedStyle(menu).display !== 'none' && r.height > 0,
          onTop, options: menu.querySelectorAll('.frondwise-dropdown-option').length};
}"""

# The inputs, dropdowns and buttons of a form that pass the right edge of the
# side window's content (a horizontal scroll bar under the form), and whether
# the window itself scrolls sideways.
INPUTS_PAST_THE_WINDOW = """side => {
  const style = getComputedStyle(side);
  const right = side.getBoundingClientRect().right - parseFloat(style.borderRightWidth)
      - parseFloat(style.paddingRight) + 1;
  const past = [...side.querySelectorAll(
      'input, textarea, .frondwise-dropdown-select, .jupyter-button, .frondwise-input')]
    .filter(el => el.getClientRects().length && el.getBoundingClientRect().right > right)
    .map(el => ({cls: el.className, right: el.getBoundingClientRect().right, limit: right}));
  return {past, scrolls: side.scrollWidth > side.clientWidth + 1};
}"""

def assert_fits(lab, side, where: str) -> None:
    """Every input of the form inside the side window, every toolbar button
    inside the toolbar."""
    fit = side.evaluate(INPUTS_PAST_THE_WINDOW)
    assert fit == {"past": [], "scrolls": False}, f"{where}: {fit}"
    bar = toolbar_fit(lab.page.locator(".jp-OutputArea-output .frondwise-toolbar").first)
    assert bar["past"] == [] and bar["overflow"] <= 0, f"{where}: toolbar {bar}"
    # The frame's name keeps its room: labels give way to icons first.
    assert bar["title"] >= min(bar["titleText"], 110), f"{where}: the title is squeezed {bar}"


# Text that its box cuts: the glyph box of each label's text (its font's
# ascent and descent) beyond the box that clips it.
CLIPPED_LABELS = """root => [...root.querySelectorAll(
    '.frondwise-dropdown-item-text, .frondwise-dropdown-option-text')]
  .filter(el => el.textContent && el.getClientRects().length)
  .map(el => { const range = document.createRange(); range.selectNodeContents(el);
               const glyphs = range.getBoundingClientRect(), box = el.getBoundingClientRect();
               return {text: el.textContent, top: glyphs.top - box.top,
                       bottom: box.bottom - glyphs.bottom}; })
  .filter(cut => cut.top < -0.5 || cut.bottom < -0.5)"""


# ------------------------------------------------------------------ helpers


@contextlib.contextmanager
def theme(lab, name: str):
    """The theme for the block; light again afterwards, since JupyterLab keeps
    the choice in the settings that every later test shares."""
    change_theme(lab, THEMES[name])
    try:
        yield
    finally:
        change_theme(lab, THEMES["light"])


def open_main_window(lab, name: str, width: int, display: str = DISPLAY):
    """The main window that ``display`` shows of SETUP's frames in a page
    ``width`` pixels wide."""
    lab.page.set_viewport_size({"width": width, "height": 900})
    out, _ = open_interface(lab, name, [SETUP, display])
    assert not lab.widget_errors()
    return out


def open_form(out, label: str):
    """The side window with the form of the step called exactly ``label``."""
    side = open_step(out, re.compile("^" + re.escape(label) + "$"))
    side.wait_for()
    return side


def fill_formula(lab, side, name: str, formula: str):
    """Types the new column's name and its formula into the formula form in
    ``side``, each until the kernel holds it: Execute then runs what was
    typed."""
    fill_and_wait(lab, side.locator(".frondwise-new-column-name input"), name,
                  SHOWN_STEP + ".new_column_input.value")
    fill_and_wait(lab, side.locator(".frondwise-autocomplete-input"), formula,
                  SHOWN_STEP + ".formula_input.value")


def execute_then_list_code(lab, out, side, done: str):
    """Runs the form in ``side`` until the kernel expression ``done`` holds,
    then opens the listing of the code in the side window; returns it."""
    side.locator("button", has_text="Execute").click()
    lab.wait_for_kernel(done, bool, 20.0)
    out.locator(".frondwise-export-button").click()
    side.locator("button", has_text="Export code").click()
    listing = side.locator(".frondwise-code-export textarea")
    listing.wait_for()
    return listing


def settle(lab):
    """Let the kernel's answers and the layout that follows them land: a
    round trip through the kernel (which answers once it has handled what
    the page sent before, a choice in a dropdown that the page shows at
    once included), then waits until the kernel is idle and the layout stays
    the same over three frames."""
    lab.kernel("")
    lab.wait_idle()

    def steady():
        before = lab.page.evaluate(LAYOUT)
        after_frames(lab, 3)
        return lab.page.evaluate(LAYOUT) == before

    lab.eventually(steady, bool, 10.0, 0.0, "(the layout settles)")


def open_every_dropdown(lab, side, where: str, shot: str | None = None) -> int:
    """Open each dropdown of the form in turn; the layout stays as it was and
    the list floats inside the window on top of the page. The picture
    `shot` shows the last one open. Returns how many there are."""
    settle(lab)
    assert_fits(lab, side, where)
    dropdowns = side.locator(".frondwise-dropdown-select")
    count = dropdowns.count()
    for i in range(count):
        dropdown = dropdowns.nth(i)
        if not dropdown.is_visible():
            continue
        dropdown.scroll_into_view_if_needed()
        before = lab.page.evaluate(LAYOUT)
        assert before["ui"][1] <= before["output"][1], f"{where}: wider than its cell: {before}"
        assert before["notebookScrollLeft"] == 0, f"{where}: the notebook scrolled sideways"
        dropdown.locator(".frondwise-dropdown-control").click()
        lab.eventually(lambda: "frondwise-dropdown-open" in dropdown.get_attribute("class"),
                       bool, 5.0, 0.05, f"({where}: dropdown {i} opens)")
        lab.page.wait_for_timeout(150)
        after = lab.page.evaluate(LAYOUT)
        menu = dropdown.evaluate(OPEN_LIST)
        if shot and i == count - 1:
            lab.screenshot(shot)
        assert after == before, f"{where}: dropdown {i} moved the layout"
        assert menu["visible"] and menu["onTop"], f"{where}: dropdown {i}: {menu}"
        assert 0 <= menu["left"] and menu["right"] <= menu["viewWidth"], f"{where}: {i}: {menu}"
        assert 0 <= menu["top"] and menu["bottom"] <= menu["viewHeight"], f"{where}: {i}: {menu}"
        # Inside the notebook area: never under a side bar.
        area = menu["area"]
        assert area["left"] <= menu["left"] and menu["right"] <= area["right"], \
            f"{where}: dropdown {i} leaves the notebook area: {menu}"
        assert dropdown.evaluate(CLIPPED_LABELS) == [], f"{where}: dropdown {i}"
        lab.page.keyboard.press("Escape")
        lab.eventually(lambda: "frondwise-dropdown-open" in dropdown.get_attribute("class"),
                       lambda v: not v, 5.0, 0.05, f"({where}: dropdown {i} closes)")
        assert lab.page.evaluate(LAYOUT) == before, f"{where}: dropdown {i} left the layout moved"
    return count


# ------------------------------------------------------------------ dropdowns


@pytest.mark.parametrize("width, theme_name, sidebar", [
    *[pytest.param(width, theme_name, False, id=f"{width}-{theme_name}")
      for width in WIDTHS for theme_name in THEMES],
    # Beside the open file browser, which takes about 280 px of the page.
    pytest.param(1280, "light", True, id="1280-light-sidebar"),
    pytest.param(1024, "dark", True, id="1024-dark-sidebar"),
])
def test_open_lists_float_over_every_form(lab, width, theme_name, sidebar):
    out = open_main_window(lab, f"floating_{width}_{theme_name}_{sidebar}", width)
    set_sidebar(lab, sidebar)
    name = f"{width}-{theme_name}{'-sidebar' if sidebar else ''}"
    with theme(lab, theme_name):
        # Formula column: the completion list of the formula.
        side = open_form(out, "New column from formula")
        formula = side.locator(".frondwise-autocomplete-input")
        formula.wait_for()
        before = lab.page.evaluate(LAYOUT)
        formula.click()
        formula.type("bill_")
        completion = side.locator(".frondwise-autocomplete-list")
        lab.eventually(lambda: completion.is_visible(), bool, 5.0, 0.05, "(completion list)")
        lab.page.wait_for_timeout(150)
        lab.screenshot(f"layout-formula-{name}")
        assert lab.page.evaluate(LAYOUT) == before, "formula: the completion list moved the layout"
        formula.press("Escape")
        formula.fill("")

        # Change data type: its column dropdown takes the focus, its list
        # stays closed until opened.
        side = open_form(out, "Change data type")
        side.locator("text=Change data type of column").first.wait_for()
        assert open_every_dropdown(lab, side, "type change", f"layout-type-change-{name}") >= 2
        choose(side.locator(".frondwise-dropdown-select").nth(0), "dep_delay")
        open_every_dropdown(lab, side, "type change with dep_delay")

        # Bulk change of types, a plug-in of the menu.
        side = open_form(out, "Bulk change data types")
        side.locator("text=Change data type of column(s)").wait_for()
        assert open_every_dropdown(lab, side, "bulk type change", f"layout-bulk-{name}") >= 2

        # Filter rows, through several kinds of condition.
        side = open_form(out, "Filter rows")
        row = side.locator(".frondwise-condition-row").nth(0)
        row.wait_for()
        open_every_dropdown(lab, side, "filter on a number", f"layout-filter-{name}")
        choose(row.locator(".frondwise-dropdown-select").nth(0), "species")
        open_every_dropdown(lab, side, "filter on text values", f"layout-filter-text-{name}")
        choose(row.locator(".frondwise-dropdown-select").nth(0), "observed_on")
        open_every_dropdown(lab, side, "filter on a date")
        choose(row.locator(".frondwise-dropdown-select").nth(0), "has_tag")
        open_every_dropdown(lab, side, "filter on a flag")
        side.locator("button", has_text="add condition").click()
        side.locator(".frondwise-condition-row").nth(1).wait_for()
        open_every_dropdown(lab, side, "filter with two conditions",
                            f"layout-filter-two-{name}")

        # Rename: the "To" input beside its label.
        side = open_form(out, "Rename column")
        side.locator("text=To").first.wait_for()
        open_every_dropdown(lab, side, "rename", f"layout-rename-{name}")
    set_sidebar(lab, False)
    assert not lab.widget_errors()


# ------------------------------------------------------------ readable boxes

# The contrast of every piece of visible text in a box against the ground it
# is painted on: the backgrounds of its ancestors composited in a canvas, as
# the page paints them, then its own colour over that ground.
CONTRASTS = """box => {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 1;
  const ctx = canvas.getContext('2d', {willReadFrequently: true});
  const paint = color => { ctx.fillStyle = color; ctx.fillRect(0, 0, 1, 1); };
  const pixel = () => Array.from(ctx.getImageData(0, 0, 1, 1).data.slice(0, 3));
  const luminance = rgb => {
    const [r, g, b] = rgb.map(v => { v /= 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const found = [];
  const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const host = node.parentElement;
    if (!node.textContent.trim() || !host.getClientRects().length) continue;
    const chain = [];
    for (let el = host; el; el = el.parentElement) chain.unshift(el);
    paint('#ffffff');
    for (const el of chain) paint(getComputedStyle(el).backgroundColor);
    const ground = pixel();
    paint(getComputedStyle(host).color);
    const ink = pixel();
    const [hi, lo] = [luminance(ground), luminance(ink)].sort((a, b) => b - a);
    found.push({text: node.textContent.trim().slice(0, 30), ground, ink,
                ratio: Math.round((hi + 0.05) / (lo + 0.05) * 100) / 100});
  }
  return found;
}"""


def low_contrast(box, minimum=4.5):
    texts = box.evaluate(CONTRASTS)
    assert texts, "the box shows no text"
    return [t for t in texts if t["ratio"] < minimum]


@pytest.mark.parametrize("theme_name", list(THEMES))
def test_help_info_and_error_boxes_are_readable(lab, theme_name):
    out = open_main_window(lab, f"boxes_{theme_name}", 1280)
    with theme(lab, theme_name):
        side = open_form(out, "New column from formula")
        help_box = side.locator(".frondwise-notification-info", has_text="any valid python")
        help_box.wait_for()
        assert low_contrast(help_box) == [], "help box"

        fill_formula(lab, side, "ratio", "bill_length_mm +")
        side.locator("button", has_text="Execute").click()
        error = side.locator(".frondwise-error-modal")
        error.locator(".frondwise-notification-error").wait_for()
        assert low_contrast(error) == [], "error box"
        error.locator(".frondwise-link-button").click()  # the traceback
        error.locator(".frondwise-notification-details pre").wait_for()
        assert low_contrast(error) == [], "error box with its details"
        lab.screenshot(f"layout-error-box-{theme_name}")

        side = open_form(out, "Change data type")
        info = side.locator(".frondwise-notification-info", has_text="Bulk change data types")
        info.wait_for()
        assert low_contrast(info) == [], "info box"
        lab.page.keyboard.press("Escape")
        lab.screenshot(f"layout-info-box-{theme_name}")


# -------------------------------------------------------------------- widths

GEOMETRY = """() => {
  const rect = sel => { const el = document.querySelector(sel);
    if (!el || !el.getClientRects().length) return null;
    const r = el.getBoundingClientRect();
    return {left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width}; };
  const tools = [...document.querySelectorAll('.frondwise-toolbar > *')].map(el => {
    const r = el.getBoundingClientRect(); return {top: r.top, bottom: r.bottom}; });
  const ui = document.querySelector('.jp-OutputArea-output .frondwise-ui');
  const notebook = document.querySelector('.jp-NotebookPanel .jp-WindowedPanel-outer');
  return {ui: rect('.jp-OutputArea-output .frondwise-ui'), grid: rect('.frondwise-grid'),
          side: rect('.frondwise-side-window'),
          shown: notebook.getBoundingClientRect().left + notebook.clientWidth,
          overflow: ui.scrollWidth - ui.clientWidth,
          notebookOverflow: notebook.scrollWidth - notebook.clientWidth, tools};
}"""

GRID_MIN_WIDTH = 360

# The side window against the boxes around it up to the output area: those
# that cut it (a box that clips or scrolls what passes its edges), and the
# heights of the body, its grid and the side window.
SIDE_WINDOW_BOXES = """side => {
  const r = side.getBoundingClientRect();
  const cut = [];
  for (let el = side.parentElement; el; el = el.parentElement) {
    const s = getComputedStyle(el), c = el.getBoundingClientRect();
    if ((s.overflowX !== 'visible' || s.overflowY !== 'visible')
        && (r.top < c.top - 0.5 || r.bottom > c.bottom + 0.5
            || r.left < c.left - 0.5 || r.right > c.right + 0.5))
      cut.push({box: el.className, top: c.top, bottom: c.bottom, side: [r.top, r.bottom]});
    if (el.classList.contains('jp-OutputArea-output')) break;
  }
  const body = side.closest('.frondwise-wrangler-body');
  const height = el => el.getBoundingClientRect().height;
  return {cut, body: height(body), grid: height(body.querySelector('.frondwise-grid')),
          side: r.height, over: r.left < body.querySelector('.frondwise-grid')
                                              .getBoundingClientRect().right};
}"""

# A control brought into view the way a user scrolls the notebook: whether a
# click at its middle reaches it, and the boxes inside the output area that
# had to scroll to show it (a user sees no scroll bar there).
REACHABLE = """el => {
  const r = el.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  const scrolled = [];
  for (let box = el.parentElement; box && !box.classList.contains('jp-OutputArea-output');
       box = box.parentElement)
    if (box.scrollTop || box.scrollLeft) scrolled.push(box.className);
  return {hit: !!hit && el.contains(hit), scrolled};
}"""


def assert_side_window_whole(lab, side, where: str, control=None) -> dict:
    """The side window shows whole inside the output area, which is as tall
    as the taller of the grid and the window; ``control`` (by default the
    window's last button) is reached by a click. Returns the heights."""
    settle(lab)
    boxes = side.evaluate(SIDE_WINDOW_BOXES)
    assert boxes["cut"] == [], f"{where}: the side window is cut: {boxes}"
    assert abs(boxes["body"] - max(boxes["grid"], boxes["side"])) <= 1, f"{where}: {boxes}"
    control = control or side.locator("button:visible").last
    control.scroll_into_view_if_needed()
    reach = control.evaluate(REACHABLE)
    assert reach == {"hit": True, "scrolled": []}, f"{where}: {control} out of reach: {reach}"
    return boxes


@pytest.mark.parametrize("width,sidebar", [
    pytest.param(1280, True, id="1280-sidebar"),
    pytest.param(1024, False, id="1024"),
    pytest.param(1024, True, id="1024-sidebar"),
])
def test_grid_keeps_its_room_and_the_toolbar_one_row(lab, width, sidebar):
    out = open_main_window(lab, f"widths_{width}_{sidebar}", width)
    if width == 1280:
        # Room for every label: the toolbar shows them.
        bar = toolbar_fit(lab.page.locator(".jp-OutputArea-output .frondwise-toolbar").first)
        assert not bar["compact"] and "Chart" in bar["labels"], bar
    set_sidebar(lab, sidebar)
    side = open_form(out, "Filter rows")
    side.locator(".frondwise-condition-row").first.wait_for()
    settle(lab)
    geo = lab.page.evaluate(GEOMETRY)
    where = f"{width} px, sidebar {'open' if sidebar else 'closed'}: {geo}"
    assert geo["grid"]["width"] >= GRID_MIN_WIDTH, where
    # The side window stays inside the interface, beside or over the grid.
    assert geo["side"]["right"] <= geo["ui"]["right"] + 1, where
    assert geo["ui"]["right"] <= geo["shown"] + 1 and geo["overflow"] <= 0, where
    assert geo["notebookOverflow"] <= 0, where
    tops = {round(t["top"]) for t in geo["tools"]}
    assert max(tops) - min(tops) <= 4, f"the toolbar wraps: {where}"
    # No button is cut at the toolbar's edge: where the labels do not fit,
    # the buttons show their icons.
    assert_fits(lab, side, where)
    # Beside the grid, or over a grid about as tall as the form.
    assert_side_window_whole(lab, side, where, side.locator("button", has_text="Execute"))
    lab.screenshot(f"layout-widths-{width}{'-sidebar' if sidebar else ''}")
    set_sidebar(lab, False)


# Three rows: a grid far shorter than the forms that lie over it.
SHORT_FRAME = 'small = df.head(3).copy()\ncreate_dataframe_ui(small, df_name="small")'


def test_side_window_over_a_short_grid_shows_whole(lab):
    out = open_main_window(lab, "side_window_over_grid", 1024, SHORT_FRAME)
    set_sidebar(lab, True)
    where = "1,024 px beside the file browser, 3 rows"

    # The formula's form, then with its refusal (no column name) above the
    # inputs, then without it again: the output grows and shrinks with the
    # form.
    side = open_form(out, "New column from formula")
    execute = side.locator("button", has_text="Execute")
    shown = assert_side_window_whole(lab, side, f"{where}, formula", execute)
    assert shown["over"] and shown["side"] > shown["grid"] + 200, shown
    execute.click()
    error = side.locator(".frondwise-error-modal")
    error.locator(".frondwise-notification-refusal").wait_for()
    grown = assert_side_window_whole(lab, side, f"{where}, formula's error", execute)
    assert grown["body"] > shown["body"] + 40, (shown, grown)
    lab.screenshot("layout-side-window-error-1024-sidebar")
    error.locator(".frondwise-error-modal-close").click()
    error.wait_for(state="hidden")
    assert assert_side_window_whole(lab, side, f"{where}, error closed", execute) == shown

    # A condition added while the form is open.
    side = open_form(out, "Filter rows")
    side.locator(".frondwise-condition-row").first.wait_for()
    assert_side_window_whole(lab, side, f"{where}, filter")
    side.locator("button", has_text="add condition").click()
    side.locator(".frondwise-condition-row").nth(1).wait_for()
    assert_side_window_whole(lab, side, f"{where}, filter with two conditions",
                             side.locator("button", has_text="Execute"))

    # A column's view, opened from the overview below the body.
    out.locator(".frondwise-glimpse-row", has_text="species").click()
    side.locator(".frondwise-column-view").wait_for()
    assert_side_window_whole(lab, side, f"{where}, column view")

    # A step, then its code's listing.
    side = open_form(out, "New column from formula")
    fill_formula(lab, side, "bill_ratio", "bill_length_mm / bill_depth_mm")
    listing = execute_then_list_code(lab, out, side, "'bill_ratio' in small.columns")
    assert_side_window_whole(lab, side, f"{where}, code listing", listing)

    # The sample loader of "Load data".
    out.locator(".frondwise-load-data-button").click()
    out.locator(".frondwise-load-menu-item", has_text="Load dummy data").click()
    side.locator("text=Load a dummy data set for testing frondwise").wait_for()
    assert_side_window_whole(lab, side, f"{where}, Load data",
                             side.locator("button", has_text="Execute"))

    # Pictures with the form's last dropdown open: over the grid at 1,024 px,
    # beside it at 1,280 px.
    side = open_form(out, "Filter rows")
    dropdown = side.locator(".frondwise-dropdown-select").last

    def close_dropdown():
        side.locator(".frondwise-window-title").click()

    shoot_themes(lab, "layout-side-window-sidebar", lambda: open_dropdown(dropdown),
                 close_dropdown)
    set_sidebar(lab, False)
    assert not lab.widget_errors()


# ------------------------------------------------------------- code listings

LONG_FORMULA = ("bill_length_mm / bill_depth_mm + flipper_length_mm / body_mass_g "
                "+ species.str.len() * dep_delay")


def test_code_listings_break_between_words_only(lab):
    out = open_main_window(lab, "listings", 1024)
    side = open_form(out, "New column from formula")
    fill_formula(lab, side, "bill_and_flipper_ratio", LONG_FORMULA)
    preview = side.locator(".frondwise-code-preview")
    lab.eventually(lambda: preview.inner_text(), lambda t: "dep_delay" in t, 10.0, 0.1,
                   "(the preview follows the formula)")
    assert preview.evaluate(SPLIT_WORDS) == []
    assert preview.evaluate("el => el.getClientRects().length > 0 && "
                            "el.getBoundingClientRect().height > 30"), "the preview wraps"
    listing = execute_then_list_code(lab, out, side, "'bill_and_flipper_ratio' in df.columns")
    assert "bill_and_flipper_ratio" in listing.input_value()
    # The listing keeps every line whole: a long line scrolls sideways.
    assert listing.evaluate("el => getComputedStyle(el).whiteSpace") == "pre"
    lab.screenshot("layout-export-listing")


# ------------------------------------------------------- step menu, keyboard

# Boxes of the interface that show a scroll bar, by their classes.
SCROLLBARS = """() => [...document.querySelectorAll('.jp-OutputArea-output .frondwise-ui, '
                                          + '.jp-OutputArea-output .frondwise-ui *')]
  .filter(el => { const s = getComputedStyle(el);
    const x = /auto|scroll/.test(s.overflowX) && el.scrollWidth > el.clientWidth + 1;
    const y = /auto|scroll/.test(s.overflowY) && el.scrollHeight > el.clientHeight + 1;
    return x || y; })
  .map(el => el.className)"""

ACTIVE = "() => { const el = document.activeElement; return el ? el.className : null; }"


def cell_count(lab):
    return len(lab.cells())


def test_step_menu_floats_takes_the_keys_and_esc_closes_it(lab):
    out = open_main_window(lab, "step_menu", 1280)
    grid = out.locator(".frondwise-grid")
    menu = out.locator(".frondwise-step-menu")
    search = menu.locator(".frondwise-step-search input")
    grid_top = grid.bounding_box()["y"]
    scrollbars = lab.page.evaluate(SCROLLBARS)
    cells = cell_count(lab)

    out.locator(".frondwise-add-step-button").click()
    menu.wait_for()
    lab.eventually(lambda: lab.page.evaluate(ACTIVE), lambda c: c and "frondwise-text-input" in c,
                   5.0, 0.05, "(the search has the focus)")
    assert search.input_value() == ""
    lab.screenshot("layout-step-menu-open")
    # Keys that are command-mode shortcuts in a notebook ("a", "b", "d d")
    # go into the search.
    lab.page.keyboard.type("bad")
    lab.eventually(lambda: search.input_value(), lambda v: v == "bad", 5.0, 0.05)
    # The kernel has drawn the search's result: no step's label holds "bad".
    menu.locator(".frondwise-step-menu-empty").wait_for()
    assert cell_count(lab) == cells
    # Over the grid, not above it; no scroll bar comes with it.
    assert grid.bounding_box()["y"] == grid_top
    box, grid_box = menu.bounding_box(), grid.bounding_box()
    assert box["y"] < grid_box["y"] + grid_box["height"] and box["y"] + box["height"] > grid_box["y"]
    assert lab.page.evaluate(SCROLLBARS) == scrollbars
    lab.screenshot("layout-step-menu-searched")

    lab.page.keyboard.press("Escape")
    menu.wait_for(state="hidden")
    out.locator(".frondwise-add-step-button").click()
    lab.eventually(lambda: lab.page.evaluate(ACTIVE), lambda c: c and "frondwise-text-input" in c,
                   5.0, 0.05, "(the search has the focus again)")
    assert search.input_value() == "", "the search starts empty each time"

    # Esc closes the menu, then the side window.
    lab.page.keyboard.type("filter")
    lab.page.keyboard.press("Enter")
    side = out.locator(".frondwise-side-window")
    side.locator("text=Filter rows").first.wait_for()
    # Esc in a field that holds typed text leaves the form and its text.
    name_field = side.locator(".frondwise-input input").last
    name_field.press("Escape")
    lab.page.wait_for_timeout(300)
    assert side.is_visible() and name_field.input_value() == "df"
    out.locator(".frondwise-add-step-button").click()
    menu.wait_for()
    lab.page.keyboard.press("Escape")
    menu.wait_for(state="hidden")
    assert side.is_visible()
    lab.page.keyboard.press("Escape")
    side.wait_for(state="hidden")
    assert cell_count(lab) == cells and not lab.widget_errors()


# The focus ring of the focused control: how it is drawn, its colour against
# the toolbar's ground, and whether a box around the control cuts it.
RING = """el => {
  const s = getComputedStyle(el);
  const width = parseFloat(s.outlineWidth) || 0, offset = parseFloat(s.outlineOffset) || 0;
  const r = el.getBoundingClientRect(), grow = width + Math.max(offset, 0);
  let cut = false;
  for (let box = el.parentElement; box && box !== document.body; box = box.parentElement) {
    const b = getComputedStyle(box);
    if (b.overflowX === 'visible' && b.overflowY === 'visible') continue;
    const c = box.getBoundingClientRect();
    if (r.left - grow < c.left || r.right + grow > c.right ||
        r.top - grow < c.top || r.bottom + grow > c.bottom) { cut = true; break; }
  }
  return {label: el.textContent.trim(), style: s.outlineStyle, width, color: s.outlineColor,
          focusVisible: el.matches(':focus-visible'), cut};
}"""

COLOR_CONTRAST = """([a, b]) => {
  const canvas = document.createElement('canvas'); canvas.width = canvas.height = 1;
  const ctx = canvas.getContext('2d', {willReadFrequently: true});
  const lum = color => { ctx.fillStyle = '#fff'; ctx.fillRect(0, 0, 1, 1);
    ctx.fillStyle = color; ctx.fillRect(0, 0, 1, 1);
    const [r, g, bl] = Array.from(ctx.getImageData(0, 0, 1, 1).data.slice(0, 3)).map(v => {
      v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl; };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}"""


@pytest.mark.parametrize("theme_name", list(THEMES))
def test_every_toolbar_control_shows_its_focus_ring(lab, theme_name):
    out = open_main_window(lab, f"focus_ring_{theme_name}", 1280)
    with theme(lab, theme_name):
        # One step, so that Undo takes the focus as well.
        side = open_form(out, "Change data type")
        choose(side.locator(".frondwise-dropdown-select").nth(0), "year")
        side.locator("button", has_text="Execute").click()
        out.locator(".frondwise-undo-button:enabled").wait_for()
        controls = out.locator(".frondwise-toolbar button:enabled:visible")
        labels = [t.strip() for t in controls.all_inner_texts()]
        assert labels == ["Add step", "Load data", "Undo", "History", "Export", "Pivot table",
                          "Summary", "Chart"]
        ground = lab.page.evaluate(
            "() => getComputedStyle(document.querySelector('.jp-Notebook')).backgroundColor")
        # The toolbar stands clear of the notebook's edges, as where a user reads it.
        out.locator(".frondwise-toolbar").first.evaluate(
            "el => el.scrollIntoView({block: 'center'})")
        # Reached by the keyboard, as a ring is meant for.
        controls.nth(1).focus()
        lab.page.keyboard.press("Shift+Tab")
        seen = []
        for _ in labels:
            ring = lab.page.evaluate(f"() => ({RING})(document.activeElement)")
            seen.append(ring["label"])
            assert ring["focusVisible"] and ring["style"] != "none" and ring["width"] >= 2, ring
            assert not ring["cut"], ring
            assert lab.page.evaluate(COLOR_CONTRAST, [ring["color"], ground]) >= 3, ring
            if ring["label"] == "Add step":
                lab.screenshot(f"layout-focus-ring-{theme_name}")
            lab.page.keyboard.press("Tab")
            # The step menu sits after its button; its search is not a toolbar control.
            if lab.page.evaluate(ACTIVE) is None or "frondwise-button" not in lab.page.evaluate(ACTIVE):
                break
        assert seen == labels


# ----------------------------------------------------------- coming into view


def in_view(lab, locator):
    """Whether the element shows whole inside the notebook's visible area."""
    return locator.evaluate("""el => {
      const n = document.querySelector('.jp-NotebookPanel .jp-WindowedPanel-outer')
          .getBoundingClientRect(), r = el.getBoundingClientRect();
      return r.height > 0 && r.top >= n.top - 1 && r.bottom <= n.bottom + 1; }""")


def test_errors_and_opened_forms_come_into_view(lab):
    lab.page.set_viewport_size({"width": 1280, "height": 600})
    out = open_main_window(lab, "into_view", 1280)
    lab.page.set_viewport_size({"width": 1280, "height": 600})
    side = open_form(out, "New column from formula")
    fill_formula(lab, side, "ratio", "bill_length_mm +")
    execute = side.locator("button", has_text="Execute")
    execute.scroll_into_view_if_needed()
    error = side.locator(".frondwise-error-modal")
    assert not in_view(lab, side.locator(".frondwise-window-title"))
    execute.click()
    error.locator(".frondwise-notification-error").wait_for()
    lab.eventually(lambda: in_view(lab, error), bool, 5.0, 0.1, "(the error comes into view)")
    lab.screenshot("layout-error-in-view")

    # Another step opens without the error of the first.
    side = open_form(out, "Change data type")
    side.locator("text=Change data type of column").first.wait_for()
    error.wait_for(state="hidden")

    # A column picked far below in the overview opens its form in view.
    row = out.locator(".frondwise-glimpse-row", has_text="comment_text")
    row.scroll_into_view_if_needed()
    title = side.locator(".frondwise-window-title")
    assert not in_view(lab, title)
    row.click()
    side.locator("text=Filter rows").first.wait_for()
    lab.eventually(lambda: in_view(lab, title), bool, 5.0, 0.1, "(the form comes into view)")
    lab.screenshot("layout-overview-opens-in-view")
