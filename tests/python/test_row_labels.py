"""A message that names a row writes the label the user's own frame gives
it, as the user writes it: a number or a date as the table shows it, a text
as itself (quoted where it would read as another value), the levels of a
label as its parts, whatever numpy makes of the label (np.int64(12) is row
12); a label that several rows share, with the row's place."""

import gc
import weakref
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

from frondwise import frame_manager
from frondwise.helper import FrondwiseError
from frondwise.transformations import column_binning, table_join
from conftest import manager_of
from test_refusals import Bin, Group, Pivot, TableJoin
from test_step_contract import bin_by_count, group, join, pivot

pytestmark = pytest.mark.usefixtures("inline")


# The frame of the notebook that a join takes keeps its row labels: the key
# refused for a dict in its second row names that row.
@pytest.mark.parametrize("index, shown", [
    (pd.Index([10, 12]), "12"),
    (pd.Index([10, 12], dtype="uint8"), "12"),
    (pd.Index([0.5, np.nan]), "NaN"),
    (pd.to_datetime(["2024-01-01", "2024-02-29"]), "2024-02-29"),
    (pd.to_datetime(["2024-01-01 06:30", "2024-02-29 06:30"]), "2024-02-29 06:30:00"),
    (pd.to_datetime(["2024-01-01", "2024-02-29"]).tz_localize("UTC"),
     "2024-02-29 00:00:00+00:00"),
    (pd.to_timedelta(["1D", "2D"]), "2 days"),
    (pd.Index(["a", "it's"]), "it&#x27;s"),
    (pd.Index(["a", "b"], dtype="string"), "b"),
    (pd.MultiIndex.from_tuples([(1, "a"), (np.int64(2), "b")]), "(2, b)"),
    # a text is quoted where it would read as another value, or as nothing
    (pd.Index(["a", "12"]), "&#x27;12&#x27;"),
    (pd.Index(["a", "None"]), "&#x27;None&#x27;"),
    (pd.Index(["a", ""]), "&#x27;&#x27;"),
    (pd.Index(["a", "b "]), "&#x27;b &#x27;"),
    (pd.Index(["a", "line\nbreak"]), "&#x27;line\\nbreak&#x27;"),
    (pd.MultiIndex.from_tuples([(1, "a"), (2, "x, y")]), "(2, &#x27;x, y&#x27;)"),
], ids=["integers", "unsigned", "nan", "dates", "dates-and-times", "zoned-dates", "time-spans",
        "text-with-a-quote", "string-dtype", "levels", "text-of-a-number", "text-none",
        "empty-text", "text-with-a-blank-end", "text-with-a-line-break",
        "level-with-a-comma"])
def test_a_row_is_named_by_its_label_as_the_table_shows_it(index, shown):
    fm = manager_of(pd.DataFrame({"k": [1, 2]}))
    fm.symbols["orders"] = pd.DataFrame({"meta": [1, {"a": 1}]}, index=index)
    step = table_join.TableJoin(frame_manager=fm)
    join(step, [("k", "meta")])
    with pytest.raises(FrondwiseError) as refused:
        step.execute()
    assert f"holds dicts (the first in row <b>{shown}</b>)" in str(refused.value)


# The frame a step works on keeps an index of integers that is not 0, 1, 2:
# numpy 2 writes its labels as np.int64(12).
def test_a_row_of_the_frame_is_named_by_its_number():
    frame = pd.DataFrame({"x": [1.0, np.inf, 3.0]}, index=[10, 12, 14])
    fm = manager_of(frame)
    step = column_binning.ColumnBinning(frame_manager=fm)
    bin_by_count(step, "x", "2", "b")
    with pytest.raises(FrondwiseError) as refused:
        step.execute()
    assert "holds the infinite value <b>inf</b> (row <b>12</b>)" in str(refused.value)


# The row index of the user's frame, as each kind comes: the interface works
# on a copy whose rows it numbers 0, 1, 2 (all but an unnamed index of
# integers), and a message names the 2nd row by the label the user's frame
# gives it, or by its place where that label names several rows.
INDEX_KINDS = [
    ("unnamed-integers", pd.Index([5, 9, 1, 7]), "row <b>9</b>"),
    ("named-integers", pd.Index([5, 9, 1, 7], name="id"), "row <b>9</b>"),
    ("named-range", pd.RangeIndex(10, 14, name="n"), "row <b>11</b>"),
    ("unsigned", pd.Index([5, 9, 1, 7], dtype="uint64"), "row <b>9</b>"),
    ("nullable-integers", pd.Index([5, 9, pd.NA, 7], dtype="Int64"), "row <b>9</b>"),
    ("floats", pd.Index([0.5, 2.5, 1.0, np.nan]), "row <b>2.5</b>"),
    ("dates", pd.date_range("2020-01-01", periods=4, name="day"), "row <b>2020-01-02</b>"),
    ("texts", pd.Index(["a", "b<i>", "c", "d"]), "row <b>b&lt;i&gt;</b>"),
    ("tuples", pd.Index([("a", 1), ("b", 2), ("c", 3), ("d", 4)], tupleize_cols=False),
     "row <b>(b, 2)</b>"),
    ("levels", pd.MultiIndex.from_tuples([("a", 1), ("b", 2), ("c", 3), ("d", 4)],
                                         names=["g", "n"]), "row <b>(b, 2)</b>"),
    ("repeated-integers", pd.Index([5, 5, 1, 7]), "the 2nd row, labelled <b>5</b>"),
    ("repeated-dates", pd.to_datetime(["2020-01-01"] * 3 + ["2020-01-02"]).rename("day"),
     "the 2nd row, labelled <b>2020-01-01</b>"),
]

ORDERS = pd.DataFrame({"k": [1, 2], "w": [1.0, 2.0]})


def user_frame(index):
    """A frame whose 2nd row holds an infinite `x`, a dict in `k` and
    a missing value beside Decimal numbers in `dec`."""
    return pd.DataFrame({"x": [1.0, np.inf, 3.0, 4.0],
                         "k": np.array([1, {"a": 1}, 2, 3], dtype=object),
                         "dec": np.array([Decimal(1), None, Decimal(4), Decimal(2)],
                                         dtype=object)}, index=index)


# The messages of the steps that name a row: the step, how it is filled, and
# the text around the row's name.
ROW_MESSAGES = [
    ("bin-an-infinite-value", Bin, lambda step: bin_by_count(step, "x", "2", "b"),
     "holds the infinite value <b>inf</b> ({})"),
    ("bin-beside-a-missing-value", Bin, lambda step: bin_by_count(step, "dec", "[0, 2, 5]", "b"),
     "and missing values (the first in {})"),
    ("group-by-dicts", Group, lambda step: group(step, ["k"], ["size"], ["x"]),
     "holds dicts (the first in {})"),
    ("join-on-dicts", TableJoin, lambda step: join(step, [("k", "k")]),
     "holds dicts (the first in {})"),
]


@pytest.mark.parametrize("message", ROW_MESSAGES, ids=[m[0] for m in ROW_MESSAGES])
@pytest.mark.parametrize("kind", INDEX_KINDS, ids=[k[0] for k in INDEX_KINDS])
def test_a_message_names_a_row_by_the_label_of_the_users_frame(kind, message):
    _, index, row = kind
    _, factory, fill, says = message
    fm = manager_of(user_frame(index))
    fm.symbols["orders"] = ORDERS
    step = factory(fm)
    fill(step)
    with pytest.raises(FrondwiseError) as refused:
        step.execute()
    assert says.format(row) in str(refused.value)


# A label that every row shares names no row: the row is named by its place.
@pytest.mark.parametrize("position, place", [
    (0, "1st"), (2, "3rd"), (3, "4th"), (10, "11th"), (11, "12th"), (12, "13th"), (20, "21st"),
    (21, "22nd"), (22, "23rd"), (111, "112th"), (1000, "1,001st"),
])
def test_a_row_of_a_repeated_label_is_named_by_its_place(position, place):
    values = np.ones(1001)
    values[position] = np.inf
    step = Bin(manager_of(pd.DataFrame({"x": values}, index=pd.Index(["a"] * 1001, name="g"))))
    bin_by_count(step, "x", "2", "b")
    with pytest.raises(FrondwiseError) as refused:
        step.execute()
    assert f"(the {place} row, labelled <b>a</b>)" in str(refused.value)


# Once a step ran, the user's variable holds the interface's frame, whose
# rows are numbered: a later step names the row by that number. Editing the
# first step works on the user's frame again, and names the user's label.
def test_after_a_step_a_row_is_named_by_the_frame_the_step_made():
    fm = manager_of(user_frame(pd.Index([5, 9, 1, 7], name="id")))
    first = Bin(fm)
    bin_by_count(first, "x", "[0, 2, np.inf]", "b")
    first.execute()
    assert fm.symbols["df"].index.tolist() == [0, 1, 2, 3]
    later = Bin(fm)
    bin_by_count(later, "x", "2", "b")
    with pytest.raises(FrondwiseError, match=r"\(row <b>1</b>\)"):
        later.execute()
    bin_by_count(first, "x", "2", "b")
    with pytest.raises(FrondwiseError, match=r"\(row <b>9</b>\)"):
        first.execute()
    assert len(fm.transformations) == 1


# The frame manager keeps the labels of the user's frame while its copy
# lives, and not after.
def test_the_labels_kept_for_a_frame_go_with_it():
    fm = manager_of(user_frame(pd.Index([5, 9, 1, 7], name="id")))
    copy, key = weakref.ref(fm.df), id(fm.df)
    assert frame_manager.user_row_labels(fm.df).tolist() == [5, 9, 1, 7]
    assert key in frame_manager._replaced_row_labels
    del fm
    gc.collect()
    assert copy() is None and key not in frame_manager._replaced_row_labels


# Long to wide names the repeated pair of row key and variable by its values
# as the user writes them: a date as 2020-01-01, a text as itself.
def test_a_repeated_pair_of_a_pivot_names_its_values_as_written():
    frame = pd.DataFrame({"d": pd.to_datetime(["2020-01-01", "2020-01-01", "2020-01-02"]),
                          "k": ["x", "x", "y"], "v": [1.0, 2.0, 3.0]})
    step = Pivot(manager_of(frame))
    pivot(step, "k", "v")
    with pytest.raises(FrondwiseError) as refused:
        step.execute()
    assert ("The row key <b>d=2020-01-01</b> comes with the variable <b>k=x</b> more than once"
            in str(refused.value))
