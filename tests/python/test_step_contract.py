"""What every step promises, checked for each step in one table.

Each check below is a test parametrized over STEPS, so a step that breaks a
promise fails on its own line, with the step's name as the test id.

Adding a step: add one StepCase to STEPS, with
- name: the test id (the step's module name);
- factory: builds the step on a frame manager, like the step menu does;
- frame: a small input frame the forms below can run on;
- fill: fills the form as a user would (test setters and widget values, as in
  the step's own tests); it must also run on the frame the step itself makes,
  since some checks run it several times in a row;
- refill: another valid form, for editing the newest step;
- broken: a form that cannot run (Execute must refuse it and record nothing);
- hostile_frame, hostile_fill, hostile_result: a frame holding a hostile
  column name (and hostile cell text where the step reads text), a filler that
  points the form at that column and types the hostile text, and the frame the
  step must make from it (built with pandas directly);
- chooses_columns: False for a form that chooses no column of the frame (it
  runs the same after another step renamed every column);
- others, hostile_others: the other frames of the user's namespace the step
  reads by name (a join's right frame), by name; they are bound in the
  manager's namespace and in the replay's fresh one;
- xfail: {check: reason} for a promise the step does not keep yet, the
  checks being replay, refuse, edit, memory, preview_chosen, preview_typed,
  comment, no_warning and columns_gone; hostile_xfail: {hostile case id: reason} likewise.
  Each is a strict xfail: remove it once the step keeps the promise.
Then run this file on both pandas lines; every new failure is a fault of the
step (or a missing row field), not of the table.
"""

from __future__ import annotations

import gc
import html
import os
import tempfile
import traceback
import weakref
from dataclasses import dataclass, field
from html.parser import HTMLParser
from typing import Callable

import ipywidgets
import pandas as pd
import pytest

from frondwise import config
from frondwise.helper import FrondwiseError, WindowWithLoaderAndErrorModal
from frondwise.transformation_plugins import (multi_type_change, running_calculations,
                                              sparse_column_removal, text_operations)
from frondwise.transformations import (
    category_codes, column_binning, column_duplicate, column_renaming, concat,
    date_parts_extractor, date_resampling, duplicate_rows, formula_column, frame_duplicate,
    group_aggregate, indicator_columns, missing_row_removal, named_group_aggregate,
    reshape_long, reshape_wide, row_filter, table_join, tidy_column_names, type_converter,
    value_assignment, value_replacement)
from conftest import manager_of, printable, replay

PANDAS_3 = int(pd.__version__.split(".")[0]) >= 3

pytestmark = pytest.mark.usefixtures("inline")

# A file the hostile payloads would create if any of them ran as code; one per
# test process, so parallel workers do not see each other's file.
PWNED = os.path.join(tempfile.gettempdir(), f"frondwise-pwned-{os.getpid()}")


# ------------------------------------------------------------------ form helpers


def filter_rows(step):
    return list(step.condition_section.get_selectors())


def filter_condition(step, index, column, label, text=None, connector="&"):
    """Sets condition row `index` of a row filter (adding it when missing)."""
    if index >= len(filter_rows(step)):
        step.condition_section.add_selector()
    row = filter_rows(step)[index]
    row.test_select_column(column)
    row.connector.value = connector
    row.condition_dropdown.value = label
    condition = row.condition
    if text is not None:
        if isinstance(condition, row_filter.FormulaCondition):
            condition.formula_input.value = text
        else:
            condition.textfield.value = text


def formula(step, name, text):
    step.new_column_input.value = name
    step.formula_input.value = text


def convert(step, column, target, new_name=None):
    step.test_set_column_name(column)
    step.test_set_target_dtype(target)
    if new_name is not None:
        step.new_column_name_input.value = new_name


def convert_many(step, columns, target, suffix=None):
    step.test_set_column_names(columns)
    step.test_set_target_dtype(target)
    if suffix is not None:
        step.new_column_name_suffix_input.value = suffix


def rename_first(step, suffix):
    """Renames the form's first column to its name with `suffix`."""
    first = step.column_dropdown.options[0]["value"]
    step.column_dropdown.value = first
    step.new_name_input.value = first + suffix


def rename_last_row(step, suffix):
    """Renames the column of the form's last row to its name with `suffix`."""
    old = step.rename_section.get_selectors()[-1].column_dropdown.value
    step.test_set_rename(old, old + suffix)


def assign(step, column, condition, kind, text, else_text=None):
    """Sets `column` to the value where `condition` (column, label, text) holds."""
    filter_condition(step, 0, *condition)
    step.target_column_dropdown.value = column
    step.positive_value_selector.type_dropdown.value = kind
    step.positive_value_selector.value_input.value = text
    if else_text is not None:
        step.add_else_checkbox.value = True
        step.negative_value_selector.type_dropdown.value = kind
        step.negative_value_selector.value_input.value = else_text


def replace(step, label, kind, find, replacement):
    """Replaces `find` by `replacement` in the column shown as `label`."""
    [value] = [o["value"] for o in step.column_dropdown.options if o["label"] == label]
    step.column_dropdown.value = value
    for selector, text in ((step.find_value, find), (step.replace_value, replacement)):
        selector.type_dropdown.value = kind
        selector.value_input.value = text


def encode_codes(step, columns, by_frequency=True, missing="-1", suffix="_label"):
    step.columns.value = columns
    step.sort_label_codes.value = by_frequency
    step.na_sentinel.value = missing
    step.new_column_suffix.value = suffix


def with_assigned(frame, mask, column, value):
    out = frame.copy()
    out.loc[mask, column] = value
    return out
def split_text(step, column, separator, limit="0"):
    step.test_set_split_string_input(column, separator, max_number_of_splits=limit)


def split_result(frame, column, separator):
    pieces = frame[column].str.split(separator, expand=True, regex=False)
    pieces.columns = [f"{column}_{i}" for i in range(len(pieces.columns))]
    return pd.concat([frame, pieces], axis=1)


def text_change(step, columns, suffix=None):
    step.columns_input.value = columns
    if suffix is not None:
        step.new_column_name_suffix_input.value = suffix


def find_replace(step, column, find, replace, regex=False, new_name=None):
    step.test_set_find_replace_input(column, find, replace, regex)
    if new_name is not None:
        step.new_column_name_input.value = new_name


def extract_by_position(step, column, start, stop="", new_name=None):
    step.column_input.value = column
    step.start_position.value = start
    step.stop_position.value = stop
    if new_name is not None:
        step.new_column_name_input.value = new_name


def running(step, column, groups=(), new_name=None):
    step.value_column_input.value = column
    step.groupby_columns_input.value = list(groups)
    if new_name is not None:
        step.new_column_name_input.value = new_name


def drop_sparse(step, how):
    step.drop_na_option.value = how


def join(step, pairs, how="inner", mode=table_join.KEEP_ALL_COLUMNS, columns=()):
    """Fills a join with the right frame `orders`: key `pairs` (left, right),
    the join type and the column subset."""
    step.table_selector.right_df_dropdown.value = "orders"
    while len(step.key_selector.get_selectors()) < len(pairs):
        step.key_selector.add_selector()
    for row, (left, right) in zip(step.key_selector.get_selectors(), pairs):
        row.dropdowns["left"].value = left
        row.dropdowns["right"].value = right
    step.join_type_dropdown.value = how
    step.column_picker.type.value = mode
    step.column_picker.columns.value = list(columns)


def stack(step, names, direction="vertical"):
    step.test_set_dfs_to_concat(names)
    step.test_set_concat_direction(direction)


def pick(step, columns, keep=None):
    step.column_dropdown_select.value = columns
    if keep is not None:
        step.keep_dropdown.value = keep


def open_form(step):
    """Shows the form, as opening it does: a form without inputs has its
    preview from then on."""
    step.render_in(WindowWithLoaderAndErrorModal())


def copy_column(step, column, new_name):
    step.column_to_copy.value = column
    step.new_column_name_input.value = new_name


def encode(step, column, drop_first):
    step.column_picker.value = [column]
    step.drop_first_dummy_checkbox.value = drop_first


def cleaned_names(columns):
    """Column names cleaned as the name-cleaning step promises."""
    return (columns
            .str.strip()
            .str.replace("((?<=[a-z0-9])[A-Z]|(?!^)[A-Z](?=[a-z]))", r"_\1", regex=True)
            .str.lower()
            .str.replace("[ _-]+", "_", regex=True)
            .str.replace("[}{)(><.!?\\\\:;,-]", "", regex=True))
def group(step, keys, functions, columns):
    step.test_select_groupby_columns(keys)
    step.test_select_aggregation_functions(functions)
    step.test_select_columns_to_aggregate(columns)


def group_named(step, keys, function, column, name=""):
    step.test_select_groupby_columns(keys)
    step.test_select_aggregation(function, column, name)


def last_column(step):
    return step.get_df().columns[-1]


def pivot(step, variable, value):
    step.variable_dropdown.value = variable
    step.value_dropdown.value = value


def melt(step, ids):
    step.column_picker.value = ids


def bin_by_count(step, column, bins, new_name=None):
    step.column_selector.value = column
    step.binning_type.value = column_binning.FIXED_NUMBER_OF_BINS
    step.bin_provider.number_of_bins.value = bins
    if new_name is not None:
        step.new_column_name_input.value = new_name


def bin_by_interval(step, column, low, high, label, new_name):
    step.column_selector.value = column
    step.binning_type.value = column_binning.CUSTOM_INTERVAL_BINS
    row = step.bin_provider.get_selectors()[0]
    row.from_.value, row.to_.value, row.label.value = low, high, label
    step.new_column_name_input.value = new_name


def extract(step, column, attributes):
    if hasattr(step, "column_selector"):
        step.column_selector.value = column
    step.selected_attributes.value = attributes


def resample(step, column, calculation, amount="1", frequency="D"):
    step.datetime_column.value = column
    step.frequency_amount.value = amount
    step.frequency_type.value = frequency
    step.calculation_dropdown.value = calculation


def with_column(frame, name, values):
    out = frame.copy()
    out[name] = values
    return out


# ------------------------------------------------------------------ the table


@dataclass
class StepCase:
    name: str
    factory: Callable
    frame: Callable[[], pd.DataFrame]
    fill: Callable
    refill: Callable
    broken: Callable
    hostile_frame: Callable[[str, str], pd.DataFrame]
    hostile_fill: Callable
    hostile_result: Callable[[pd.DataFrame, str, str], pd.DataFrame]
    chooses_columns: bool = True
    others: Callable[[], dict] = dict
    hostile_others: Callable[[str, str], dict] = lambda name, text: {}
    xfail: dict = field(default_factory=dict)
    hostile_xfail: dict = field(default_factory=dict)

    def __str__(self):
        return self.name


def numbers_and_text():
    return pd.DataFrame({"a": [1, 2, 3], "b": [1.0, 2.0, 0.5],
                         "t": pd.Series(["1", "2", "x"], dtype=object)})


def text_column(name, text):
    """A text column named `name` whose first and last cells hold `text`."""
    return pd.DataFrame({name: pd.Series([text, "plain", f"({text})"], dtype=object),
                         "n": [1, 2, 3]})


def names_frame():
    return pd.DataFrame({"a": [1, 2, 3],
                         "name": pd.Series(["Doe, Jane", "Roe, Rick ", " Poe, Ed"], dtype=object)})


def running_frame():
    return pd.DataFrame({"a": [1, 2, 3], "g": ["x", "x", "y"], "v": [2.0, None, 4.0]})


def sparse_frame():
    return pd.DataFrame({"a": [1, 2, 3], "b": [None, None, None], "c": [1.0, None, 2.0]})


def number_column(name, text):
    return pd.DataFrame({name: [1.0, 1.0, 2.0], "n": [2.0, 3.0, 4.0]})


def simple_text_case(cls, method, default_suffix):
    return StepCase(
        name=f"text_operations-{cls.__name__}",
        factory=lambda fm: cls(frame_manager=fm),
        frame=names_frame,
        fill=lambda step: text_change(step, ["name"], default_suffix),
        refill=lambda step: text_change(step, ["name"], ""),
        broken=lambda step: text_change(step, []),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: text_change(step, [name], text),
        hostile_result=lambda frame, name, text: with_column(
            frame, name + text, getattr(frame[name].str, method)()),
    )


def running_case(cls, method):
    return StepCase(
        name=f"running_calculations-{cls.__name__}",
        factory=lambda fm: cls(frame_manager=fm),
        frame=running_frame,
        fill=lambda step: running(step, "v"),
        refill=lambda step: running(step, "v", ["g"]),
        broken=lambda step: running(step, None),
        hostile_frame=number_column,
        hostile_fill=lambda step, name, text: running(step, "n", [name], text),
        hostile_result=lambda frame, name, text: with_column(
            frame, text, method(frame.groupby([name])["n"])),
    )


def repeated_text(name, text):
    """A text column named `name` whose first two cells hold `text`."""
    return pd.DataFrame({name: pd.Series([text, text, "plain"], dtype=object),
                         "n": [1, 2, 3]})


def gappy_text(name, text):
    """A text column named `name` with a missing value between two texts."""
    return pd.DataFrame({name: pd.Series([text, None, "plain"], dtype=object),
                         "n": [1, 2, None]})
def keys_and_numbers():
    return pd.DataFrame({"a": [1, 2, 2], "b": [1.0, 2.0, 0.5]})


def long_frame():
    """Four ids by four keys: enough values that pivoting each result again
    keeps three columns for as many runs as the table makes."""
    return pd.DataFrame({"a": [i for i in range(4) for _ in range(4)],
                         "k": [f"c{j}" for _ in range(4) for j in range(4)],
                         "v": [float(i) for i in range(16)]})


def grouped(frame, key, result, column, function):
    return frame.groupby(key).agg(**{result: (column, function)}).reset_index()


def digits_column(name, text):
    return pd.DataFrame({name: pd.Series(["1", "2", "3"], dtype=object), "n": [1, 2, 3]})


def numbers_text_and_days():
    return pd.DataFrame({"a": [1, 2, 3],
                         "d": pd.to_datetime(["2024-01-01", "2024-01-02", "2024-01-05"]),
                         "t": pd.Series(["x", "y", "z"], dtype=object)})


def days_column(name, text):
    return pd.DataFrame({name: pd.to_datetime(["2024-01-01", "2024-01-03"]), "n": [1.0, 2.0]})


STEPS = [
    StepCase(
        name="formula_column",
        factory=lambda fm: formula_column.FormulaColumn(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: formula(step, "c", "a * b"),
        refill=lambda step: formula(step, "c", "a + 1"),
        broken=lambda step: formula(step, "c", "a +"),
        hostile_frame=lambda name, text: pd.DataFrame({name: [1.0, 2.0], "n": [3.0, 4.0]}),
        hostile_fill=lambda step, name, text: formula(step, text, name),
        hostile_result=lambda frame, name, text: with_column(frame, text, frame[name]),
    ),
    StepCase(
        name="type_converter",
        factory=lambda fm: type_converter.TypeConverter(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: convert(step, "a", "float64"),
        refill=lambda step: convert(step, "a", "string"),
        broken=lambda step: convert(step, "t", "timedelta64[ns]"),
        hostile_frame=digits_column,
        hostile_fill=lambda step, name, text: convert(step, name, "int64", text),
        hostile_result=lambda frame, name, text: with_column(
            frame, text, frame[name].astype("int64")),
    ),
    StepCase(
        name="multi_type_change",
        factory=lambda fm: multi_type_change.MultiTypeChange(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: convert_many(step, ["a", "b"], "float64"),
        refill=lambda step: convert_many(step, ["a", "b"], "string"),
        broken=lambda step: convert_many(step, ["a", "t"], "int64"),
        hostile_frame=digits_column,
        hostile_fill=lambda step, name, text: convert_many(step, [name], "int64", text),
        hostile_result=lambda frame, name, text: with_column(
            frame, name + text, frame[name].astype("int64")),
    ),
    StepCase(
        name="row_filter",
        factory=lambda fm: row_filter.RowFilter(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: (filter_condition(step, 0, "a", "<", "6"),
                           filter_condition(step, 1, "b", ">", "0.7")),
        refill=lambda step: filter_condition(step, 0, "a", ">=", "2"),
        broken=lambda step: filter_condition(step, 0, "a", ">", ""),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: filter_condition(step, 0, name, "contains", text),
        hostile_result=lambda frame, name, text: frame.iloc[[0, 2]],
    ),
    # The typed side of a number condition: a column name typed there is
    # that column, whatever its name holds.
    StepCase(
        name="row_filter_typed_column",
        factory=lambda fm: row_filter.RowFilter(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: filter_condition(step, 0, "b", ">", "a / 10"),
        refill=lambda step: filter_condition(step, 0, "b", "<", "a"),
        broken=lambda step: filter_condition(step, 0, "b", ">", "a +"),
        hostile_frame=lambda name, text: pd.DataFrame({name: [1, 5, 3], "n": [2, 2, 2]}),
        hostile_fill=lambda step, name, text: filter_condition(step, 0, "n", ">", name),
        hostile_result=lambda frame, name, text: frame.iloc[[0]],
    ),
    StepCase(
        name="column_renaming",
        factory=lambda fm: column_renaming.ColumnRenamingTransformation(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: rename_first(step, "_x"),
        refill=lambda step: rename_first(step, "_y"),
        broken=lambda step: None,  # no column chosen
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: (setattr(step.column_dropdown, "value", name),
                                               setattr(step.new_name_input, "value", text)),
        hostile_result=lambda frame, name, text: frame.rename(columns={name: text}),
    ),
    StepCase(
        name="column_renaming_multiple",
        factory=lambda fm: column_renaming.RenameMultipleColumnsTransformation(
            frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: rename_last_row(step, "_x"),
        refill=lambda step: rename_last_row(step, "_y"),
        broken=lambda step: setattr(step.new_df_name_input, "value", "1st"),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: (step.rename_section.add_selector(),
                                               step.test_set_rename(name, text)),
        hostile_result=lambda frame, name, text: frame.rename(columns={name: text}),
    ),
    StepCase(
        name="value_assignment",
        factory=lambda fm: value_assignment.ValueAssignment(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: assign(step, "b", ("a", ">", "1"), "non-string value", "9.5"),
        refill=lambda step: assign(step, "b", ("a", ">", "1"), "non-string value", "9.5", "0.0"),
        broken=lambda step: assign(step, "b", ("a", ">", ""), "non-string value", "9.5"),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: assign(step, name, ("n", ">", "1"),
                                                     "string value", text),
        hostile_result=lambda frame, name, text: with_assigned(frame, frame["n"] > 1, name,
                                                               text),
    ),
    StepCase(
        name="value_replacement",
        factory=lambda fm: value_replacement.ValueReplacement(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: replace(step, "t", "string value", "x", "y"),
        refill=lambda step: replace(step, "a", "non-string value", "2", "20"),
        broken=lambda step: replace(step, "a", "non-string value", "2 +", "20"),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: replace(step, name, "string value", text, "found"),
        hostile_result=lambda frame, name, text: with_column(
            frame, name, frame[name].replace(text, "found")),
    ),
    StepCase(
        name="category_codes",
        factory=lambda fm: category_codes.CategoryCodes(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: encode_codes(step, ["t"]),
        refill=lambda step: encode_codes(step, ["t", "a"], by_frequency=False, missing="5"),
        broken=lambda step: encode_codes(step, ["t"], missing="abc"),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: encode_codes(step, [name], suffix=text),
        # pandas' own codes: every value appears once, so first appearance is
        # also the order by frequency (pandas 2.2 hashes lone surrogates alike)
        hostile_result=lambda frame, name, text: with_column(
            frame, name + text, frame[name].factorize(sort=False)[0]),
    ),
    StepCase(
        name="text_operations-SplitString",
        factory=lambda fm: text_operations.SplitString(frame_manager=fm),
        frame=names_frame,
        fill=lambda step: split_text(step, "name", ", "),
        refill=lambda step: split_text(step, "name", " ", "1"),
        broken=lambda step: split_text(step, "name", ""),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: split_text(step, name, text),
        hostile_result=split_result,
    ),
    # The six simple text operations share their form and code writer: one
    # row for a method that gives text, one for the one that gives numbers.
    simple_text_case(text_operations.ToLowercase, "lower", "_lower"),
    simple_text_case(text_operations.LengthOfString, "len", "_length"),
    StepCase(
        name="text_operations-FindAndReplaceText",
        factory=lambda fm: text_operations.FindAndReplaceText(frame_manager=fm),
        frame=names_frame,
        fill=lambda step: find_replace(step, "name", ", ", " "),
        refill=lambda step: find_replace(step, "name", r"^\s+|\s+$", "", True),
        broken=lambda step: find_replace(step, None, "a", "b"),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: find_replace(step, name, text, "R", new_name=text),
        hostile_result=lambda frame, name, text: with_column(
            frame, text, frame[name].str.replace(text, "R", regex=False)),
    ),
    StepCase(
        name="text_operations-ExtractText",
        factory=lambda fm: text_operations.ExtractText(frame_manager=fm),
        frame=names_frame,
        fill=lambda step: extract_by_position(step, "name", "0", "3"),
        refill=lambda step: extract_by_position(step, "name", "-3"),
        broken=lambda step: extract_by_position(step, "name", "3.5"),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: extract_by_position(step, name, " 1 ",
                                                                  new_name=text),
        hostile_result=lambda frame, name, text: with_column(frame, text, frame[name].str[1:]),
    ),
    # The running calculations share their form and code writer; they differ
    # in the method that ends the code.
    running_case(running_calculations.PercentageChange,
                 lambda grouped: grouped.pct_change(fill_method=None)),
    running_case(running_calculations.CumulativeSum, lambda grouped: grouped.cumsum()),
    StepCase(
        name="sparse_column_removal",
        chooses_columns=False,
        factory=lambda fm: sparse_column_removal.SparseColumnRemoval(frame_manager=fm),
        frame=sparse_frame,
        fill=lambda step: drop_sparse(step, "all"),
        refill=lambda step: drop_sparse(step, "any"),
        broken=lambda step: setattr(step.new_df_name_input, "value", " "),
        hostile_frame=lambda name, text: pd.DataFrame({name: [None, None], "n": [1, 2]}),
        hostile_fill=lambda step, name, text: drop_sparse(step, "all"),
        hostile_result=lambda frame, name, text: frame[["n"]],
    ),
    StepCase(
        name="table_join",
        factory=lambda fm: table_join.TableJoin(frame_manager=fm),
        frame=numbers_and_text,
        others=lambda: {"orders": pd.DataFrame({"a": [1, 3, 3], "qty": [5, 6, 7]})},
        fill=lambda step: join(step, [("a", "a")], mode=table_join.SELECT_SOME_COLUMNS),
        refill=lambda step: join(step, [("a", "a")], how="left"),
        broken=lambda step: join(step, [("a", "a"), ("b", "a")]),
        hostile_frame=lambda name, text: pd.DataFrame({name: [1.0, 2.0], "n": [3.0, 4.0]}),
        hostile_others=lambda name, text: {
            "orders": pd.DataFrame({name: [2.0, 1.0, 2.0], text: [5, 6, 7], "n": [0, 0, 0]})},
        hostile_fill=lambda step, name, text: join(
            step, [(name, name)], mode=table_join.SELECT_SOME_COLUMNS, columns=[text]),
        hostile_result=lambda frame, name, text: pd.merge(
            frame, pd.DataFrame({name: [2.0, 1.0, 2.0], text: [5, 6, 7]}), on=[name]),
    ),
    StepCase(
        name="concat",
        chooses_columns=False,
        factory=lambda fm: concat.Concat(frame_manager=fm),
        frame=numbers_and_text,
        others=lambda: {"more": numbers_and_text().iloc[::-1],
                        "extra": pd.DataFrame({"c": [7, 8, 9]})},
        fill=lambda step: stack(step, ["more"]),
        refill=lambda step: stack(step, ["extra"], "horizontal"),
        broken=lambda step: stack(step, []),
        hostile_frame=lambda name, text: pd.DataFrame({name: [1.0, 2.0], "n": [3.0, 4.0]}),
        hostile_others=lambda name, text: {"more": pd.DataFrame({name: [5.0], "n": [6.0]})},
        hostile_fill=lambda step, name, text: stack(step, ["more"]),
        hostile_result=lambda frame, name, text: pd.concat(
            [frame, pd.DataFrame({name: [5.0], "n": [6.0]})], ignore_index=True),
    ),
    StepCase(
        name="duplicate_rows",
        factory=lambda fm: duplicate_rows.DuplicateRowsTransformer(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: pick(step, ["a"], "last"),
        refill=lambda step: pick(step, ["[All columns]"], "first"),
        broken=lambda step: pick(step, []),
        hostile_frame=repeated_text,
        hostile_fill=lambda step, name, text: pick(step, [name], "last"),
        hostile_result=lambda frame, name, text: frame.iloc[[1, 2]],
    ),
    StepCase(
        name="missing_row_removal",
        factory=lambda fm: missing_row_removal.MissingRowRemoval(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: setattr(step.column_dropdown_select, "value", ["b", "a"]),
        refill=lambda step: setattr(step.column_dropdown_select, "value", []),
        broken=lambda step: setattr(step.new_df_name_input, "value", "2nd"),
        hostile_frame=gappy_text,
        hostile_fill=lambda step, name, text: setattr(
            step.column_dropdown_select, "value", [name]),
        hostile_result=lambda frame, name, text: frame.iloc[[0, 2]],
    ),
    StepCase(
        name="column_duplicate",
        factory=lambda fm: column_duplicate.ColumnDuplicate(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: copy_column(step, "t", "c"),
        refill=lambda step: copy_column(step, "b", "a"),
        broken=lambda step: copy_column(step, "a", ""),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: copy_column(step, name, text),
        hostile_result=lambda frame, name, text: with_column(frame, text, frame[name]),
    ),
    # Each run encodes the newest column, which the run before made.
    StepCase(
        name="indicator_columns",
        factory=lambda fm: indicator_columns.IndicatorColumns(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: encode(step, step.column_picker.options[-1]["value"], True),
        refill=lambda step: encode(step, "a", False),
        broken=lambda step: setattr(step.column_picker, "value", []),
        hostile_frame=repeated_text,
        hostile_fill=lambda step, name, text: encode(step, name, False),
        hostile_result=lambda frame, name, text: pd.get_dummies(frame, columns=[name]),
    ),
    # The name input is not on the form: a name code cannot bind is the one
    # way this step fails.
    StepCase(
        name="tidy_column_names",
        chooses_columns=False,
        factory=lambda fm: tidy_column_names.TidyColumnNames(frame_manager=fm),
        frame=lambda: with_column(numbers_and_text(), "Alpha Beta", [1, 2, 3]),
        fill=open_form,
        refill=open_form,
        broken=lambda step: setattr(step.new_df_name_input, "value", "no name"),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: open_form(step),
        hostile_result=lambda frame, name, text: frame.set_axis(
            cleaned_names(frame.columns), axis=1),
    ),
    StepCase(
        name="frame_duplicate",
        chooses_columns=False,
        factory=lambda fm: frame_duplicate.FrameDuplicate(frame_manager=fm),
        frame=numbers_and_text,
        fill=open_form,
        refill=lambda step: setattr(step.new_df_name_input, "value", "copied"),
        broken=lambda step: setattr(step.new_df_name_input, "value", "2nd"),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: open_form(step),
        hostile_result=lambda frame, name, text: frame,
    ),
    StepCase(
        name="group_aggregate",
        factory=lambda fm: group_aggregate.GroupbyWithMultiselect(frame_manager=fm),
        frame=keys_and_numbers,
        fill=lambda step: group(step, ["a"], ["max"], [last_column(step)]),
        refill=lambda step: group(step, ["a"], ["min", "sum"], [last_column(step)]),
        broken=lambda step: group(step, [], ["max"], ["b"]),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: group(step, [name], ["sum"], ["n"]),
        hostile_result=lambda frame, name, text: grouped(frame, name, "n_sum", "n", "sum"),
    ),
    # The hostile name as the aggregated column.
    StepCase(
        name="group_aggregate_column",
        factory=lambda fm: group_aggregate.GroupbyWithMultiselect(frame_manager=fm),
        frame=keys_and_numbers,
        fill=lambda step: group(step, ["a"], ["count"], [last_column(step)]),
        refill=lambda step: group(step, ["a"], ["first"], [last_column(step)]),
        broken=lambda step: group(step, ["a"], [], ["b"]),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: group(step, ["n"], ["first"], [name]),
        hostile_result=lambda frame, name, text: grouped(frame, "n", name + "_first", name,
                                                         "first"),
    ),
    StepCase(
        name="named_group_aggregate",
        factory=lambda fm: named_group_aggregate.NamedGroupAggregate(frame_manager=fm),
        frame=keys_and_numbers,
        fill=lambda step: group_named(step, ["a"], "max", "b", "b"),
        refill=lambda step: group_named(step, ["a"], "mean", "b", "b"),
        broken=lambda step: group_named(step, ["a"], "max", None, "b"),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: group_named(step, [name], "sum", "n", text),
        hostile_result=lambda frame, name, text: grouped(frame, name, text, "n", "sum"),
    ),
    StepCase(
        name="named_group_aggregate_column",
        factory=lambda fm: named_group_aggregate.NamedGroupAggregate(frame_manager=fm),
        frame=keys_and_numbers,
        fill=lambda step: group_named(step, ["a"], "max", "b", "b"),
        refill=lambda step: group_named(step, ["a"], "min", "b", "b"),
        broken=lambda step: group_named(step, [], "max", "b"),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: group_named(step, ["n"], "last", name),
        hostile_result=lambda frame, name, text: grouped(frame, "n", name + "_last", name,
                                                         "last"),
    ),
    StepCase(
        name="reshape_wide",
        factory=lambda fm: reshape_wide.ReshapeWide(frame_manager=fm),
        frame=long_frame,
        fill=lambda step: None,
        refill=lambda step: pivot(step, "a", "v"),
        broken=lambda step: pivot(step, last_column(step), last_column(step)),
        hostile_frame=lambda name, text: pd.DataFrame(
            {"id": [1, 1], "k": pd.Series([text, "plain"], dtype=object), name: [1.0, 2.0]}),
        hostile_fill=lambda step, name, text: pivot(step, "k", name),
        hostile_result=lambda frame, name, text: frame.pivot(
            index="id", columns="k", values=name).reset_index().rename_axis(columns=""),
    ),
    StepCase(
        name="reshape_long",
        factory=lambda fm: reshape_long.ReshapeLong(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: melt(step, ["a"]),
        refill=lambda step: melt(step, ["a", "b"]),
        broken=lambda step: (melt(step, ["a"]), setattr(step.new_df_name_input, "value", "1x")),
        hostile_frame=text_column,
        hostile_fill=lambda step, name, text: melt(step, [name]),
        hostile_result=lambda frame, name, text: frame.melt(id_vars=[name]),
    ),
    StepCase(
        name="column_binning",
        factory=lambda fm: column_binning.ColumnBinning(frame_manager=fm),
        frame=numbers_and_text,
        fill=lambda step: bin_by_count(step, "b", "2", "c"),
        refill=lambda step: bin_by_count(step, "a", "[0, 2, 3]", "c"),
        broken=lambda step: bin_by_count(step, "a", "x"),
        hostile_frame=lambda name, text: pd.DataFrame({name: [1.0, 5.0, 10.0], "n": [1, 2, 3]}),
        hostile_fill=lambda step, name, text: bin_by_interval(step, name, "0", "10", text, text),
        hostile_result=lambda frame, name, text: with_column(frame, text, pd.cut(
            frame[name], bins=[0, 10], include_lowest=True, labels=[text])),
    ),
    StepCase(
        name="date_parts_extractor",
        factory=lambda fm: date_parts_extractor.DatePartsExtractor(frame_manager=fm),
        frame=numbers_text_and_days,
        fill=lambda step: extract(step, "d", ["year", "weekday_name"]),
        refill=lambda step: extract(step, "d", ["timestamp"]),
        broken=lambda step: extract(step, "d", []),
        hostile_frame=days_column,
        hostile_fill=lambda step, name, text: extract(step, name, ["dayofmonth"]),
        hostile_result=lambda frame, name, text: with_column(
            frame, name + "_dayofmonth", frame[name].dt.day),
    ),
    StepCase(
        name="date_resampling",
        factory=lambda fm: date_resampling.DateResampling(frame_manager=fm),
        frame=numbers_text_and_days,
        fill=lambda step: resample(step, "d", "ffill()"),
        refill=lambda step: resample(step, "d", "mean(numeric_only=True)", "2"),
        broken=lambda step: resample(step, "d", "ffill()", "x"),
        hostile_frame=days_column,
        hostile_fill=lambda step, name, text: resample(step, name, "asfreq()"),
        hostile_result=lambda frame, name, text: frame.set_index(name).resample("1D").asfreq()
        .reset_index(),
    ),
]


def param(*values, id, reason=None):
    """A test parameter, expected to fail for `reason` when one is given."""
    marks = [pytest.mark.xfail(strict=True, reason=reason)] if reason else []
    return pytest.param(*values, id=id, marks=marks)


def rows(check):
    """The table as parameters of `check`, with the xfail marks the rows give."""
    return [param(case, id=case.name, reason=case.xfail.get(check)) for case in STEPS]


# Hostile column names and typed texts, each a pair that must stay literal.
HOSTILE = [
    ("quotes", "it's \"q\"", f"x'); open({PWNED!r}, 'w'); ('"),
    ("leading-quote", f"'x' + str(__import__('os').system('touch {PWNED}'))",
     f"'t' + str(open({PWNED!r}, 'w'))"),
    ("backslash", "a\\b\\", f"\\'); open({PWNED!r}, 'w') #"),
    ("newline", "line\nimport os", f"line\nopen({PWNED!r}, 'w')"),
    ("markup", "<img src=x onerror=alert(1)>", "<img src=x onerror=alert(2)>"),
    ("lone-surrogate", "m\ud800", "t\udc00"),
    ("payload", f"x'] = 1; open({PWNED!r}, 'w'); df['", f"{{open({PWNED!r}, 'w')}} %s %(x)s"),
]


def hostile_params():
    return [param(case, name, text, id=f"{case.name}-{case_id}",
                  reason=case.hostile_xfail.get(case_id))
            for case in STEPS for case_id, name, text in HOSTILE]


# ------------------------------------------------------------------ fixtures and helpers


@pytest.fixture
def undo_levels():
    """Sets the undo levels of the managers a test builds; restores them after."""
    saved = config.get_option("global.undo_levels")
    yield lambda levels: config.set_option("global.undo_levels", levels)
    config.set_option("global.undo_levels", saved)


def manager(frame, others):
    """A frame manager of `frame` as df, with the `others` frames bound
    beside it in its namespace."""
    fm = manager_of(frame)
    fm.symbols.update(others)
    return fm


def run(case, fm, fill=None):
    step = case.factory(fm)
    (fill or case.fill)(step)
    step.execute()
    return step


def preview_code(step):
    """The code the form's preview shows, as text."""
    value = step.code_preview_outlet.value
    start, end = value.index("<code>") + len("<code>"), value.rindex("</code>")
    return html.unescape(value[start:end])


def widgets_below(root):
    """Every widget reachable from `root` through children and widget traits."""
    seen, todo = {}, [root]
    while todo:
        widget = todo.pop()
        if id(widget) in seen:
            continue
        seen[id(widget)] = widget
        for name in widget.keys:
            value = getattr(widget, name, None)
            items = value if isinstance(value, (tuple, list)) else (value,)
            todo.extend(item for item in items if isinstance(item, ipywidgets.Widget))
    return list(seen.values())


def shown_texts(step):
    """Texts a browser would read as markup: HTML and Label values and every
    description, from the whole form."""
    window = WindowWithLoaderAndErrorModal()
    step.render_in(window)
    texts = [step.get_description()]
    for widget in widgets_below(window):
        if isinstance(widget, (ipywidgets.HTML, ipywidgets.HTMLMath, ipywidgets.Label)):
            texts.append(widget.value)
        description = getattr(widget, "description", None)
        if isinstance(description, str):
            texts.append(description)
    return texts


class _Text(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []

    def handle_data(self, data):
        self.parts.append(data)


def text_of(markup):
    """The text a browser shows for `markup`."""
    parser = _Text()
    parser.feed(markup)
    parser.close()
    return "".join(parser.parts)


def state(fm):
    """What a refused form must leave as it was."""
    return (fm.get_current_df(), fm.get_current_df().copy(), list(fm.transformations),
            list(fm.redo_transformations), dict(fm.symbols))


# ------------------------------------------------------------------ the checks


# Variables of the user under the names that steps once used for their
# helpers, and under the names steps bind for a few lines now (with the first
# name a step would take instead): bound in the user's namespace when the
# code is written, the exported code leaves them as they are.
USER_VARIABLES = {name: f"the user's {name}" for name in (
    "tmp_condition", "tmp_groupby_df", "tmp_codes", "split_df", "column_name",
    "cleaned_column_names", "id_", "multi_index", "column", "frondwise_condition",
    "frondwise_groups", "frondwise_groups_2", "frondwise_mad", "frondwise_ngroup")}


@dataclass
class Form:
    """A form of a step beyond its row's fill, for the replay check (the
    fields as in StepCase; `fill` runs twice in a row)."""
    name: str
    factory: Callable
    frame: Callable[[], pd.DataFrame]
    fill: Callable
    others: Callable[[], dict] = dict


def group_both_written_out(step):
    """Both written-out functions of the last column, merged as new columns."""
    group(step, ["a"], ["mad", "ngroup"], [last_column(step)])
    step.test_select_merge_result(True)


def group_named_both_written_out(step):
    column = last_column(step)
    group_named(step, ["a"], "mad", column)
    step.aggregation_section.add_selector()
    group_named(step, ["a"], "ngroup", column)
    step.test_select_merge_result(True)


# The forms whose code binds a helper name of its own.
FORMS = [
    Form("value_assignment-else", lambda fm: value_assignment.ValueAssignment(frame_manager=fm),
         numbers_and_text,
         lambda step: assign(step, "b", ("a", ">", "1"), "non-string value", "9.5", "0.0")),
    Form("group_aggregate-written-out",
         lambda fm: group_aggregate.GroupbyWithMultiselect(frame_manager=fm), keys_and_numbers,
         group_both_written_out),
    Form("named_group_aggregate-written-out",
         lambda fm: named_group_aggregate.NamedGroupAggregate(frame_manager=fm),
         keys_and_numbers, group_named_both_written_out),
]


@pytest.mark.parametrize("case", rows("replay") + [param(form, id=form.name) for form in FORMS])
def test_exported_code_replays_to_the_current_frame(case):
    frame = case.frame()
    fm = manager(frame, {**case.others(), **USER_VARIABLES})
    run(case, fm)
    run(case, fm)
    namespace = replay(fm, frame, frames={**case.others(), **USER_VARIABLES})
    assert {name: namespace[name] for name in USER_VARIABLES} == USER_VARIABLES


@pytest.mark.parametrize("case, name, text", hostile_params())
def test_hostile_names_and_texts_stay_literals(case, name, text):
    if os.path.exists(PWNED):
        os.remove(PWNED)
    try:
        check_hostile(case, name, text)
    except Exception:
        # A report holding a lone surrogate cannot travel between workers.
        raise AssertionError(printable(traceback.format_exc())) from None
    finally:
        if os.path.exists(PWNED):
            os.remove(PWNED)


def check_hostile(case, name, text):
    frame = case.hostile_frame(name, text)
    others = case.hostile_others(name, text)
    fm = manager(frame, others)
    step = case.factory(fm)
    case.hostile_fill(step, name, text)
    step.execute()
    assert not os.path.exists(PWNED), "the step ran a payload in the kernel"
    assert set(fm.symbols) == {"df", *others}
    pd.testing.assert_frame_equal(fm.get_current_df(), case.hostile_result(frame, name, text))
    namespace = replay(fm, frame, frames=others)
    assert not os.path.exists(PWNED), "the exported code ran a payload"
    assert set(namespace) == {"df", *others}
    live = [t for t in shown_texts(step) if "<img" in t]
    assert not live, "markup shown unescaped"


BREAKERS = [
    ("own", None),
    ("result-pd", "pd"),
    ("result-np", "np"),
    ("result-keyword", "class"),
]


def breaker_params():
    return [param(case, result_name, id=f"{case.name}-{breaker_id}",
                  reason=case.xfail.get("refuse"))
            for case in STEPS for breaker_id, result_name in BREAKERS]


@pytest.mark.parametrize("case, result_name", breaker_params())
def test_a_form_that_cannot_run_records_nothing(case, result_name):
    frame = case.frame()
    fm = manager(frame, case.others())
    fm.symbols["keep"] = 42
    run(case, fm)
    run(case, fm)
    fm.undo()
    current, contents, history, redo, symbols = state(fm)
    step = case.factory(fm)
    if result_name is None:
        case.broken(step)
    else:
        case.fill(step)
        step.new_df_name_input.value = result_name
    with pytest.raises(Exception) as error:
        step.execute()
    assert isinstance(error.value, (FrondwiseError, ValueError, TypeError, SyntaxError,
                                    KeyError, NameError))
    if result_name is not None:
        assert f"<b>{result_name}</b>" in str(error.value), "the message names the refused name"
    if isinstance(error.value, FrondwiseError):
        # A refusal that comes before anything runs (the name, the form's
        # checks, its code) is what the preview says instead of code; one that
        # only running the code finds (a value that cannot be converted) is not.
        step.update_code_preview()
        try:
            step._if_new_df_name_is_invalid_raise_error()
            if step.is_valid_transformation():
                step.get_final_code()
        except FrondwiseError as refusal:
            assert str(refusal) == str(error.value)
            assert step.code_preview_outlet.value == (
                f'<div class="frondwise-code-preview-missing">{refusal}</div>')
    assert fm.get_current_df() is current
    pd.testing.assert_frame_equal(fm.get_current_df(), contents)
    assert fm.transformations == history and fm.redo_transformations == redo
    assert fm.symbols == symbols
    assert all(fm.symbols[k] is v for k, v in symbols.items())


@pytest.mark.parametrize("case", rows("edit"))
def test_editing_the_newest_step_keeps_one_step(case):
    frame = case.frame()
    fm = manager(frame, case.others())
    step = run(case, fm)
    case.refill(step)
    step.execute()
    assert fm.transformations == [step] and fm.redo_transformations == []
    expected = manager(frame, case.others())
    run(case, expected, lambda fresh: (case.fill(fresh), case.refill(fresh)))
    pd.testing.assert_frame_equal(fm.get_current_df(), expected.get_current_df())
    replay(fm, frame, frames=case.others())


def test_an_edit_into_another_frame_name_lets_the_old_name_go():
    frame = pd.DataFrame({"a": [1.0, None, 3.0]})
    fm = manager(frame, {})
    step = missing_row_removal.MissingRowRemoval(frame_manager=fm)
    step.new_df_name_input.value = "first"
    step.execute()
    assert fm.symbols["first"] is fm.get_current_df()
    step.new_df_name_input.value = "second"
    step.execute()
    assert "first" not in fm.symbols and fm.symbols["second"] is fm.get_current_df()
    join = table_join.TableJoin(frame_manager=fm)
    assert "first" not in [o["value"] for o in join.table_selector.right_df_dropdown.options]
    fm.undo()
    assert "first" not in fm.symbols and "second" not in fm.symbols
    assert fm.symbols["df"] is frame
    fm.redo()
    assert "first" not in fm.symbols and fm.symbols["second"] is fm.get_current_df()
    replay(fm, frame)


@pytest.mark.parametrize("case", rows("memory"))
def test_frames_past_the_undo_bound_are_released(case, undo_levels, own_gc):
    levels = 2
    undo_levels(levels)
    fm = manager(case.frame(), case.others())
    made = []
    for _ in range(levels + 5):
        run(case, fm)
        made.append(weakref.ref(fm.get_current_df()))
    gc.collect()
    alive = sum(ref() is not None for ref in made)
    assert alive <= levels + 2, f"{alive} of {len(made)} frames are still reachable"


def typed_form(case):
    """The frame, the other frames and the filler of the hostile form with
    quotes: every text input of the form gets typed text."""
    _, name, text = HOSTILE[0]
    return (lambda: case.hostile_frame(name, text), case.hostile_others(name, text),
            lambda step: case.hostile_fill(step, name, text))


@pytest.mark.parametrize("case, form", [
    param(case, form, id=f"{case.name}-{form}", reason=case.xfail.get("preview_" + form))
    for case in STEPS for form in ("chosen", "typed")])
def test_the_preview_is_the_code_that_runs(case, form):
    frame, others, fill = ((case.frame, case.others(), case.fill) if form == "chosen"
                           else typed_form(case))
    fm = manager(frame(), others)
    step = case.factory(fm)
    fill(step)
    shown = preview_code(step)
    assert shown == step.get_final_code()
    step.execute()
    code = fm.get_transformations_code()
    assert code.endswith("\n" + shown + "\n\n"), code


@pytest.mark.parametrize("case", rows("comment"))
def test_the_exported_comment_says_what_the_description_shows(case):
    fm = manager(case.frame(), case.others())
    step = run(case, fm)
    code = fm.get_transformations_code()
    comment = [line for line in code[:code.index("\n" + step.get_final_code())].splitlines()
               if not line.startswith("import ")]
    assert comment[0].startswith("# Step: ")
    said = "\n".join([comment[0][len("# Step: "):]] + [line[2:] for line in comment[1:]])
    assert said == text_of(step.get_description())


# Steps that keep some of the rows or columns, into the frame's own name or a
# new one: the replay holds the input frame, as a notebook does, so pandas 2
# warns at the column written next unless the result is a frame of its own.
# Each drops one row or column of the frame below (pandas does not warn when
# all stay).
ROW_STEPS = [
    ("filter", lambda fm: row_filter.RowFilter(frame_manager=fm),
     lambda step: filter_condition(step, 0, "a", ">", "1")),
    ("duplicates", lambda fm: duplicate_rows.DuplicateRowsTransformer(frame_manager=fm),
     lambda step: pick(step, ["a"], "last")),
    ("missing", lambda fm: missing_row_removal.MissingRowRemoval(frame_manager=fm),
     lambda step: setattr(step.column_dropdown_select, "value", ["b"])),
    ("missing-columns", lambda fm: sparse_column_removal.SparseColumnRemoval(frame_manager=fm),
     lambda step: drop_sparse(step, "any")),
]


@pytest.mark.parametrize("name", ["df", "subset"], ids=["same-name", "new-name"])
@pytest.mark.parametrize("factory, fill", [c[1:] for c in ROW_STEPS],
                         ids=[c[0] for c in ROW_STEPS])
def test_a_column_written_after_rows_were_kept_warns_nothing(factory, fill, name):
    # Columns of three types: pandas 2 marks a result without some of them as
    # a view of this frame.
    frame = pd.DataFrame({"a": [1, 2, 2, 3], "b": [1.0, None, 2.0, 0.5], "n": [None] * 4})
    fm = manager(frame, {})
    step = factory(fm)
    fill(step)
    step.new_df_name_input.value = name
    step.execute()
    writer = formula_column.FormulaColumn(frame_manager=fm)
    formula(writer, "c", "a * 2")
    writer.execute()
    assert fm.get_current_df_name() == name
    replay(fm, frame)


@pytest.mark.parametrize("case", rows("no_warning"))
def test_the_replay_after_a_filter_into_a_new_name_warns_nothing(case):
    frame = case.frame()
    fm = manager(frame, case.others())
    first = row_filter.RowFilter(frame_manager=fm)
    filter_condition(first, 0, "a", ">", "1")
    first.new_df_name_input.value = "subset"
    first.execute()
    run(case, fm)
    assert fm.get_current_df_name() == "subset"
    replay(fm, frame, frames=case.others())


def rename_every_column(fm):
    """Runs a step that renames every column of the current frame."""
    step = column_renaming.RenameMultipleColumnsTransformation(frame_manager=fm)
    for i, name in enumerate(fm.get_current_df().columns):
        if i:
            step.rename_section.add_selector()
        step.test_set_rename(name, f"{name}_renamed")
    step.execute()


@pytest.mark.parametrize("case", rows("columns_gone"))
def test_a_form_whose_columns_a_later_step_renamed_names_them(case):
    fm = manager(case.frame(), case.others())
    step = case.factory(fm)
    case.fill(step)
    rename_every_column(fm)
    current, contents, history, redo, symbols = state(fm)
    if not case.chooses_columns:
        step.execute()
        assert len(fm.transformations) == len(history) + 1
        return
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    message = str(error.value)
    assert "no longer has" in message
    named = [name for name in case.frame().columns if f"<b>{html.escape(repr(name))}</b>" in message]
    assert named, message
    assert fm.get_current_df() is current
    pd.testing.assert_frame_equal(fm.get_current_df(), contents)
    assert fm.transformations == history and fm.redo_transformations == redo
    assert fm.symbols == symbols
