"""The concatenation step: which frames of the notebook it offers, the code
in both directions, the labels under which frames meet, the data types of
the columns it stacks (as pandas' own concat gives them, on both pandas
lines), and the refusals of frames with several index levels or labels that
become one.
What every step promises is checked by test_step_contract.py."""

import html
import io
import itertools
import warnings

import numpy as np
import pandas as pd
import pytest

from frondwise.frame_manager import FrameManager
from frondwise.helper import FrondwiseError
from frondwise.transformations import Concat
from conftest import assert_stacked_as, pandas_stacks, replay

pytestmark = pytest.mark.usefixtures("inline")

PANDAS_2 = pd.__version__.startswith("2.")


def sales():
    return pd.DataFrame({"a": [1, 2], "b": ["x", "y"]}, index=[5, 6])


def costs():
    return pd.DataFrame({"a": [3], "b": ["z"]})


def levels(columns=False, rows=False):
    """A small frame with a MultiIndex as its columns and/or rows."""
    frame = pd.DataFrame([[1, 2]], columns=["a", "b"])
    if columns:
        frame.columns = pd.MultiIndex.from_tuples([("a", "1"), ("b", "2")])
    if rows:
        frame.index = pd.MultiIndex.from_tuples([("r", 1)])
    return frame


def concat_of(current, symbols, name="df"):
    return Concat(frame_manager=FrameManager(current, symbols=symbols, df_name=name))


def test_the_other_frames_of_the_namespace_are_offered_in_its_order():
    current = sales()
    step = concat_of(current, {"costs": costs(), "df": current, "s": pd.Series([1]), "n": 3,
                               "_tmp": costs(), "_5": costs(), "my costs": costs(),
                               "again": current, "sales": sales()})
    assert list(step.df_dict) == ["costs", "again", "sales"]
    assert [o["value"] for o in step.dfs_to_concat.options] == ["costs", "again", "sales"]


def test_without_another_frame_the_form_refuses_to_run():
    current = sales()
    step = concat_of(current, {"df": current, "_x": costs()})
    assert step.dfs_to_concat.options == []
    with pytest.raises(FrondwiseError, match="You did not select any dataframes"):
        step.execute()
    assert step.frame_manager.transformations == []


@pytest.mark.parametrize("direction, code, description", [
    pytest.param("vertical", "pd.concat([df, costs, sales], axis=0, ignore_index=True)",
                 "Concatenate dataframes vertically", id="vertical"),
    pytest.param("horizontal", "pd.concat([df.reset_index(drop=True), "
                 "costs.reset_index(drop=True), sales.reset_index(drop=True)], axis=1)",
                 "Concatenate dataframes horizontally", id="horizontal"),
])
def test_frames_are_combined_in_selection_order(direction, code, description):
    current = sales()
    step = concat_of(current, {"df": current, "sales": sales(), "costs": costs()})
    step.test_set_dfs_to_concat(["costs", "nowhere", "sales"])
    step.test_set_concat_direction(direction)
    assert step.get_final_code() == "df = " + code
    assert step.get_description() == description
    step.execute()
    frames = [current, costs(), sales()]
    if direction == "vertical":
        expected = pd.concat(frames, axis=0, ignore_index=True)
    else:
        expected = pd.concat([f.reset_index(drop=True) for f in frames], axis=1)
        expected.columns = ["a", "b", "a_2", "b_2", "a_3", "b_3"]
    fm = step.frame_manager
    pd.testing.assert_frame_equal(fm.get_current_df(), expected)
    if direction == "vertical":
        replay(fm, current, frames={"sales": sales(), "costs": costs()})


@pytest.mark.parametrize("chosen, direction, refused", [
    pytest.param({"flat": levels(), "cols": levels(columns=True)}, "vertical", ("cols", "column"),
                 id="columns-vertical"),
    pytest.param({"rows": levels(rows=True)}, "vertical", None, id="rows-vertical-pass"),
    pytest.param({"rows": levels(rows=True)}, "horizontal", ("rows", "row"),
                 id="rows-horizontal"),
    pytest.param({"cols2": levels(columns=True), "cols": levels(columns=True)}, "vertical",
                 ("cols2", "column"), id="first-selected-is-named"),
    pytest.param({"rows": levels(rows=True), "cols": levels(columns=True)}, "horizontal",
                 ("cols", "column"), id="columns-before-rows"),
])
def test_frames_with_index_levels_are_refused(chosen, direction, refused):
    current = levels()
    step = concat_of(current, {"df": current, **dict(reversed(list(chosen.items())))})
    step.test_set_dfs_to_concat(list(chosen))
    step.test_set_concat_direction(direction)
    if refused is None:
        assert step.is_valid_transformation() is True
        return
    name, kind = refused
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    message = str(error.value)
    assert message.startswith(f"<b>{name}</b>'s {kind} index is a multi-index")
    assert "<a href='mailto:feedback@frondwise.example'>support team</a> for help." in message
    assert step.frame_manager.transformations == []


def test_set_concat_direction():
    step = concat_of(sales(), {"costs": costs()})
    assert step.concat_direction.value == "vertical"
    step.test_set_concat_direction("horizontal")
    assert step.concat_direction.value == "horizontal"
    with pytest.raises(ValueError) as error:
        step.test_set_concat_direction("diagonal")
    assert str(error.value) == "direction must be one of ['vertical', 'horizontal']"
    assert step.concat_direction.value == "horizontal"


def none_labelled(columns, row):
    return pd.DataFrame([row], columns=pd.Index(columns, dtype=object))


# A frame with a column labelled None, NaN or pd.NA: stacked below the
# current frame under its labels made texts ('None', 'nan', '<NA>'), as the
# current frame's are, and put side by side as it is.
@pytest.mark.parametrize("other, direction, values", [
    pytest.param(none_labelled(["a", "b", np.nan], [3, "z", 7.5]), "vertical",
                 [[1, "x", None], [2, "y", None], [3, "z", 7.5]], id="vertical-NaN"),
    pytest.param(none_labelled(["a", "b", pd.NA, np.nan], [3, "z", 7.5, 8.5]), "vertical",
                 [[1, "x", None, None], [2, "y", None, None], [3, "z", 7.5, 8.5]],
                 id="vertical-NA-and-NaN"),
    pytest.param(none_labelled(["a", "b", None], [3, "z", 7.5]), "vertical",
                 [[1, "x", None], [2, "y", None], [3, "z", 7.5]], id="vertical-same-and-more"),
    pytest.param(none_labelled([None, "a"], [7.5, 3]), "vertical",
                 [[1, "x", None], [2, "y", None], [3, None, 7.5]], id="vertical-other-columns"),
    pytest.param(none_labelled([None, "a"], [7.5, 3]), "horizontal",
                 [[1, "x", 7.5, 3], [2, "y", None, None]], id="horizontal"),
])
def test_a_column_labelled_none_is_stacked_or_put_beside(other, direction, values):
    current = sales()
    step = concat_of(current, {"df": current, "other": other})
    step.test_set_dfs_to_concat(["other"])
    step.test_set_concat_direction(direction)
    step.execute()
    fm = step.frame_manager
    result = fm.get_current_df()
    assert [[None if pd.isna(v) else v for v in row] for row in result.values.tolist()] == values
    replay(fm, current, frames={"other": other})


def as_texts(frame):
    """The frame with its column labels made texts, as the frame manager
    presents the current frame's."""
    return frame.set_axis([str(column) for column in frame.columns], axis=1)


def from_csv_without_header(text):
    return pd.read_csv(io.StringIO(text), header=None)


def wide_by_year():
    long = pd.DataFrame({"k": [1, 1, 2], "year": [2020, 2021, 2020], "v": [1.0, 2.0, 3.0]})
    return long.pivot(index="k", columns="year", values="v")


# Frames whose labels are no texts (from numpy arrays, read_csv(header=None),
# a pivot, or labelled None, NaN, pd.NA, 1.5 and True) meet the current frame
# under the same labels.
@pytest.mark.parametrize("current, other", [
    pytest.param(lambda: pd.DataFrame(np.arange(6).reshape(2, 3)),
                 lambda: pd.DataFrame(np.arange(6).reshape(2, 3) + 10), id="numpy-and-numpy"),
    pytest.param(lambda: pd.DataFrame(np.arange(6).reshape(2, 3)),
                 lambda: from_csv_without_header("7,8\n9,10"), id="numpy-and-csv"),
    pytest.param(lambda: pd.DataFrame({"0": [1], "2": [2], "x": [3]}),
                 lambda: pd.DataFrame(np.arange(6).reshape(2, 3)), id="texts-and-numpy"),
    pytest.param(lambda: wide_by_year().reset_index(),
                 lambda: wide_by_year().reset_index(), id="pivot-and-pivot"),
    *[pytest.param(lambda label=label: none_labelled([label, "a"], [1.5, 1]),
                   lambda label=label: none_labelled(["a", label, "b"], [2, 2.5, "z"]),
                   id=f"labelled-{label!r}")
      for label in (None, np.nan, pd.NA, 1.5, True)],
    pytest.param(sales, costs, id="texts-and-texts"),
])
def test_frames_are_stacked_under_their_labels_made_texts(current, other):
    current, other = current(), other()
    step = concat_of(current, {"df": current, "other": other})
    step.test_set_dfs_to_concat(["other"])
    step.execute()
    fm = step.frame_manager
    expected = pd.concat([as_texts(current), as_texts(other)], ignore_index=True)
    pd.testing.assert_frame_equal(fm.get_current_df(), expected)
    replay(fm, current, frames={"other": other})


@pytest.mark.parametrize("labels, named", [
    ([0, "0"], "<b>0</b> and <b>&#x27;0&#x27;</b>, which both become the label "
               "<b>&#x27;0&#x27;</b>"),
    ([np.nan, "nan"], "<b>nan</b> and <b>&#x27;nan&#x27;</b>, which both become the label "
                      "<b>&#x27;nan&#x27;</b>"),
])
def test_labels_that_become_one_text_are_refused_by_name(labels, named):
    current = pd.DataFrame(np.arange(6).reshape(2, 3))
    other = none_labelled(labels, [1, 2])
    with pytest.raises(Exception):
        pd.concat([as_texts(current), as_texts(other)], ignore_index=True)
    step = concat_of(current, {"df": current, "other": other})
    step.test_set_dfs_to_concat(["other"])
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    assert str(error.value).startswith(f"<b>other</b> has the columns {named}")
    assert step.frame_manager.transformations == []


def objects(*values):
    return pd.Series(list(values), dtype=object)


def in_blocks_apart():
    """Quantities, and shops without a value added as a column of their own:
    the frame keeps them in two blocks of memory until it is copied."""
    frame = pd.DataFrame({"qty": [6.0, np.nan]})
    frame["shop"] = np.nan
    return frame


# Columns the stacked frames hold in different data types, where one frame
# has no value or no row: pandas 2.2 leaves that frame's data type out of
# the result's, judged block by block of memory (the same frames stack
# otherwise once copied), and warns that a later version takes every
# frame's. The step gives the frame pandas 3 stacks, on both lines, and its
# code replays to it without a warning.
# (id, current frame, other frame, the stacked frame)
WITHOUT_VALUES = [
    ("objects-without-a-value-below-numbers", lambda: pd.DataFrame({"a": [1.5, 2.5]}),
     lambda: pd.DataFrame({"a": objects(None)}), pd.DataFrame({"a": objects(1.5, 2.5, None)})),
    ("numbers-below-objects-without-a-value", lambda: pd.DataFrame({"a": objects(None, None)}),
     lambda: pd.DataFrame({"a": [1.5]}), pd.DataFrame({"a": objects(None, None, 1.5)})),
    ("a-frame-without-rows", lambda: pd.DataFrame({"a": [1, 2], "d": pd.to_datetime(
        ["2024-01-01", "2024-01-01"])}), lambda: pd.DataFrame({"a": objects(), "d": objects()}),
     pd.DataFrame({"a": objects(1, 2), "d": objects(*pd.to_datetime(["2024-01-01"] * 2))})),
    ("missing-numbers-below-dates", lambda: pd.DataFrame({"d": pd.to_datetime(["2024-01-01"])}),
     lambda: pd.DataFrame({"d": [np.nan]}),
     pd.DataFrame({"d": objects(pd.Timestamp("2024-01-01"), np.nan)})),
    ("columns-in-blocks-apart", in_blocks_apart,
     lambda: pd.DataFrame({"shop": objects(None), "qty": objects(None)}),
     pd.DataFrame({"qty": objects(6.0, np.nan, None), "shop": objects(np.nan, np.nan, None)})),
]


@pytest.mark.parametrize("current, other, stacked",
                         [pytest.param(*case[1:], id=case[0]) for case in WITHOUT_VALUES])
def test_a_frame_without_values_of_a_column_stacks_as_every_frame_types_it(current, other,
                                                                            stacked):
    original, more = current(), other()
    step = concat_of(original, {"df": original, "more": more})
    step.test_set_dfs_to_concat(["more"])
    step.execute()
    fm = step.frame_manager
    pd.testing.assert_frame_equal(fm.get_current_df(), stacked)
    replay(fm, original, frames={"more": more})


def two_rows(dtype, values):
    return lambda: pd.Series(np.array(values, dtype=dtype))


# A column of every kind with values, two rows each, and three columns that
# miss every value.
KINDS = {
    "bool": two_rows("bool", [True, False]),
    "int8": two_rows("int8", [1, 2]),
    "int64": two_rows("int64", [1, 2]),
    "uint64": two_rows("uint64", [1, 2]),
    "float32": two_rows("float32", [1.5, 2.5]),
    "float64": two_rows("float64", [1.5, 2.5]),
    "complex": two_rows("complex128", [1 + 1j, 2]),
    "object": lambda: objects("x", "y"),
    "string": lambda: pd.Series(["x", "y"], dtype="string"),
    "category": lambda: pd.Series(["x", "y"], dtype="category"),
    "datetime-ns": two_rows("datetime64[ns]", ["2024-01-01", "2024-01-02"]),
    "datetime-us": two_rows("datetime64[us]", ["2024-01-01", "2024-01-02"]),
    "timedelta": two_rows("timedelta64[ns]", [1, 2]),
}
MISSING = {
    "all-NaN": two_rows("float64", [np.nan, np.nan]),
    "all-None": lambda: objects(None, None),
    "all-NaT": two_rows("datetime64[ns]", ["NaT", "NaT"]),
}


def without_rows(kind):
    return lambda: {**KINDS, **MISSING}[kind]().iloc[:0]


def kind_pairs():
    """Every two kinds in both orders: both with values, and each in turn
    without rows (but those that miss every value, whose frames without rows
    are those of their data types)."""
    kinds = {**KINDS, **MISSING}
    for first, second in itertools.permutations(kinds, 2):
        yield pytest.param(kinds[first], kinds[second], id=f"{first}-then-{second}")
        if first in KINDS:
            yield pytest.param(without_rows(first), kinds[second],
                               id=f"{first}-without-rows-then-{second}")
        if second in KINDS:
            yield pytest.param(kinds[first], without_rows(second),
                               id=f"{first}-then-{second}-without-rows")


# A column the current frame and the other frame hold in two kinds stacks
# as pandas' own concat stacks it on this pandas line (truth values beside
# numbers included: pandas 2.2 makes them numbers), without a warning; where
# pandas 2.2 warns that a later version takes the data type of a frame
# that misses every value of the column (or has no rows) too, as it does
# once it does so.
@pytest.mark.parametrize("first, second", list(kind_pairs()))
def test_a_column_of_two_kinds_stacks_as_pandas_stacks_it(first, second):
    current, more = pd.DataFrame({"c": first()}), pd.DataFrame({"c": second()})
    step = concat_of(current, {"df": current, "more": more})
    step.test_set_dfs_to_concat(["more"])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    assert_stacked_as(step.frame_manager.get_current_df(), pandas_stacks([current, more]))


# Whether a column that starts without a value misses every value only
# reading it tells, and pandas 2.2 stacks it by that: Execute reads it once,
# and neither the form's choices nor its edits do; until an Execute has read
# it, the code preview says so, and after one it shows the code that runs.
# pandas 3 stacks it by its data type alone: nothing is read.
def test_the_code_preview_reads_no_column(monkeypatch):
    reads = []
    notna = pd.Series.notna
    monkeypatch.setattr(pd.Series, "notna",
                        lambda column: reads.append(column.name) or notna(column))
    current = pd.DataFrame({"qty": [np.nan, np.nan, 4.0]})
    more = pd.DataFrame({"qty": objects(None)})
    step = concat_of(current, {"df": current, "more": more})
    step.test_set_dfs_to_concat(["more"])
    assert reads == []
    if PANDAS_2:
        assert ("The column <b>qty</b> of the current dataframe starts with a missing value: "
                "Execute reads whether it holds any value before it writes the code."
                in step.code_preview_outlet.value)
    step.execute()
    assert reads == (["qty"] if PANDAS_2 else [])
    step.new_df_name_input.value = "stacked"
    shown = html.unescape(step.code_preview_outlet.value)
    assert reads == (["qty"] if PANDAS_2 else [])
    assert shown.endswith(f"{step.get_final_code()}</code></pre>")
    cast = ".astype({'qty': 'object'})" if PANDAS_2 else ""
    assert f"pd.concat([df{cast}, more]" in shown
    fm = step.frame_manager
    assert_stacked_as(fm.get_current_df(), pandas_stacks([current, more]))
    replay(fm, current, frames={"more": more})
