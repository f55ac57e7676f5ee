"""Forms that cannot run say what happened and what to do, and change nothing.

One table of refused forms, each run on a frame manager with a history and a
redo list: Execute raises FrondwiseError with the expected fragment, and the
frame, the history, the redo list and the user's variables stay as they were.
Then the results that were wrong before (group numbers with unused
categories, the join's size estimate in its form) and what the forms offer.
"""

from __future__ import annotations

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
    category_codes, column_binning, column_duplicate, column_renaming, concat, date_resampling,
    formula_column, group_aggregate, named_group_aggregate, reshape_wide, table_join,
    tidy_column_names, type_converter, value_assignment, value_replacement)
from conftest import manager_of, replay
from test_step_contract import (assign, bin_by_count, convert, convert_many, copy_column,
                                encode_codes, extract_by_position, find_replace, formula,
                                group_named, join, numbers_and_text, open_form, pivot, resample,
                                running, stack, state)

pytestmark = pytest.mark.usefixtures("inline")


class Copy(Transformation):
    """A step that changes nothing: it gives the manager a history."""

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.copy()"

    def get_description(self):
        return "Copy"


@dataclass
class Refusal:
    id: str
    factory: Callable
    frame: Callable[[], pd.DataFrame]
    fill: Callable
    says: str
    others: dict = field(default_factory=dict)
    # Names a cell binds while the form is open, after it was filled.
    rebound: dict = field(default_factory=dict)
    # The refreshed preview shows the refusal instead of code.
    previewed: bool = False

    def __str__(self):
        return self.id


def dates(*texts):
    return pd.to_datetime(list(texts))


def days_and(**columns):
    frame = {"d": dates("2024-01-01", "2024-01-02", "2024-01-05")}
    frame.update(columns)
    return lambda: pd.DataFrame(frame)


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
                fill=lambda step: join(step, pairs, how), previewed=True,
                rebound={} if rebound is None else {"orders": rebound})


TableJoin = lambda fm: table_join.TableJoin(frame_manager=fm)
Resample = lambda fm: date_resampling.DateResampling(frame_manager=fm)
Bin = lambda fm: column_binning.ColumnBinning(frame_manager=fm)
Convert = lambda fm: type_converter.TypeConverter(frame_manager=fm)
ConvertMany = lambda fm: multi_type_change.MultiTypeChange(frame_manager=fm)
Named = lambda fm: named_group_aggregate.NamedGroupAggregate(frame_manager=fm)

# The forms that take a new column name: id, factory, a filler that types
# the given name, the blank name it is given, and whether the empty name is
# refused by this table too.
NAMED_RESULTS = [
    ("copy", lambda fm: column_duplicate.ColumnDuplicate(frame_manager=fm),
     lambda step, name: copy_column(step, "a", name), "  ", True),
    ("formula", lambda fm: formula_column.FormulaColumn(frame_manager=fm),
     lambda step, name: formula(step, name, "a + 1"), " ", False),
    ("rename", lambda fm: column_renaming.ColumnRenamingTransformation(frame_manager=fm),
     rename, " ", True),
    ("rename-multiple", lambda fm: column_renaming.RenameMultipleColumnsTransformation(
        frame_manager=fm), rename_in_rows, "\t", True),
    ("bin", Bin, lambda step, name: bin_by_count(step, "b", "2", name), "   ", False),
    ("convert", Convert, lambda step, name: convert(step, "a", "float64", name), " ", False),
    ("named-group", Named, lambda step, name: group_named(step, ["a"], "max", "b", name), "  ",
     False),
    ("find-replace", lambda fm: text_operations.FindAndReplaceText(frame_manager=fm),
     lambda step, name: find_replace(step, "t", "x", "y", new_name=name), " ", False),
    ("extract", lambda fm: text_operations.ExtractText(frame_manager=fm),
     lambda step, name: extract_by_position(step, "t", "0", "1", new_name=name), " ", False),
    ("running", lambda fm: running_calculations.CumulativeSum(frame_manager=fm),
     lambda step, name: running(step, "b", new_name=name), " ", False),
]

N = 200_000
MANY_TO_MANY = {"k": np.zeros(N, dtype="int64"), "x": np.arange(N)}

REFUSALS = [
    # long to wide with a repeated (row key, variable) pair
    Refusal("pivot-repeated-pair", lambda fm: reshape_wide.ReshapeWide(frame_manager=fm),
            lambda: pd.DataFrame({"id": [1, 1, 2], "k": ["x", "x", "y"], "v": [1.0, 2.0, 3.0]}),
            lambda step: pivot(step, "k", "v"),
            "The row key <b>id=1</b> comes with the variable <b>k=&#x27;x&#x27;</b> more than "
            "once"),
    Refusal("group-name-of-a-key", Named,
            lambda: pd.DataFrame({"a": [1, 2, 2], "b": [1.0, 2.0, 0.5]}),
            lambda step: group_named(step, ["a"], "max", "b", "a"),
            "The new column <b>a</b> has the name of a column the rows are grouped by"),
    # values that do not fit their column, on both pandas lines
    Refusal("set-text-into-integers", lambda fm: value_assignment.ValueAssignment(frame_manager=fm),
            numbers_and_text, lambda step: assign(step, "a", ("a", ">", "1"), "string value", "x"),
            "<b>x</b> does not fit the column <b>a</b>, whose data type is <b>int64</b>"),
    Refusal("set-else-text-into-floats",
            lambda fm: value_assignment.ValueAssignment(frame_manager=fm), numbers_and_text,
            lambda step: assign(step, "b", ("a", ">", "1"), "non-string value", "1.5", "'x'"),
            "<b>&#x27;x&#x27;</b> does not fit the column <b>b</b>, whose data type is "
            "<b>float64</b>"),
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
            fill=lambda step: join(step, [("k", "k")]), previewed=True,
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
    Refusal("resample-no-dates", Resample,
            lambda: pd.DataFrame({"d": dates(None, None), "a": [1, 2]}),
            lambda step: resample(step, "d", "sum()"),
            "The column <b>d</b> holds no dates: all its values are missing"),
    Refusal("resample-too-large-for-memory", Resample,
            lambda: pd.DataFrame({"d": dates("2024-01-01", "2024-02-15"), "a": [1, 2]}),
            lambda step: resample(step, "d", "asfreq()", "1", "ns"),
            "The frequency <b>1ns</b> makes about 3,888,000,000,000,001 rows"),
    # bins whose edges repeat
    Refusal("bin-quantile-edges-repeat", Bin,
            lambda: pd.DataFrame({"x": [1.0, 1.0, 1.0, 1.0, 2.0, 3.0]}),
            lambda step: quantiles(step, "x", "4"),
            "The quantiles of <b>x</b> have the edge <b>1.0</b> more than once"),
    Refusal("bin-typed-edges-repeat", Bin, lambda: pd.DataFrame({"x": [1.0, 2.0, 3.0]}),
            lambda step: bin_by_count(step, "x", "[0, 2, 2, 3]", "b"),
            "The bin edge <b>2</b> comes more than once"),
    # data types the values do not fit
    Refusal("convert-text-that-is-no-date", Convert,
            lambda: pd.DataFrame({"t": pd.Series(["2024-01-01", "soon", None], dtype=object)}),
            lambda step: convert(step, "t", "datetime64[ns]"),
            "The value <b>&#x27;soon&#x27;</b> of the column <b>t</b> cannot be read as "
            "<b>Datetime</b>"),
    Refusal("convert-fractions-with-missing-to-integers", Convert,
            lambda: pd.DataFrame({"f": [1.0, np.nan, 2.5]}),
            lambda step: convert(step, "f", "int64"),
            "The value <b>2.5</b> of the column <b>f</b> is not a whole number"),
    Refusal("convert-out-of-range", Convert, lambda: pd.DataFrame({"n": [1, 300]}),
            lambda step: convert(step, "n", "int8"),
            "The value <b>300</b> of the column <b>n</b> is outside the range of <b>Integer "
            "(8-bit)</b>, -128 to 127"),
    *[Refusal(f"convert-unreadable-text-to-{target}", Convert,
              lambda: pd.DataFrame({"t": pd.Series(["1", "x"], dtype=object)}),
              lambda step, target=target: convert(step, "t", target),
              "The value <b>&#x27;x&#x27;</b> of the column <b>t</b> cannot be read as a number")
      for target in ("int8", "int16", "int32", "uint8", "uint64", "float32")],
    Refusal("convert-many-unreadable-text", ConvertMany,
            lambda: pd.DataFrame({"a": [1, 2], "t": pd.Series(["1", "x"], dtype=object)}),
            lambda step: convert_many(step, ["a", "t"], "float64"),
            "The value <b>&#x27;x&#x27;</b> of the column <b>t</b> cannot be read as a number"),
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
    # empty or blank new column names, in every step that takes one
    *[Refusal(f"blank-name-{id}", factory, numbers_and_text,
              lambda step, fill=fill, blank=blank: fill(step, blank), "is blank")
      for id, factory, fill, blank, _ in NAMED_RESULTS],
    *[Refusal(f"empty-name-{id}", factory, numbers_and_text,
              lambda step, fill=fill: fill(step, ""), "is empty")
      for id, factory, fill, _, empty in NAMED_RESULTS if empty],
]


@pytest.mark.parametrize("case", REFUSALS, ids=str)
def test_a_refused_form_says_why_and_changes_nothing(case):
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
    if case.previewed:
        step.update_code_preview()
        assert case.says in step.code_preview_outlet.value
    assert step.result is None
    assert fm.get_current_df() is current
    pd.testing.assert_frame_equal(fm.get_current_df(), contents)
    assert fm.transformations == history and fm.redo_transformations == redo
    assert fm.symbols == symbols and all(fm.symbols[k] is v for k, v in symbols.items())


# ------------------------------------------------------------------ group numbers


USED_A_AND_C = pd.DataFrame({"g": pd.Categorical(["c", "a", "c"], categories=["a", "b", "c"]),
                             "v": [1, 2, 3]})


def number_groups(kind, merge):
    fm = manager_of(USED_A_AND_C)
    if kind == "named":
        step = named_group_aggregate.NamedGroupAggregate(frame_manager=fm)
        group_named(step, ["g"], "ngroup", "v", "n")
    else:
        step = group_aggregate.GroupbyWithMultiselect(frame_manager=fm)
        step.test_select_groupby_columns(["g"])
        step.test_select_aggregation_functions(["ngroup"])
        step.test_select_columns_to_aggregate(["v"])
    step.test_select_merge_result(merge)
    step.execute()
    replay(fm, USED_A_AND_C)
    return fm.get_current_df()


@pytest.mark.parametrize("kind, column", [("named", "n"), ("multiselect", "v_ngroup")])
def test_group_numbers_skip_unused_categories_as_pandas_does(kind, column):
    table = number_groups(kind, merge=False)
    assert table["g"].tolist() == ["a", "b", "c"]
    assert [None if pd.isna(n) else n for n in table[column]] == [0, None, 1]
    merged = number_groups(kind, merge=True)
    expected = USED_A_AND_C.groupby("g", observed=False).ngroup().tolist()
    assert merged[column].tolist() == expected == [1, 0, 1]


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
