"""Values a step cannot read, in JupyterLab: a type change that turns text
into missing values says how many in its insight, and a filter refuses a
typed value that is no number for its column with a message that says so,
changing nothing."""

from conftest import (
    FRAME_MANAGER, cell_source, choose, fill_and_wait, open_interface, open_step, selected, wait_for,
    wait_for_source,
)

SETUP = r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({"year": pd.Series(["2007", "n/a", "2009", "later"], dtype=object),
                   "mass": [3750.0, 3800.0, 3250.0, 3450.0]})
'''

DISPLAY = 'create_dataframe_ui(df, df_name="df")'

def test_type_change_says_how_many_values_became_missing(lab):
    out, grid = open_interface(lab, "values_lost", [SETUP, DISPLAY])
    side = open_step(out, "Change data type", search="data type")
    side.locator("text=Change data type of column").wait_for()
    dropdowns = side.locator(".frondwise-dropdown-select")
    choose(dropdowns.nth(0), "year", search="year")
    side.locator(".frondwise-code-preview", has_text="df['year'] = df['year']").wait_for()
    choose(dropdowns.nth(1), "Integer", search="Integer")
    side.locator(".frondwise-code-preview", has_text="errors='coerce'").wait_for()
    side.locator("button", has_text="Execute").click()
    insight = side.locator(".frondwise-notification-warning",
                           has_text="year: 2 of 4 values could not be read and are now missing")
    insight.wait_for()
    wait_for_source(lab, 1, lambda s: "pd.to_numeric(df['year'], errors='coerce')" in s,
                    "gets the type change")
    assert lab.kernel_value("int(df['year'].isna().sum())") == 2
    insight.scroll_into_view_if_needed()
    lab.screenshot("values_lost-type-change-insight")
    assert not lab.widget_errors()


def test_filter_refuses_a_number_written_with_a_comma(lab):
    out, grid = open_interface(lab, "values_refused", [SETUP, DISPLAY])
    side = open_step(out, "Filter rows")
    first = side.locator(".frondwise-condition-row").nth(0)
    dropdowns = first.locator(".frondwise-dropdown-select")
    choose(dropdowns.nth(0), "mass", search="mass")
    wait_for(lambda: selected(dropdowns.nth(1)), lambda v: v == ["<"], "the number table")
    choose(dropdowns.nth(1), ">")
    fill_and_wait(lab, first.locator(".frondwise-autocomplete-input"), "3,500",
                    f"{FRAME_MANAGER}.wrangler.side_window_outlet.current_view()"
                    ".condition_section.get_selectors()[0].condition.formula_input.value")
    side.locator("button", has_text="Execute").click()
    message = side.locator(".frondwise-error-modal", has_text="without commas")
    message.wait_for()
    text = message.inner_text()
    assert "3,500" in text and "mass" in text
    message.scroll_into_view_if_needed()
    lab.screenshot("values_refused-number-with-comma")
    assert grid.locator("tbody tr").count() == 4
    assert cell_source(lab, 1) == DISPLAY
    assert lab.kernel_value("len(df)") == 4
