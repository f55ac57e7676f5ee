"""New column from a formula in JupyterLab: opened from the main window's step
menu, the formula typed with completion of column names, executed with
Enter; the grid shows the new column, the cell gets its code, and the
exported code replays to the same frame."""

from conftest import (FRAME_MANAGER, cell_source, column_names, open_interface, open_step, set_sidebar,
                      shoot_themes, wait_for, wait_for_source)

SETUP = r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({"price": [10.0, 20.0, 40.0], "cost": [4.0, 5.0, 10.0],
                   "first name": ["ann", "bob", "cy"], "price net": [8.0, 16.0, 32.0]})
original = df.copy()
'''

DISPLAY = 'create_dataframe_ui(df, df_name="df")'

REPLAY = r'''
import numpy as _np
_fm = FRAME_MANAGER
_ns = {"df": original.copy(), "pd": pd, "np": _np}
exec(_fm.get_transformations_code(), _ns)
pd.testing.assert_frame_equal(_ns["df"], _fm.get_current_df())
print(_fm.get_current_df()["ratio"].tolist())
'''.replace("FRAME_MANAGER", FRAME_MANAGER, 1)


def test_new_column_from_formula_with_completion(lab):
    out, grid = open_interface(lab, "formula_column", [SETUP, DISPLAY])
    assert column_names(grid) == ["price", "cost", "first name", "price net"]

    side = open_step(out, "New column from formula", search="formula")
    side.locator("text=Create new column from formula").wait_for()
    assert not lab.widget_errors()

    side.locator(".frondwise-new-column-name input").fill("ratio")
    formula = side.locator(".frondwise-autocomplete-input")
    proposals = side.locator(".frondwise-autocomplete-item")

    # "pr" proposes both prices; Tab takes the first.
    formula.click()
    formula.press_sequentially("(pr")
    proposals.first.wait_for()
    assert proposals.all_inner_texts() == ["price", "price net"]
    lab.screenshot("formula_column-completion")
    formula.press("Tab")
    # "co" proposes cost; Enter takes it instead of submitting.
    formula.press_sequentially(" - co")
    proposals.first.wait_for()
    assert proposals.all_inner_texts() == ["cost"]
    formula.press("Enter")
    formula.press_sequentially(") / ")
    # A name is also found inside: "nam" proposes "first name", which a
    # formula cannot hold bare: Tab writes it as the frame's item.
    formula.press_sequentially("nam")
    proposals.first.wait_for()
    assert proposals.all_inner_texts() == ["first name"]
    formula.press("Tab")
    assert formula.input_value() == "(price - cost) / df['first name']"
    for _ in range(len("df['first name']")):
        formula.press("Backspace")
    formula.press_sequentially("price")
    assert formula.input_value() == "(price - cost) / price"
    # "price net" is still proposed, but the word is a column already:
    # nothing is chosen, and Enter runs the step.
    assert proposals.all_inner_texts() == ["price net"]
    assert side.locator(".frondwise-autocomplete-item.frondwise-active").count() == 0
    formula.press("Enter")
    wait_for(lambda: column_names(grid),
             lambda c: c == ["price", "cost", "first name", "price net", "ratio"],
             "the grid did not get the new column")
    assert "0.6" in grid.locator("tbody tr").first.inner_text()
    code = "df['ratio'] = (df['price'] - df['cost']) / df['price']"
    source = wait_for_source(lab, 1, lambda s: code in s, "did not get the step's code")
    assert source.startswith(DISPLAY + "\n# frondwise: begin ")
    side.locator(".frondwise-code-preview", has_text=code).wait_for()
    lab.screenshot("formula_column-executed")

    assert lab.kernel(REPLAY).strip() == "[0.6, 0.75, 0.75]"
    assert not lab.widget_errors()


def open_formula_step(lab, name):
    """A notebook showing the frame's interface with the formula step open:
    the cell's output, its grid and the step's side window."""
    out, grid = open_interface(lab, name, [SETUP, DISPLAY])
    return out, grid, open_step(out, "New column from formula")


def test_errors_change_nothing_and_shift_enter_starts_a_new_line(lab):
    out, grid, side = open_formula_step(lab, "formula_column_error")
    formula = side.locator(".frondwise-autocomplete-input")
    formula.fill("price * 2")
    side.locator("button", has_text="Execute").click()
    modal = side.locator(".frondwise-error-modal")
    modal.locator("text=The name for the new column is empty.").wait_for()
    assert "Please enter a 'New column name'" in modal.inner_text()
    set_sidebar(lab, True)
    shoot_themes(lab, "formula_column-error", prepare=modal.scroll_into_view_if_needed)
    set_sidebar(lab, False)
    assert column_names(grid) == ["price", "cost", "first name", "price net"]
    assert cell_source(lab, 1) == DISPLAY

    # A formula over two lines: Shift+Enter breaks the line, Execute runs it.
    side.locator(".frondwise-error-modal-close").click()
    side.locator(".frondwise-new-column-name input").fill("double")
    formula.fill("")
    formula.press_sequentially("cost")
    formula.press("Escape")
    formula.press("Shift+Enter")
    formula.press_sequentially("* 2")
    assert formula.input_value() == "cost\n* 2"
    side.locator("button", has_text="Execute").click()
    wait_for(lambda: column_names(grid), lambda c: c[-1:] == ["double"],
             "the grid did not get the new column")
    wait_for_source(lab, 1, lambda s: "df['double'] = (\ndf['cost']\n* 2\n)" in s,
                    "did not get the step's code")
    lab.screenshot("formula_column-two-lines")


def test_a_formula_line_that_reads_like_the_block_marker_stays_in_the_block(lab):
    # The grid must find its own block again although the code holds a line
    # equal to its end marker: undo then takes the whole block away.
    out, _, side = open_formula_step(lab, "formula_column_marker")
    side.locator(".frondwise-new-column-name input").fill("double")
    side.locator(".frondwise-autocomplete-input").fill("cost\n# frondwise: end\n* 2")
    side.locator("button", has_text="Execute").click()
    wait_for_source(lab, 1, lambda s: "# frondwise: end\n* 2\n)" in s,
                    "did not get the step's code")
    out.locator(".frondwise-undo-button").click()
    wait_for_source(lab, 1, lambda s: s == DISPLAY, "kept lines of the undone block")


# A kernel that takes its time over each change of the form's fields (a
# large frame's checks), while the user types and clicks Execute at once.
LAGGING_FIELDS = r'''
import time as _time
_step = FRAME_MANAGER.wrangler.side_window_outlet.current_view()
for _field in (_step.new_column_input, _step.formula_input):
    _field.observe(lambda change: _time.sleep(0.5), "value")
'''.replace("FRAME_MANAGER", FRAME_MANAGER, 1)


def test_execute_runs_what_was_typed_while_the_kernel_lags(lab):
    """The click on Execute reaches the kernel after the last characters
    typed into the fields it leaves, which the kernel holds then."""
    out, grid, side = open_formula_step(lab, "formula_column_lag")
    lab.kernel(LAGGING_FIELDS)
    side.locator(".frondwise-new-column-name input").press_sequentially("tenfold")
    side.locator(".frondwise-autocomplete-input").press_sequentially("price * 10")
    side.locator("button", has_text="Execute").click()
    wait_for(lambda: column_names(grid), lambda c: c[-1:] == ["tenfold"],
             "the grid did not get the new column")
    assert lab.kernel_value("df['tenfold'].tolist()") == [100.0, 200.0, 400.0]
    wait_for_source(lab, 1, lambda s: "df['tenfold'] = df['price'] * 10" in s,
                    "did not get the step's code")
