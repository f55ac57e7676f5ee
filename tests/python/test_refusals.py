"""Forms that cannot run say what happened and what to do, and change nothing.

One table of refused forms, each run on a frame manager with a history and a
redo list: Execute raises FrondwiseError with the expected fragment, and the
frame, the history, the redo list and the user's variables stay as they were;
the code preview shows the same refusal in place of code (unless the check
needs the values of typed code or of the step's own cast, which only Execute
evaluates).
Then the results that were wrong before (group numbers with unused
categories, the join's size estimate in its form) and what the forms offer.
"""

from __future__ import annotations

import datetime
import subprocess
import sys
from dataclasses import dataclass, field
from typing import Callable

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError, Transformation
from frondwise.helper.utils import DF_NEW, DF_OLD
from frondwise.transformation_plugins import (multi_type_change, running_calculations,
                                              text_operations)
from frondwise.transformations import (
    category_codes, column_binning, column_duplicate, column_renaming, concat,
    date_parts_extractor, date_resampling, duplicate_rows, formula_column, group_aggregate,
    indicator_columns, named_group_aggregate, reshape_wide, row_filter, table_join,
    tidy_column_names, type_converter, value_assignment, value_replacement)
from conftest import manager_of, replay
from test_step_contract import (assign, bin_by_count, convert, convert_many, copy_column,
                                encode, encode_codes, extract, extract_by_position,
                                filter_condition, find_replace, formula, group, group_named, join,
                                numbers_and_text, open_form, pick, pivot, replace, resample,
                                running, stack, state)

pytestmark = pytest.mark.usefixtures("inline")


class Copy(Transformation):
    """A step that changes nothing: it gives the manager a history."""

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.copy()"

    def get_description(self):
        return "Copy"


class Unordered:
    """A value that sorts with no other, its type named like markup."""


Unordered.__name__ = "<i>Unordered</i>"


@dataclass
class Refusal:
    id: str
    factory: Callable
    frame: Callable[[], pd.DataFrame]
    fill: Callable
    says: str
    others: dict = field(default_factory=dict)
    # Whether the preview shows the refusal: not where the check evaluates
    # typed code or learns from the step's own code failing.
    in_preview: bool = True
    # Names a cell binds while the form is open, after it was filled.
    rebound: dict = field(default_factory=dict)

    def __str__(self):
        return self.id


def dates(*texts):
    return pd.to_datetime(list(texts))


def days_and(**columns):
    frame = {"d": dates("2024-01-01", "2024-01-02", "2024-01-05")}
    frame.update(columns)
    return lambda: pd.DataFrame(frame)


def hourly():
    """Hourly readings of two stations: every hour comes twice."""
    hours = pd.date_range("2013-01-01 05:00", periods=3, freq="h").repeat(2)
    return pd.DataFrame({"time_hour": hours, "temp": [39.0, 39.9, 39.0, 41.0, 39.9, 41.0]})


def hourly_with_gaps():
    """Hourly readings with two rows without a date."""
    return pd.DataFrame({"time_hour": dates("2013-01-01 05:00", None, None, "2013-01-01 07:00"),
                         "temp": [39.0, 39.9, 39.0, 41.0]})


def intervals(*rows):
    """Custom interval bins of `x` from rows of (from, to, label)."""
    def fill(step):
        step.column_selector.value = "x"
        step.binning_type.value = column_binning.CUSTOM_INTERVAL_BINS
        while len(step.bin_provider.get_selectors()) < len(rows):
            step.bin_provider.add_selector()
        for row, (low, high, label) in zip(step.bin_provider.get_selectors(), rows):
            row.from_.value, row.to_.value, row.label.value = low, high, label
        step.new_column_name_input.value = "b"
    return fill


def filter_b(text):
    return lambda step: filter_condition(step, 0, "b", ">=", text)


def sets_b_to(text):
    return lambda step: assign(step, "b", ("a", ">", "1"), "non-string value", text)


def replaces_in_b(find, replacement):
    return lambda step: replace(step, "b", "non-string value", find, replacement)


def one_value_of_many_words():
    words = pd.Series(["a b"] * 20_000, dtype=object)
    words[7] = " ".join(["w"] * 2_000_000)
    return pd.DataFrame({"t": words})


def one_value_per_row(n):
    """A row key and a variable that never repeat: a pivot of n x n cells."""
    return lambda: pd.DataFrame({"id": np.arange(n), "k": np.arange(n).astype(str),
                                 "v": np.ones(n)})


Assign = lambda fm: value_assignment.ValueAssignment(frame_manager=fm)
Replace = lambda fm: value_replacement.ValueReplacement(frame_manager=fm)
Filter = lambda fm: row_filter.RowFilter(frame_manager=fm)
Pivot = lambda fm: reshape_wide.ReshapeWide(frame_manager=fm)
Codes = lambda fm: category_codes.CategoryCodes(frame_manager=fm)

# Typed values that Python does not read as the user meant them, in the three
# forms that take typed code, with what the message says the text has to be.
NOT_PYTHON = [
    ("inf", "Python writes infinity as <code>np.inf</code>"),
    ("nan", "<b>nan</b> stands for a missing value"),
    ("NaN", "<b>NaN</b> stands for a missing value"),
    ("true", "the column holds numbers.<br>Please type a number: <code>1</code> for true"),
    ("4O", "Python cannot read it (invalid decimal literal)"),
]


def quantiles(step, column, q, new_name="b"):
    step.column_selector.value = column
    step.binning_type.value = column_binning.QUANTILE_BINS
    step.bin_provider.number_of_quantiles.value = q
    step.new_column_name_input.value = new_name


def rename(step, new_name):
    step.column_dropdown.value = "a"
    step.new_name_input.value = new_name


def rename_in_rows(step, new_name):
    step.test_set_rename("a", new_name)


def join_on(left, right, pairs, how="inner", rebound=None):
    """A join of `left` with the frame `orders` on `pairs`; with `rebound`,
    `orders` is bound to that frame once the form is filled."""
    return dict(frame=lambda: pd.DataFrame(left), others={"orders": pd.DataFrame(right)},
                fill=lambda step: join(step, pairs, how),
                rebound={} if rebound is None else {"orders": rebound})


PANDAS_MAJOR = int(pd.__version__.split(".")[0])
def json_data():
    """Rows read from JSON: lists and dicts in cells, beside dates, text and numbers.
    Joined with itself as `orders`."""
    return pd.DataFrame({"d": dates("2024-01-01", "2024-01-01", "2024-01-02"),
                         "user": ["ann", "bob", "ann"],
                         "tags": pd.Series([["a"], ["b", "c"], ["a"]], dtype=object),
                         "meta": pd.Series([{"k": 1}, {"k": 2}, {}], dtype=object),
                         "note": ["x", "y", "z"], "v": [1.0, 2.0, 3.0]})


def replace_missing_with_zero(step):
    step.column_dropdown.value = "flag"
    step.find_value.type_dropdown.value = "missing value"
    step.replace_value.type_dropdown.value = "non-string value"
    step.replace_value.value_input.value = "0"


TableJoin = lambda fm: table_join.TableJoin(frame_manager=fm)
Resample = lambda fm: date_resampling.DateResampling(frame_manager=fm)
Bin = lambda fm: column_binning.ColumnBinning(frame_manager=fm)
Convert = lambda fm: type_converter.TypeConverter(frame_manager=fm)
ConvertMany = lambda fm: multi_type_change.MultiTypeChange(frame_manager=fm)
Named = lambda fm: named_group_aggregate.NamedGroupAggregate(frame_manager=fm)
Group = lambda fm: group_aggregate.GroupbyWithMultiselect(frame_manager=fm)
Duplicates = lambda fm: duplicate_rows.DuplicateRowsTransformer(frame_manager=fm)
OneHot = lambda fm: indicator_columns.IndicatorColumns(frame_manager=fm)
CumulativeSum = lambda fm: running_calculations.CumulativeSum(frame_manager=fm)

# The forms that take a new column name: id, factory, a filler that types
# the given name, the field's label, the blank name it is given, the hint of
# the form's message, and the message for the empty name (None where the
# empty name is allowed: the named group's default name). A form whose own
# text for the empty name is given keeps it; the others say which field is
# empty or blank and what to enter.
RESULT_HINT = ("Please enter the name of the column that receives the result, for example the "
               "name of the column itself.")
RENAME_HINT = "Please enter the new name of the column."
NEW = "New column name"
SHARED = object()  # the form's message with its hint, saying "is empty"


def name_message(field, what, hint):
    return f"The <b>{field}</b> {what}.<br>{hint}"


NAMED_RESULTS = [
    ("copy", lambda fm: column_duplicate.ColumnDuplicate(frame_manager=fm),
     lambda step, name: copy_column(step, "a", name), NEW, "  ",
     "Please enter a name for the copy of the column.", "New column name cannot be blank"),
    ("formula", lambda fm: formula_column.FormulaColumn(frame_manager=fm),
     lambda step, name: formula(step, name, "a + 1"), NEW, " ",
     "Please enter the name of a new column, or of a column that the formula overwrites.",
     "The name for the new column is empty.<br>Please enter a 'New column name'"),
    ("rename", lambda fm: column_renaming.ColumnRenamingTransformation(frame_manager=fm),
     rename, "new name", " ", RENAME_HINT, SHARED),
    ("rename-multiple", lambda fm: column_renaming.RenameMultipleColumnsTransformation(
        frame_manager=fm), rename_in_rows, "new name", "\t", RENAME_HINT, SHARED),
    ("bin", Bin, lambda step, name: bin_by_count(step, "b", "2", name), NEW, "   ", RESULT_HINT,
     SHARED),
    ("convert", Convert, lambda step, name: convert(step, "a", "float64", name), NEW, " ",
     RESULT_HINT, SHARED),
    ("named-group", Named, lambda step, name: group_named(step, ["a"], "max", "b", name),
     "Column name", "  ", "Please enter a name for the calculated column, or clear the field "
     "to name it after the column and the function.", None),
    ("find-replace", lambda fm: text_operations.FindAndReplaceText(frame_manager=fm),
     lambda step, name: find_replace(step, "t", "x", "y", new_name=name), NEW, " ",
     RESULT_HINT, SHARED),
    ("extract", lambda fm: text_operations.ExtractText(frame_manager=fm),
     lambda step, name: extract_by_position(step, "t", "0", "1", new_name=name), NEW, " ",
     RESULT_HINT, SHARED),
    ("running", lambda fm: running_calculations.CumulativeSum(frame_manager=fm),
     lambda step, name: running(step, "b", new_name=name), NEW, " ", RESULT_HINT, SHARED),
]

# Typed values to find and replacements that replace cannot pair: id, the
# column's label, the values to find, the replacements, what the refusal says.
UNPAIRED = [
    ("one-value-with-a-list", "b", "2.0", "[7, 8]",
     "The replacement <b>[7, 8]</b> is several values, and the value to find <b>2.0</b> is "
     "one: several replacements need a list of values to find of the same length"),
    ("one-value-with-a-tuple", "b", "2.0", "(7, 8)",
     "<br>Please type the values to find as a list of 2 values, or one value as the "
     "replacement"),
    ("in-all-columns-one-value-with-a-list", "[All columns]", "1", "[7]",
     "The replacement <b>[7]</b> is several values, and the value to find <b>1</b> is one"),
    ("fewer-replacements-than-values", "b", "[2.0, 0.5]", "[7]",
     "The replacement <b>[7]</b> has 1 value, and the values to find <b>[2.0, 0.5]</b> are 2: "
     "each value to find is replaced by the replacement at its place.<br>Please type 2 values "
     "as the replacement, or one value that replaces them all"),
    ("more-replacements-than-values", "b", "(2.0,)", "[7, 8, 9]",
     "The replacement <b>[7, 8, 9]</b> has 3 values, and the values to find <b>(2.0,)</b> are "
     "1"),
    ("texts-in-objects-with-fewer-numbers", "t", "['1', 'x']", "[1]",
     "The replacement <b>[1]</b> has 1 value, and the values to find "
     "<b>[&#x27;1&#x27;, &#x27;x&#x27;]</b> are 2"),
    ("a-set-with-a-list", "b", "{2.0, 0.5}", "[7, 8]",
     "<b>{2.0, 0.5}</b> is a set, whose values have no order, so they cannot be paired with the "
     "replacements <b>[7, 8]</b>.<br>Please type the values to find as a list"),
]

N = 200_000
MANY_TO_MANY = {"k": np.zeros(N, dtype="int64"), "x": np.arange(N)}

REFUSALS = [
    # long to wide with a repeated (row key, variable) pair
    Refusal("pivot-repeated-pair", lambda fm: reshape_wide.ReshapeWide(frame_manager=fm),
            lambda: pd.DataFrame({"id": [1, 1, 2], "k": ["x", "x", "y"], "v": [1.0, 2.0, 3.0]}),
            lambda step: pivot(step, "k", "v"),
            "The row key <b>id=1</b> comes with the variable <b>k=x</b> more than once"),
    Refusal("group-name-of-a-key", Named,
            lambda: pd.DataFrame({"a": [1, 2, 2], "b": [1.0, 2.0, 0.5]}),
            lambda step: group_named(step, ["a"], "max", "b", "a"),
            "The new column <b>a</b> has the name of a column the rows are grouped by"),
    # values that do not fit their column, on both pandas lines
    Refusal("set-text-into-integers", Assign,
            numbers_and_text, lambda step: assign(step, "a", ("a", ">", "1"), "string value", "x"),
            "<b>x</b> does not fit the column <b>a</b>, whose data type is <b>int64</b>",
            in_preview=False),
    Refusal("set-else-text-into-floats", Assign, numbers_and_text,
            lambda step: assign(step, "b", ("a", ">", "1"), "non-string value", "1.5", "'x'"),
            "<b>&#x27;x&#x27;</b> does not fit the column <b>b</b>, whose data type is "
            "<b>float64</b>", in_preview=False),
    # typed values Python does not read as meant, each form saying what to type
    *[Refusal(f"set-{text}", Assign, numbers_and_text, sets_b_to(text),
              f"<b>{text}</b> is not a valid value for the column <b>b</b>: {says}")
      for text, says in NOT_PYTHON],
    *[Refusal(f"replace-{text}-{side}", Replace, numbers_and_text,
              replaces_in_b(text, "0") if side == "find" else replaces_in_b("1.0", text),
              f"<b>{text}</b> is not a valid value for the column <b>b</b>: {says}")
      for text, says in NOT_PYTHON for side in ("find", "with")],
    Refusal("replace-find-none", Replace, numbers_and_text, replaces_in_b("None", "0"),
            "<b>None</b> stands for a missing value here.<br>Please choose the value type "
            "<b>missing value</b>"),
    Refusal("replace-in-all-columns-inf", Replace, numbers_and_text,
            lambda step: replace(step, "[All columns]", "non-string value", "inf", "0"),
            "<b>inf</b> is not a valid value: Python writes infinity"),
    *[Refusal(f"filter-{text}", Filter, numbers_and_text, filter_b(text),
              f"<b>{text}</b> is not a valid value for the column <b>b</b>: {says}")
      for text, says in NOT_PYTHON],
    # typed values: the words of a refused value, several values where one is taken
    Refusal("set-empty-text-into-integers", Assign, numbers_and_text,
            lambda step: assign(step, "a", ("a", ">", "1"), "string value", ""),
            "The empty text does not fit the column <b>a</b>, whose data type is <b>int64</b>",
            in_preview=False),
    Refusal("set-number-as-text-into-integers", Assign, numbers_and_text,
            lambda step: assign(step, "a", ("a", ">", "1"), "string value", "120"),
            "<b>120</b> does not fit the column <b>a</b>, whose data type is <b>int64</b>.<br>"
            "Please choose the value type <b>non-string value</b>, which takes <b>120</b> as a "
            "number", in_preview=False),
    Refusal("set-true-into-truth-values", Assign,
            lambda: numbers_and_text().assign(flag=[True, False, True]),
            lambda step: assign(step, "flag", ("a", ">", "1"), "non-string value", "true"),
            "<b>true</b> is not a valid value for the column <b>flag</b>: Python writes truth "
            "values with a capital letter.<br>Please type <code>True</code>"),
    Refusal("set-true-into-text", Assign, numbers_and_text,
            lambda step: assign(step, "t", ("a", ">", "1"), "non-string value", "true"),
            "<b>true</b> is not a valid value for the column <b>t</b>: the column holds no truth "
            "values.<br>Please choose the value type <b>string value</b> for the text "
            "<b>true</b>"),
    Refusal("replace-find-values-without-parentheses", Replace, numbers_and_text,
            replaces_in_b("2.0, 0.5", "0"),
            "<b>2.0, 0.5</b> is not a valid value for the column <b>b</b>: it is several values"),
    Refusal("filter-a-list", Filter, numbers_and_text, filter_b("[1, 2]"),
            "<b>[1, 2]</b> is not a valid value for the column <b>b</b>: it is several values"),
    # join keys of different kinds, repeated labels
    Refusal("join-dates-with-text", TableJoin,
            **join_on({"k": dates("2024-01-01"), "x": [1]}, {"k": ["2024-01-01"], "y": [1]},
                      [("k", "k")]),
            says="The key <b>k</b> of the current dataframe holds dates and times, and the key "
                 "<b>k</b> of <b>orders</b> holds text"),
    Refusal("join-intervals-with-numbers", TableJoin,
            **join_on({"k": pd.cut([1.0, 2.0], [0, 1.5, 3]), "x": [1, 2]},
                      {"k": [1.0, 2.0], "y": [1, 2]}, [("k", "k")], "outer"),
            says="holds intervals, and the key <b>k</b> of <b>orders</b> holds numbers"),
    Refusal("join-integers-with-dates", TableJoin,
            **join_on({"k": [1, 2], "x": [1, 2]}, {"k": dates("2024-01-01", "2024-01-02")},
                      [("k", "k")]),
            says="holds numbers, and the key <b>k</b> of <b>orders</b> holds dates and times"),
    # object keys of no text: only missing values, several kinds
    Refusal("join-only-missing-with-dates", TableJoin,
            **join_on({"k": pd.Series([pd.NaT, None], dtype=object), "x": [1, 2]},
                      {"day": dates("2024-01-01"), "y": [1]}, [("k", "day")]),
            says="The key <b>k</b> of the current dataframe holds only missing values, and the "
                 "key <b>day</b> of <b>orders</b> holds dates and times: pandas cannot compare "
                 "the values of <b>k</b> (data type <b>object</b>)"),
    Refusal("join-only-missing-with-numbers", TableJoin,
            **join_on({"k": [1, 2], "x": [1, 2]},
                      {"k": pd.Series([None, None], dtype=object), "y": [1, 2]}, [("k", "k")]),
            says="holds numbers, and the key <b>k</b> of <b>orders</b> holds only missing values"),
    Refusal("join-dates-as-objects-with-dates", TableJoin,
            **join_on({"k": pd.Series([pd.Timestamp("2024-01-01"), None], dtype=object),
                       "x": [1, 2]}, {"day": dates("2024-01-01"), "y": [1]}, [("k", "day")]),
            says="holds dates and times, and the key <b>day</b> of <b>orders</b> holds dates and "
                 "times: pandas cannot compare the values of <b>k</b> (data type <b>object</b>)"),
    Refusal("join-truth-values-with-missing-with-numbers", TableJoin,
            **join_on({"k": [1, 0], "x": [1, 2]},
                      {"flag": pd.Series([True, None], dtype=object), "y": [1, 2]},
                      [("k", "flag")]),
            says="Please change the data type of <b>flag</b> first"),
    Refusal("join-outer-intervals-mixed-with-numbers", TableJoin,
            **join_on({"k": pd.Series([pd.Interval(0, 1), 5], dtype=object), "x": [1, 2]},
                      {"k": [5, 6], "y": [1, 2]}, [("k", "k")], "outer"),
            says="holds values of several kinds (numbers, intervals), and the key <b>k</b> of "
                 "<b>orders</b> holds numbers: an outer join sorts"),
    Refusal("join-repeated-label", TableJoin,
            frame=lambda: pd.DataFrame({"k": [1], "x": [1]}),
            others={"orders": pd.DataFrame([[1, 2, 3]], columns=["k", "y", "y"])},
            fill=lambda step: join(step, [("k", "k")]),
            says="<b>orders</b> has the column <b>&#x27;y&#x27;</b> more than once"),
    Refusal("join-too-large-for-memory", TableJoin, **join_on(MANY_TO_MANY, MANY_TO_MANY,
                                                              [("k", "k")]),
            says="This join would make about 40,000,000,000 rows"),
    # `orders` bound to another frame while the form is open: the checks read
    # the frame the code reads
    Refusal("join-rebound-to-dates", TableJoin,
            **join_on({"k": [1, 2], "x": [1, 2]}, {"k": [1], "y": [1]}, [("k", "k")],
                      rebound=pd.DataFrame({"k": dates("2024-01-01"), "y": [1]})),
            says="holds numbers, and the key <b>k</b> of <b>orders</b> holds dates and times"),
    Refusal("join-rebound-too-large-for-memory", TableJoin,
            **join_on(MANY_TO_MANY, {"k": [1], "x": [1]}, [("k", "k")],
                      rebound=pd.DataFrame(MANY_TO_MANY)),
            says="This join would make about 40,000,000,000 rows"),
    Refusal("join-rebound-without-the-key", TableJoin,
            **join_on({"k": [1, 2], "x": [1, 2]}, {"k": [1], "y": [1]}, [("k", "k")],
                      rebound=pd.DataFrame({"key": [1], "y": [1]})),
            says="<b>orders</b> has no column <b>&#x27;k&#x27;</b> now"),
    Refusal("join-rebound-to-no-frame", TableJoin,
            **join_on({"k": [1, 2], "x": [1, 2]}, {"k": [1], "y": [1]}, [("k", "k")],
                      rebound=[1, 2]),
            says="<b>orders</b> no longer holds a dataframe"),
    Refusal("concat-repeated-label", lambda fm: concat.Concat(frame_manager=fm),
            lambda: pd.DataFrame({"k": [1], "x": [1]}), lambda step: stack(step, ["orders"]),
            "<b>orders</b> has the column <b>&#x27;y&#x27;</b> more than once",
            others={"orders": pd.DataFrame([[1, 2, 3]], columns=["k", "y", "y"])}),
    # datetime frequency
    *[Refusal(f"resample-{fill}-with-a-missing-date", Resample,
              lambda: pd.DataFrame({"d": dates("2024-01-01", None, "2024-01-05"), "a": [1, 2, 3]}),
              lambda step, fill=fill: resample(step, "d", f"{fill}()"),
              "The column <b>d</b> has no date in 1 row")
      for fill in ("ffill", "bfill", "nearest")],
    Refusal("resample-interpolate-text", Resample, days_and(t=["x", "y", "z"]),
            lambda step: resample(step, "d", "interpolate()"),
            "<b>Interpolate linearly</b> works on columns of numbers, dates or time spans only, "
            "and the column <b>t</b>"),
    Refusal("resample-ohlc-without-numbers", Resample, days_and(t=["x", "y", "z"]),
            lambda step: resample(step, "d", "ohlc()"),
            "<b>OHLC</b> works on columns of numbers only, and the column <b>t</b>"),
    *[Refusal(f"resample-{fill}-repeated-dates", Resample, hourly,
              lambda step, fill=fill: resample(step, "time_hour", f"{fill}()", "1", "h"),
              "The column <b>time_hour</b> holds the date <b>2013-01-01 05:00:00</b> more than "
              "once")
      for fill in ("asfreq", "ffill", "bfill", "nearest", "interpolate")],
    *[Refusal(f"resample-{fill}-rows-without-a-date", Resample, hourly_with_gaps,
              lambda step, fill=fill: resample(step, "time_hour", f"{fill}()", "1", "h"),
              "The column <b>time_hour</b> has no date in 2 rows, and <b>")
      for fill in ("asfreq", "interpolate")],
    Refusal("resample-no-dates", Resample,
            lambda: pd.DataFrame({"d": dates(None, None), "a": [1, 2]}),
            lambda step: resample(step, "d", "sum()"),
            "The column <b>d</b> holds no dates: all its values are missing"),
    Refusal("resample-too-large-for-memory", Resample,
            lambda: pd.DataFrame({"d": dates("2024-01-01", "2024-02-15"), "a": [1, 2]}),
            lambda step: resample(step, "d", "asfreq()", "1", "ns"),
            "The frequency <b>1ns</b> makes about 3,888,000,000,000,001 rows"),
    # bins whose edges repeat (Execute reads the column for its quantiles)
    Refusal("bin-quantile-edges-repeat", Bin,
            lambda: pd.DataFrame({"x": [1.0, 1.0, 1.0, 1.0, 2.0, 3.0]}),
            lambda step: quantiles(step, "x", "4"),
            "The quantiles of <b>x</b> have the edge <b>1.0</b> more than once", in_preview=False),
    Refusal("bin-typed-edges-repeat", Bin, lambda: pd.DataFrame({"x": [1.0, 2.0, 3.0]}),
            lambda step: bin_by_count(step, "x", "[0, 2, 2, 3]", "b"),
            "The bin edge <b>2</b> comes more than once"),
    # custom intervals that cannot hold a value, or that overlap
    Refusal("bin-interval-without-width", Bin, lambda: pd.DataFrame({"x": [1.0, 5.0, 12.0]}),
            intervals(("0", "5", "low"), ("5", "5", "five"), ("5", "20", "high")),
            "The interval <b>5 to 5</b> (label <b>five</b>) has no width"),
    Refusal("bin-interval-reversed", Bin, lambda: pd.DataFrame({"x": [1.0, 5.0, 12.0]}),
            intervals(("20", "5", "high")),
            "The interval <b>20 to 5</b> (label <b>high</b>) begins above its end"),
    Refusal("bin-intervals-overlap", Bin, lambda: pd.DataFrame({"x": [1.0, 5.0, 12.0]}),
            intervals(("0", "10", "low"), ("20", "30", "top"), ("5", "15", "mid")),
            "The intervals <b>0 to 10</b> (label <b>low</b>) and <b>5 to 15</b> (label "
            "<b>mid</b>) overlap"),
    # sorted codes of values that do not sort together
    *[Refusal(f"codes-sorted-{id}", Codes,
              lambda values=values: pd.DataFrame({"m": pd.Series(values, dtype=object)}),
              lambda step: encode_codes(step, ["m"], by_frequency=False),
              f"The column <b>m</b> holds {mix}, which cannot be sorted together")
      for id, values, mix in (
          ("dates-and-numbers", [3, pd.Timestamp("2024-01-01"), "x", None], "numbers and dates"),
          # a truth value sorts among numbers; a type's name is escaped
          ("truth-values-and-objects", [True, 2, Unordered(), "x"],
           "numbers and values of type &lt;i&gt;Unordered&lt;/i&gt;"))],
    # results beyond any memory, refused before anything is allocated
    Refusal("pivot-too-large-for-memory", Pivot, one_value_per_row(200_000),
            lambda step: pivot(step, "k", "v"),
            "This pivot would make about 200,000 rows and 200,001 columns"),
    Refusal("one-hot-too-large-for-memory",
            lambda fm: indicator_columns.IndicatorColumns(frame_manager=fm),
            lambda: pd.DataFrame({"id": np.arange(400_000).astype(str), "x": 1.0}),
            lambda step: encode(step, "id", False),
            "This encoding would make about 400,000 rows and 400,001 columns"),
    # data types the values do not fit
    Refusal("convert-text-that-is-no-date", Convert,
            lambda: pd.DataFrame({"t": pd.Series(["2024-01-01", "soon", None], dtype=object)}),
            lambda step: convert(step, "t", "datetime64[ns]"),
            "The value <b>&#x27;soon&#x27;</b> of the column <b>t</b> cannot be read as "
            "<b>Datetime</b>", in_preview=False),
    Refusal("convert-fractions-with-missing-to-integers", Convert,
            lambda: pd.DataFrame({"f": [1.0, np.nan, 2.5]}),
            lambda step: convert(step, "f", "int64"),
            "The value <b>2.5</b> of the column <b>f</b> is not a whole number", in_preview=False),
    Refusal("convert-out-of-range", Convert, lambda: pd.DataFrame({"n": [1, 300]}),
            lambda step: convert(step, "n", "int8"),
            "The value <b>300</b> of the column <b>n</b> is outside the range of <b>Integer "
            "(8-bit)</b>, -128 to 127", in_preview=False),
    *[Refusal(f"convert-out-of-range-{target}", Convert,
              lambda big=big: pd.DataFrame({"n": [1.0, np.inf, -big, 2.0]}),
              lambda step, target=target: convert(step, "n", target),
              f"The value <b>{-big!r}</b> of the column <b>n</b> is outside the range of "
              f"<b>Float ({bits}-bit)</b>, {span}")
      for target, bits, big, span in (
          ("float16", 16, 70000.0, "-65,504 to 65,504"),
          ("float32", 32, 1e39, "-3.40282e+38 to 3.40282e+38"))],
    Refusal("convert-many-out-of-range-float16", ConvertMany,
            lambda: pd.DataFrame({"a": [1, 2], "t": pd.Series(["1", "1e5"], dtype=object)}),
            lambda step: convert_many(step, ["a", "t"], "float16"),
            "The value <b>&#x27;1e5&#x27;</b> of the column <b>t</b> is outside the range of "
            "<b>Float (16-bit)</b>"),
    *[Refusal(f"convert-unreadable-text-to-{target}", Convert,
              lambda: pd.DataFrame({"t": pd.Series(["1", "x"], dtype=object)}),
              lambda step, target=target: convert(step, "t", target),
              "The value <b>&#x27;x&#x27;</b> of the column <b>t</b> cannot be read as a number",
              in_preview=False)
      for target in ("int8", "int16", "int32", "uint8", "uint64", "float32")],
    Refusal("convert-many-unreadable-text", ConvertMany,
            lambda: pd.DataFrame({"a": [1, 2], "t": pd.Series(["1", "x"], dtype=object)}),
            lambda step: convert_many(step, ["a", "t"], "float64"),
            "The value <b>&#x27;x&#x27;</b> of the column <b>t</b> cannot be read as a number",
            in_preview=False),
    # frames without columns, codes beyond 64 bits
    Refusal("clean-names-without-columns",
            lambda fm: tidy_column_names.TidyColumnNames(frame_manager=fm),
            lambda: pd.DataFrame(index=[0, 1]), open_form,
            "The dataframe has no columns, so there is nothing to clean the names of"),
    Refusal("replace-without-columns",
            lambda fm: value_replacement.ValueReplacement(frame_manager=fm),
            lambda: pd.DataFrame(index=[0, 1]), lambda step: None,
            "The dataframe has no columns, so there is nothing to replace values in"),
    *[Refusal(f"codes-missing-value-code-{sign}", lambda fm: category_codes.CategoryCodes(
              frame_manager=fm), numbers_and_text,
              lambda step, code=code, by=by: encode_codes(step, ["t"], by_frequency=by,
                                                         missing=code),
              "is outside the range of 64-bit integers")
      for sign, code, by in (("above", "9" * 20, False), ("below", "-" + "9" * 20, True))],
    # labels a pivot or a concatenation cannot place: a variable's value that
    # names a row key's column (in .pivot and in .unstack), and on pandas 3 a
    # column labelled None among columns that differ
    Refusal("pivot-value-named-like-the-row-key", Pivot,
            lambda: pd.DataFrame({"k": [1, 1, 2], "var": ["k", "z", "k"], "v": [1.0, 2.0, 3.0]}),
            lambda step: pivot(step, "var", "v"),
            "The variable column <b>var</b> holds the value <b>&#x27;k&#x27;</b>, which is the "
            "name of the column <b>k</b> of the row key"),
    Refusal("pivot-value-named-like-a-second-row-key", Pivot,
            lambda: pd.DataFrame({"id": [1, 2, 2], "<i>d</i>": dates("2024-01-01", "2024-01-01",
                                                                    "2024-01-02"),
                                  "var": ["a", "a", "<i>d</i>"], "v": [1.0, 2.0, 3.0]}),
            lambda step: pivot(step, "var", "v"),
            "holds the value <b>&#x27;&lt;i&gt;d&lt;/i&gt;&#x27;</b>, which is the name of the "
            "column <b>&lt;i&gt;d&lt;/i&gt;</b> of the row key"),
    # values to find and replacements that replace cannot pair, joins whose
    # suffixes would give a label twice, and labels pandas 3 reads alike
    *[Refusal(f"replace-{id}", Replace, numbers_and_text,
              lambda step, column=column, find=find, with_=with_: replace(
                  step, column, "non-string value", find, with_), says)
      for id, column, find, with_, says in UNPAIRED],
    Refusal("join-suffix-gives-a-label-twice", TableJoin,
            **join_on({"k": [1, 2], "x": [1, 2]}, {"x2": [1], "k": [5], "k_y": [6]},
                      [("x", "x2")]),
            says="it adds <b>_x</b> and <b>_y</b> to the labels that both dataframes have "
                 "(<b>&#x27;k&#x27;</b>), and then <b>&#x27;k&#x27;</b> and "
                 "<b>&#x27;k_y&#x27;</b> of <b>orders</b> would have the same label "
                 "<b>&#x27;k_y&#x27;</b>"),
    *([Refusal("join-missing-labels-read-alike", TableJoin,
               **join_on({"k": [1, 2], "x": [1, 2]},
                         pd.DataFrame([[1, 2.0, 3, 1]], columns=pd.Index(
                             [pd.NA, np.nan, "k", "y"], dtype=object)), [("x", "y")]),
               says="and then <b>&lt;NA&gt;</b> and <b>nan</b> of <b>orders</b> would have the "
                    "same label <b>nan</b> (among texts pandas reads None, NaN and pd.NA as one "
                    "missing label)"),
       Refusal("join-suffix-gives-a-label-of-the-other-frame", TableJoin,
               **join_on({"k": [1, 2], "x": [1, 2]}, {"k": [5], "k_x": [6], "y": [1]},
                         [("x", "y")]),
               says="and then <b>&#x27;k&#x27;</b> of the current dataframe and "
                    "<b>&#x27;k_x&#x27;</b> of <b>orders</b> would have the same label "
                    "<b>&#x27;k_x&#x27;</b>")]
      if PANDAS_MAJOR >= 3 else []),
    # empty or blank new column names, in every step that takes one
    *[Refusal(f"blank-name-{id}", factory, numbers_and_text,
              lambda step, fill=fill, blank=blank: fill(step, blank),
              name_message(label, "is blank", hint))
      for id, factory, fill, label, blank, hint, _ in NAMED_RESULTS],
    *[Refusal(f"empty-name-{id}", factory, numbers_and_text,
              lambda step, fill=fill: fill(step, ""),
              name_message(label, "is empty", hint) if empty is SHARED else empty)
      for id, factory, fill, label, _, hint, empty in NAMED_RESULTS if empty is not None],
    # a split beyond any memory: one value of 2,000,000 words makes as many columns
    Refusal("split-too-large-for-memory", lambda fm: text_operations.SplitString(frame_manager=fm),
            one_value_of_many_words, lambda step: step.test_set_split_string_input("t", " "),
            "This split would make about 20,000 rows and 2,000,001 columns"),
    # type changes and resample calculations that a column's kind cannot take
    *[Refusal(f"convert-first-value-{id}-to-datetime", factory,
              lambda first=first: pd.DataFrame({"a": [1, 2, 3], "o": pd.Series(
                  [first, "soon", None], dtype=object)}),
              lambda step, fill=fill: fill(step, "datetime64[ns]"),
              f"The value <b>{named}</b> of the column <b>o</b> cannot be read as "
              f"<b>Datetime</b>", in_preview=False)
      for id, first, named in (("number", 5, "&#x27;soon&#x27;"),
                               ("date", datetime.date(2024, 1, 2), "&#x27;soon&#x27;"),
                               ("truth-value", True, "True"))
      for factory, fill in ((Convert, lambda step, target: convert(step, "o", target)),
                            (ConvertMany,
                             lambda step, target: convert_many(step, ["a", "o"], target)))],
    *[Refusal(f"convert-{id}-to-{target}{'-bulk' if bulk else ''}",
              ConvertMany if bulk else Convert,
              lambda values=values: pd.DataFrame({"a": [1, 2], "x": values}),
              lambda step, target=target, bulk=bulk: (
                  convert_many(step, ["a", "x"], target) if bulk else convert(step, "x", target)),
              f"The column <b>x</b> holds {holds}, which <b>{name}</b> cannot take.<br>Please "
              + ("leave it out of the columns, or " if bulk else "") + advice)
      for id, values, target, name, holds, advice in (
          ("dates", dates("2024-01-01", None), "int64", "Integer", "dates and times",
           "take a number from them with \"Extract datetime attributes\""),
          ("zoned-dates", dates("2024-01-01", None).tz_localize("UTC"), "float32",
           "Float (32-bit)", "dates and times", "take a number"),
          ("time-spans", pd.to_timedelta(["1D", None]), "float64", "Float", "time spans",
           "compute a number from them"),
          ("time-spans", pd.to_timedelta(["1D", "2h"]), "uint8", "Unsigned integer (8-bit)",
           "time spans", "compute a number from them"),
          ("time-spans", pd.to_timedelta(["1D", "2h"]), "datetime64[ns]", "Datetime",
           "time spans", "add them to a date"),
          ("dates", dates("2024-01-01", "2024-01-02"), "timedelta64[ns]", "Timedelta",
           "dates and times", "compute the time since a date"),
          ("complex-numbers", np.array([1 + 2j, 3]), "datetime64[ns]", "Datetime",
           "complex numbers", "replace the numbers by their real part"),
          ("truth-values", [True, False], "datetime64[ns]", "Datetime", "truth values",
           "choose another data type"),
          ("periods", pd.period_range("2024-01", periods=2, freq="M"), "datetime64[ns]",
           "Datetime", "periods", "turn them into the dates they begin at"),
          ("intervals", pd.arrays.IntervalArray.from_breaks([0, 1, 2]), "timedelta64[ns]",
           "Timedelta", "intervals", "choose another data type"))
      for bulk in (False, True)],
    # a value with an imaginary part, which a number cannot hold
    *[Refusal(f"convert-{id}-to-{target}{'-bulk' if bulk else ''}",
              ConvertMany if bulk else Convert,
              lambda values=values: pd.DataFrame({"a": [1, 2, 3], "x": values}),
              lambda step, target=target, bulk=bulk: (
                  convert_many(step, ["x"], target) if bulk else convert(step, "x", target)),
              f"The value <b>(2+1j)</b> of the column <b>x</b> has an imaginary part, which "
              f"<b>{name}</b> cannot hold.<br>Please "
              + ("leave the column out of the columns, or " if bulk else "")
              + f"replace the numbers by their real part with \"New column from formula\" first "
              f"(the new column <b>x</b>, the formula <code>{formula}</code>)")
      for id, values, formula in (
          ("complex-numbers", np.array([1 + 0j, 2 + 1j, 3]), "np.real(x)"),
          ("complex-objects", pd.Series([1, 2 + 1j, None], dtype=object),
           "np.real(pd.to_numeric(x, errors='coerce'))"))
      for target, name in (("int16", "Integer (16-bit)"), ("float16", "Float (16-bit)"),
                           ("float64", "Float"))
      for bulk in (False, True)],
    # text that is no number beside complex numbers: once the complex numbers
    # are real numbers, Integer and Float make such text missing
    *[Refusal(f"convert-text-beside-complex-numbers-to-{target}", Convert,
              lambda: pd.DataFrame({"a": [1, 2, 3],
                                    "x": pd.Series([1 + 0j, "x", 2.5], dtype=object)}),
              lambda step, target=target: convert(step, "x", target),
              f"The value <b>&#x27;x&#x27;</b> of the column <b>x</b> is not a number, which "
              f"<b>{name}</b> cannot take beside complex numbers.<br>Please replace each complex "
              f"number by its real part with \"New column from formula\" first (the new column "
              f"<b>x</b>, the formula <code>x.map(lambda value: value.real if isinstance(value, "
              f"complex) else value)</code>); <b>{name}</b> then makes the text that is no number "
              f"missing")
      for target, name in (("int64", "Integer"), ("float64", "Float"))],
    # Execute reads the values for these, the code preview does not
    *[Refusal(f"resample-{code.split('(')[0]}-{id}", Resample, days_and(x=values),
              lambda step, code=code: resample(step, "d", code),
              f"<b>{label}</b> cannot be calculated for the column <b>x</b>, which holds {holds}"
              f".<br>Please {advice}", in_preview=False)
      for id, values, code, label, holds, advice in (
          ("dates", dates("2024-01-01", None, "2024-01-03"), "sum()", "Sum", "dates and times",
           "drop the column first, or choose a calculation that takes it"),
          ("periods", pd.period_range("2024-01", periods=3, freq="M"), "sum()", "Sum",
           "periods", "drop the column first"),
          ("intervals", pd.arrays.IntervalArray.from_breaks([0, 1, 2, 3]), "sum()", "Sum",
           "intervals", "drop the column first"),
          ("categories", pd.Categorical(["a", "b", "a"], ordered=True), "sum()", "Sum",
           "categories", "drop the column first"),
          ("categories", pd.Categorical(["a", "b", "a"]), "min()", "Min",
           "categories without an order", "change the data type of <b>x</b> to "
           "<b>String/Text</b> first"),
          ("complex-numbers", np.array([1 + 2j, 2, 3]), "first()", "First value",
           "complex numbers", "replace the numbers by their real part first"),
          ("complex-numbers", np.array([1 + 2j, 2, 3]), "var(numeric_only=True)", "Variance",
           "complex numbers", "replace the numbers by their real part first"),
          ("complex-numbers", np.array([1 + 2j, 2, 3]), "ohlc()",
           "OHLC - Open High Low Close", "complex numbers", "replace the numbers"))],
    # cells that hold lists or dicts (JSON data), and values a step's calculation cannot take
    *[Refusal(id, factory, json_data, fill, f"The column {column} holds {kind} (the first in row "
              f"<b>{row}</b>), which pandas cannot compare to {purpose}.<br>Please {ask}",
              others={"orders": json_data()})
      for id, factory, fill, column, kind, row, purpose, ask in (
          ("codes-of-lists", Codes, lambda step: encode_codes(step, ["tags"]), "<b>tags</b>",
           "lists", 0, "encode them as codes", "choose another column, or change the column to "
           "text first with \"Change data type\" (<b>String/Text</b>)"),
          ("join-on-lists", TableJoin, lambda step: join(step, [("tags", "tags")]),
           "<b>tags</b>", "lists", 0, "match the keys of a join", "pair other columns"),
          ("join-on-dicts-of-the-right-frame", TableJoin,
           lambda step: join(step, [("user", "meta")]), "<b>meta</b> of <b>orders</b>",
           "dicts", 0, "match the keys of a join", "pair other columns"),
          ("pivot-row-key-of-lists", Pivot, lambda step: pivot(step, "user", "v"), "<b>tags</b>",
           "lists", 0, "tell the row keys of a pivot apart", "change the column to text"),
          ("resample-unique-values-of-lists", Resample,
           lambda step: resample(step, "d", "nunique()"), "<b>tags</b>", "lists", 0,
           "count the unique values of each period", "choose another calculation"),
          ("convert-lists-to-category", Convert, lambda step: convert(step, "tags", "category"),
           "<b>tags</b>", "lists", 0, "make categories", "choose another data type"),
          ("convert-many-dicts-to-category", ConvertMany,
           lambda step: convert_many(step, ["user", "meta"], "category"), "<b>meta</b>",
           "dicts", 0, "make categories", "choose another data type"),
          ("duplicates-by-columns-with-lists", Duplicates,
           lambda step: pick(step, ["user", "tags"]), "<b>tags</b>", "lists", 0,
           "find duplicate rows", "leave the column out of the columns that identify duplicates"),
          ("one-hot-of-dicts", OneHot, lambda step: encode(step, "meta", False), "<b>meta</b>",
           "dicts", 0, "make a column for each value", "choose another column"),
          ("group-by-lists", Group, lambda step: group(step, ["tags"], ["size"], ["v"]),
           "<b>tags</b>", "lists", 0, "form groups", "choose another column"),
          ("group-unique-values-of-dicts", Group,
           lambda step: group(step, ["user"], ["nunique"], ["meta"]), "<b>meta</b>", "dicts", 0,
           "count its unique values", "choose another calculation"),
          ("named-group-unique-values-of-lists", Named,
           lambda step: group_named(step, ["user"], "nunique", "tags"), "<b>tags</b>", "lists",
           0, "count its unique values", "choose another calculation"),
          ("cumulative-sum-by-lists", CumulativeSum, lambda step: running(step, "v", ["tags"]),
           "<b>tags</b>", "lists", 0, "form groups", "choose another column"))],
    Refusal("pivot-variable-of-dicts", Pivot,
            lambda: json_data()[["user", "meta", "v"]], lambda step: pivot(step, "meta", "v"),
            "The column <b>meta</b> holds dicts (the first in row <b>0</b>), which pandas cannot "
            "compare to make the columns of a pivot.<br>Please choose another variable column"),
    # a list far down a column of text: every cell is read
    Refusal("codes-of-text-with-a-list-far-down", Codes,
            lambda: pd.DataFrame({"t": pd.Series(["a"] * 20_000 + [["a"]], dtype=object)}),
            lambda step: encode_codes(step, ["t"]),
            "The column <b>t</b> holds lists (the first in row <b>20000</b>)"),
    Refusal("group-mean-of-text", Group, json_data,
            lambda step: group(step, ["user"], ["mean"], ["note"]),
            "<b>Mean/Average</b> cannot be calculated for the column <b>note</b>, which has the "
            "data type", in_preview=False),
    Refusal("named-group-skew-of-intervals", Named,
            lambda: pd.DataFrame({"g": [1, 1, 2],
                                  "i": pd.arrays.IntervalArray.from_breaks([0, 1, 2, 3])}),
            lambda step: group_named(step, ["g"], "skew", "i"),
            "<b>Skew</b> cannot be calculated for the column <b>i</b>, which has the data type "
            "<b>interval[int64, right]</b>", in_preview=False),
    Refusal("group-median-of-complex-numbers", Group,
            lambda: pd.DataFrame({"g": [1, 1, 2], "z": [1 + 2j, 0j, 1j]}),
            lambda step: group(step, ["g"], ["median"], ["z"]),
            "<b>Median</b> cannot be calculated for the column <b>z</b>, which holds complex "
            "numbers.<br>Please choose another calculation, or take their real part first"),
    Refusal("group-any-of-dates", Group, json_data,
            lambda step: group(step, ["user"], ["any"], ["d"]),
            "<b>Any (boolean operator)</b> cannot be calculated for the column <b>d</b>, which "
            "holds dates, which have no truth value"),
    # text of a column of Python objects (pandas 2 reads text so) is a value
    # Execute reads, text of a text data type the code preview shows
    Refusal("bin-text", Bin, json_data, lambda step: bin_by_count(step, "user", "2", "b"),
            "holds text, which bins cannot divide into ranges",
            in_preview=not pd.api.types.is_object_dtype(json_data()["user"])),
    Refusal("datetime-attributes-of-numbers",
            lambda fm: date_parts_extractor.DatePartsExtractor(frame_manager=fm, column="v"),
            json_data, lambda step: extract(step, "v", ["year"]),
            "The column <b>v</b> (data type <b>float64</b>) holds no dates"),
    Refusal("pivot-complex-numbers-into-empty-cells", Pivot,
            lambda: pd.DataFrame({"id": [1, 1, 2], "k": ["x", "y", "x"], "z": [1 + 2j, 0j, 1j]}),
            lambda step: pivot(step, "k", "z"),
            "The value column <b>z</b> holds complex numbers, and this pivot leaves cells empty"),
    Refusal("pivot-variable-without-values", Pivot,
            lambda: pd.DataFrame({"id": [1, 2], "k": pd.Series([None, None], dtype=object),
                                  "v": [1.0, 2.0]}),
            lambda step: pivot(step, "k", "v"),
            "The variable column <b>k</b> holds only missing values"),
    Refusal("replace-missing-truth-value-with-a-number", Replace,
            lambda: pd.DataFrame({"flag": pd.array([True, None], dtype="boolean")}),
            replace_missing_with_zero,
            "<b>0</b> does not fit the column <b>flag</b>, whose data type is <b>boolean</b>",
            in_preview=False),
]


@pytest.mark.parametrize("case", REFUSALS, ids=str)
def test_a_refused_form_says_why_and_changes_nothing(case):
    assert_refused(case)


def assert_refused(case):
    """Execute of the filled form raises FrondwiseError saying `case.says`;
    frame, history, redo list and variables stay as they were, and the preview
    shows the refusal where `case.in_preview`."""
    frame = case.frame()
    fm = manager_of(frame)
    fm.symbols.update(case.others)
    fm.symbols["keep"] = [1, 2]
    for _ in range(2):
        Copy(frame_manager=fm).execute()
    fm.undo()
    current, contents, history, redo, symbols = state(fm)
    step = case.factory(fm)
    case.fill(step)
    fm.symbols.update(case.rebound)
    symbols.update(case.rebound)
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    assert case.says in str(error.value)
    assert step.result is None
    assert fm.get_current_df() is current
    pd.testing.assert_frame_equal(fm.get_current_df(), contents)
    assert fm.transformations == history and fm.redo_transformations == redo
    assert fm.symbols == symbols and all(fm.symbols[k] is v for k, v in symbols.items())
    step.update_code_preview()
    shown = step.code_preview_outlet.value
    if case.in_preview:
        assert case.says in shown and "frondwise-code-preview-missing" in shown
    else:
        assert case.says not in shown


# ------------------------------------------------------------------ group numbers


USED_A_AND_C = pd.DataFrame({"g": pd.Categorical(["c", "a", "c"], categories=["a", "b", "c"]),
                             "v": [1, 2, 3]})
# A row without a key: pandas gives it no group number.
WITH_A_MISSING_KEY = pd.DataFrame({"g": pd.Categorical(["c", None, "a"],
                                                       categories=["a", "b", "c"]),
                                   "v": [1, 2, 3]})


def number_groups(kind, merge, frame=USED_A_AND_C, functions=("ngroup",)):
    fm = manager_of(frame)
    if kind == "named":
        step = named_group_aggregate.NamedGroupAggregate(frame_manager=fm)
        group_named(step, ["g"], "ngroup", "v", "n")
    else:
        step = group_aggregate.GroupbyWithMultiselect(frame_manager=fm)
        step.test_select_groupby_columns(["g"])
        step.test_select_aggregation_functions(list(functions))
        step.test_select_columns_to_aggregate(["v"])
    step.test_select_merge_result(merge)
    step.execute()
    replay(fm, frame)
    return fm.get_current_df()


@pytest.mark.parametrize("kind, column", [("named", "n"), ("multiselect", "v_ngroup")])
def test_group_numbers_skip_unused_categories_as_pandas_does(kind, column):
    table = number_groups(kind, merge=False)
    assert table["g"].tolist() == ["a", "b", "c"]
    assert [None if pd.isna(n) else n for n in table[column]] == [0, None, 1]
    for frame in (USED_A_AND_C, WITH_A_MISSING_KEY):
        merged = number_groups(kind, merge=True, frame=frame)[column]
        expected = frame.groupby("g", observed=False).ngroup()
        pd.testing.assert_series_equal(merged, expected, check_names=False)


# A value column of numbers as categories, among them the group sizes 1 and
# 2: the group numbers come from the grouping, never from these values.
CATEGORICAL_NUMBERS = pd.DataFrame({"g": ["x", "y", "x"], "v": pd.Categorical([1, 2, 1])})


@pytest.mark.parametrize("merge", [False, True], ids=["table", "merged"])
@pytest.mark.parametrize("kind, column, functions", [
    ("named", "n", ("ngroup",)),
    ("multiselect", "v_ngroup", ("ngroup",)),
    ("multiselect", "v_ngroup", ("first", "ngroup")),
])
def test_group_numbers_beside_categorical_numbers(kind, column, functions, merge):
    result = number_groups(kind, merge, CATEGORICAL_NUMBERS, functions)
    numbers = CATEGORICAL_NUMBERS.groupby("g").ngroup()
    assert result[column].tolist() == (numbers.tolist() if merge else [0, 1])
    if "first" in functions:
        assert result["v_first"].tolist() == ([1, 2, 1] if merge else [1, 2])


# ------------------------------------------------------------------ what the join form shows


def join_form(left, right, pairs, how="inner", others=None):
    fm = manager_of(pd.DataFrame(left))
    fm.symbols.update(others or {"orders": pd.DataFrame(right)})
    step = table_join.TableJoin(frame_manager=fm)
    join(step, pairs, how)
    return fm, step


def shown(notice):
    return None if "frondwise-hidden" in notice._dom_classes else notice.value


@pytest.mark.parametrize("how, rows", [("inner", 6), ("left", 7), ("right", 7), ("outer", 8)])
def test_the_join_form_shows_the_rows_of_keys_that_repeat_on_both_sides(how, rows):
    left = {"k": [1, 1, 2], "x": [1, 2, 3]}
    right = {"k": [1, 1, 1, 3], "y": [1, 2, 3, 4]}
    fm, step = join_form(left, right, [("k", "k")], how)
    assert f"this join makes about <b>{rows} rows</b>" in shown(step.size_notice)
    step.execute()
    assert len(fm.get_current_df()) == rows


def test_the_estimate_follows_the_keys_and_hides_for_keys_that_repeat_on_one_side():
    left = {"k": [1, 1, 2], "j": [1, 2, 3]}
    right = {"k": [1, 1, 2], "j": [1, 2, 3]}
    _, step = join_form(left, right, [("k", "k")])
    assert "about <b>5 rows</b>" in shown(step.size_notice)
    join(step, [("k", "k"), ("j", "j")])
    assert shown(step.size_notice) is None
    join(step, [("j", "j")])
    assert shown(step.size_notice) is None


def test_a_join_too_large_for_memory_is_announced_in_the_form():
    _, step = join_form(MANY_TO_MANY, MANY_TO_MANY, [("k", "k")])
    text = shown(step.size_notice)
    assert "about <b>40,000,000,000 rows</b>" in text and "so it cannot run" in text


def test_frames_without_columns_are_not_offered_and_a_new_right_frame_brings_its_keys():
    others = {"acc": pd.DataFrame(), "orders": pd.DataFrame({"k": [1, 2], "qty": [5, 6]}),
              "stock": pd.DataFrame({"sku": [1], "n": [2]})}
    fm = manager_of(pd.DataFrame({"k": [1, 2], "x": [3, 4]}))
    fm.symbols.update(others)
    del fm.symbols["df"]
    step = table_join.TableJoin(frame_manager=fm)
    offered = [o["value"] for o in step.table_selector.right_df_dropdown.options]
    assert offered == ["orders", "stock"]
    step.table_selector.right_df_dropdown.value = "stock"
    [row] = step.key_selector.get_selectors()
    assert [o["value"] for o in row.dropdowns["right"].options] == ["sku", "n"]
    assert row.dropdowns["right"].value == "sku"
    assert step.column_picker.df is others["stock"]


def test_a_current_frame_without_columns_shows_why_the_join_cannot_run():
    fm = manager_of(pd.DataFrame(index=[0, 1]))
    fm.symbols["orders"] = pd.DataFrame({"k": [1]})
    step = table_join.TableJoin(frame_manager=fm)
    open_form(step)
    with pytest.raises(FrondwiseError, match="The current dataframe has no columns"):
        step.execute()
    assert fm.transformations == []


# ------------------------------------------------------------------ checks once per Execute

# Steps whose checks count over the frame: the module function that counts,
# the step, its frame, the other frames of the notebook, and a filler.
COUNTED_ONCE = [
    pytest.param(table_join, "_join_result_size", TableJoin,
                 lambda: pd.DataFrame({"k": [1, 2, 2], "x": [1, 2, 3]}),
                 {"orders": pd.DataFrame({"k": [2, 1], "y": [5, 6]})},
                 lambda step: join(step, [("k", "k")]), id="join"),
    pytest.param(reshape_wide, "_refuse_pivots_that_cannot_run", Pivot,
                 lambda: pd.DataFrame({"id": [1, 1, 2], "k": ["x", "y", "x"], "v": [1, 2, 3]}),
                 {}, lambda step: pivot(step, "k", "v"), id="pivot"),
    pytest.param(indicator_columns, "_refuse_encodings_beyond_memory",
                 lambda fm: indicator_columns.IndicatorColumns(frame_manager=fm),
                 lambda: pd.DataFrame({"k": ["x", "y", "x"], "v": [1, 2, 3]}),
                 {}, lambda step: encode(step, "k", False), id="one-hot"),
    pytest.param(text_operations, "_refuse_splits_beyond_memory",
                 lambda fm: text_operations.SplitString(frame_manager=fm),
                 lambda: pd.DataFrame({"t": ["a b", "c", "d e f"]}),
                 {}, lambda step: step.test_set_split_string_input("t", " "), id="split"),
]


@pytest.mark.parametrize("module, counting, factory, frame, others, fill", COUNTED_ONCE)
def test_one_execute_checks_the_form_once(monkeypatch, module, counting, factory, frame,
                                          others, fill):
    count, calls = getattr(module, counting), []
    monkeypatch.setattr(module, counting, lambda *args: calls.append(args) or count(*args))
    fm = manager_of(frame())
    fm.symbols.update(others)
    step = factory(fm)
    fill(step)
    for _ in range(2):  # a new step, then the step edited
        calls.clear()
        step.execute()
        assert len(calls) == 1
    assert len(fm.transformations) == 1
    # Outside Execute the form checks at each edit.
    calls.clear()
    step.update_code_preview()
    assert len(calls) == 1


# ------------------------------------------------------------------ typed code before Execute


def test_the_set_values_preview_reads_typed_code_without_running_it():
    fm = manager_of(numbers_and_text())
    calls = []
    fm.symbols["calls"] = calls
    step = value_assignment.ValueAssignment(frame_manager=fm)
    assign(step, "b", ("a", ">", "(calls.append('condition') or 1)"), "non-string value",
           "calls.append('value') or 5.0")
    for _ in range(3):
        step.update_code_preview()
    assert "calls.append" in step.code_preview_outlet.value and calls == []
    step.execute()
    assert "value" in calls and "condition" in calls
    assert fm.get_current_df()["b"].tolist() == [1.0, 5.0, 5.0]


# What the typed-value refusals ask for runs, a variable of the notebook too.
SPELLED_AS_ASKED = [
    ("set-np-inf", Assign, sets_b_to("-np.inf"), [1.0, -np.inf, -np.inf]),
    ("set-a-variable", Assign, sets_b_to("limit * 2"), [1.0, 5.0, 5.0]),
    ("replace-np-inf", Replace, replaces_in_b("2.0", "np.inf"), [1.0, np.inf, 0.5]),
    ("replace-missing", Replace, replaces_in_b("0.5", "np.nan"), [1.0, 2.0, np.nan]),
    ("filter-a-number", Filter, filter_b("1.0"), [1.0, 2.0]),
    ("filter-np-inf", Filter, lambda step: filter_condition(step, 0, "b", "<", "np.inf"),
     [1.0, 2.0, 0.5]),
]


@pytest.mark.parametrize("id, factory, fill, column", SPELLED_AS_ASKED,
                         ids=[case[0] for case in SPELLED_AS_ASKED])
def test_values_typed_as_the_refusals_ask_run(id, factory, fill, column):
    frame = numbers_and_text()
    fm = manager_of(frame)
    fm.symbols["limit"] = 2.5
    step = factory(fm)
    fill(step)
    step.execute()
    assert fm.get_current_df()["b"].tolist() == pytest.approx(column, nan_ok=True)
    replay(fm, frame, frames={"limit": 2.5})


# ------------------------------------------------------------------ results beyond a memory limit

# Processes under an address-space limit (ulimit -v) a few hundred MiB above
# their size, set by limit_address_space(). Under 300 MiB set at once
# (_LIMITED), a pivot and a one-hot encoding that need GiBs are refused
# before pandas allocates them, and the process goes on to run a small pivot.
_SET_UP = r"""
import resource
import numpy as np, pandas as pd
from frondwise import _environment as env
from frondwise.frame_manager import FrameManager
from frondwise.helper import FrondwiseError
from frondwise.transformation_plugins import text_operations
from frondwise.transformations import indicator_columns, reshape_long, reshape_wide
from frondwise.views import pivot_grid

env.DEACTIVATE_ASYNC_CALLS = True

def limit_address_space(mib):
    size = int(open("/proc/self/status").read().split("VmSize:")[1].split()[0]) * 1024
    resource.setrlimit(resource.RLIMIT_AS, (size + mib * 2**20, resource.RLIM_INFINITY))
"""
_LIMITED = _SET_UP + r"""
limit_address_space(300)

def refusal(frame, make, fill):
    fm = FrameManager(frame, symbols={"df": frame}, df_name="df")
    step = make(fm)
    fill(step)
    try:
        step.execute()
    except FrondwiseError as error:
        assert fm.transformations == []
        return str(error)
    return "ran"
"""
_UNDER_A_LIMIT = _LIMITED + r"""
n = 20_000
print(refusal(pd.DataFrame({"id": np.arange(n), "k": np.arange(n).astype(str), "v": np.ones(n)}),
              lambda fm: reshape_wide.ReshapeWide(frame_manager=fm), lambda step: None))
print(refusal(pd.DataFrame({"id": np.arange(30_000).astype(str), "x": 1.0}),
              lambda fm: indicator_columns.IndicatorColumns(frame_manager=fm),
              lambda step: setattr(step.column_picker, "value", ["id"])))
small = pd.DataFrame({"id": [1, 1, 2], "k": ["x", "y", "x"], "v": [1.0, 2.0, 3.0]})
fm = FrameManager(small, symbols={"df": small}, df_name="df")
reshape_wide.ReshapeWide(frame_manager=fm).execute()
print(fm.get_current_df().shape)
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/status")
def test_pivot_and_one_hot_beyond_an_address_space_limit_are_refused_and_the_process_lives():
    done = subprocess.run([sys.executable, "-c", _UNDER_A_LIMIT], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    pivot_refusal, encoding_refusal, small = done.stdout.splitlines()
    assert pivot_refusal.startswith("This pivot would make about 20,000 rows and 20,001 columns")
    assert encoding_refusal.startswith("This encoding would make about 30,000 rows and 30,001 "
                                       "columns")
    for refusal in (pivot_refusal, encoding_refusal):
        # The limit, not the machine's memory, is what is available.
        assert " MiB of memory available" in refusal
    assert small == "(2, 3)"


# A melt, a split and a pivot table of the grid view that need GiBs, under the
# same limit: each is refused with the figures of the other steps (the view
# shows it in its place), the preview of the steps shows the refusal, and a
# small melt, split and grid then run in the same process.
_MELT_SPLIT_AND_GRID_UNDER_A_LIMIT = _LIMITED + r"""
def preview(frame, make, fill):
    step = make(FrameManager(frame, symbols={"df": frame}, df_name="df"))
    fill(step)
    step.update_code_preview()
    return step.code_preview_outlet.value

wide = pd.DataFrame(np.zeros((2_000, 500)), columns=[f"c{i}" for i in range(500)])
melt = (wide, lambda fm: reshape_long.ReshapeLong(frame_manager=fm),
        lambda step: setattr(step.column_picker, "value", [f"c{i}" for i in range(50)]))
words = pd.Series(["a b"] * 20_000, dtype=object)
words[7] = " ".join(["w"] * 20_000)
split = (pd.DataFrame({"t": words}), lambda fm: text_operations.SplitString(frame_manager=fm),
         lambda step: step.test_set_split_string_input("t", " "))
for case in (melt, split):
    print(refusal(*case))
    print(preview(*case))

n = 30_000
grid = pd.DataFrame({"id": np.arange(n), "k": np.arange(n).astype(str), "g": np.arange(n) % 3,
                     "h": np.arange(n) % 4, "v": np.ones(n)})
view = pivot_grid.PivotGrid(frame_manager=FrameManager(grid, symbols={"df": grid}, df_name="df"))
def table(rows, columns):
    view.test_set_rows(rows)
    view.test_set_columns(columns)
    view.config_search.value = pivot_grid.Values
    view.config_items[-1].dropdown.value = "v"
    return view.pivot_outlet.children[0]
print(table(["id"], ["k"]).value)
view.reset_view()
print(len(table(["g"], ["h"]).outputs))

small = pd.DataFrame({"id": [1, 2], "a": [1.0, 2.0], "b": [3.0, 4.0],
                      "t": pd.Series(["x y", "z"], dtype=object)})
fm = FrameManager(small, symbols={"df": small}, df_name="df")
melting = reshape_long.ReshapeLong(frame_manager=fm)
melting.column_picker.value = ["id", "t"]
melting.execute()
splitting = text_operations.SplitString(frame_manager=fm)
splitting.test_set_split_string_input("t", " ")
splitting.execute()
print(fm.get_current_df().shape)
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/status")
def test_melt_split_and_grid_beyond_an_address_space_limit_are_refused_and_the_process_lives():
    done = subprocess.run([sys.executable, "-c", _MELT_SPLIT_AND_GRID_UNDER_A_LIMIT],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    melt, melt_preview, split, split_preview, grid, drawn, small = done.stdout.splitlines()
    assert melt.startswith("This melt would make about 900,000 rows and 52 columns")
    assert split.startswith("This split would make about 20,000 rows and 20,001 columns")
    assert split.endswith(
        "the value that splits into the most pieces (20,000) is in row <b>7</b>")
    assert grid.startswith("This pivot table would make about 30,000 rows and 30,000 columns")
    assert grid.endswith("Please choose Columns with fewer distinct values (<b>k</b> has 30,000)")
    for refusal, shown in ((melt, melt_preview), (split, split_preview), (grid, grid)):
        assert " MiB of memory available" in refusal
        # The memory left differs from one check to the next; the size does not.
        assert refusal.split(";")[0] in shown and "Please" in shown
    assert drawn == "1"
    assert small == "(4, 6)"


# The pivot table view under an address-space limit set just before each
# evaluation, a few hundred MiB above the process's size. Small tables of
# long frames draw: of 1.5 million rows by 23 columns (the view counts what
# pandas' pivot makes, not the frame again), of 3 million rows by 3 columns
# (the grouping of each row counted as pandas takes it), and of frames of 3
# million rows the view's code relabels, a named row index it moves into
# the columns and integer labels it turns into text (each copied once by
# pandas 2). Under a limit far below what grouping 3 million rows takes, the
# refusal says the frame is too large, whatever the keys. A table of 2,000 x
# 2,000 cells draws its first 200 rows and 50 columns below a note. What
# each shows: the table (with the note), the refusal, or a traceback.
_PIVOT_TABLES_UNDER_A_LIMIT = _SET_UP + r"""
import pandas.io.formats.style  # loaded with the first table shown
held = []
pivot_grid.execute_asynchronously = lambda job, *args: held.append((job, args))

def wide(rows):
    frame = pd.DataFrame(np.zeros((rows, 20)), columns=[f"c{i}" for i in range(20)])
    frame["g"], frame["h"], frame["v"] = np.arange(rows) % 2, 0, 1.0
    return frame

def narrow(rows, index_name=None, labels=("g", "h", "v")):
    frame = pd.DataFrame({"g": np.random.default_rng(0).integers(0, 2, rows),
                          "h": np.zeros(rows, dtype=np.int64), "v": np.ones(rows)})
    frame.index.name = index_name
    frame.columns = list(labels)
    return frame

def shown(frame, mib, rows=("g",), columns=("h",), values="v"):
    view = pivot_grid.PivotGrid(
        frame_manager=FrameManager(frame, symbols={"df": frame}, df_name="df"))
    view.config_search.value = pivot_grid.Values
    view.config_items[-1].dropdown.value = values
    view.test_set_rows(list(rows))
    view.test_set_columns(list(columns))
    job, args = held.pop()
    held.clear()
    limit_address_space(mib)
    job(*args)
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    widget = view.pivot_outlet.children[0]
    note = ""
    if hasattr(widget, "children"):
        note, widget = "; " + widget.children[0].value, widget.children[1]
    if not hasattr(widget, "outputs"):
        return widget.value
    stderr = [o["text"] for o in widget.outputs if o.get("name") == "stderr"]
    if stderr:
        return "traceback: " + " ".join(stderr).replace("\n", " ")
    html = widget.outputs[0]["data"].get("text/html", "")
    return f"table of {html.count('<td ')} cells" + note

print(shown(wide(1_500_000), 200))
print(shown(narrow(3_000_000), 210))
print(shown(narrow(3_000_000), 100))
print(shown(narrow(3_000_000, index_name="i"), 420))
print(shown(narrow(3_000_000, labels=(0, 1, 2)), 420, ("0",), ("1",), "2"))
small = pd.DataFrame({"r": np.arange(2_000), "c": np.arange(2_000), "v": 1.0})
print(shown(small, 200, ("r",), ("c",)))
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/status")
def test_the_pivot_table_view_draws_what_fits_under_an_address_space_limit():
    done = subprocess.run([sys.executable, "-c", _PIVOT_TABLES_UNDER_A_LIMIT],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    wide, long, too_long, named_index, integer_labels, large = done.stdout.splitlines()
    for table in (wide, long, named_index, integer_labels):
        assert table == "table of 2 cells"
    assert too_long.startswith(
        "The dataframe is too large for the memory left: however few values its Rows and "
        "Columns hold, a pivot table of its 3,000,000 rows needs about ")
    assert " MiB of memory available" in too_long
    assert large == ("table of 10000 cells; This pivot table has <b>2,000 rows</b> and "
                     "<b>2,000 columns</b>: showing the first 200 rows and the first 50 "
                     "columns. The code computes the whole table.")
