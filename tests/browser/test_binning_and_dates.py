"""Binning and date steps in JupyterLab: a number column is cut into
fixed-interval bins counted upwards, the year and the weekday name are taken
from a datetime column, and the frame is resampled to months with the mean
into a new frame; after each step the grid shows the result and the cell
holds the code."""

import re

from conftest import (change_theme, choose, column_names, open_fixed_interval_bins,
                      open_interface, open_resample_to_means, open_step, wait_for,
                      wait_for_source)

SETUP = r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({
    "name": ["a", "b", "c", "d", "e", "f"],
    "price": [3.0, 12.5, 20.0, 7.0, 29.0, 15.0],
    "sold_on": pd.to_datetime(["2024-01-04", "2024-01-20", "2024-02-02", "2024-02-27",
                               "2024-03-15", "2024-03-16"]),
})
'''

DISPLAY = 'create_dataframe_ui(df, df_name="df")'

def shoot(lab, name, dropdown):
    """Screenshots at 1,280 and 1,024 px wide, light and dark, with `dropdown`
    open."""
    for theme, suffix in (("JupyterLab Light", "light"), ("JupyterLab Dark", "dark")):
        change_theme(lab, theme)
        for width in (1280, 1024):
            lab.page.set_viewport_size({"width": width, "height": 900})
            lab.page.wait_for_timeout(300)
            dropdown.scroll_into_view_if_needed()
            # A list of several choices stays open after a choice.
            if "frondwise-dropdown-open" in dropdown.get_attribute("class"):
                lab.page.keyboard.press("Escape")
            wait_for(lambda: "frondwise-dropdown-open" in dropdown.get_attribute("class"),
                     lambda v: not v, "the list is closed")
            # The caret: the middle of a list with chosen items may be an item.
            dropdown.locator(".frondwise-dropdown-caret").click()
            wait_for(lambda: "frondwise-dropdown-open" in dropdown.get_attribute("class"), bool,
                     "the list opens")
            lab.page.wait_for_timeout(200)
            lab.screenshot(f"{name}-{width}-{suffix}")
            lab.page.keyboard.press("Escape")
            wait_for(lambda: "frondwise-dropdown-open" in dropdown.get_attribute("class"),
                     lambda v: not v, "the list closes")
    change_theme(lab, "JupyterLab Light")
    lab.page.set_viewport_size({"width": 1280, "height": 900})
    lab.page.wait_for_timeout(300)


def preview(side, text):
    side.locator(".frondwise-code-preview", has_text=text).wait_for()


def test_bin_extract_and_resample(lab):
    out, grid = open_interface(lab, "binning_and_dates", [SETUP, DISPLAY])
    assert not lab.widget_errors()

    # Bin the prices into bins 10 wide from 0 to 30, counted 1, 2, 3.
    side, dropdowns = open_fixed_interval_bins(out, "price", "10", "0", "30")
    # The start input of the new label style takes the focus once shown.
    start = side.locator("input[placeholder='Min count']")
    wait_for(lambda: start.evaluate("e => e === document.activeElement"), bool,
             "the start input has the focus")
    side.locator("input[placeholder='New column name']").fill("price_bin")
    preview(side, "labels=range(1, 4)")
    preview(side, "df['price_bin'] = pd.cut(df['price'], bins=[0, 10, 20, 30]")
    shoot(lab, "binning-label-style", dropdowns.nth(2))
    side.locator("button", has_text="Execute").click()
    wait_for(lambda: column_names(grid), lambda names: "price_bin" in names, "binned column")
    code = ("df['price_bin'] = pd.cut(df['price'], bins=[0, 10, 20, 30], include_lowest=True, "
            "labels=range(1, 4))")
    wait_for_source(lab, 1, lambda s: code in s, "has the binning")
    assert lab.kernel_value("df['price_bin'].astype(int).tolist()") == [1, 2, 2, 1, 3, 2]

    # Year and weekday name of the sale date.
    side = open_step(out, re.compile(r"^Extract datetime attributes$"))
    side.locator("text=From column").wait_for()
    attributes = side.locator(".frondwise-dropdown-select").nth(1)
    choose(attributes, "Year, e.g. 2012", search="Year")
    choose(attributes, "Weekday name, e.g. Thursday", search="Weekday")
    preview(side, "df['sold_on_weekday_name'] = df['sold_on'].dt.day_name()")
    shoot(lab, "date-parts-attributes", attributes)
    side.locator("button", has_text="Execute").click()
    wait_for(lambda: column_names(grid), lambda names: "sold_on_weekday_name" in names,
             "date part columns")
    assert "sold_on_year" in column_names(grid)
    wait_for_source(lab, 1, lambda s: "df['sold_on_year'] = df['sold_on'].dt.year" in s,
                    "has the date parts")
    assert lab.kernel_value("df['sold_on_weekday_name'].tolist()[:2]") == ["Thursday", "Saturday"]

    # Monthly means into a new frame.
    side, dropdowns = open_resample_to_means(out, "Month(s) (end date)", "end date", "monthly")
    resample = ("monthly = df.set_index('sold_on').resample('1ME').mean(numeric_only=True)"
                ".reset_index()")
    preview(side, resample)
    shoot(lab, "resampling-calculation", dropdowns.nth(2))
    side.locator("button", has_text="Execute").click()
    wait_for(lambda: column_names(grid), lambda names: "price_bin" not in names and
             "sold_on" in names, "monthly frame")
    wait_for_source(lab, 1, lambda s: resample in s, "has the resampling")
    assert lab.kernel_value("monthly['price'].tolist()") == [7.75, 13.5, 22.0]
    assert lab.kernel_value("monthly['sold_on'].dt.month.tolist()") == [1, 2, 3]
    assert not lab.widget_errors()
    lab.screenshot("binning-and-dates-done")
