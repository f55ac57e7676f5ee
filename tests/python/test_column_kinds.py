"""Every step of the menu on every kind of column a frame can hold.

One table: KINDS (the kinds of columns real frames hold, each as the first
column `x` of a small frame that also holds text, numbers and dates) against
FORMS (every step of the menu, the package's own plug-ins included, as a
user opens it with `x` chosen where the step chooses a column, and the
fields it cannot run without filled with plain values; a few choices that
meet the column's kind, such as the target of a type change, have a form
each). Each pair either runs, and its exported code replays to an equal
frame with only the input frames bound, or is refused clearly: a
FrondwiseError with a message, and nothing changed. Any other error fails.

The replays of a test process share one interpreter (conftest's Replayer),
each in a namespace holding only its frames.
"""

from __future__ import annotations

import importlib
from dataclasses import dataclass
from typing import Callable

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError, WindowWithLoaderAndErrorModal
from frondwise.step_catalog import builtin_steps, column_steps
from frondwise.transformation_plugins import multi_type_change
from frondwise.transformations import date_resampling, group_aggregate, type_converter
from frondwise.wrangler import plugin_steps
from conftest import Replayer, manager_of, replay
from test_step_contract import (assign, extract_by_position, filter_condition, find_replace,
                                formula, group, group_named, join, open_form, pivot, split_text,
                                stack, state)

PANDAS_3 = int(pd.__version__.split(".")[0]) >= 3

pytestmark = pytest.mark.usefixtures("inline")


# ------------------------------------------------------------------ the kinds

def dates(*texts, tz=None):
    return pd.Series(pd.to_datetime(list(texts)).tz_localize(tz))


# Four rows each, a value repeated and one missing where the kind has a
# missing value.
KINDS = {
    "lists": lambda: pd.Series([[1, 2], [], [1, 2], None], dtype=object),
    "dicts": lambda: pd.Series([{"a": 1}, {}, {"a": 1}, None], dtype=object),
    "complex": lambda: pd.Series([1 + 2j, 0j, 1 + 2j, np.nan]),
    "periods": lambda: pd.Series(pd.PeriodIndex(["2024-01", "2024-02", "2024-01", None],
                                                freq="M")),
    "intervals": lambda: pd.Series(pd.arrays.IntervalArray.from_tuples(
        [(0.0, 1.0), (1.0, 2.0), (0.0, 1.0), None])),
    "time spans": lambda: pd.Series(pd.to_timedelta(["1 day", "2 hours", "1 day", None])),
    "tz-aware dates": lambda: dates("2024-03-01 10:00", "2024-03-02 00:00", "2024-03-01 10:00",
                                    None, tz="Europe/Berlin"),
    "nullable integers": lambda: pd.Series([1, 2, 1, None], dtype="Int64"),
    "nullable booleans": lambda: pd.Series([True, False, True, None], dtype="boolean"),
    "categories": lambda: pd.Series(["a", "b", "a", None], dtype="category"),
    "mixed objects": lambda: pd.Series([1, "a", 2.5, None], dtype=object),
    "all missing": lambda: pd.Series([None] * 4, dtype=object),
    "text": lambda: pd.Series(["a", "b", "a", None]),
    "numbers": lambda: pd.Series([1.5, 2.0, 1.5, None]),
    "truth values": lambda: pd.Series([True, False, True, False]),
    "complex objects": lambda: pd.Series([1 + 2j, 0j, 1 + 2j, None], dtype=object),
    "numbers as objects": lambda: pd.Series([1.0, 9.0, 1.0, np.nan], dtype=object),
}


def kind_frame(kind):
    """The kind's column `x` first, then text, numbers and dates."""
    return pd.DataFrame({"x": KINDS[kind](), "t": ["p", "q", None, "p"],
                         "n": [1.0, 2.5, 3.0, 4.0],
                         "d": dates("2024-01-01", "2024-01-02", "2024-01-04", "2024-01-05")})


# ------------------------------------------------------------------ the forms

def offered(widget):
    """The values a dropdown offers."""
    return [option["value"] if isinstance(option, dict) else option
            for option in widget.options]


def choose(widget, value, many=False):
    """Chooses `value` where the dropdown offers it, as a user can."""
    if value in offered(widget):
        widget.value = [value] if many else value


def first_option(widget, many=False):
    values = offered(widget)
    if values:
        widget.value = values[:1] if many else values[0]


def filter_x(step):
    """The row filter's first condition, on `x` and of its default kind, with a
    value that suits the kind of condition."""
    row = step.condition_section.get_selectors()[0]
    condition = getattr(row, "condition", None)
    if hasattr(condition, "formula_input"):
        condition.formula_input.value = "2"
    elif hasattr(condition, "textfield"):
        datetimes = condition.__class__.__name__.startswith("Datetime")
        condition.textfield.value = "2024-03-02" if datetimes else "a"
    elif hasattr(condition, "selector_group") and hasattr(condition.selector_group, "options"):
        first_option(condition.selector_group, many=True)


def set_missing(step):
    assign(step, "x", ("n", ">", "2"), "missing value", "")


def replace_missing(step):
    choose(step.column_dropdown, "x")
    step.find_value.type_dropdown.value = "missing value"
    step.replace_value.type_dropdown.value = "non-string value"
    step.replace_value.value_input.value = "0"


def join_on_x(step):
    join(step, [("x", "x")])


def bin_x(step):
    choose(step.column_selector, "x")
    step.bin_provider.number_of_bins.value = "2"
    step.new_column_name_input.value = "x_bins"


def extract_first(step):
    first_option(step.selected_attributes, many=True)


def running_x(step):
    choose(step.value_column_input, "x")


def text_columns(step):
    choose(step.columns_input, "x", many=True)


def column_input(then=None):
    def fill(step):
        choose(step.column_input, "x")
        if then is not None:
            then(step)
    return fill


@dataclass
class Form:
    """A step as the menu offers it (`label`), opened and filled by `fill`."""
    label: str
    fill: Callable = open_form
    id: str = ""

    def __post_init__(self):
        self.id = self.id or self.label


def type_targets(label, target_of, choose_columns):
    """A form of the type change `label` for each target (the columns chosen
    first: choosing them sets the first target again)."""
    return [Form(label, lambda step, t=target: (choose_columns(step),
                                                step.test_set_target_dtype(t)),
                 f"{label} to {target}")
            for target in target_of.DTYPE_TRANSFORMATION
            if target != type_converter.ADVANCED_SECTION_SEPARATOR]


FORMS = [
    # The column view opens the type change on `x`; its first target is text.
    *type_targets("Change data type", type_converter, lambda step: None),
    Form("New column from formula", lambda step: formula(step, "x_copy", "x")),
    Form("Filter rows", filter_x),
    Form("Rename column", lambda step: setattr(step.new_name_input, "value", "x_renamed")),
    Form("Rename multiple columns", lambda step: step.test_set_rename("x", "x_renamed")),
    Form("Set/Update values", set_missing),
    Form("Replace exact values", replace_missing),
    Form("Encode as category codes", lambda step: setattr(step.columns, "value", ["x"])),
    Form("Join dataframes", join_on_x),
    Form("Concatenate dataframes", lambda step: stack(step, ["other"])),
    Form("Remove duplicate rows"),
    Form("Drop rows with missing values",
         lambda step: setattr(step.column_dropdown_select, "value", ["x"])),
    Form("Copy column", lambda step: setattr(step.new_column_name_input, "value", "x_copy")),
    Form("One-hot encode columns", lambda step: setattr(step.column_picker, "value", ["x"])),
    Form("Clean column names"),
    Form("Copy dataframe"),
    Form("Group by and aggregate", lambda step: group(step, ["x"], ["size"], ["n"])),
    *[Form("Group by and aggregate", lambda step, f=function: group(step, ["t"], [f], ["x"]),
           f"Group by t and aggregate x: {function}")
      for _, function in group_aggregate.AGGREGATION_OPTIONS],
    Form("Group by with column rename", lambda step: group_named(step, ["x"], "size", "n")),
    # The pivot's first choices leave `x` a row key; then `x` as each of its
    # columns.
    Form("Pivot (long to wide)"),
    Form("Pivot (long to wide)", lambda step: pivot(step, "x", "n"), "Pivot: x as the variable"),
    Form("Pivot (long to wide)", lambda step: pivot(step, "t", "x"), "Pivot: x as the value"),
    Form("Melt (wide to long)"),
    Form("Bin column", bin_x),
    Form("Extract datetime attributes", extract_first),
    # Each calculation of the resampling and of a grouping meets `x`.
    *[Form("Change datetime frequency (resample)",
           lambda step, c=code: setattr(step.calculation_dropdown, "value", c), f"Resample {code}")
      for _, code in date_resampling.CALCULATION_OPTIONS],
    *type_targets("Bulk change data types", multi_type_change,
                  lambda step: setattr(step.columns_input, "value", ["x"])),
    Form("Capitalize", text_columns),
    Form("Capitalize every word", text_columns),
    Form("Convert to lowercase", text_columns),
    Form("Convert to uppercase", text_columns),
    Form("Count the characters in text", text_columns),
    Form("Remove leading and trailing whitespaces", text_columns),
    Form("Cumulative product", running_x),
    Form("Cumulative sum", running_x),
    Form("Percentage change", running_x),
    Form("Drop columns with missing values"),
    Form("Extract text based on position",
         column_input(lambda step: extract_by_position(step, "x", "0", "1", "x_start"))),
    Form("Find and replace text in column",
         column_input(lambda step: find_replace(step, "x", "a", "b", new_name="x_found"))),
    Form("Split text column", column_input(lambda step: split_text(step, "x", ","))),
]


def menu():
    """The step menu's labels and classes: the package's own steps, then its
    plug-ins (not those that other tests of the process define)."""
    steps = {label: getattr(importlib.import_module(module), cls)
             for label, module, cls in builtin_steps()}
    steps.update((label, cls) for label, cls in plugin_steps().items()
                 if cls.__module__.startswith("frondwise."))
    return steps


COLUMN_STEPS = {label for label, _, _ in column_steps()}


def open_step(form, fm, column="x"):
    """The form's step on `fm`, opened as the menu opens it (a column's view
    on `column` for the steps it offers)."""
    cls = menu()[form.label]
    step = (cls(frame_manager=fm, column=column) if form.label in COLUMN_STEPS
            else cls(frame_manager=fm))
    step.render_in(WindowWithLoaderAndErrorModal())
    return step


# ------------------------------------------------------------------ the checks


@pytest.fixture(scope="module")
def replayer():
    shared = Replayer()
    yield shared
    shared.close()


def test_the_table_holds_every_step_of_the_menu():
    assert {form.label for form in FORMS} == set(menu())
    ids = [form.id for form in FORMS]
    assert len(ids) == len(set(ids))


def pairs():
    return [pytest.param(kind, form, id=f"{kind}-{form.id}") for kind in KINDS for form in FORMS]


@pytest.mark.parametrize("kind, form", pairs())
def test_a_step_on_a_kind_of_column_runs_and_replays_or_is_refused(kind, form, replayer):
    frame = kind_frame(kind)
    others = {"other": kind_frame(kind)}
    fm = manager_of(frame)
    fm.symbols.update(others)
    current, contents, history, redo, symbols = state(fm)
    step = open_step(form, fm)
    form.fill(step)
    try:
        step.execute()
    except FrondwiseError as refusal:
        assert str(refusal).strip(), "a refusal without a message"
        assert step.result is None
        assert fm.get_current_df() is current
        pd.testing.assert_frame_equal(fm.get_current_df(), contents)
        assert fm.transformations == history and fm.redo_transformations == redo
        assert fm.symbols == symbols
        return
    assert len(fm.transformations) == 1
    replay(fm, frame, frames=others, replayer=replayer)


# ------------------------------------------------------------------ cells that hold lists or dicts


def json_rows():
    """Rows read from JSON: lists and dicts in cells beside text and numbers."""
    return pd.DataFrame({"user": ["ann", "bob", "ann", "cy"],
                         "tags": pd.Series([["a"], ["b", "c"], ["a"], None], dtype=object),
                         "meta": pd.Series([{"k": 1}, {}, {"k": 1}, {"k": 2}], dtype=object),
                         "v": [1.0, 2.0, None, 4.0]})


def run_step(fm, label, fill, column):
    """Runs the step `label` opened on `column` (as its column's view opens
    it, where it is offered there) and filled by `fill`."""
    step = open_step(Form(label), fm, column)
    fill(step)
    step.execute()
    return step


# Steps that read the cells of lists and dicts without comparing them, or
# compare only other columns: they run as before.
BESIDE_LISTS = [
    ("Filter rows", "v", lambda step: filter_condition(step, 0, "v", ">", "0")),
    ("Rename column", "tags", lambda step: setattr(step.new_name_input, "value", "labels")),
    ("Copy column", None, lambda step: (setattr(step.column_to_copy, "value", "meta"),
                                        setattr(step.new_column_name_input, "value", "meta_2"))),
    ("Drop rows with missing values", None,
     lambda step: setattr(step.column_dropdown_select, "value", ["labels"])),
    ("Remove duplicate rows", None,
     lambda step: setattr(step.column_dropdown_select, "value", ["user"])),
    ("Encode as category codes", None, lambda step: setattr(step.columns, "value", ["user"])),
    ("Group by and aggregate", None,
     lambda step: group(step, ["user"], ["count", "first"], ["labels"])),
]


def test_steps_that_do_not_compare_lists_or_dicts_run_beside_them(replayer):
    frame = json_rows()
    fm = manager_of(frame)
    for label, column, fill in BESIDE_LISTS:
        run_step(fm, label, fill, column)
    assert len(fm.transformations) == len(BESIDE_LISTS)
    result = fm.get_current_df()
    assert result["user"].tolist() == ["ann", "bob"]
    assert result["labels_first"].tolist() == [["a"], ["b", "c"]]
    replay(fm, frame, replayer=replayer)


def test_a_refused_form_runs_once_edited_and_after_the_column_became_text(replayer):
    frame = json_rows()
    fm = manager_of(frame)
    codes = open_step(Form("Encode as category codes"), fm, None)
    codes.columns.value = ["user", "tags"]
    with pytest.raises(FrondwiseError, match="The column <b>tags</b> holds lists"):
        codes.execute()
    assert fm.transformations == []
    codes.columns.value = ["user"]
    codes.execute()
    run_step(fm, "Change data type", lambda step: step.test_set_target_dtype("string"), "tags")
    run_step(fm, "Encode as category codes", lambda step: setattr(step.columns, "value", ["tags"]),
             None)
    result = fm.get_current_df()
    assert result["tags_label"].tolist() == [0, 1, 0, -1]
    replay(fm, frame, replayer=replayer)


def test_tuples_are_keys_and_a_tuple_holding_a_list_is_refused(replayer):
    frame = pd.DataFrame({"pair": pd.Series([(1, "a"), (2, "b"), (1, "a")], dtype=object),
                          "v": [1.0, 2.0, 3.0]})
    fm = manager_of(frame)
    run_step(fm, "Encode as category codes", lambda step: setattr(step.columns, "value", ["pair"]),
             None)
    run_step(fm, "Group by and aggregate", lambda step: group(step, ["pair"], ["sum"], ["v"]),
             None)
    assert fm.get_current_df()["v_sum"].tolist() == [4.0, 2.0]
    replay(fm, frame, replayer=replayer)
    nested = frame.assign(pair=pd.Series([(1, "a"), (2, ["b"]), (1, "a")], dtype=object))
    step = open_step(Form("Encode as category codes"), manager_of(nested), None)
    step.columns.value = ["pair"]
    with pytest.raises(FrondwiseError, match=r"The column <b>pair</b> holds values of type "
                                             r"<b>tuple</b> \(the first in row <b>1</b>\)"):
        step.execute()


def test_a_grouping_refused_for_its_text_column_runs_once_edited_on_real_data(replayer):
    from frondwise.datasets.example_datasets import get_titanic_df
    frame = get_titanic_df()
    fm = manager_of(frame)
    step = open_step(Form("Group by and aggregate"), fm, None)
    group(step, ["pclass", "sex"], ["mean", "nunique"], ["age", "name"])
    with pytest.raises(FrondwiseError, match="<b>Mean/Average</b> cannot be calculated for the "
                                             "column <b>name</b>"):
        step.execute()
    assert fm.transformations == []
    group(step, ["pclass", "sex"], ["mean", "nunique"], ["age", "fare"])
    step.execute()
    result = fm.get_current_df()
    assert len(result) == 6 and "age_mean" in result and "fare_nunique" in result
    replay(fm, frame, replayer=replayer)
