"""A column's own view in JupyterLab: a click on a column in the overview opens
it, its rename box renames the column (grid and cell follow, the view follows
the new name), its "Rename column" button opens the form for the column,
whose code preview follows each edit; "Remove duplicate rows" then runs into
a new frame name; undo takes that back and brings the old name back."""

from conftest import (FRAME_MANAGER, cell_source, change_theme, choose, column_names,
                      fill_and_wait, open_dropdown, open_interface, open_step, selected, wait_for,
                      wait_for_source)

SETUP = r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({"name": ["Ann", "Bob", "Ann", "Cy"], "score": [1, 2, 1, 3]})
original = df.copy()
'''

DISPLAY = 'create_dataframe_ui(df, df_name="df")'

VIEW = FRAME_MANAGER + ".wrangler.side_window_outlet.current_view()"

RENAME = "df = df.rename(columns={'name': 'person'})"
UNIQUE = "unique = df.drop_duplicates(keep='first')"

REPLAY = r'''
import numpy as _np
_fm = FRAME_MANAGER
_ns = {"df": original.copy(), "pd": pd, "np": _np}
exec(_fm.get_transformations_code(), _ns)
pd.testing.assert_frame_equal(_ns[_fm.get_current_df_name()], _fm.get_current_df())
'''.replace("FRAME_MANAGER", FRAME_MANAGER, 1)


def preview(side):
    return side.locator(".frondwise-code-preview").inner_text()


def test_rename_a_column_from_its_view_then_undo(lab):
    out, grid = open_interface(lab, "column_view", [SETUP, DISPLAY])
    side = out.locator(".frondwise-side-window")
    title = side.locator(".frondwise-window-title")

    # A click on the column in the overview opens its view.
    panel = lab.output(".frondwise-glimpse-panel")
    panel.locator(".frondwise-glimpse-row", has_text="name").click()
    lab.wait_for_kernel(f"type({VIEW}).__name__", lambda v: v == "ColumnView")
    view = side.locator(".frondwise-column-view")
    view.wait_for()
    assert title.inner_text() == "name"
    steps = view.locator(".frondwise-column-view-step").all_inner_texts()
    assert "Rename column" in steps and "Filter rows" in steps
    assert not lab.widget_errors()
    lab.screenshot("column_view-opened")

    # The rename box: Enter renames; grid, cell and view follow.
    box = view.locator(".frondwise-column-rename input")
    wait_for(lambda: box.input_value(), lambda v: v == "name", "the box holds the name")
    box.fill("person")
    lab.wait_for_kernel(f"{VIEW}.quick_access.new_name_input.value", lambda v: v == "person")
    box.press("Enter")
    wait_for(lambda: column_names(grid), lambda v: v == ["person", "score"], "the grid")
    source = wait_for_source(lab, 1, lambda s: RENAME in s, "got no rename")
    assert source.startswith(DISPLAY + "\n# frondwise: begin ")
    wait_for(lambda: title.inner_text(), lambda v: v == "person", "the view follows")
    assert lab.kernel_value(f"len({FRAME_MANAGER}.transformations)") == 1
    lab.kernel(REPLAY)
    lab.screenshot("column_view-renamed")

    # "Rename column" opens the form for the column; the preview follows
    # each edit before anything runs.
    view.locator(".frondwise-column-view-step", has_text="Rename column").click()
    lab.wait_for_kernel(f"type({VIEW}).__name__",
                        lambda v: v == "ColumnRenamingTransformation")
    dropdown = side.locator(".frondwise-dropdown-select").first
    wait_for(lambda: selected(dropdown), lambda v: v == ["person"], "the column is chosen")
    field = side.locator(".frondwise-input input").first
    field.fill("who")
    wait_for(lambda: preview(side), lambda code: "{'person': 'who'}" in code,
             "the preview follows the new name")
    choose(dropdown, "score")
    wait_for(lambda: preview(side), lambda code: "{'score': 'who'}" in code,
             "the preview follows the column")
    assert lab.kernel_value(f"len({FRAME_MANAGER}.transformations)") == 1

    # The form at both widths, in both themes, with its dropdown open.
    try:
        for width in (1280, 1024):
            lab.page.set_viewport_size({"width": width, "height": 900})
            for theme, light, name in (("JupyterLab Light", "true", "light"),
                                       ("JupyterLab Dark", "false", "dark")):
                change_theme(lab, theme)
                open_dropdown(dropdown)
                lab.screenshot(f"column_view-form-{width}-{name}")
                title.click()  # closes the dropdown (Esc would close the window)
                side.locator(".frondwise-dropdown-option").first.wait_for(state="hidden")
    finally:
        change_theme(lab, "JupyterLab Light")
        lab.page.set_viewport_size({"width": 1280, "height": 900})

    # Back to the view, which still shows the column under its new name.
    side.locator(".frondwise-side-window-back").click()
    lab.wait_for_kernel(f"type({VIEW}).__name__", lambda v: v == "ColumnView")
    wait_for(lambda: title.inner_text(), lambda v: v == "person", "the view is back")

    # "Remove duplicate rows" into a new frame name: the preview follows the
    # name, the grid and the cell follow the step.
    side = open_step(out, "Remove duplicate rows")
    lab.wait_for_kernel(f"type({VIEW}).__name__", lambda v: v == "DuplicateRowsTransformer")
    fill_and_wait(lab, side.locator(".frondwise-input input").first, "unique",
                    f"{VIEW}.new_df_name_input.value")
    wait_for(lambda: preview(side), lambda code: UNIQUE in code, "the preview follows the name")
    lab.screenshot("column_view-duplicates-form")
    side.locator("button", has_text="Execute").click()
    wait_for(lambda: grid.locator("tbody tr").count(), lambda n: n == 3, "one duplicate goes")
    source = wait_for_source(lab, 1, lambda s: UNIQUE in s, "got no duplicate removal")
    assert RENAME in source and source.index(RENAME) < source.index(UNIQUE)
    wait_for(lambda: out.locator(".frondwise-wrangler-title").inner_text(),
             lambda v: v.startswith("unique"), "the result's name")
    assert lab.kernel_value("list(df.columns)") == ["person", "score"]
    assert lab.kernel_value("len(unique)") == 3
    lab.kernel(REPLAY)
    lab.screenshot("column_view-duplicates-removed")

    # Undo: the rows come back, then, in the column's view, the old name.
    out.locator(".frondwise-undo-button").click()
    wait_for(lambda: grid.locator("tbody tr").count(), lambda n: n == 4, "undo the removal")
    wait_for_source(lab, 1, lambda s: UNIQUE not in s and RENAME in s, "drops the removal")
    panel.locator(".frondwise-glimpse-row", has_text="person").click()
    lab.wait_for_kernel(f"{VIEW}.column", lambda v: v == "person")
    out.locator(".frondwise-undo-button").click()
    wait_for(lambda: column_names(grid), lambda v: v == ["name", "score"], "undo renames back")
    wait_for_source(lab, 1, lambda s: s == DISPLAY, "keeps its code block")
    wait_for(lambda: title.inner_text(), lambda v: v == "name", "the view follows the undo")
    assert lab.kernel_value("list(df.columns)") == ["name", "score"]
    assert "frondwise-hidden" in side.locator(".frondwise-error-modal").get_attribute("class")
    assert not lab.widget_errors()
    lab.screenshot("column_view-undone")
    for width in (1280, 1024):
        lab.page.set_viewport_size({"width": width, "height": 900})
        for theme, light, name in (("JupyterLab Light", "true", "light"),
                                   ("JupyterLab Dark", "false", "dark")):
            change_theme(lab, theme)
            lab.screenshot(f"column_view-{width}-{name}")
    change_theme(lab, "JupyterLab Light")
    lab.page.set_viewport_size({"width": 1280, "height": 900})
    assert cell_source(lab, 1) == DISPLAY
