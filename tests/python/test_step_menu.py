"""Every step of the package's menu opens from it: each row of the step
catalog names a module and class that exist and build a form on a frame,
opened over another form it shows whole or not at all, and a step without
columns to work on shows its message alone."""

import ipywidgets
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


def parts(widget):
    """`widget` and every widget in its children, at any depth."""
    found = [widget]
    for child in getattr(widget, "children", ()):
        found += parts(child)
    return found


@pytest.mark.parametrize("label", [row[0] for row in step_catalog.builtin_steps()])
def test_each_form_opened_over_another_shows_whole(label):
    """From the click on, the side window's title stands only above the new
    form, which is drawn once, after the parts of the form before it went."""
    frame = pd.DataFrame({"a": [1, 2, 2], "b": pd.Series(["x", None, "y"], dtype=object),
                          "d": pd.to_datetime(["2013-01-01", "2013-01-02", "2013-01-02"])})
    namespace = {"df": frame, "orders": frame.head(2)}
    main = wr.create_dataframe_ui(frame, symbols=namespace, df_name="df").tab_windows[0].viewable
    side = main.side_window_outlet
    main.open_step("New column from formula" if label == "Filter rows" else "Filter rows")
    # The states hold the parts themselves, so that no id is used twice.
    states = [(None, parts(side.content_box)[1:])]

    def note(_):
        title = None if "frondwise-hidden" in side.title_html._dom_classes else side.title_html.value
        states.append((title, parts(side.content_box)[1:]))

    side.title_html.observe(note, ["value", "_dom_classes"])
    side.content_box.observe(note, "children")
    main.open_step(label)
    before = {id(part) for part in states[0][1]}
    contents = [[id(part) for part in content] for _, content in states]
    shown = contents[-1]
    assert states[-1][0] is not None and shown and before.isdisjoint(shown)
    for (title, _), content in zip(states, contents):
        assert title is None or content == shown
    drawn = [c for i, c in enumerate(contents) if i == 0 or c != contents[i - 1]]
    assert drawn == [contents[0], [], shown]
    # The form that left gave its widgets back whole: every open widget reads.
    for widget in list(ipywidgets.widgets.widget._instances.values()):
        widget.get_state()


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
