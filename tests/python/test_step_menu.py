"""Every step of the package's menu opens from it: each row of the step
catalog names a module and class that exist and build a form on a frame,
and a step without columns to work on shows its message alone."""

import pandas as pd
import pytest

from frondwise import step_catalog
from frondwise import wrangler as wr

pytestmark = pytest.mark.usefixtures("inline")


@pytest.mark.parametrize("label, module, cls", step_catalog.builtin_steps(),
                         ids=[row[0] for row in step_catalog.builtin_steps()])
def test_each_menu_row_opens_its_step(label, module, cls):
    frame = pd.DataFrame({"a": [1, 2, 2], "b": pd.Series(["x", None, "y"], dtype=object)})
    ui = wr.create_dataframe_ui(frame, symbols={"df": frame}, df_name="df")
    main = ui.tab_windows[0].viewable
    main.open_step(label)
    view = main.side_window_outlet.current_view()
    assert (type(view).__module__, type(view).__name__) == (module, cls)


@pytest.mark.parametrize("label, says", [
    ("Cumulative sum", "contains no numeric columns"),
    ("Bin column", "there is no column to bin"),
    ("Extract datetime attributes", "no columns with data type datetime"),
    ("Change datetime frequency (resample)", "no column with type 'datetime'"),
    ("Join dataframes", "it has no keys to join on"),
])
def test_a_step_without_columns_to_work_on_shows_its_message_alone(label, says):
    # A code preview beside the message would have no code to show.
    frame = pd.DataFrame(index=range(2))
    ui = wr.create_dataframe_ui(frame, symbols={"df": frame}, df_name="df")
    main = ui.tab_windows[0].viewable
    main.open_step(label)
    shown = [child for child in main.side_window_outlet.content_box.children
             if "frondwise-hidden" not in child._dom_classes
             and getattr(child, "children", True)]
    assert len(shown) == 1 and says in shown[0].value
