"""Pivot (long to wide) and melt (wide to long): the code for each frame
shape, run on data, and the frames the steps refuse or adapt to."""

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError, WindowWithLoaderAndErrorModal
from frondwise.transformations import reshape_long, reshape_wide, type_converter
from conftest import main_window_of, manager_of, replay

pytestmark = pytest.mark.usefixtures("inline")


def widgets_below(root):
    seen, todo = [], [root]
    while todo:
        widget = todo.pop()
        seen.append(widget)
        todo.extend(c for c in getattr(widget, "children", ()) if isinstance(c, ipywidgets.Widget))
    return seen


def shown(step):
    window = WindowWithLoaderAndErrorModal()
    step.render_in(window)
    return widgets_below(window)


# ------------------------------------------------------------------ pivot

LONG = pd.DataFrame({"id": [1, 1, 2, 2], "key": ["x", "y", "x", "y"], "val": [1.0, 2.0, 3.0, 4.0]})
LONGER = pd.DataFrame({"date": ["d1", "d1", "d1", "d2"], "city": ["a", "a", "b", "a"],
                       "measure": ["t", "r", "t", "t"], "amount": [1.0, 2.0, 3.0, 4.0]})

PIVOTS = [
    pytest.param(LONG, {}, "df = df.pivot(index='id', columns='key', values='val').reset_index()",
                 ["id", "x", "y"], id="three-columns"),
    pytest.param(LONG, {"variable": "id"},
                 "df = df.pivot(index='key', columns='id', values='val').reset_index()",
                 ["key", "1", "2"], id="three-columns-first-as-variable"),
    pytest.param(LONGER, {},
                 "df = df.set_index(['date', 'city', 'measure'])['amount'].unstack(-1).reset_index()",
                 ["date", "city", "r", "t"], id="four-columns"),
    pytest.param(LONGER, {"variable": "city"},
                 "df = df.set_index(['date', 'measure', 'city'])['amount'].unstack(-1).reset_index()",
                 ["date", "measure", "a", "b"], id="four-columns-variable-last-in-key"),
    pytest.param(LONG.rename(columns={"key": "it's"}), {},
                 "df = df.pivot(index='id', columns=\"it's\", values='val').reset_index()",
                 ["id", "x", "y"], id="quote-in-name"),
    # values named like columns that are no part of the row key, and numbers
    # next to a row key named like one, which pandas keeps apart
    pytest.param(LONG.assign(key=["key", "val", "key", "val"]), {},
                 "df = df.pivot(index='id', columns='key', values='val').reset_index()",
                 ["id", "key", "val"], id="values-named-like-the-variable-and-value"),
    pytest.param(LONG.rename(columns={"id": "1"}).assign(key=[1, 2, 1, 2]), {},
                 "df = df.pivot(index='1', columns='key', values='val').reset_index()",
                 ["1", "1_2", "2"], id="numbers-next-to-a-key-named-like-one"),
]


@pytest.mark.parametrize("frame, choice, first_line, columns", PIVOTS)
def test_pivot_code_runs_to_a_wide_frame(frame, choice, first_line, columns):
    fm = manager_of(frame)
    step = reshape_wide.ReshapeWide(frame_manager=fm)
    if "variable" in choice:
        step.variable_dropdown.value = choice["variable"]
    assert step.get_final_code() == first_line + "\ndf.columns.name = ''"
    step.execute()
    result = fm.get_current_df()
    assert [str(c) for c in result.columns] == columns
    replay(fm, frame)


def test_pivot_with_too_few_columns_shows_a_warning_and_no_execute():
    fm = manager_of(pd.DataFrame({"a": [1], "b": [2]}))
    step = reshape_wide.ReshapeWide(frame_manager=fm)
    widgets = shown(step)
    texts = " ".join(str(getattr(w, "value", "")) for w in widgets if isinstance(w, ipywidgets.HTML))
    assert "Currently, the dataframe has only 2 columns." in texts
    assert step.execute_button not in widgets and step.explanation_image in widgets
    with pytest.raises(FrondwiseError, match="at least 3 columns"):
        step.execute()
    assert fm.transformations == []


def test_pivot_of_a_column_onto_itself_is_refused():
    fm = manager_of(LONG)
    step = reshape_wide.ReshapeWide(frame_manager=fm)
    step.variable_dropdown.value = "val"
    with pytest.raises(FrondwiseError, match="<b>val</b> is chosen as variable and as value"):
        step.execute()
    assert fm.transformations == []


def test_a_pivot_of_16_bit_floats_runs_once_its_row_key_is_float_and_its_cells_filled():
    # Readings of two sensors a day, their level and reading as 16-bit
    # floats, days and levels repeated. pandas makes no row key of the level
    # until it is Float, and fills no empty cell beside 16-bit readings.
    frame = pd.DataFrame({
        "day": pd.to_datetime(["2024-03-01", "2024-03-01", "2024-03-02", "2024-03-02"]),
        "sensor": ["north", "south", "north", "south"],
        "level": np.array([0.5, 0.5, 1.5, 1.5], dtype="float16"),
        "reading": np.array([2.25, 3.5, 2.25, 4.0], dtype="float16")})
    fm = manager_of(frame)
    step = reshape_wide.ReshapeWide(frame_manager=fm)
    step.variable_dropdown.value, step.value_dropdown.value = "sensor", "reading"
    with pytest.raises(FrondwiseError, match="The column <b>level</b> holds 16-bit floats"):
        step.execute()
    assert fm.transformations == [] and fm.get_current_df() is frame
    cast = type_converter.TypeConverter(frame_manager=fm, column="level")
    cast.test_set_target_dtype("float64")
    cast.execute()
    step.execute()
    wide = fm.get_current_df()
    assert wide.to_dict("list") == {
        "day": list(pd.to_datetime(["2024-03-01", "2024-03-02"])), "level": [0.5, 1.5],
        "north": [2.25, 2.25], "south": [3.5, 4.0]}
    assert (wide.dtypes[["north", "south"]] == "float16").all()
    # The next edit spreads the levels, one a day: each day leaves a cell
    # empty, which 16-bit readings cannot; the pivot made stays.
    step.variable_dropdown.value = "level"
    with pytest.raises(FrondwiseError, match="this pivot leaves cells empty, which pandas "
                                             "cannot fill with 16-bit floats"):
        step.execute()
    assert len(fm.transformations) == 2 and fm.get_current_df() is wide
    replay(fm, frame)


def test_the_pivot_opens_without_reading_values(monkeypatch):
    """Opening the form, and opening it again to edit its step, reads no
    values; the form's next change reads them (the preview shows a repeated
    pair), Execute refuses the repeated pair and runs a pair that never
    repeats."""
    checked = []
    check = reshape_wide._refuse_pivots_that_cannot_run
    monkeypatch.setattr(reshape_wide, "_refuse_pivots_that_cannot_run",
                        lambda *args: checked.append(args[2]) or check(*args))
    frame = pd.DataFrame({"day": pd.to_datetime(["2013-01-01", "2013-01-01", "2013-01-02",
                                                 "2013-01-02"]),
                          "origin": ["EWR", "EWR", "EWR", "JFK"], "flight": [1, 2, 1, 1],
                          "delay": [5.0, 5.0, 3.0, 4.0]})
    main, _ = main_window_of(frame)
    main.open_step("Pivot (long to wide)")
    step = main.side_window_outlet.current_view()
    assert checked == [] and ".unstack(-1)" in step.code_preview_outlet.value
    step.variable_dropdown.value = "delay"
    step.value_dropdown.value = "flight"
    assert "more than once" in step.code_preview_outlet.value and checked
    with pytest.raises(FrondwiseError, match="more than once"):
        step.execute()
    step.variable_dropdown.value = "flight"
    step.value_dropdown.value = "delay"
    checked.clear()
    step.execute()
    assert checked == ["flight"]
    assert [str(c) for c in main.frame_manager.get_current_df().columns] == [
        "day", "origin", "1", "2"]
    replay(main.frame_manager, frame)
    main.show_history()
    main.frame_manager._open_edit_last_transformation()
    assert main.side_window_outlet.current_view() is step and checked == ["flight"]


def test_pivot_description_escapes_the_names():
    frame = pd.DataFrame({"id": [1], "<b>k": ["x"], "v": [1]})
    step = reshape_wide.ReshapeWide(frame_manager=manager_of(frame))
    assert "&lt;b&gt;k" in step.get_description()


def test_explanation_pictures_are_png():
    step = reshape_wide.ReshapeWide(frame_manager=manager_of(LONG))
    melt = reshape_long.ReshapeLong(frame_manager=manager_of(LONG))
    for image in (step.explanation_image, melt.explanation_image):
        assert bytes(image.value).startswith(b"\x89PNG") and image.format == "png"
        assert "frondwise-hint-img" in image._dom_classes
    assert bytes(step.explanation_image.value) != bytes(melt.explanation_image.value)


# ------------------------------------------------------------------ melt

WIDE = pd.DataFrame({"id": [1, 2], "date": ["d1", "d2"], "a": [1.0, 2.0], "b": [3.0, 4.0]})

MELTS = [
    pytest.param(WIDE, ["date", "id"], "df = df.melt(id_vars=['date', 'id'])",
                 ["date", "id", "variable", "value"], id="id-order-as-chosen"),
    pytest.param(WIDE[["a", "b"]], [], "df = df.melt(id_vars=[])", ["variable", "value"],
                 id="no-id-melts-all"),
    pytest.param(pd.DataFrame({"variable": [1], "value": [2], "x": [3]}), ["variable"],
                 "df = df.melt(id_vars=['variable'], var_name='variable_1', value_name='value_1')",
                 ["variable", "variable_1", "value_1"], id="both-names-taken"),
    pytest.param(pd.DataFrame({"id": [1], "value": [2], "value_1": [3]}), ["id"],
                 "df = df.melt(id_vars=['id'], value_name='value_2')",
                 ["id", "variable", "value_2"], id="value-taken-twice"),
    pytest.param(pd.DataFrame({"it's": [1], "x": [2]}), ["it's"],
                 "df = df.melt(id_vars=[\"it's\"])", ["it's", "variable", "value"], id="quote"),
]


@pytest.mark.parametrize("frame, ids, code, columns", MELTS)
def test_melt_code_runs_to_a_long_frame(frame, ids, code, columns):
    fm = manager_of(frame)
    step = reshape_long.ReshapeLong(frame_manager=fm)
    step.column_picker.value = ids
    assert step.get_final_code() == code
    step.execute()
    assert list(fm.get_current_df().columns) == columns
    replay(fm, frame)


@pytest.mark.parametrize("column, chosen", [("date", ["date"]), ("nope", []), (None, [])])
def test_melt_opens_with_the_given_column_chosen(column, chosen):
    step = reshape_long.ReshapeLong(frame_manager=manager_of(WIDE), column=column)
    assert step.column_picker.value == chosen


def test_melt_description_lists_escaped_names_without_quotes():
    step = reshape_long.ReshapeLong(frame_manager=manager_of(
        pd.DataFrame({"<i>": [1], "b": [2], "c": [3]})))
    step.column_picker.value = ["b", "<i>"]
    assert step.get_description() == "<b>Melt columns</b> based on the id columns b, &lt;i&gt;"
