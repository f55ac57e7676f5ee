"""Grouping and reshaping in JupyterLab: "Group by and aggregate" groups a
frame by one column with two calculation rows stored as "New Columns"; then
"Pivot (long to wide)" turns a three-column long frame wide. The pivot's
explanation picture shows, the code preview follows the forms, and the grid
and the cell's code follow each run."""

from conftest import (FRAME_MANAGER, change_theme, choose, column_names, open_dropdown,
                      open_interface, open_step, wait_for, wait_for_source)

GROUP_SETUP = r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({"team": ["a", "b", "a", "b", "a"], "points": [1, 2, 3, 4, 5],
                   "age": [20, 30, 40, 50, 60]})
'''
GROUP_DISPLAY = 'create_dataframe_ui(df, df_name="df")'
GROUPED = ("df = df.merge(df.groupby(['team']).agg(points_sum=('points', 'sum'), "
           "age_mean=('age', 'mean')).reset_index(), on=['team'], how='left')")

PIVOT_SETUP = r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
long = pd.DataFrame({"id": [1, 1, 2, 2], "key": ["x", "y", "x", "y"], "val": [1.0, 2.0, 3.0, 4.0]})
'''
PIVOT_DISPLAY = 'create_dataframe_ui(long, df_name="long")'
PIVOTED = ("long = long.pivot(index='id', columns='key', values='val').reset_index()\n"
           "long.columns.name = ''")


def preview(side):
    return side.locator(".frondwise-code-preview").inner_text()


def screenshots(lab, name, dropdown):
    """The form at both widths in both themes, with a dropdown open."""
    for theme, light in (("JupyterLab Light", "true"), ("JupyterLab Dark", "false")):
        change_theme(lab, theme)
        for width in (1280, 1024):
            lab.page.set_viewport_size({"width": width, "height": 900})
            open_dropdown(dropdown)
            lab.screenshot(f"{name}-{width}-{'light' if light == 'true' else 'dark'}")
            lab.page.keyboard.press("Escape")
    change_theme(lab, "JupyterLab Light")
    lab.page.set_viewport_size({"width": 1280, "height": 900})


def test_group_by_two_calculations_as_new_columns_then_pivot(lab):
    out, grid = open_interface(lab, "grouping", [GROUP_SETUP, GROUP_DISPLAY])
    side = open_step(out, "Group by and aggregate")
    side.locator("text=Aggregate/Group by").first.wait_for()
    dropdowns = side.locator(".frondwise-dropdown-select")
    choose(dropdowns.nth(0), "team")
    choose(dropdowns.nth(1), "Sum")
    choose(dropdowns.nth(2), "points")
    side.locator("button", has_text="add calculation").click()
    wait_for(lambda: dropdowns.count(), lambda n: n == 6, "a second calculation row")
    choose(dropdowns.nth(3), "Mean/Average")
    choose(dropdowns.nth(4), "age")
    choose(dropdowns.nth(5), "New Columns")
    wait_for(lambda: preview(side), lambda code: GROUPED in code, "the preview follows the form")
    assert lab.kernel_value(f"len({FRAME_MANAGER}.transformations)") == 0
    screenshots(lab, "grouping-form", dropdowns.nth(3))

    side.locator("button", has_text="Execute").click()
    wait_for(lambda: column_names(grid),
             lambda names: names[-2:] == ["points_sum", "age_mean"], "the grid's new columns")
    wait_for_source(lab, 1, lambda s: GROUPED in s, "holds the group-by")
    assert lab.kernel_value("df['points_sum'].tolist()") == [9, 6, 9, 6, 9]
    assert not lab.widget_errors()
    lab.screenshot("grouping-executed")

    out, grid = open_interface(lab, "pivoting", [PIVOT_SETUP, PIVOT_DISPLAY])
    side = open_step(out, "Pivot (long to wide)")
    side.locator("text=Pivot long to wide format").first.wait_for()
    picture = side.locator("img.frondwise-hint-img")
    picture.wait_for()
    wait_for(lambda: picture.evaluate("img => img.complete && img.naturalWidth"),
             lambda width: width and width > 100, "the explanation picture is drawn")
    wait_for(lambda: preview(side), lambda code: PIVOTED in code, "the preview shows the defaults")
    screenshots(lab, "pivot-form", side.locator(".frondwise-dropdown-select").nth(0))

    side.locator("button", has_text="Execute").click()
    wait_for(lambda: column_names(grid), lambda names: names == ["id", "x", "y"], "the wide grid")
    wait_for_source(lab, 1, lambda s: PIVOTED in s, "holds the pivot")
    assert lab.kernel_value("long['y'].tolist()") == [2.0, 4.0]
    assert not lab.widget_errors()
    lab.screenshot("pivot-executed")
