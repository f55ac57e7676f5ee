"""The join form counts the rows of a join whose keys repeat on both sides:
joined with `hourly` on `day`, every visit meets every reading of the day,
and the form says the result would not fit in memory; Execute refuses it in
the window's error modal and records nothing. Joined with `weather` on
`slot`, the form shows the rows the join makes, and Execute makes them."""

from conftest import (FRAME_MANAGER, choose, open_dropdown, open_interface, open_step,
                      set_sidebar, shoot_themes, wait_for)

SETUP = r'''
import numpy as np
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
visits = pd.DataFrame({"day": np.zeros(200_000, dtype="int64"),
                       "slot": np.arange(200_000) % 1_000, "guests": np.arange(200_000)})
hourly = pd.DataFrame({"day": np.zeros(200_000, dtype="int64"), "temp": np.ones(200_000)})
weather = pd.DataFrame({"slot": np.arange(2_000) % 1_000, "rain": np.arange(2_000) / 10})
'''

DISPLAY = 'create_dataframe_ui(visits, df_name="visits")'


def test_the_join_form_counts_the_rows_and_refuses_what_cannot_fit(lab):
    out, grid = open_interface(lab, "join_size", [SETUP, DISPLAY])
    side = open_step(out, "Join dataframes")
    side.locator("text=Join dataframes").first.wait_for()
    dropdowns = side.locator(".frondwise-dropdown-select")
    join_type, right_frame, left_key, right_key = (dropdowns.nth(i) for i in (0, 2, 3, 4))
    notice = side.locator(".frondwise-join-size")

    choose(right_frame, "hourly")
    choose(left_key, "day")
    choose(right_key, "day")
    wait_for(lambda: notice.inner_text(), lambda t: "40,000,000,000 rows" in t,
             "the form counts the rows of the join")
    assert "so it cannot run" in notice.inner_text()

    def open_join_type():
        set_sidebar(lab, True)
        open_dropdown(join_type, ".frondwise-dropdown-caret", show=notice)

    def close():
        lab.page.keyboard.press("Escape")

    shoot_themes(lab, "join-size-too-large", open_join_type, close)
    set_sidebar(lab, False)

    side.locator("button", has_text="Execute").click()
    modal = side.locator(".frondwise-error-modal", has_text="This join would make about")
    modal.wait_for()
    assert "40,000,000,000 rows" in modal.inner_text()
    lab.screenshot("join-size-refused")
    assert lab.kernel_value(f"len({FRAME_MANAGER}.transformations)") == 0
    side.locator(".frondwise-error-modal-close").click()

    choose(right_frame, "weather")
    choose(left_key, "slot")
    choose(right_key, "slot")
    wait_for(lambda: notice.inner_text(), lambda t: "about 400,000 rows" in t,
             "the form counts the rows of the join that fits")
    assert "cannot run" not in notice.inner_text()
    shoot_themes(lab, "join-size-fits", open_join_type, close)
    set_sidebar(lab, False)

    side.locator("button", has_text="Execute").click()
    lab.wait_for_kernel(f"len({FRAME_MANAGER}.get_current_df())", lambda n: n == 400_000,
                        timeout=60, what="(the join made the rows the form said)")
    assert not lab.widget_errors()
    lab.screenshot("join-size-executed")
