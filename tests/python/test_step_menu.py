"""Every step of the package's menu opens from it: each row of the step
catalog names a module and class that exist and build a form on a frame."""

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
