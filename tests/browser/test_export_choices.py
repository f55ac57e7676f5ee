"""Export in JupyterLab: the main window's Export opens the export options;
"Export code" lists the code of the steps and "Copy code" puts it on the
clipboard; back returns to the options; "Export to variable" binds the frame
to a new variable that the next cell uses. The chart forms' composite inputs
and column picker are drawn below with a dropdown open (nothing clips it)."""

from conftest import (DROP_COLUMN_STEP, FRAME_MANAGER, change_theme, column_names, open_interface,
                      open_step, wait_for)

SETUP = DROP_COLUMN_STEP + r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({"a": [1, 2, 3], "b <b>": ["x", "y", "z"], "c": [0.5, 1.5, 2.5]})
'''

DISPLAY = 'create_dataframe_ui(df, df_name="df")'

INPUTS = r'''
import ipywidgets as widgets
from frondwise.widgets import Singleselect, Text
from frondwise.widget_combinations import IndentationDictItem, MappingInput, SequenceInput
from frondwise.widget_combinations.scratch_column_picker import ScratchColumnPicker
from frondwise.views.marker_symbols import MARKERS
markers = MappingInput(widgets.HTML("Marker per value"), key_class=Text,
                       value_class=Singleselect,
                       value_kwargs={"options": MARKERS, "set_soft_value": True})
markers.add_selector()
orders = MappingInput(widgets.HTML("Category orders"), IndentationDictItem, "add column",
                      key_class=Text, value_class=SequenceInput,
                      value_kwargs={"item_class": Singleselect,
                                    "item_kwargs": {"options": ["low", "mid", "high"],
                                                    "set_soft_value": True}})
picker = ScratchColumnPicker(df, show_first_and_last=True)
box = widgets.VBox([markers, orders, picker])
box.add_class("t-inputs")
box
'''

# Whether the open dropdown menu inside `el` is drawn on top at its last
# option: nothing clips or covers it.
MENU_ON_TOP = """el => {
  const menu = el.querySelector('.frondwise-dropdown-open .frondwise-dropdown-menu');
  if (!menu) return false;
  const options = menu.querySelectorAll('.frondwise-dropdown-option');
  const last = options[Math.min(options.length, 6) - 1];
  const r = last.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return !!hit && menu.contains(hit);
}"""


def test_export_options_code_copy_and_a_new_variable(lab):
    out, grid = open_interface(lab, "export_choices", [SETUP, DISPLAY])
    side = open_step(out, "Drop test column", search="test col")
    side.locator(".frondwise-input input").first.fill("c")
    side.locator("button", has_text="Execute").click()
    wait_for(lambda: column_names(grid), lambda n: n == ["a", "b <b>"], "grid columns")

    # Export: the options, three buttons.
    out.locator(".frondwise-export-button").click()
    title = side.locator(".frondwise-window-title")
    wait_for(lambda: title.inner_text(), lambda t: t == "Export options", "options title")
    content = side.locator(".frondwise-window-content")
    assert content.locator("button").all_inner_texts() == [
        "Export code", "Export to variable", "Export to CSV"]
    lab.screenshot("export-options")

    # Export code: the listing and its copy button.
    content.locator("button", has_text="Export code").click()
    listing = side.locator(".frondwise-code-export textarea")
    listing.wait_for()
    code = lab.kernel_value(f"{FRAME_MANAGER}.get_transformations_code()")
    assert "drop(columns=['c'])" in code
    assert listing.input_value() == code
    lab.page.evaluate("navigator.clipboard.writeText('before')")
    side.locator("button", has_text="Copy code").click()
    assert lab.eventually(lambda: lab.page.evaluate("navigator.clipboard.readText()"),
                          lambda v: v == code, what="(the code on the clipboard)") == code
    lab.screenshot("export-code")

    # Back returns to the options.
    side.locator(".frondwise-side-window-back").click()
    wait_for(lambda: title.inner_text(), lambda t: t == "Export options", "back to options")

    # Export to variable, used by the next cell.
    content.locator("button", has_text="Export to variable").click()
    wait_for(lambda: title.inner_text(), lambda t: t == "Export to variable", "variable form")
    name = side.locator(".frondwise-input input").first
    name.fill("exported")
    lab.wait_for_kernel(
        "'exported' in [w.value for w in __import__('ipywidgets').widgets.widget._instances"
        ".values() if type(w).__name__ == 'TextBaseWidget']",
        bool, what="(the name reached the kernel)")
    side.locator("button", has_text="Execute").click()
    side.locator("text=is now in the variable").wait_for()
    assert lab.run_cell("print(exported.columns.tolist(), exported.shape)").strip() == (
        "['a', 'b <b>'] (3, 2)")
    assert lab.kernel_value("exported is not df and exported.equals(df)") is True  # a copy

    # The chart forms' inputs with a dropdown open, at both widths and in both
    # themes: the open menu is drawn whole, over what follows.
    lab.run_cell(INPUTS)
    inputs = lab.output(".t-inputs")
    inputs.wait_for()
    dropdowns = inputs.locator(".frondwise-dropdown-select")
    # the added row of the side-by-side input, the indented row of the other
    for width, last_row in ((1280, dropdowns.nth(1)), (1024, dropdowns.nth(2))):
        lab.page.set_viewport_size({"width": width, "height": 900})
        for theme, light in (("JupyterLab Light", "true"), ("JupyterLab Dark", "false")):
            change_theme(lab, theme)
            inputs.evaluate("el => el.scrollIntoView({block: 'center'})")
            last_row.locator(".frondwise-dropdown-control").click()
            wait_for(lambda: inputs.evaluate(MENU_ON_TOP), bool, "open menu on top")
            lab.screenshot(f"export-inputs-{width}-{'light' if light == 'true' else 'dark'}")
            lab.page.keyboard.press("Escape")
    change_theme(lab, "JupyterLab Light")
    lab.page.set_viewport_size({"width": 1280, "height": 900})
    assert not lab.widget_errors()
