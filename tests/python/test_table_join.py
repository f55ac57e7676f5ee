"""The join step: which frames of the notebook it offers, how its key pairs
and column subset become pd.merge code, and what it says when the merge
fails. What every step promises is checked by test_step_contract.py."""

import html

import numpy as np
import pandas as pd
import pytest

from frondwise.frame_manager import FrameManager
from frondwise.helper import FrondwiseError, WindowWithLoaderAndErrorModal
from frondwise.helper.utils import DF_OLD
from frondwise.transformations import ColumnRenamingTransformation, TableJoin
from frondwise.transformations.table_join import (
    DROP_SOME_COLUMNS, KEEP_ALL_COLUMNS, SELECT_SOME_COLUMNS, ColumnPicker)
from conftest import browser_message, replay

pytestmark = pytest.mark.usefixtures("inline")

PANDAS_MAJOR = int(pd.__version__.split(".")[0])


def customers():
    return pd.DataFrame({"id": [1, 2, 3], "name": ["ann", "bob", "cy"]})


def orders():
    return pd.DataFrame({"customer_id": [1, 1, 3, 4], "id": [10, 11, 12, 13],
                         "price": [1.5, 2.5, 3.5, 4.5], "qty": [1, 2, 3, 4]})


def namespace(current):
    """A notebook namespace: frames among other values and names no step may
    offer (private, IPython's own, not an identifier)."""
    return {"customers": current, "s": pd.Series([1, 2]), "orders": orders(), "n": 3,
            "_tmp": orders(), "_5": orders(), "my orders": orders(),
            "items": pd.DataFrame({"id": [1], 3: [2.0]})}


def join_of(current=None, symbols=None):
    current = customers() if current is None else current
    symbols = namespace(current) if symbols is None else symbols
    return TableJoin(frame_manager=FrameManager(current, symbols=symbols, df_name="customers"))


def rows(step):
    return list(step.key_selector.get_selectors())


def set_pairs(step, pairs):
    while len(rows(step)) < len(pairs):
        step.key_selector.add_selector()
    for row, (left, right) in zip(rows(step), pairs):
        row.dropdowns["left"].value = left
        row.dropdowns["right"].value = right


def pick_right(step, name):
    step.table_selector.right_df_dropdown.value = name


def test_the_right_frames_are_the_frames_of_the_namespace_in_its_order():
    step = join_of()
    assert list(step.table_selector.df_dict) == ["customers", "orders", "items"]
    assert step.table_selector.get_name_of_right_dataframe() == "customers"
    left, right = step.table_selector.get_dataframes()
    assert right is step.symbols["customers"]
    assert list(left.columns) == ["id", "name"]


def test_without_another_frame_the_window_says_so_and_nothing_runs():
    current = customers()
    step = join_of(current, {"_tmp": orders(), "s": pd.Series([1]), "my orders": orders()})
    window = WindowWithLoaderAndErrorModal()
    step.render_in(window)
    assert step.key_selector is None
    with pytest.raises(FrondwiseError, match="no dataframe in the notebook to join with"):
        step.execute()
    assert step.frame_manager.transformations == []


KEYS = [
    pytest.param([("id", "customer_id")], "left_on=['id'], right_on=['customer_id']",
                 id="different-names"),
    pytest.param([("id", "id")], "on=['id']", id="same-names"),
    pytest.param([("id", "customer_id"), ("id", "customer_id")],
                 "left_on=['id'], right_on=['customer_id']", id="a-repeated-pair-counts-once"),
    pytest.param([("id", "customer_id"), ("name", "id")],
                 "left_on=['id', 'name'], right_on=['customer_id', 'id']", id="two-pairs"),
]


@pytest.mark.parametrize("pairs, key_code", KEYS)
def test_key_pairs_become_the_key_arguments(pairs, key_code):
    step = join_of()
    pick_right(step, "orders")
    set_pairs(step, pairs)
    assert step.get_code().endswith(f", how='inner', {key_code})")


@pytest.mark.parametrize("pairs, named", [
    pytest.param([("id", "customer_id"), ("id", "qty"), ("name", "customer_id")], "id",
                 id="a-left-column-in-two-pairs"),
    pytest.param([("id", "qty"), ("name", "qty")], "qty", id="a-right-column-in-two-pairs"),
])
def test_a_column_in_two_different_pairs_is_refused(pairs, named):
    step = join_of()
    pick_right(step, "orders")
    set_pairs(step, pairs)
    with pytest.raises(FrondwiseError, match=f"<b>{named}</b>"):
        step.execute()
    assert step.frame_manager.transformations == []


def test_the_right_key_follows_a_left_key_the_right_frame_has():
    step = join_of()
    pick_right(step, "orders")
    row = rows(step)[0]
    row.dropdowns["right"].value = "qty"
    row.dropdowns["left"].value = "name"
    assert row.dropdowns["right"].value == "qty"
    row.dropdowns["left"].value = "id"
    assert row.dropdowns["right"].value == "id"


def test_switching_the_right_frame_keeps_matching_keys_and_starts_a_new_subset():
    step = join_of()
    set_pairs(step, [("id", "id"), ("name", "name")])
    step.column_picker.type.value = SELECT_SOME_COLUMNS
    step.column_picker.columns.value = ["name"]
    pick_right(step, "orders")
    assert [(r.dropdowns["left"].value, r.dropdowns["right"].value) for r in rows(step)] == [
        ("id", "id"), ("name", "customer_id")]
    assert step.column_picker.type.value == KEEP_ALL_COLUMNS
    assert step.column_picker.columns.value == []
    label, picker = step.column_picker_outlet.children
    assert label.value == "and, from orders" and picker is step.column_picker


SUBSETS = [
    pytest.param(KEEP_ALL_COLUMNS, ["price"], ["id"], "", id="keep-all"),
    pytest.param(SELECT_SOME_COLUMNS, ["price", "qty"], ["id"], "[['id', 'price', 'qty']]",
                 id="select-puts-the-key-first"),
    pytest.param(SELECT_SOME_COLUMNS, ["id", "price"], ["id"], "[['id', 'price']]",
                 id="select-with-the-key"),
    pytest.param(SELECT_SOME_COLUMNS, [], ["qty", "id"], "[['qty', 'id']]",
                 id="select-nothing-keeps-the-keys"),
    pytest.param(DROP_SOME_COLUMNS, ["price", "id"], ["id"], ".drop(columns=['price'])",
                 id="drop-never-drops-a-key"),
    pytest.param(DROP_SOME_COLUMNS, [], ["id"], ".drop(columns=[])", id="drop-nothing"),
    pytest.param(SELECT_SOME_COLUMNS, ["it's"], ["id"], "[['id', \"it's\"]]", id="quote"),
    pytest.param(SELECT_SOME_COLUMNS, [3, "x"], [2.5], "[[2.5, 3, 'x']]", id="number-labels"),
    pytest.param(DROP_SOME_COLUMNS, [3, 2.5], [2.5], ".drop(columns=[3])",
                 id="drop-a-number-label"),
]


@pytest.mark.parametrize("mode, chosen, needed, code", SUBSETS)
def test_the_column_subset_always_keeps_the_right_keys(mode, chosen, needed, code):
    frame = pd.DataFrame(columns=["id", "price", "qty", "it's", 3, "x", 2.5])
    picker = ColumnPicker(None, frame)
    picker.type.value = mode
    picker.columns.value = chosen
    assert picker.get_subset_code(needed) == code
    assert picker.columns_outlet.children == (() if mode == KEEP_ALL_COLUMNS
                                              else (picker.columns,))


def test_number_labels_of_the_right_frame_are_offered_as_text_and_joined_as_numbers():
    step = join_of()
    pick_right(step, "items")
    assert [o["label"] for o in step.column_picker.columns.options] == ["id", "3"]
    set_pairs(step, [("id", "id")])
    step.column_picker.type.value = SELECT_SOME_COLUMNS
    step.column_picker.columns.value = [3]
    assert step.get_code().endswith("items[['id', 3]], how='inner', on=['id'])")
    step.execute()
    pd.testing.assert_frame_equal(step.frame_manager.get_current_df(),
                                  pd.DataFrame({"id": [1], "name": ["ann"], "3": [2.0]}))


def test_a_right_frame_with_column_levels_is_refused():
    levels = pd.DataFrame([[1, 2]], columns=pd.MultiIndex.from_tuples([("id", ""), ("b", "c")]))
    step = join_of(symbols={"customers": customers(), "nested": levels})
    pick_right(step, "nested")
    with pytest.raises(FrondwiseError, match="<b>nested</b>'s column index is a multi-index"):
        step.execute()
    assert step.frame_manager.transformations == []


@pytest.mark.parametrize("how, label", [("inner", "Inner Join"), ("left", "Left Join"),
                                        ("right", "Right Join"), ("outer", "Outer Join")])
def test_each_join_type_gives_the_merge_of_pandas(how, label):
    current = customers()
    step = join_of(current)
    pick_right(step, "orders")
    set_pairs(step, [("id", "customer_id")])
    step.column_picker.type.value = SELECT_SOME_COLUMNS
    step.column_picker.columns.value = ["price", "qty"]
    step.join_type_dropdown.value = how
    step.new_df_name_input.value = "joined"
    step.execute()
    expected = pd.merge(current, orders()[["customer_id", "price", "qty"]], how=how,
                        left_on=["id"], right_on=["customer_id"])
    fm = step.frame_manager
    pd.testing.assert_frame_equal(fm.get_current_df(), expected)
    assert step.get_description() == f"<b>{label}</b> with orders where id=customer_id"
    replay(fm, current, frames={"orders": orders()})


# ------------------------------------------------------------------ labels pandas reads otherwise

# A right frame whose key column is labelled None (pandas 2.2 reads
# right_on=[None] as the frame's index, and pandas 3 reads None as NaN in a
# list of labels): keys whose values could pass for row numbers, text, and
# dates that repeat. Each case gives the left keys and the right key column;
# the right frame's rows are numbered 0, 1, 2, ... as an index join would
# read them.
NONE_KEYS = {
    "integers-0-to-n-1": ([0, 1, 2, 3], [2, 0, 1]),
    "text": (["b", "c", "z", "a"], ["a", "b", "c"]),
    "dates-that-repeat": (pd.to_datetime(["2024-01-02", "2024-01-01", "2024-01-02", "2024-01-09"]),
                          pd.to_datetime(["2024-01-02", "2024-01-02", "2024-01-01"])),
}


def none_keyed(case):
    left_keys, right_keys = NONE_KEYS[case]
    current = pd.DataFrame({"k": left_keys, "n": range(len(left_keys))})
    right = pd.DataFrame({"r": [10, 20, 30], "key": right_keys, "q": ["x", "y", "z"]})
    right.columns = pd.Index(["r", None, "q"], dtype=object)
    return current, right


def choose_right_key(step, label):
    """Chooses the right key of the first pair as the browser does: by its
    label (a dropdown set from code reads None as no choice)."""
    row = rows(step)[0]
    browser_message(row.dropdowns["right"], {"type": "on_change", "itemsDropdownSelect": [label]})


@pytest.mark.parametrize("mode, chosen, subset", [
    (KEEP_ALL_COLUMNS, [], "right"),
    (SELECT_SOME_COLUMNS, ["q"], "right.reindex(columns=pd.Index([None, 'q'], dtype=object))"),
    (DROP_SOME_COLUMNS, ["r"], "right.drop(columns=['r'])"),
])
@pytest.mark.parametrize("how", ["inner", "left", "outer"])
@pytest.mark.parametrize("case", NONE_KEYS)
def test_a_right_key_labelled_none_joins_on_its_column(case, how, mode, chosen, subset):
    current, right = none_keyed(case)
    step = join_of(current, {"customers": current, "right": right})
    pick_right(step, "right")
    rows(step)[0].dropdowns["left"].value = "k"
    choose_right_key(step, "None")
    step.column_picker.type.value = mode
    step.column_picker.columns.value = chosen
    step.join_type_dropdown.value = how
    assert step.get_code().endswith(
        f"pd.merge({DF_OLD}, {subset}, how='{how}', left_on=['k'], right_on=[right[None]])")
    step.execute()
    fm = step.frame_manager
    result = fm.get_current_df()
    # The rows pair as they pair on the column under a label of its own.
    labelled = right.set_axis(["r", "key", "q"], axis=1)
    kept = {KEEP_ALL_COLUMNS: ["r", "key", "q"], SELECT_SOME_COLUMNS: ["key", "q"],
            DROP_SOME_COLUMNS: ["key", "q"]}[mode]
    expected = pd.merge(current, labelled[kept], how=how, left_on="k", right_on="key")
    if how == "outer":  # pandas fills the left key of rows only the right frame has
        expected["k"] = expected["k"].fillna(expected["key"])
    pd.testing.assert_frame_equal(result.set_axis(expected.columns, axis=1), expected)
    replay(fm, current, frames={"right": right})


def test_after_a_join_on_a_key_labelled_none_the_next_step_runs():
    current, right = none_keyed("text")
    step = join_of(current, {"customers": current, "right": right})
    pick_right(step, "right")
    rows(step)[0].dropdowns["left"].value = "k"
    choose_right_key(step, "None")
    step.execute()
    fm = step.frame_manager
    # The key's column has its label as text: "None", or "nan" where pandas
    # 3 read None as NaN.
    label = fm.get_current_df().columns[3]
    assert label in ("None", "nan")
    rename = ColumnRenamingTransformation(frame_manager=fm, column=label, new_name="key")
    rename.execute()
    assert list(fm.get_current_df().columns) == ["k", "n", "r", "key", "q"]
    assert fm.get_current_df()["q"].tolist() == ["y", "z", "x"]
    replay(fm, current, frames={"right": right})


def choose_columns(step, mode, texts):
    """Chooses the column subset as the browser does: by the options' texts."""
    step.column_picker.type.value = mode
    browser_message(step.column_picker.columns, {"type": "on_change",
                                                 "itemsDropdownSelect": texts})


def joined_as_labelled(step, current, right, texts, key, mode, chosen):
    """The join of `current` with `right` relabelled by the texts its columns
    are offered under, on the key offered as `key`, with the column subset
    offered as `chosen`: what the step's result must equal, labels aside."""
    labelled = right.set_axis(texts, axis=1)
    if mode == SELECT_SOME_COLUMNS:
        labelled = labelled[[key] + [text for text in chosen if text != key]]
    elif mode == DROP_SOME_COLUMNS:
        labelled = labelled.drop(columns=[text for text in chosen if text != key])
    expected = pd.merge(current, labelled, how=step.join_type_dropdown.value, left_on="k",
                        right_on=key)
    result = step.frame_manager.get_current_df()
    pd.testing.assert_frame_equal(result.set_axis(expected.columns, axis=1), expected)


# Right frames with labels pandas reads otherwise: pd.NA (pd.merge cannot
# compare it, and pandas 3 reads it as NaN in a list of labels) and NaN
# (equal to nothing), alone or side by side, and truth values (a crosstab's
# columns), whose list alone is a mask of columns: the right frame's labels,
# the key's text, the column subset and the texts of the chosen columns.
ODD_LABELS = [
    pytest.param([pd.NA, "q"], "<NA>", KEEP_ALL_COLUMNS, [], id="key-NA"),
    pytest.param([np.nan, "q"], "nan", KEEP_ALL_COLUMNS, [], id="key-NaN"),
    pytest.param(["q", pd.NA, np.nan], "<NA>", SELECT_SOME_COLUMNS, ["q"],
                 id="key-NA-beside-NaN-select"),
    pytest.param(["q", np.nan, pd.NA], "nan", SELECT_SOME_COLUMNS, ["<NA>"],
                 id="key-NaN-select-NA"),
    pytest.param([pd.NA, np.nan, "q"], "q", DROP_SOME_COLUMNS, ["<NA>"], id="drop-NA"),
    pytest.param([pd.NA, np.nan, "q"], "q", SELECT_SOME_COLUMNS, ["nan"], id="select-NaN"),
    pytest.param([False, True], "True", SELECT_SOME_COLUMNS, [], id="select-a-truth-value"),
    pytest.param([False, True, "q"], "True", SELECT_SOME_COLUMNS, ["False"],
                 id="select-truth-values"),
]


@pytest.mark.parametrize("labels, key, mode, chosen", ODD_LABELS)
def test_a_right_frame_with_odd_labels_joins_on_the_chosen_columns(labels, key, mode, chosen):
    current = pd.DataFrame({"k": [3, 1, 2], "n": [0, 1, 2]})
    texts = [str(label) for label in labels]
    # The key column holds 1, 2, 4; the others numbers of their own.
    right = pd.DataFrame(np.array([[1, 2, 4] if text == key else [10 * i, 20 * i, 40 * i]
                                   for i, text in enumerate(texts, 1)]).T,
                         columns=pd.Index(labels, dtype=object))
    step = join_of(current, {"customers": current, "right": right})
    pick_right(step, "right")
    rows(step)[0].dropdowns["left"].value = "k"
    choose_right_key(step, key)
    choose_columns(step, mode, chosen)
    step.execute()
    joined_as_labelled(step, current, right, texts, key, mode, chosen)
    fm = step.frame_manager
    replay(fm, current, frames={"right": right})
    # The next step: a rename of the last column the join brought.
    last = fm.get_current_df().columns[-1]
    ColumnRenamingTransformation(frame_manager=fm, column=last, new_name="last").execute()
    assert fm.get_current_df().columns[-1] == "last"
    replay(fm, current, frames={"right": right})


# Right frames whose labels read alike (the texts of None and 'None', of 3
# and '3'): each column is offered under a text of its own, as Python writes
# it, and the text chosen joins on its own column.
ALIKE = [
    pytest.param([None, "None"], ["None", "'None'"], id="None-and-its-text"),
    pytest.param([3, "3"], ["3", "'3'"], id="number-and-its-text"),
]


@pytest.mark.parametrize("labels, texts", ALIKE)
def test_labels_that_read_alike_are_offered_apart_and_join_on_their_own_column(labels, texts):
    current = pd.DataFrame({"k": [1, 2, 3], "n": [0, 1, 2]})
    right = pd.DataFrame({f"c{i}": np.roll([1, 2, 3], i) for i in range(len(labels))})
    right["v"] = ["x", "y", "z"]
    right.columns = pd.Index([*labels, "v"], dtype=object)
    step = join_of(current, {"customers": current, "right": right})
    pick_right(step, "right")
    rows(step)[0].dropdowns["left"].value = "k"
    right_dropdown = rows(step)[0].dropdowns["right"]
    assert [o["label"] for o in right_dropdown.options] == [*texts, "v"]
    assert [o["label"] for o in step.column_picker.columns.options] == [*texts, "v"]
    fm = step.frame_manager
    for text, label in zip(texts, labels):
        choose_right_key(step, text)
        chosen = rows(step)[0].dropdowns["right"].value
        assert type(chosen) is type(label) and chosen == label
        # The other labels that read alike are dropped: each text names its column.
        choose_columns(step, DROP_SOME_COLUMNS, [t for t in texts if t != text])
        step.execute()
        joined_as_labelled(step, current, right, [*texts, "v"], text, DROP_SOME_COLUMNS,
                           [t for t in texts if t != text])
        replay(fm, current, frames={"right": right})
    assert len(fm.transformations) == 1  # the form edited its step


@pytest.mark.skipif(PANDAS_MAJOR >= 3, reason="pandas 3 refuses it (test_refusals.py)")
def test_a_suffix_that_names_a_column_of_the_right_frame_runs_where_pandas_runs_it():
    current = pd.DataFrame({"k": [1, 2], "x": [1, 2]})
    right = pd.DataFrame({"k": [5, 6], "k_x": [7, 8], "y": [2, 1]})
    step = join_of(current, {"customers": current, "orders": right})
    pick_right(step, "orders")
    set_pairs(step, [("x", "y")])
    step.execute()
    fm = step.frame_manager
    assert list(fm.get_current_df().columns) == ["k_x", "x", "k_y", "k_x_2", "y"]
    replay(fm, current, frames={"orders": right})


@pytest.mark.parametrize("key", ["id", "x']; import os; os.system('echo hacked'); #"])
def test_a_right_key_named_like_a_level_of_the_right_index_joins_on_its_column(key):
    current = pd.DataFrame({"k": [1, 2, 3]})
    right = pd.DataFrame({key: [3, 1], "r": ["c", "a"]}, index=pd.Index([1, 2], name=key))
    step = join_of(current, {"customers": current, "right": right})
    pick_right(step, "right")
    set_pairs(step, [("k", key)])
    assert step.get_code().endswith(
        f"pd.merge({DF_OLD}, right.reset_index(drop=True), how='inner', left_on=['k'], "
        f"right_on=[{key!r}])")
    step.execute()
    pd.testing.assert_frame_equal(step.frame_manager.get_current_df(),
                                  pd.DataFrame({"k": [1, 3], key: [1, 3], "r": ["a", "c"]}))
    replay(step.frame_manager, current, frames={"right": right})


def test_key_names_in_the_description_are_escaped():
    current = pd.DataFrame({"<i>k</i>": [1]})
    step = join_of(current, {"customers": current})
    assert step.get_description() == (
        "<b>Inner Join</b> with customers where &lt;i&gt;k&lt;/i&gt;=&lt;i&gt;k&lt;/i&gt;")


def failure(step):
    with pytest.raises(Exception) as error:
        step.execute()
    return error.value, step.get_exception_message(error.value)


def test_a_key_of_another_data_type_is_refused_by_name():
    step = join_of()
    pick_right(step, "orders")
    set_pairs(step, [("name", "customer_id")])
    with pytest.raises(FrondwiseError, match="The key <b>name</b> of the current dataframe holds "
                                             "text, and the key <b>customer_id</b> of <b>orders"
                                             "</b> holds numbers"):
        step.execute()
    assert step.frame_manager.transformations == []


def test_a_failure_of_pandas_shows_the_hint_and_what_pandas_says():
    step = join_of()
    error = ValueError("You are trying to merge on int64 and <str> columns")
    message = step.get_exception_message(error)
    assert "do not have the same data types" in message.value
    assert html.escape(str(error)) in message.value


def test_a_right_frame_changed_while_the_form_is_open_is_refused_by_its_missing_key():
    step = join_of()
    pick_right(step, "orders")
    set_pairs(step, [("id", "customer_id")])
    step.symbols["orders"] = pd.DataFrame({"other": [1]})
    with pytest.raises(FrondwiseError, match="<b>orders</b> has no column "
                                             "<b>&#x27;customer_id&#x27;</b> now"):
        step.execute()
    assert step.frame_manager.transformations == []
    # A key pandas does not find in a way the checks cannot see still gets the hint.
    message = step.get_exception_message(KeyError("customer_id"))
    assert "does not exist any more" in message.value
    assert step.get_exception_message(TypeError("x")) is None


# ------------------------------------------------------------------ the size of the result

RNG = np.random.default_rng(5)
WIDE_CODES = {f"k{i}": RNG.integers(0, 60_000, 40) for i in range(4)}

# Key columns of the left and the right frame whose join the form counts:
# each numbering of the count (categories by their codes, small integers by
# their values, other values numbered per side and then together), missing
# values matching missing values, and codes combined beyond 64 bits.
SIZE_CASES = {
    "category-with-text": (
        {"k": pd.Categorical(["a", "b", "a", None, "a"], categories=["c", "a", "b"])},
        {"k": pd.Series(["a", "a", "c", None, None], dtype=object)}),
    "categories-that-differ": (
        {"k": pd.Categorical(["a", "b", "b"], categories=["a", "b"])},
        {"k": pd.Categorical(["b", "c", "b"], categories=["c", "b"])}),
    "integer-widths-and-floats": (
        {"k": np.array([1, 2, 2, -5, 7], dtype="int32")},
        {"k": [1.0, 2.0, 3.0, -5.0, np.nan, 2.0]}),
    "integers-far-apart": (
        {"k": np.array([0, 10**12, 10**12, 3], dtype="int64")},
        {"k": np.array([0, 0, 3, 9], dtype="uint16")}),
    "nullable-integers-with-missing-values": (
        {"k": pd.array([1, None, 2, None], dtype="Int64")},
        {"k": pd.array([None, 1, 1], dtype="Int64")}),
    "text-with-missing-values": (
        {"k": pd.Series(["x", None, "y", None, "x"])}, {"k": pd.Series(["x", None, None, "z"])}),
    "dates-with-missing-values": (
        {"k": pd.to_datetime(["2024-01-01", None, "2024-01-02"])},
        {"k": pd.to_datetime(["2024-01-01", "2024-01-01", None])}),
    # each side's integers subtracted in its own width, or in 64 bits where
    # the other side's smallest value does not fit it; then text
    "integer-widths-on-several-keys": (
        {"a": np.array([0, 200, 200, 5], dtype="uint8"),
         "b": np.array([-3, 5, 5, -3], dtype="int8"), "c": ["x", "y", "y", None]},
        {"a": np.array([-3, 200, 200, 0], dtype="int16"),
         "b": np.array([5, 5, -3, -3], dtype="int8"), "c": ["y", "y", "x", None]}),
    "several-keys-beyond-64-bits": (
        WIDE_CODES, {k: np.concatenate([v[::2], v[:10]]) for k, v in WIDE_CODES.items()}),
}


@pytest.mark.parametrize("case", SIZE_CASES, ids=str)
def test_the_counted_rows_are_the_rows_of_the_merge(case):
    from frondwise.transformations.table_join import _join_result_size
    left, right = (pd.DataFrame(columns) for columns in SIZE_CASES[case])
    keys = list(left.columns)
    for how in ("inner", "left", "right", "outer"):
        rows, _ = _join_result_size(left, right, keys, keys, how)
        assert rows == len(pd.merge(left, right, how=how, on=keys)), how
