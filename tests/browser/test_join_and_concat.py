"""Combining frames in JupyterLab: with `customers` shown and `orders` defined
in an earlier cell, "Join dataframes" left-joins two columns of `orders` on
id = customer_id into a new frame, then "Concatenate dataframes" puts another
frame below it; the grid and the cell's code follow each step."""

from conftest import (FRAME_MANAGER, SHOWN_STEP as STEP, change_theme, choose, column_names,
                      open_dropdown, open_interface, open_step, selected, wait_for,
                      wait_for_source)

SETUP = r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
customers = pd.DataFrame({"id": [1, 2, 3], "name": ["Ann", "Bob", "Cy"]})
orders = pd.DataFrame({"customer_id": [1, 1, 3], "product": ["tea", "jam", "oil"],
                       "amount": [2.5, 4.0, 7.25], "note": ["", "gift", ""]})
new_customers = pd.DataFrame({"id": [4], "name": ["Dee"]})
originals = {k: v.copy() for k, v in [("customers", customers), ("orders", orders),
                                      ("new_customers", new_customers)]}
'''

DISPLAY = 'create_dataframe_ui(customers, df_name="customers")'

JOIN = ("customer_orders = pd.merge(customers, orders[['customer_id', 'product', 'amount']], "
        "how='left', left_on=['id'], right_on=['customer_id'])")
CONCAT = ("customer_orders = pd.concat([customer_orders, new_customers], axis=0, "
          "ignore_index=True)")

def grid_rows(grid):
    return grid.locator("tbody tr").count()


def screenshots(lab, name, dropdown):
    """The form with `dropdown` open, at both widths, light and dark."""
    for width in (1280, 1024):
        lab.page.set_viewport_size({"width": width, "height": 900})
        for theme, light in (("JupyterLab Light", "true"), ("JupyterLab Dark", "false")):
            change_theme(lab, theme)
            open_dropdown(dropdown, ".frondwise-dropdown-caret", show=dropdown)
            lab.screenshot(f"{name}-{width}-{'light' if light == 'true' else 'dark'}")
            lab.page.keyboard.press("Escape")
    change_theme(lab, "JupyterLab Light")
    lab.page.set_viewport_size({"width": 1280, "height": 900})


def test_join_two_columns_of_orders_then_put_a_frame_below(lab):
    out, grid = open_interface(lab, "join_and_concat", [SETUP, DISPLAY])
    assert column_names(grid) == ["id", "name"]

    side = open_step(out, "Join dataframes")
    side.locator("text=Join dataframes").first.wait_for()
    assert not lab.widget_errors()
    dropdowns = side.locator(".frondwise-dropdown-select")
    join_type, left_frame, right_frame, left_key, right_key, mode = (
        dropdowns.nth(i) for i in range(6))
    assert selected(join_type) == ["Inner Join"]
    assert selected(left_frame) == ["Current dataframe"]
    assert selected(right_frame) == ["customers"]

    choose(join_type, "Left Join")
    choose(right_frame, "orders")
    wait_for(lambda: side.inner_text(), lambda t: "and, from orders" in t,
             "the subset follows the right frame")
    wait_for(lambda: selected(left_key), lambda v: v == ["id"], "the left key")
    choose(right_key, "customer_id")
    choose(mode, "Select some columns")
    columns = dropdowns.nth(6)
    columns.wait_for()
    choose(columns, "product")
    choose(columns, "amount")
    assert selected(columns) == ["product", "amount"]
    name = side.locator(".frondwise-input input").last
    name.fill("customer_orders")
    lab.wait_for_kernel(f"{STEP}.new_df_name_input.value", lambda v: v == "customer_orders",
                        what="(the new name reached the kernel)")
    # The preview follows the form before anything runs.
    wait_for(lambda: side.locator(".frondwise-code-preview").inner_text(),
             lambda code: JOIN in code, "the code preview follows the form")
    assert lab.kernel_value(f"len({FRAME_MANAGER}.transformations)") == 0
    screenshots(lab, "join-form", right_frame)
    screenshots(lab, "join-columns", columns)
    assert selected(columns) == ["product", "amount"]

    side.locator("button", has_text="Execute").click()
    wait_for(lambda: column_names(grid),
             lambda v: v == ["id", "name", "customer_id", "product", "amount"],
             "the grid shows the joined columns")
    assert grid_rows(grid) == 4
    source = wait_for_source(lab, 1, lambda s: JOIN in s, "got the join")
    assert source.startswith(DISPLAY + "\n# frondwise: begin ")
    assert "frondwise-hidden" in side.locator(".frondwise-error-modal").get_attribute("class")
    lab.screenshot("join-executed")

    side = open_step(out, "Concatenate dataframes")
    side.locator("text=Concatenate").first.wait_for()
    frames, direction = (side.locator(".frondwise-dropdown-select").nth(i) for i in range(2))
    assert selected(direction) == ["vertically (below each other)"]
    options = lab.kernel_value(f"[o['value'] for o in {STEP}.dfs_to_concat.options]")
    assert options == ["customers", "orders", "new_customers"]
    choose(frames, "new_customers")
    wait_for(lambda: side.locator(".frondwise-code-preview").inner_text(),
             lambda code: CONCAT in code, "the code preview follows the form")
    screenshots(lab, "concat-form", direction)

    side.locator("button", has_text="Execute").click()
    wait_for(lambda: grid_rows(grid), lambda n: n == 5, "the frame below adds its row")
    wait_for_source(lab, 1, lambda s: JOIN in s and CONCAT in s, "got both steps")
    assert lab.kernel_value(f"len({FRAME_MANAGER}.transformations)") == 2
    lab.kernel(
        "import numpy as _np\n"
        f"_fm = {FRAME_MANAGER}\n"
        "_ns = {'pd': pd, 'np': _np, **{k: v.copy() for k, v in originals.items()}}\n"
        "exec(_fm.get_transformations_code(), _ns)\n"
        "pd.testing.assert_frame_equal(_ns['customer_orders'], _fm.get_current_df())\n")
    assert not lab.widget_errors()
    lab.screenshot("concat-executed")
