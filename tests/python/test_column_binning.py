"""Binning a column: the label and cut fragments, every bin type with every
label and cut style executed on a small column, fixed and custom limits,
and typed text that is refused without being run."""

import html
import os
import tempfile
import warnings
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError, WindowWithLoaderAndErrorModal
from frondwise.transformations import column_binning as cb
from frondwise.transformations import type_converter
from conftest import manager_of, replay
from test_step_contract import convert

pytestmark = pytest.mark.usefixtures("inline")

VALUES = [0, 5, 10, 15, 20]


def step_on(frame=None, column=None):
    frame = pd.DataFrame({"v": VALUES, "t": list("abcde")}) if frame is None else frame
    fm = manager_of(frame)
    return fm, cb.ColumnBinning(frame_manager=fm, column=column)


def choose(step, bin_type, labels=cb.DEFAULT_LABELS, cut=cb.UPPER_BOUND_INCLUSIVE, start=None,
           precision=None):
    step.binning_type.value = bin_type
    step.label_config.labels_type.value = labels
    option = step.label_config.config_option
    if start is not None:
        option.min_count.value = start
    if precision is not None:
        option.precision.value = precision
    step.cut_limits_config.dropdown.value = cut


def fill_fixed(step, width, low="", high=""):
    provider = step.bin_provider
    provider.bin_width.value, provider.min_value.value, provider.max_value.value = width, low, high


def fill_intervals(step, rows):
    provider = step.bin_provider
    for index, (low, high, label) in enumerate(rows):
        if index >= len(provider.get_selectors()):
            provider.add_selector()
        row = provider.get_selectors()[index]
        row.from_.value, row.to_.value, row.label.value = low, high, label


def rendered_texts(step):
    """The HTML texts of the step's window once rendered."""
    window = WindowWithLoaderAndErrorModal()
    step.render_in(window)
    texts, todo = [], [window]
    while todo:
        widget = todo.pop()
        texts.append(getattr(widget, "value", None))
        todo.extend(getattr(widget, "children", ()))
    return [text for text in texts if isinstance(text, str)]


# ------------------------------------------------------------------ fragments


@pytest.mark.parametrize("labels, start, precision, bins, fragment", [
    (cb.DEFAULT_LABELS, None, None, "10", ""),
    (cb.RANGE_LABELS, None, " 2 ", "10", ", precision=2"),
    (cb.ASCENDING_COUNT_LABELS, "0", None, "4", ", labels=range(0, 4)"),
    (cb.ASCENDING_COUNT_LABELS, "-2", None, "3", ", labels=range(-2, 1)"),
    (cb.DESCENDING_COUNT_LABELS, "0", None, "3", ", labels=range(2, -1, -1)"),
    (cb.DESCENDING_COUNT_LABELS, " 1 ", None, "10", ", labels=range(10, 0, -1)"),
], ids=["default", "precision", "ascending-from-0", "ascending-from-minus-2",
        "descending-from-0", "descending-spaces"])
def test_label_fragment(labels, start, precision, bins, fragment):
    _, step = step_on()
    choose(step, cb.FIXED_NUMBER_OF_BINS, labels, start=start, precision=precision)
    step.bin_provider.number_of_bins.value = bins
    assert step.label_config.get_label_kwargs() == fragment
    assert step.get_code().endswith(f"bins={bins}{fragment})")


@pytest.mark.parametrize("cut, consider_lowest, fragment", [
    (cb.UPPER_BOUND_INCLUSIVE, True, ", include_lowest=True"),
    (cb.UPPER_BOUND_INCLUSIVE, False, ""),
    (cb.LOWER_BOUND_INCLUSIVE, True, ", right=False"),
    (cb.LOWER_BOUND_INCLUSIVE, False, ", right=False"),
], ids=["upper-lowest", "upper", "lower-lowest", "lower"])
def test_cut_fragment(cut, consider_lowest, fragment):
    _, step = step_on()
    step.cut_limits_config.dropdown.value = cut
    assert step.get_bin_cut_kwargs(consider_lowest=consider_lowest) == fragment


@pytest.mark.parametrize("labels, start, bins, field", [
    (cb.ASCENDING_COUNT_LABELS, "5.0", "3", "Start counting at"),
    (cb.DESCENDING_COUNT_LABELS, "", "3", "Start counting at"),
    (cb.ASCENDING_COUNT_LABELS, "1", "[0, 10, 20]", "Number of bins"),
    (cb.RANGE_LABELS, None, "3", "Bin label precision"),
], ids=["decimal-start", "empty-start", "list-of-edges", "precision-letters"])
def test_label_inputs_that_are_no_whole_number_are_refused(labels, start, bins, field):
    _, step = step_on()
    choose(step, cb.FIXED_NUMBER_OF_BINS, labels, start=start,
           precision="x" if labels == cb.RANGE_LABELS else None)
    step.bin_provider.number_of_bins.value = bins
    with pytest.raises(FrondwiseError, match=field):
        step.get_code()


# ------------------------------------------------------------------ bins of each value

# The bin (0 for the lowest, -1 for none) of each of VALUES under each cut style.
UPPER, LOWER = cb.UPPER_BOUND_INCLUSIVE, cb.LOWER_BOUND_INCLUSIVE
COUNTED = [
    ("number-of-bins", cb.FIXED_NUMBER_OF_BINS, "2", UPPER, [0, 0, 0, 1, 1]),
    ("number-of-bins", cb.FIXED_NUMBER_OF_BINS, "2", LOWER, [0, 0, 1, 1, 1]),
    ("fixed-interval", cb.FIXED_INTERVAL_BINS, ("10", "0", "20"), UPPER, [0, 0, 0, 1, 1]),
    # [a, b) leaves the top edge out, as pandas cuts.
    ("fixed-interval", cb.FIXED_INTERVAL_BINS, ("10", "0", "20"), LOWER, [0, 0, 1, 1, -1]),
    ("quantile", cb.QUANTILE_BINS, "2", UPPER, [0, 0, 0, 1, 1]),
]
LABEL_STYLES = [
    (cb.DEFAULT_LABELS, None),
    (cb.RANGE_LABELS, None),
    (cb.ASCENDING_COUNT_LABELS, "-2"),
    (cb.DESCENDING_COUNT_LABELS, "3"),
]


def counted_params():
    return [pytest.param(bin_type, inputs, cut, codes, labels, start,
                         id=f"{name}-{'upper' if cut == UPPER else 'lower'}-{labels.split(',')[0]}")
            for name, bin_type, inputs, cut, codes in COUNTED
            for labels, start in LABEL_STYLES]


@pytest.mark.parametrize("bin_type, inputs, cut, codes, labels, start", counted_params())
def test_each_value_lands_in_its_bin(bin_type, inputs, cut, codes, labels, start):
    fm, step = step_on()
    choose(step, bin_type, labels, cut, start=start)
    if bin_type == cb.FIXED_INTERVAL_BINS:
        fill_fixed(step, *inputs)
    elif bin_type == cb.QUANTILE_BINS:
        step.bin_provider.number_of_quantiles.value = inputs
    else:
        step.bin_provider.number_of_bins.value = inputs
    step.new_column_name_input.value = "bin"
    step.execute()
    binned = fm.get_current_df()["bin"]
    assert binned.cat.codes.tolist() == codes
    names = list(binned.cat.categories)
    if labels == cb.ASCENDING_COUNT_LABELS:
        assert names == [-2, -1]
    elif labels == cb.DESCENDING_COUNT_LABELS:
        assert names == [4, 3]
    else:
        assert all(isinstance(name, pd.Interval) for name in names)
    assert fm.get_current_df()["v"].tolist() == VALUES


@pytest.mark.parametrize("rows, cut, expected", [
    ([("0", "10", "low"), ("10", "20", "high")], UPPER, ["low", "low", "low", "high", "high"]),
    ([("0", "10", "low"), ("10", "20", "high")], LOWER, ["low", "low", "high", "high", None]),
    ([("0", "5", "a"), ("10", "20", "b")], UPPER, ["a", "a", None, "b", "b"]),
    ([("10", "20", "high"), ("0", "10", "low")], UPPER, ["low", "low", "low", "high", "high"]),
    ([("10", "20", "b"), ("0", "5", "a")], UPPER, ["a", "a", None, "b", "b"]),
    ([("0", "5", "a"), ("10", "20", "b")], LOWER, ["a", None, "b", "b", None]),
    ([("-np.inf", "2*5", "low"), ("10", "np.inf", "high")], LOWER,
     ["low", "low", "high", "high", "high"]),
], ids=["touching-upper", "touching-lower", "gap-upper", "reversed-upper", "reversed-gap-upper",
        "gap-lower", "open-ends"])
def test_custom_intervals_keep_the_cut_style(rows, cut, expected):
    frame = pd.DataFrame({"v": VALUES})
    fm, step = step_on(frame)
    choose(step, cb.CUSTOM_INTERVAL_BINS, cut=cut)
    fill_intervals(step, rows)
    step.new_column_name_input.value = "named"
    step.execute()
    got = fm.get_current_df()["named"]
    assert [None if pd.isna(x) else x for x in got] == expected
    assert list(got.cat.categories) == [label for _, _, label in rows]
    replay(fm, frame)


def test_custom_limits_are_written_as_their_values():
    _, step = step_on()
    choose(step, cb.CUSTOM_INTERVAL_BINS)
    fill_intervals(step, [("2*5", "1e3", "x'\"")])
    assert step.get_code().endswith(
        "bins=[10, 1000.0], include_lowest=True, labels=['x\\'\"'])")


@pytest.mark.parametrize("rows, message", [
    ([("0", "10", ""), ("", "20", "b")], "empty interval limit"),
    ([("0", "10", "a"), ("10", "20", "")], "empty interval label"),
    ([("0", "10", "a"), ("10", "20", "a")], "duplicate interval labels"),
    ([("0", "x", "a"), ("10", "20", "a")], "<b>To</b> value <code>x</code>"),
], ids=["limit-before-label", "empty-label", "duplicate-label", "unreadable-limit"])
def test_custom_interval_refusals_in_order(rows, message):
    _, step = step_on()
    choose(step, cb.CUSTOM_INTERVAL_BINS)
    fill_intervals(step, rows)
    with pytest.raises(FrondwiseError, match=message):
        step.get_code()


def test_labels_differing_by_a_blank_are_distinct():
    _, step = step_on()
    choose(step, cb.CUSTOM_INTERVAL_BINS)
    fill_intervals(step, [("0", "10", "a"), ("10", "20", "a ")])
    assert "labels=['a', 'a ']" in step.get_code()


def test_a_removed_interval_leaves_the_code():
    _, step = step_on()
    choose(step, cb.CUSTOM_INTERVAL_BINS)
    fill_intervals(step, [("0", "10", "a"), ("10", "20", "b")])
    step.bin_provider.remove_selector(step.bin_provider.get_selectors()[1])
    assert step.get_code().endswith("bins=[0, 10], include_lowest=True, labels=['a'])")
    assert "labels=['a']" in html.unescape(step.code_preview_outlet.value)


# ------------------------------------------------------------------ fixed intervals


@pytest.mark.parametrize("width, low, high, values, edges", [
    ("10", "0", "25", VALUES, [0, 10, 20, 25]),
    ("10", "0", "30", VALUES, [0, 10, 20, 30]),
    ("10", "", "", [3, 47, 20], [3, 13, 23, 33, 43, 47]),
    ("0.1", "1", "1.3", [1.0, 1.15, 1.3], [1.0, 1.1, 1.2000000000000002, 1.3]),
    ("5", "2*5", "1e3/50", [10, 12, 20], [10, 15, 20.0]),
], ids=["10-0-25", "10-0-30", "column-range", "float-steps", "expressions"])
def test_fixed_interval_edges(width, low, high, values, edges):
    fm, step = step_on(pd.DataFrame({"v": values}))
    choose(step, cb.FIXED_INTERVAL_BINS)
    fill_fixed(step, width, low, high)
    assert eval(step.bin_provider._get_range_code()) == edges
    assert step.bin_provider.get_bin_count() == str(len(edges) - 1)
    step.execute()
    assert fm.get_current_df()["v"].notna().all()


@pytest.mark.parametrize("width, low, high, message", [
    ("", "x", "y", "The bin width is empty"),
    ("0", "0", "25", "not above 0"),
    ("-5", "0", "25", "not above 0"),
    ("10", "25", "25", "not below the max value"),
    ("10", "30", "", "not below the max value"),
    ("1e-9", "0", "25", "makes 25,000,000,000 bins"),
    (" ", "0", "25", "<b>Bin width</b> value"),
], ids=["empty-width", "zero-width", "negative-width", "min-is-max", "min-above-max",
        "too-many-bins", "blank-width"])
def test_fixed_interval_refusals(width, low, high, message):
    fm, step = step_on()
    choose(step, cb.FIXED_INTERVAL_BINS)
    fill_fixed(step, width, low, high)
    with pytest.raises(FrondwiseError, match=message):
        step.execute()
    assert fm.transformations == []


# ------------------------------------------------------------------ typed text


PAYLOAD_FILE = os.path.join(tempfile.gettempdir(), f"frondwise-binning-{os.getpid()}")


def fill_bins(step, text):
    step.bin_provider.number_of_bins.value = text


def fill_quantiles(step, text):
    choose(step, cb.QUANTILE_BINS)
    step.bin_provider.number_of_quantiles.value = text


def fill_min(step, text):
    choose(step, cb.FIXED_INTERVAL_BINS)
    fill_fixed(step, "5", text, "")


def fill_width(step, text):
    choose(step, cb.FIXED_INTERVAL_BINS)
    fill_fixed(step, text)


def fill_interval_limit(step, text):
    choose(step, cb.CUSTOM_INTERVAL_BINS)
    fill_intervals(step, [(text, "10", "a")])


@pytest.mark.parametrize("fill, text, field", [
    (fill_bins, "__import__('os').getcwd()", "Number of bins"),
    (fill_bins, "", "Number of bins"),
    (fill_bins, "2.5", "Number of bins"),
    (fill_bins, "0", "Number of bins"),
    (fill_bins, f"[0, open({PAYLOAD_FILE!r}, 'w')]", "Number of bins"),
    (fill_quantiles, "x", "Number of quantiles"),
    (fill_quantiles, "[0, 0.5, True]", "Number of quantiles"),
    (fill_quantiles, "[0, np.inf]", "Number of quantiles"),
    (fill_bins, "[0, np.nan, 5]", "Number of bins"),
    (fill_bins, "[0, float('nan')]", "Number of bins"),
    (fill_bins, "[0, float(x)]", "Number of bins"),
    (fill_min, "x", "Min value"),
    (fill_min, f"open({PAYLOAD_FILE!r}, 'w')", "Min value"),
    (fill_min, "pd.Timestamp(x)", "Min value"),
    (fill_min, "np.array", "Min value"),
    (fill_width, "__import__('os').getcwd()", "Bin width"),
    (fill_width, "1/0", "Bin width"),
    (fill_interval_limit, "pd.Timestamp('not a date')", "From"),
    (fill_interval_limit, "(lambda: 1)()", "From"),
], ids=["bins-import", "bins-empty", "bins-decimal", "bins-zero", "bins-list-call",
        "quantiles-name", "quantiles-bool", "quantiles-infinite", "bins-nan", "bins-float-nan",
        "bins-float-of-a-name", "min-name", "min-call", "min-timestamp-of-name",
        "min-numpy-attribute", "width-import", "width-division-by-zero", "from-bad-date",
        "from-lambda"])
def test_typed_text_that_is_not_allowed_is_refused_and_never_run(fill, text, field):
    fm, step = step_on()
    fill(step, text)
    with pytest.raises(FrondwiseError, match=f"<b>{field}</b>"):
        step.execute()
    assert not os.path.exists(PAYLOAD_FILE)
    assert fm.transformations == []
    assert fm.get_current_df().columns.tolist() == ["v", "t"]


@pytest.mark.parametrize("fill, text, fragment", [
    (fill_bins, "[0, 10, 20]", "bins=[0, 10, 20]"),
    (fill_bins, " 3 ", "bins=3"),
    (fill_quantiles, "[0, 0.5, 1]", "q=[0, 0.5, 1]"),
    (fill_interval_limit, "-np.inf", "bins=[-float('inf'), 10]"),
    (fill_bins, "[-np.inf, 5, float('Infinity')]", "bins=[-float('inf'), 5, float('inf')]"),
    (fill_bins, "[float('-inf'), 5, -float('-inf')]", "bins=[-float('inf'), 5, float('inf')]"),
], ids=["bins-list", "bins-blanks", "quantiles-list", "min-inf", "bins-open-ends",
        "bins-open-ends-by-float"])
def test_typed_numbers_and_lists_keep_working(fill, text, fragment):
    fm, step = step_on()
    fill(step, text)
    assert fragment in step.get_code()
    step.execute()
    assert len(fm.transformations) == 1


def test_timestamps_as_custom_limits():
    frame = pd.DataFrame({"when": pd.to_datetime(["2024-01-05", "2024-02-10"])})
    fm, step = step_on(frame)
    choose(step, cb.CUSTOM_INTERVAL_BINS)
    fill_intervals(step, [('pd.Timestamp("2024-01-01")', 'pd.Timestamp("2024-02-01")', "jan"),
                          ('pd.Timestamp("2024-02-01")', 'pd.Timestamp("2024-03-01")', "feb")])
    step.execute()
    assert fm.get_current_df()["when"].tolist() == ["jan", "feb"]
    replay(fm, frame)


# ------------------------------------------------------------------ the form


@pytest.mark.parametrize("bin_type, label_row, cut_row", [
    (cb.FIXED_NUMBER_OF_BINS, True, True),
    (cb.FIXED_INTERVAL_BINS, True, True),
    (cb.CUSTOM_INTERVAL_BINS, False, True),
    (cb.QUANTILE_BINS, True, False),
], ids=["number", "fixed", "custom", "quantile"])
def test_rows_follow_the_bin_type_and_keep_their_choices(bin_type, label_row, cut_row):
    _, step = step_on()
    choose(step, cb.FIXED_NUMBER_OF_BINS, cb.RANGE_LABELS, cb.LOWER_BOUND_INCLUSIVE)
    step.binning_type.value = bin_type
    assert isinstance(step.bin_provider, cb.BIN_PROVIDERS[bin_type])
    assert step.bin_outlet.children == (step.bin_provider,)
    assert (step.label_config in step.label_outlet.children) is label_row
    assert (step.cut_limits_config in step.cut_limits_outlet.children) is cut_row
    assert step.label_config.labels_type.value == cb.RANGE_LABELS
    assert step.cut_limits_config.dropdown.value == cb.LOWER_BOUND_INCLUSIVE


@pytest.mark.parametrize("column, chosen", [(None, "v"), ("t", "t"), ("missing", "v")],
                         ids=["none", "given", "unknown"])
def test_the_new_column_name_follows_the_column(column, chosen):
    _, step = step_on(column=column)
    assert step.column_selector.value == chosen
    assert step.new_column_name_input.value == chosen
    step.new_column_name_input.value = "typed"
    step.column_selector.value = "t" if chosen == "v" else "v"
    assert step.new_column_name_input.value == step.column_selector.value


def test_the_preview_follows_each_input():
    _, step = step_on()
    step.bin_provider.number_of_bins.value = "4"
    assert "bins=4)" in step.code_preview_outlet.value
    step.cut_limits_config.dropdown.value = cb.LOWER_BOUND_INCLUSIVE
    assert "bins=4, right=False)" in step.code_preview_outlet.value
    step.label_config.labels_type.value = cb.ASCENDING_COUNT_LABELS
    assert "range(1, 5)" in step.code_preview_outlet.value
    step.label_config.config_option.min_count.value = "0"
    assert "range(0, 4)" in step.code_preview_outlet.value


def test_an_empty_new_column_name_is_refused():
    fm, step = step_on()
    step.bin_provider.number_of_bins.value = "2"
    step.new_column_name_input.value = ""
    with pytest.raises(FrondwiseError, match="New column name"):
        step.execute()
    assert fm.transformations == []


def test_a_frame_without_columns_shows_a_message():
    fm, step = step_on(pd.DataFrame())
    assert any("no columns" in text for text in rendered_texts(step))
    with pytest.raises(FrondwiseError, match="no columns"):
        step.execute()
    assert fm.transformations == []


# Values pandas cannot bin as they are stored: refused with the change to
# Float, after which the same form runs. The code preview shows what the
# data type tells; the missing values are Execute's to read.
@pytest.mark.parametrize("values, holds, in_preview", [
    (pd.Series([0, 5.5, 10, 20], dtype="float16"), "16-bit floats", True),
    (pd.Series([True, None, False, True], dtype="boolean"), "truth values with missing values",
     False),
], ids=["float16", "nullable-truth-values-with-missing"])
def test_values_pandas_cannot_bin_as_stored_run_once_changed_to_float(values, holds, in_preview):
    frame = pd.DataFrame({"v": values, "t": list("abcd")})
    fm, step = step_on(frame, column="v")
    step.bin_provider.number_of_bins.value = "2"
    with pytest.raises(FrondwiseError) as refused:
        step.execute()
    assert f"The column <b>v</b> (data type <b>{values.dtype}</b>) holds {holds}" in str(
        refused.value)
    assert "Please change the column's data type to <b>Float</b> first" in str(refused.value)
    assert fm.transformations == [] and fm.get_current_df()["v"].dtype == values.dtype
    step.update_code_preview()
    assert (holds in step.code_preview_outlet.value) is in_preview
    change = type_converter.TypeConverter(frame_manager=fm)
    convert(change, "v", "float64")
    change.execute()
    step = cb.ColumnBinning(frame_manager=fm, column="v")
    step.bin_provider.number_of_bins.value = "2"
    step.execute()
    binned = fm.get_current_df()[step.new_column_name_input.value]
    assert binned.isna().tolist() == values.isna().tolist()
    replay(fm, frame)


# A column bins cannot divide is refused with what it holds.
@pytest.mark.parametrize("values, holds", [
    (pd.Series(["a", "b", None], dtype=object), "text"),
    (pd.Series([1, "b", 2.5], dtype=object), "values of several kinds (numbers, text)"),
    (pd.Series([[1], [], None], dtype=object), "values of type <b>list</b>"),
    (pd.Series([1, {"a": 1}, True], dtype=object),
     "values of several kinds (numbers, truth values, values of type <b>dict</b>)"),
    (pd.Series(["a", "b", "a"], dtype="category"), "categories"),
    (pd.Series([1 + 2j, 0j, 1j]), "complex numbers"),
    (pd.Series(pd.period_range("2024-01", periods=3, freq="M")), "periods"),
], ids=["text", "numbers-and-text", "lists", "numbers-truth-values-and-dicts", "categories",
        "complex-numbers", "periods"])
def test_a_column_bins_cannot_divide_is_refused_with_what_it_holds(values, holds):
    fm, step = step_on(pd.DataFrame({"v": values}), column="v")
    step.bin_provider.number_of_bins.value = "2"
    with pytest.raises(FrondwiseError) as refused:
        step.execute()
    assert (f"The column <b>v</b> (data type <b>{values.dtype}</b>) holds {holds}, which bins "
            f"cannot divide into ranges") in str(refused.value)
    assert fm.transformations == []


def bin_edges(binned):
    categories = binned.cat.categories
    return categories.left.astype(float).tolist(), categories.right.astype(float).tolist()


# Numbers and truth values stored as Python objects, and truth values, bin as
# the numbers they are, whatever missing value is among them: each value
# lands in the bin its number lands in as a float. (pandas' cut of such
# objects puts 9.0 of [1.0, nan, 9.0, 3.0, 7.0] into the first bin, fails
# on None, pd.NA and numpy's truth values, and finds no value in interval
# bins.)
NUMBERS_AS_STORED = {
    "floats-with-nan": pd.Series([1.0, np.nan, 9.0, 3.0, 7.0], dtype=object),
    "whole-numbers-with-nan": pd.Series([1, np.nan, 9, 3, 7], dtype=object),
    "numbers-with-none": pd.Series([0, 5.5, None, 20, 9], dtype=object),
    "whole-numbers-with-pd-na": pd.Series([0, 5, pd.NA, 20, 9], dtype=object),
    "truth-values-with-none": pd.Series([True, None, False, True, True], dtype=object),
    "numpy-truth-values": pd.Series([np.True_, np.False_, np.True_, np.True_, np.False_],
                                    dtype=object),
    "truth-values": pd.Series([True, False, True, True, False]),
    "nullable-truth-values": pd.Series([True, False, True, True, False], dtype="boolean"),
}
BIN_FORMS = {
    "count": (lambda step: setattr(step.bin_provider.number_of_bins, "value", "2"),
              lambda floats: pd.cut(floats, bins=2)),
    "edges": (lambda step: setattr(step.bin_provider.number_of_bins, "value", "[-1, 0.5, 30]"),
              lambda floats: pd.cut(floats, bins=[-1, 0.5, 30])),
    "width": (lambda step: (choose(step, cb.FIXED_INTERVAL_BINS), fill_fixed(step, "0.5")),
              lambda floats: pd.cut(floats, bins=np.arange(floats.min(), floats.max() + 0.5,
                                                           0.5).tolist(), include_lowest=True)),
    "intervals": (lambda step: (choose(step, cb.CUSTOM_INTERVAL_BINS),
                                fill_intervals(step, [("-1", "0.5", "low"), ("2", "30", "high")])),
                  lambda floats: pd.cut(floats, bins=pd.IntervalIndex.from_tuples(
                      [(-1, 0.5), (2, 30)])).cat.rename_categories(["low", "high"])),
}


@pytest.mark.parametrize("form", BIN_FORMS)
@pytest.mark.parametrize("kind", NUMBERS_AS_STORED)
def test_numbers_and_truth_values_bin_as_their_numbers(kind, form):
    values = NUMBERS_AS_STORED[kind]
    frame = pd.DataFrame({"v": values})
    fm, step = step_on(frame, column="v")
    fill, cut = BIN_FORMS[form]
    fill(step)
    step.new_column_name_input.value = "b"
    step.execute()
    binned = fm.get_current_df()["b"]
    expected = cut(pd.Series([np.nan if pd.isna(v) else float(v) for v in values]))
    assert binned.cat.codes.tolist() == expected.cat.codes.tolist()
    if form == "intervals":
        assert binned.tolist()[:1] == expected.tolist()[:1]
    else:
        assert bin_edges(binned) == bin_edges(expected)
    replay(fm, frame)


# A number of bins of fractions and Decimal numbers beside other numbers:
# pandas' cut computes the edges from the column's smallest and largest value
# alone, and whether it makes the bins depends on what kinds those two are and
# on the label and cut style (a Decimal number at an end fails; pandas 3 fails
# where it writes a fraction's edges into the labels). The step bins where
# pandas' own cut does, as it does, and refuses where it fails or warns.
MIXED_RANGES = {
    "fraction-to-fraction": [Fraction(1, 2), 4.0, Decimal(6), Fraction(19, 2)],
    "float-to-fraction": [0.5, Fraction(3, 2), 4, Fraction(19, 2)],
    "fraction-to-float": [Fraction(1, 2), Decimal(4), 6, 9.5],
    "whole-number-to-fraction": [1, 4.0, Fraction(19, 2), 6],
    "decimal-to-float": [Decimal("0.5"), Fraction(3, 2), 4.0, 9.5],
    "float-to-decimal": [0.5, Fraction(3, 2), 4.0, Decimal("9.5")],
}
# The label and cut style: choose()'s arguments and pandas' keywords.
BIN_STYLES = {
    "default": ({}, {}),
    "counting": ({"labels": cb.ASCENDING_COUNT_LABELS}, {"labels": range(1, 3)}),
    "lower-bound": ({"cut": cb.LOWER_BOUND_INCLUSIVE}, {"right": False}),
    "precision": ({"labels": cb.RANGE_LABELS, "precision": "2"}, {"precision": 2}),
}


@pytest.mark.parametrize("style", BIN_STYLES)
@pytest.mark.parametrize("kinds", MIXED_RANGES)
def test_a_number_of_bins_of_mixed_numbers_runs_where_pandas_cut_does(kinds, style):
    values = pd.Series(MIXED_RANGES[kinds], dtype=object)
    frame = pd.DataFrame({"v": values})
    fm, step = step_on(frame, column="v")
    form, keywords = BIN_STYLES[style]
    choose(step, cb.FIXED_NUMBER_OF_BINS, **form)
    step.bin_provider.number_of_bins.value = "2"
    step.new_column_name_input.value = "b"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        try:
            expected = pd.cut(values, bins=2, **keywords)
        except Exception:
            expected = None
    if expected is None:
        with pytest.raises(FrondwiseError, match="cannot make bins of equal width"):
            step.execute()
        assert fm.transformations == []
        return
    step.execute()
    pd.testing.assert_series_equal(fm.get_current_df()["b"], expected, check_names=False)
    replay(fm, frame)


def test_quantiles_of_truth_values_that_repeat_an_edge_are_refused():
    fm, step = step_on(pd.DataFrame({"v": [True, False, True, True]}), column="v")
    choose(step, cb.QUANTILE_BINS)
    step.bin_provider.number_of_quantiles.value = "2"
    step.new_column_name_input.value = "b"
    with pytest.raises(FrondwiseError, match="The quantiles of <b>v</b> have the edge <b>1.0</b> "
                                             "more than once"):
        step.execute()
    step.bin_provider.number_of_quantiles.value = "[0, 0.2, 1]"
    step.execute()
    assert fm.get_current_df()["b"].cat.codes.tolist() == [1, 0, 1, 1]


# A column of Python objects is read as numbers by the step's code, and by
# the checks only where they need its values (the quantiles, the column's
# own limits, the ends a number of bins spreads between): once per Execute,
# the preview after it and the form's next edit reading nothing again, and
# never while the form opens.
@pytest.mark.parametrize("fill, edit, reads", [
    (lambda step: setattr(step.bin_provider.number_of_bins, "value", "2"),
     lambda step: setattr(step.bin_provider.number_of_bins, "value", "3"), 2),
    (lambda step: (choose(step, cb.QUANTILE_BINS),
                   setattr(step.bin_provider.number_of_quantiles, "value", "2")),
     lambda step: setattr(step.bin_provider.number_of_quantiles, "value", "3"), 2),
    (lambda step: (choose(step, cb.FIXED_INTERVAL_BINS), fill_fixed(step, "5")),
     lambda step: fill_fixed(step, "4"), 2),
], ids=["number-of-bins", "quantiles", "fixed-interval"])
def test_numbers_as_objects_are_read_once_per_execute(monkeypatch, fill, edit, reads):
    frame = pd.DataFrame({"v": pd.Series([0, 5.5, None, 20, 9], dtype=object)})
    read = []
    to_numeric = pd.to_numeric
    monkeypatch.setattr(pd, "to_numeric", lambda *args, **kwargs: read.append(1) or
                        to_numeric(*args, **kwargs))
    fm, step = step_on(frame, column="v")
    rendered_texts(step)
    assert read == []
    fill(step)
    step.new_column_name_input.value = "b"
    read.clear()
    step.execute()
    assert len(read) == reads
    assert "pd.to_numeric(df[&#x27;v&#x27;])" in step.code_preview_outlet.value
    read.clear()
    edit(step)
    assert read == []
    shown = html.unescape(step.code_preview_outlet.value)
    assert shown.endswith(f"{step.get_final_code()}</code></pre>")
    replay(fm, frame)


# ------------------------------------------------------------------ open ends and missing values


# Typed edges with open ends bin every value as pandas' cut does: repeated
# values, infinite values, a missing value, beside a column of dates; and so
# does the next edit of the form.
def test_edges_with_open_ends_bin_as_pandas_cuts():
    frame = pd.DataFrame({"v": [3.0, -np.inf, 3.0, np.nan, 12.0, np.inf, 0.0, 3.0],
                          "d": pd.date_range("2024-01-30", periods=8, freq="D")})
    fm, step = step_on(frame, column="v")
    choose(step, cb.FIXED_NUMBER_OF_BINS, cb.RANGE_LABELS, cb.LOWER_BOUND_INCLUSIVE,
           precision="2")
    step.bin_provider.number_of_bins.value = "[-np.inf, 0, 10, np.inf]"
    step.new_column_name_input.value = "b"
    step.execute()
    pd.testing.assert_series_equal(fm.get_current_df()["b"], pd.cut(
        frame["v"], bins=[-np.inf, 0, 10, np.inf], right=False, precision=2), check_names=False)
    step.cut_limits_config.dropdown.value = cb.UPPER_BOUND_INCLUSIVE
    step.bin_provider.number_of_bins.value = "[float('-inf'), 3, float('inf')]"
    step.execute()
    assert len(fm.transformations) == 1
    pd.testing.assert_series_equal(fm.get_current_df()["b"], pd.cut(
        frame["v"], bins=[-np.inf, 3, np.inf], precision=2), check_names=False)
    replay(fm, frame)


# pandas 2 keeps a NaN apart from <NA> in its nullable floats (0 / 0 makes
# one); pandas' qcut reads it as missing, and so do the quantiles the step
# checks.
def test_quantiles_of_nullable_floats_with_nan_run_as_pandas_qcut():
    values = (pd.array([0.0, 1.0, 2.0, 2.0, 5.0, 7.0], dtype="Float64")
              / pd.array([0.0, 1.0, 1.0, 1.0, 1.0, 1.0], dtype="Float64"))
    frame = pd.DataFrame({"v": values, "d": pd.date_range("2024-02-28", periods=6)})
    fm, step = step_on(frame, column="v")
    choose(step, cb.QUANTILE_BINS)
    step.bin_provider.number_of_quantiles.value = "2"
    step.new_column_name_input.value = "q"
    step.execute()
    pd.testing.assert_series_equal(fm.get_current_df()["q"], pd.qcut(frame["v"], 2),
                                   check_names=False)
    step.bin_provider.number_of_quantiles.value = "[0, 0.25, 1]"
    step.execute()
    pd.testing.assert_series_equal(fm.get_current_df()["q"], pd.qcut(frame["v"], [0, 0.25, 1]),
                                   check_names=False)
    replay(fm, frame)


class CountedDecimal(Decimal):
    """A Decimal that counts the scans of its column: the scan asks each
    Decimal whether it is NaN."""
    scans = 0

    def is_nan(self):
        CountedDecimal.scans += 1
        return super().is_nan()


# The checks and the code of a column of Python objects read its cells at
# Execute only, once: neither the form's opening nor its edits read them,
# and the code preview says so until an Execute has read them; after it, the
# preview of the next edits is the code that runs.
def test_the_edits_of_the_form_read_no_column_of_python_objects(monkeypatch):
    monkeypatch.setattr(CountedDecimal, "scans", 0)
    frame = pd.DataFrame({"v": pd.Series([CountedDecimal(1), Decimal("2.5"), Decimal(4)],
                                         dtype=object)})
    fm, step = step_on(frame, column="v")
    rendered_texts(step)
    step.bin_provider.number_of_bins.value = "[0, 2, 5]"
    step.cut_limits_config.dropdown.value = cb.LOWER_BOUND_INCLUSIVE
    step.label_config.labels_type.value = cb.RANGE_LABELS
    step.new_column_name_input.value = "b"
    assert CountedDecimal.scans == 0
    assert ("The column <b>v</b> holds Python objects, whose values Execute reads before it "
            "writes the code.") in step.code_preview_outlet.value
    step.execute()
    assert CountedDecimal.scans == 1
    step.bin_provider.number_of_bins.value = "[0, 3, 5]"
    shown = html.unescape(step.code_preview_outlet.value)
    assert CountedDecimal.scans == 1
    assert "pd.cut(df['v'], bins=[0, 3, 5], right=False, precision=3)" in shown
    step.execute()
    assert CountedDecimal.scans == 2
    assert html.unescape(step.code_preview_outlet.value) == shown
    pd.testing.assert_series_equal(fm.get_current_df()["b"], pd.cut(
        frame["v"], bins=[0, 3, 5], right=False, precision=3), check_names=False)
