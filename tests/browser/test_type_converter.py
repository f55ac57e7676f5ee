"""Changing a data type in JupyterLab: a text column of numbers with missing
values becomes an integer column through the "Change data type" step of the
main window; the grid shows the new dtype and the cell gets the code. The bulk
change, opened as a plug-in, converts the columns that a pattern selects.
Boolean refuses a column of texts that spell false, naming it once (the code
preview points to the box that says it), and changes nothing."""

import re

from conftest import (cell_source, choose, open_dropdown, open_interface, open_step, set_sidebar,
                      shoot_themes, wait_for_source)

SETUP = r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({
    "name": ["a", "b", "c", "d"],
    "price": pd.Series(["10", None, "30", "40"], dtype=object),
    "qty_1": ["1", "2", "3", "4"],
    "qty_2": ["5", "6", None, "8"],
})
'''

DISPLAY = 'create_dataframe_ui(df, df_name="df")'

def grid_dtypes(grid):
    names = grid.locator("thead .frondwise-grid-column-name").all_inner_texts()
    types = grid.locator("thead .frondwise-grid-dtype").all_inner_texts()
    return dict(zip(names, types))


def wait_for_dtype(lab, grid, column, dtype):
    lab.eventually(lambda: grid_dtypes(grid).get(column), lambda v: v == dtype,
                   20.0, 0.1, f"(grid dtype of {column})")


def test_text_column_to_integer_with_missing_values(lab):
    out, grid = open_interface(lab, "type_converter", [SETUP, DISPLAY])
    assert not lab.widget_errors()
    text_dtype = lab.kernel_value("str(df['price'].dtype)")
    assert grid_dtypes(grid)["price"] == text_dtype

    side = open_step(out, re.compile(r"^Change data type$"))
    side.locator("text=Change data type of column").wait_for()
    assert "Bulk change data types" in side.inner_text()
    dropdowns = side.locator(".frondwise-dropdown-select")
    choose(dropdowns.nth(0), "price", search="price")
    side.locator(".frondwise-code-preview", has_text="df['price'] = df['price']").wait_for()
    choose(dropdowns.nth(1), "Integer", search="Integer")
    side.locator(".frondwise-code-preview", has_text="astype('Int64')").wait_for()
    lab.screenshot("type_converter-form")

    side.locator("button", has_text="Execute").click()
    wait_for_dtype(lab, grid, "price", "Int64")
    code = "df['price'] = pd.to_numeric(df['price'], errors='coerce').astype('Int64')"
    source = wait_for_source(lab, 1, lambda s: code in s, "has no cast")
    assert source.startswith(DISPLAY + "\n# frondwise: begin ")
    assert lab.kernel_value("[None if pd.isna(v) else int(v) for v in df['price']]") == [
        10, None, 30, 40]
    assert lab.kernel_value("str(df['price'].dtype)") == "Int64"
    assert "frondwise-hidden" in side.locator(".frondwise-error-modal").get_attribute("class")
    assert not lab.widget_errors()
    lab.screenshot("type_converter-executed")


def test_bulk_change_of_the_columns_a_pattern_selects(lab):
    out, grid = open_interface(lab, "multi_type_change", [
        SETUP + "\nfrom frondwise.transformation_plugins import MultiTypeChange\n"
                "from frondwise.wrangler import register_transformation, registered_transformations\n"
                "if MultiTypeChange not in registered_transformations().values():\n"
                "    register_transformation(MultiTypeChange.name, MultiTypeChange)\n",
        DISPLAY])
    side = open_step(out, "Bulk change data types")
    side.locator("text=Change data type of column(s)").wait_for()
    choose(side.locator(".frondwise-dropdown-select").nth(0), "[Columns that match regex]",
           search="regex")
    pattern = side.locator("input[placeholder='Regex, e.g. e$']")
    pattern.wait_for()
    choose(side.locator(".frondwise-dropdown-select").nth(1), "Integer", search="Integer")
    pattern.fill("^qty_")
    side.locator(".frondwise-code-preview",
                 has_text="for column_name in df.filter(regex='^qty_')").wait_for()
    lab.wait_for_kernel(
        "[o for o in __import__('gc').get_objects() "
        "if type(o).__name__ == 'MultiTypeChange'][0].dtype_selector.dropdown.value",
        lambda v: v == "int64", what="(the target stays while the pattern is typed)")
    side.locator("button", has_text="Execute").click()
    wait_for_dtype(lab, grid, "qty_2", "Int64")
    assert grid_dtypes(grid)["qty_1"] == "Int64"
    bulk = "for column_name in df.filter(regex='^qty_').columns})"
    wait_for_source(lab, 1, lambda s: bulk in s, "has no bulk assignment")
    assert not lab.widget_errors()
    lab.screenshot("multi_type_change-executed")


FLAGS = r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({
    "day": pd.to_datetime(["2024-01-31", "2024-01-31", None, "2024-02-29"]),
    "flag": pd.Series(["True", "False", "True", "no"], dtype=object),
    "mixed": pd.Series([True, "False", None, "yes"], dtype=object),
})
'''


def refused_boolean(lab, notebook, column):
    """The side window of the FLAGS frame's "Change data type" executed with
    `column` and Boolean, its target dropdown and the box of the refusal."""
    out, grid = open_interface(lab, notebook, [FLAGS, DISPLAY])
    side = open_step(out, re.compile(r"^Change data type$"))
    side.locator("text=Change data type of column").wait_for()
    dropdowns = side.locator(".frondwise-dropdown-select")
    choose(dropdowns.nth(0), column, search=column)
    side.locator(".frondwise-code-preview", has_text=f"df['{column}'] = df['{column}']").wait_for()
    choose(dropdowns.nth(1), "Boolean", search="Boolean")
    side.locator("button", has_text="Execute").click()
    message = side.locator(".frondwise-error-modal", has_text="false, and")
    message.wait_for()
    return side, dropdowns.nth(1), message


def test_boolean_refuses_texts_that_spell_false(lab):
    side, target, message = refused_boolean(lab, "type_converter_flags", "flag")
    text = message.inner_text()
    assert "The column flag holds the texts 'False' and 'no'" in text
    assert "flag == 'True'" in text
    # as plain text its sentences stand apart
    assert "not empty True. Please replace" in message.text_content()
    # the refusal shows once: the code preview points to it
    preview = side.locator(".frondwise-code-preview-missing")
    preview.filter(has_text="the message above says why").wait_for()
    assert "spell false" not in preview.inner_text()
    assert cell_source(lab, 1) == DISPLAY
    assert lab.kernel_value("df['flag'].tolist()") == ["True", "False", "True", "no"]
    assert not lab.widget_errors()
    shoot_themes(lab, "type_converter-flags-refused",
                 prepare=message.scroll_into_view_if_needed)
    shoot_themes(lab, "type_converter-flags-refused-preview",
                 prepare=preview.scroll_into_view_if_needed)
    set_sidebar(lab, True)
    message.scroll_into_view_if_needed()
    lab.screenshot("type_converter-flags-refused-sidebar")
    set_sidebar(lab, False)
    # the message stays while another target is being chosen
    open_dropdown(target)
    lab.screenshot("type_converter-flags-refused-target-open")
    assert message.is_visible()
    # closed, the box leaves the refusal to the preview
    side.locator(".frondwise-error-modal-close").click()
    preview.filter(has_text="which spell false").wait_for()


# A column that mixes truth values with texts: the formula the refusal
# offers keeps the truth values and the missing value, and wraps in the box.
def test_boolean_offers_a_formula_for_truth_values_beside_texts(lab):
    side, target, message = refused_boolean(lab, "type_converter_mixed", "mixed")
    formula = ("mixed.map(lambda value: value == 'yes' if isinstance(value, str) else "
               "bool(value), na_action='ignore')")
    assert formula in message.text_content()
    box = message.bounding_box()
    code = message.locator("code").last.bounding_box()
    assert code["x"] + code["width"] <= box["x"] + box["width"]
    assert lab.kernel_value("df['mixed'].tolist()") == [True, "False", None, "yes"]
    assert not lab.widget_errors()
    shoot_themes(lab, "type_converter-mixed-refused", prepare=message.scroll_into_view_if_needed)
