"""Every refusal is as wide as the failure or the loss it prevents.

Each row holds a form a step refuses and, beside it, a valid form of the same
column kind that must still run. Both are checked against pandas' own code:
on the refused frame pandas fails, warns or loses values (where it only
loses, the row says so); on the valid frame the step's result equals what
pandas computes, and the exported code replays it in a fresh interpreter.
The rows run on both pandas lines; a refusal that only one line needs says
on which (`refused_here`), and elsewhere its frame must run like the valid one.
"""

from __future__ import annotations

import datetime
import html
import operator
import re
import warnings
from dataclasses import dataclass
from decimal import Decimal
from fractions import Fraction
from typing import Callable, Optional

import numpy as np
import pandas as pd
import pytest

from frondwise.transformations import column_binning, concat
from conftest import manager_of, pandas_stacks, replay
from test_refusals import (Assign, Bin, Convert, ConvertMany, CumulativeSum, Filter, Group,
                           Named, Refusal, Replace, Resample, assert_refused, days_and, intervals,
                           quantiles)
from test_step_contract import (assign, bin_by_count, convert, convert_many, filter_condition,
                                group, group_named, replace, resample, running)
from test_refusals import OneHot, Pivot, TableJoin
from test_step_contract import encode, join, pivot, stack

pytestmark = pytest.mark.usefixtures("inline")

PANDAS_2 = pd.__version__.startswith("2.")
NUMPY_1 = np.__version__.startswith("1.")


@dataclass
class Pair:
    id: str
    # fm -> the step's form
    factory: Callable
    # The frame the step refuses, and the part of the refusal's text checked.
    refused: Callable[[], pd.DataFrame]
    says: str
    # A frame of the same column kind that must run.
    valid: Callable[[], pd.DataFrame]
    # Fills the form (for both frames unless `valid_fill` is given).
    fill: Callable
    # pandas' own code for the step: frame -> the frame the step must give.
    pandas: Callable[[pd.DataFrame], pd.DataFrame]
    valid_fill: Optional[Callable] = None
    # pandas' own code for the refused form, where `valid_fill` fills
    # another one (`pandas` is then the valid form's).
    refused_pandas: Optional[Callable[[pd.DataFrame], pd.DataFrame]] = None
    # Whether pandas fails or warns on the refused frame; False where it
    # runs and loses values instead (the row's comment says which).
    pandas_fails: bool = True
    # Whether this pandas line needs the refusal.
    refused_here: bool = True
    in_preview: bool = True
    others: Optional[dict] = None

    def __str__(self):
        return self.id


def runs_as_pandas(pair, frame, fill, pandas):
    """The step on `frame` equals pandas' own code on it, and replays."""
    fm = manager_of(frame)
    fm.symbols.update(pair.others or {})
    step = pair.factory(fm)
    fill(step)
    step.execute()
    expected = pandas(frame.copy())
    pd.testing.assert_frame_equal(fm.get_current_df(), expected)
    replay(fm, frame, frames=pair.others)


def fails_or_warns(call):
    """Whether `call()` raises or warns."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        try:
            call()
        except Exception:
            return True
    return False


def refused_form_of(pair):
    """pandas' own code for the refused form."""
    return pair.refused_pandas or pair.pandas


def pandas_fails(pair, frame):
    """Whether pandas' own code for the refused form on `frame` raises or warns."""
    return fails_or_warns(lambda: refused_form_of(pair)(frame.copy()))


def resampled(column, calculation, frequency="D"):
    """pandas' own resample of the frame by its date column `d` (as its
    index, which a frame without rows takes too)."""
    return lambda frame: getattr(frame.set_index("d").resample(frequency),
                                 calculation)().reset_index()


# Change data type, bins, filter, replace, set values: frames of one column
# `x` (or `b`), the forms, and pandas' own code for them.

def column_x(values):
    return lambda: pd.DataFrame({"x": values, "n": [1.0, 2.0, 3.0]})


def cast_to(target, bulk=False):
    """The single or the bulk type change of `x` to `target`."""
    return lambda step: convert_many(step, ["x"], target) if bulk else convert(step, "x", target)


def on_x(change):
    """pandas' own code that changes the column `x`: frame -> frame."""
    return lambda frame: frame.assign(x=change(frame["x"]))


def real_parts(target):
    """The real parts of `x` as `target`, or as its nullable form (Int64,
    UInt8) where a value is missing. A value pandas counts as missing stays
    missing, though its real part alone may be a number (complex(1, nan))."""
    def change(x):
        real = pd.Series(pd.to_numeric(x).to_numpy().real, index=x.index).where(x.notna())
        if target.startswith(("int", "uint")) and real.isna().any():
            return real.astype(target.replace("uint", "UInt").replace("int", "Int"))
        return real.astype(target)
    return on_x(change)


def bin_x(step):
    bin_by_count(step, "x", "2", "b")


def bin_x_at(bins):
    """Bins `x` into `b` at the number of bins or the list of edges `bins`."""
    return lambda step: bin_by_count(step, "x", bins, "b")


def count_labels_of_x(step):
    """Two bins of `x` into `b`, labelled 1 and 2."""
    bin_x(step)
    step.label_config.labels_type.value = column_binning.ASCENDING_COUNT_LABELS


def quantiles_of_x(q):
    return lambda step: quantiles(step, "x", q)


def fixed_bins_of_x(width, low="", high=""):
    """Fixed-interval bins of `x` into `b`; an empty limit is the column's own."""
    def fill(step):
        step.column_selector.value = "x"
        step.binning_type.value = column_binning.FIXED_INTERVAL_BINS
        provider = step.bin_provider
        provider.bin_width.value = width
        provider.min_value.value, provider.max_value.value = low, high
        step.new_column_name_input.value = "b"
    return fill


def cut_x(read=lambda x: x, bins=2):
    """pandas' cut of `x` (read by `read` first) at `bins`, as `b`."""
    return lambda frame: frame.assign(b=pd.cut(read(frame["x"]), bins=bins))


def qcut_x(q):
    return lambda frame: frame.assign(b=pd.qcut(frame["x"], q=q))


def filter_by(column, label, text):
    return lambda step: filter_condition(step, 0, column, label, text)


def replace_in_b(find, replacement="0"):
    return replace_in("b", find, replacement)


def replace_in(label, find, replacement="0"):
    return lambda step: replace(step, label, "non-string value", find, replacement)


def replaced(column, find, replacement=0):
    """pandas' own replace in `column` (None: the whole frame)."""
    if column is None:
        return lambda frame: frame.replace(find, replacement)
    return lambda frame: frame.assign(**{column: frame[column].replace(find, replacement)})


def replace_missing_text(kind):
    """Replaces the missing values of the text column `t` by 0 of `kind`."""
    def fill(step):
        step.column_dropdown.value = "t"
        step.find_value.type_dropdown.value = "missing value"
        step.replace_value.type_dropdown.value = kind
        step.replace_value.value_input.value = "0"
    return fill


ALL_COLUMNS = "[All columns]"


def replace_kinds(label, find, replacement):
    """Replaces `find` by `replacement`, each (value type, text), in the
    column shown as `label`."""
    def fill(step):
        [value] = [o["value"] for o in step.column_dropdown.options if o["label"] == label]
        step.column_dropdown.value = value
        for selector, (kind, *text) in ((step.find_value, find),
                                        (step.replace_value, replacement)):
            selector.type_dropdown.value = kind
            if text:
                selector.value_input.value = text[0]
    return fill


# Whether pandas' replace renames the category it finds (pandas 2.2, with a
# warning), where pandas 3 keeps the categories.
RENAMES_CATEGORIES = fails_or_warns(
    lambda: pd.Series(pd.Categorical(["a", "b"])).replace("a", "b"))


def categories_kept(find, replacement, found=None):
    """pandas' own replace of `find` in every column, a categorical column `c`
    keeping its categories as pandas 3's replace keeps them, where it finds
    `found` (`find` itself unless given; a list: each of its values)."""
    if not RENAMES_CATEGORIES:
        return replaced(None, find, replacement)
    found = find if found is None else found
    found = found if isinstance(found, list) else [found]
    return lambda frame: replaced(None, find, replacement)(frame.drop(columns="c")).assign(
        c=frame["c"].mask(frame["c"].isin(found), replacement))[frame.columns]


def set_b(value, else_value=None, above="1"):
    return lambda step: assign(step, "b", ("a", ">", above), "non-string value", value,
                               else_value)


def set_in_b(value, else_value=None, above=1):
    """pandas' own stores of `value` into `b` where `a > above` (`else_value`
    elsewhere)."""
    def store(frame):
        where = frame["a"] > above
        frame.loc[where, "b"] = value
        if else_value is not None:
            frame.loc[~where, "b"] = else_value
        return frame
    return store


ORDER = {"<": operator.lt, ">": operator.gt, ">=": operator.ge}
NUMBERS_B = lambda: pd.DataFrame({"a": [1, 2, 3], "b": [1.0, 2.0, 0.5]})
# Python objects with a missing value, whose texts stay text whatever
# replaces the others (so that pandas 2.2's own replace keeps them objects).
OBJECTS_O = lambda: pd.DataFrame({"a": [1, 2, 3, 4],
                                  "o": pd.Series(["x", "y", None, 2.0], dtype=object)})
FRAME_G = pd.DataFrame({"z": [1]})
# Values of the notebook's variables that the typed codes below read.
# A column of numbers with a missing value, beside numbers and objects.
NUMBERS_WITH_GAPS = lambda: pd.DataFrame({"a": [1, 2, 3], "b": [1.0, np.nan, 0.5],
                                          "o": pd.Series(["x", None, 2.0], dtype=object)})
PATTERN = {"pat": re.compile("x")}
# Values the pattern finds: in categories, where it makes categories of
# them with "y" (x to y, xy to yy) and none with "z"; in pandas' text.
PATTERN_CATEGORIES = lambda: pd.DataFrame({
    "c": pd.Categorical(["x", "y", "xy", None], categories=["x", "y", "xy", "yy"]),
    "o": pd.Series(["x", "q", None, "xx"], dtype=object)})
PATTERN_TEXT = lambda: pd.DataFrame({"t": pd.array(["x", "ax", None, "b"], dtype="string"),
                                     "n": [1, 2, 3, 4]})
CATEGORIES_LO_HI = lambda: pd.DataFrame({"c": pd.Categorical(["lo", "hi", "lo"]),
                                         "o": pd.Series(["lo", "q", None], dtype=object)})
# A tuple among the categories (given, as pandas sorts no tuple among
# texts) and among the Python objects, beside texts.
TUPLE_CATEGORIES = lambda: pd.DataFrame({
    "c": pd.Categorical([("lo",), "hi", "lo"],
                        categories=pd.Index([("lo",), "hi", "lo"], tupleize_cols=False)),
    "o": pd.Series(["lo", ("lo",), None], dtype=object)})
HELD = {"v": None, "w": 2.0, "d": {}, "nan": np.nan, "g": FRAME_G, "t": ("x", 2.0),
        "l": ["x", 2.0], "text": "x", "two": 2}


TEXT_HAS_NO_ORDER = "are neither smaller nor larger than a text"


def numbers_b(dtype):
    return lambda: pd.DataFrame({"a": [1, 2, 3], "b": pd.array([1, 2, 3], dtype=dtype),
                                 "s": ["p", "q", "r"]})
DATES = pd.to_datetime(["2024-01-01", None, "2024-03-01"])
ZONED_DATES = DATES.tz_localize("Europe/Berlin")
TIME_SPANS = pd.to_timedelta(["1D", None, "2h"])
PERIODS = pd.period_range("2024-01", periods=3, freq="M")
INTERVALS = pd.arrays.IntervalArray.from_breaks([0, 1, 2, 3])
TRUTH_VALUES = [True, False, True]
OBJECTS_MIXED_WITH_TEXT = column_x(pd.Series([1.0, "x", 9.0], dtype=object))
MIXED_WITH_TEXT = "holds values of several kinds (numbers, text), which bins cannot divide"
TO_TEXT = on_x(lambda x: x.astype("string"))
DECIMALS = pd.Series([Decimal(1), Decimal("2.5"), Decimal(4)], dtype=object)
NUMBERS_AND_NAT = column_x(pd.Series([1.0, pd.NaT, 3.0], dtype=object))
BEYOND_64_BITS = column_x(pd.Series([1, 2**64, 3], dtype=object))
# Ids near 2**53 a few apart, and dates a few nanoseconds apart.
LARGE_IDS = [2**53, 2**53 + 2, 2**53 + 5]
NANOSECONDS_APART = pd.Timestamp("2024-01-01") + pd.to_timedelta([0, 1, 3], unit="ns")
FRACTIONS = pd.Series([Fraction(1, 2), Fraction(3, 2), Fraction(5, 2)], dtype=object)
# The float nearest 2**63 below it: the largest number of nanoseconds a
# float holds that Datetime and Timedelta take.
NEAREST_FLOAT = float(2**63 - 1024)


def dated(values):
    """A frame of dates with a missing one, and the column `x` of `values`."""
    return lambda: pd.DataFrame({"d": DATES, "x": values})


# The frames of the pairs of 16-bit floats (pivot, group by, one-hot encoding,
# categories, join).

def half_floats_keyed(dtype, **more):
    """`k`, numbers of `dtype` that repeat, `var` naming two measures and
    their values `val`: each pair of `k` and `var` once, in the frame's
    order (with more columns after `k`)."""
    return pd.DataFrame({"k": np.array([1.5, 1.5, 2.5, 2.5], dtype=dtype), **more,
                         "var": ["a", "b", "a", "b"], "val": [1.0, 2.0, 3.0, 4.0]})


HALF_FLOAT_ORDERS = pd.DataFrame({"k": np.array([1.5, 3.5], dtype="float16"), "y": [5, 6]})


def dates(unit, *days):
    """The column d of 2024-01-01 and `days` in `unit`."""
    return pd.DataFrame({"d": np.array(["2024-01-01", *days], dtype="datetime64[s]").astype(unit)})


def time_spans(unit, *seconds):
    """The column t of a second and `seconds` in `unit`."""
    return pd.DataFrame({"t": np.array([1, *seconds], dtype="timedelta64[s]").astype(unit)})


Stack = lambda fm: concat.Concat(frame_manager=fm)


def with_a_second_key(dtype):
    return half_floats_keyed(dtype, g=[1, 1, 2, 2])


def as_the_variable(dtype):
    """`k` as the variable of `g`, the measures."""
    return half_floats_keyed(dtype).rename(columns={"var": "g"})


def pivot_values(dtype):
    """Two measures `var` of each `g`, their values `k` of `dtype`."""
    return pd.DataFrame({"g": [1, 1, 2, 2], "var": ["a", "b", "a", "b"],
                         "k": np.array([1.5, 2.0, 2.5, 3.0], dtype=dtype)})


def pivoted(index, variable, value):
    """pandas' own pivot as the step writes it: a row key of several columns
    is unstacked, and the column axis has an empty name; labels that are no
    text (numbers of the variable) the frame manager writes as text."""
    def pivot_frame(frame):
        if isinstance(index, list):
            wide = frame.set_index([*index, variable])[value].unstack(-1).reset_index()
        else:
            wide = frame.pivot(index=index, columns=variable, values=value).reset_index()
        wide.columns.name = ""
        if not all(isinstance(label, str) for label in wide.columns):
            wide.columns = [str(label) for label in wide.columns]
        return wide
    return pivot_frame


PAIRS: list[Pair] = [
    # Change datetime frequency
    Pair("resample-min-of-categories", Resample,
         days_and(x=pd.Categorical(["a", "b", "a"])), "categories without an order",
         days_and(x=pd.Categorical(["a", "b", "a"], ordered=True)),
         lambda step: resample(step, "d", "min()"), resampled("x", "min"),
         in_preview=False),
    # Change data type, bins, filter, replace, set values
    # complex numbers take Integer and Float by their real part where every
    # imaginary part is 0 (pandas' cast drops any, with numpy's warning)
    *[Pair(f"convert-{id}-with-an-imaginary-part-to-{target}{'-bulk' if bulk else ''}",
           ConvertMany if bulk else Convert, column_x(refused),
           "The value <b>(2+1j)</b> of the column <b>x</b> has an imaginary part",
           column_x(valid), cast_to(target, bulk), real_parts(target),
           refused_pandas=on_x(lambda x, target=target: pd.to_numeric(x).astype(target)))
      for id, refused, valid in (
          ("complex-numbers", np.array([1 + 0j, 2 + 1j, 3]), np.array([1 + 0j, 2, np.nan])),
          ("complex-objects", pd.Series([1 + 0j, 2 + 1j, None], dtype=object),
           pd.Series([1 + 0j, 2, None], dtype=object)))
      for target in ("float64", "float32", "int64", "uint8")
      for bulk in (False, True)
      # a missing value has no place in numpy's integers
      if not (target in ("int64", "uint8") and id == "complex-numbers")],
    *[Pair(f"convert-whole-complex-numbers-to-{target}{'-bulk' if bulk else ''}",
           ConvertMany if bulk else Convert, column_x(np.array([1 + 0j, 2 + 1j, 3])),
           "The value <b>(2+1j)</b> of the column <b>x</b> has an imaginary part",
           column_x(np.array([1 + 0j, 2, 3])), cast_to(target, bulk), real_parts(target),
           refused_pandas=on_x(lambda x, target=target: x.astype(target)))
      for target in ("int64", "uint8") for bulk in (False, True)],
    # a complex number with a missing part is missing to pandas: it stays
    # missing, though its real part alone is a number
    *[Pair(f"convert-{id}-with-a-missing-imaginary-part-to-{target}{'-bulk' if bulk else ''}",
           ConvertMany if bulk else Convert, column_x(refused),
           "The value <b>(2+1j)</b> of the column <b>x</b> has an imaginary part",
           column_x(valid), cast_to(target, bulk), real_parts(target),
           refused_pandas=on_x(lambda x, target=target: pd.to_numeric(x).astype(target)))
      for id, refused, valid in (
          ("complex-numbers", np.array([1 + 0j, 2 + 1j, complex(3, np.nan)]),
           np.array([1 + 0j, 2, complex(3, np.nan)])),
          ("complex-objects", pd.Series([1 + 0j, 2 + 1j, complex(3, np.nan)], dtype=object),
           pd.Series([1 + 0j, 2, complex(3, np.nan)], dtype=object)))
      for target in ("float64", "int64") for bulk in (False, True)],
    # pandas 2 reads a text or a truth value among complex numbers as another
    # number ('1' as whatever its memory held, True as the complex number
    # beside it), without a word; pandas 3 reads them right
    *[Pair(f"convert-{id}-beside-complex-numbers-to-float", Convert,
           column_x(pd.Series([value, 2 + 0j, None], dtype=object)),
           f"The value <b>{html.escape(repr(value))}</b> of the column <b>x</b> stands among "
           f"complex numbers, and pandas {pd.__version__} reads such a value wrongly",
           column_x(pd.Series([1, 2 + 0j, None], dtype=object)), cast_to("float64"),
           real_parts("float64"), pandas_fails=False, refused_here=PANDAS_2)
      for id, value in (("text", "1"), ("truth-value", True))],
    # a text that is no number among complex numbers: pandas fails on it, and
    # where it is to make it missing (errors='coerce') it gives whatever its
    # memory held instead, on both lines
    *[Pair(f"convert-text-that-is-no-number-beside-complex-numbers-to-{target}"
           f"{'-bulk' if bulk else ''}", ConvertMany if bulk else Convert,
           column_x(pd.Series([1 + 0j, "x", 2.5], dtype=object)),
           "The value <b>&#x27;x&#x27;</b> of the column <b>x</b> is not a number",
           column_x(pd.Series([1 + 0j, 3, None], dtype=object)), cast_to(target, bulk),
           real_parts(target), refused_pandas=on_x(pd.to_numeric))
      for target in ("float64", "int64", "float32") for bulk in (False, True)],
    # bytes that spell a number (numpy's too) among complex numbers: pandas 2
    # reads them as whatever its memory held, without a word, as it reads
    # text; pandas 3 reads them right. Beside plain numbers both read them.
    *[Pair(f"convert-{id}-beside-complex-numbers-to-{target}{'-bulk' if bulk else ''}",
           ConvertMany if bulk else Convert,
           column_x(pd.Series([1 + 0j, value, None], dtype=object)),
           f"The value <b>{html.escape(repr(value))}</b> of the column <b>x</b> stands among "
           f"complex numbers, and pandas {pd.__version__} reads such a value wrongly",
           column_x(pd.Series([1, value, None], dtype=object)), cast_to(target, bulk),
           real_parts(target), pandas_fails=False, refused_here=PANDAS_2)
      for id, value in (("bytes", b"2"), ("numpy-bytes", np.bytes_(b"2")))
      for target in ("float64", "float32", "int64") for bulk in (False, True)],
    # bytes that spell no number are text that is no number
    *[Pair(f"convert-bytes-that-spell-no-number-beside-complex-numbers-to-float32"
           f"{'-bulk' if bulk else ''}", ConvertMany if bulk else Convert,
           column_x(pd.Series([1 + 0j, b"x", None], dtype=object)),
           "The value <b>b&#x27;x&#x27;</b> of the column <b>x</b> is not a number, which "
           "<b>Float (32-bit)</b> cannot take beside complex numbers.<br>Please "
           + ("leave the column out of the columns, or " if bulk else "")
           + "clean the column first, for example with \"Find and replace text\"",
           column_x(pd.Series([1 + 0j, 3, None], dtype=object)), cast_to("float32", bulk),
           real_parts("float32"), refused_pandas=on_x(pd.to_numeric))
      for bulk in (False, True)],
    # a Fraction is a number pandas does not read, among complex numbers
    # (where pandas fails, and gives whatever its memory held for it where it
    # is to make it missing) and in a cast that refuses what it cannot read;
    # floats run
    *[Pair(f"convert-fraction-{id}-to-{target}{'-bulk' if bulk else ''}",
           ConvertMany if bulk else Convert,
           column_x(pd.Series([beside, Fraction(2, 1), None], dtype=object)),
           f"The value <b>Fraction(2, 1)</b> of the column <b>x</b> is a number of the type "
           f"<b>Fraction</b>, which pandas does not read, so <b>{name}</b> cannot take it{what}",
           column_x(pd.Series([beside, 2.0, None], dtype=object)), cast_to(target, bulk),
           real_parts(target), refused_pandas=on_x(pd.to_numeric), in_preview=bool(what))
      for id, beside, what in (("beside-complex-numbers", 1 + 0j, " beside complex numbers"),
                               ("beside-floats", 1.0, ""))
      for target, name in (("float64", "Float"), ("float32", "Float (32-bit)"),
                           ("int64", "Integer"))
      for bulk in (False, True)
      # the single Float and Integer make what they cannot read missing
      if what or bulk or target == "float32"],
    # a time span of numpy (which numpy counts as an integer) is no number
    # pandas reads among complex numbers, and is named as the value it is
    *[Pair(f"convert-numpy-time-span-beside-complex-numbers-to-float32"
           f"{'-bulk' if bulk else ''}", ConvertMany if bulk else Convert,
           column_x(pd.Series([1 + 0j, np.timedelta64(5, "s"), None], dtype=object)),
           "of the column <b>x</b> is a value of the type <b>timedelta64</b>, not a number, "
           "which <b>Float (32-bit)</b> cannot take beside complex numbers",
           column_x(pd.Series([1 + 0j, 5, None], dtype=object)), cast_to("float32", bulk),
           real_parts("float32"), refused_pandas=on_x(pd.to_numeric))
      for bulk in (False, True)],
    # Datetime and Timedelta read numbers as nanoseconds of 64 bits: pandas
    # fails on a number beyond them, or warns, or makes it missing (NaT) or,
    # pandas 2 for a time span of an unsigned integer, another time span;
    # both refuse it alike, and numbers up to the limits run
    *[Pair(f"convert-{id}-beyond-nanoseconds-to-{target}{'-bulk' if bulk else ''}",
           ConvertMany if bulk else Convert, dated(refused), f"The value <b>{shown}</b> of the "
           f"column <b>x</b> is outside the range of <b>{name}</b>, which reads numbers as "
           f"nanoseconds", dated(valid), cast_to(target, bulk),
           on_x(lambda x, parse=parse: parse(x).dt.as_unit("ns")),
           pandas_fails=fails[target == "datetime64[ns]"])
      for id, refused, shown, valid, fails in (
          ("floats", pd.Series([1.3e20, 5.0, 1.3e20]), "1.3e+20",
           pd.Series([NEAREST_FLOAT, 5.0, np.nan]), (True, True)),
          ("infinity", pd.Series([5.0, np.inf, np.nan]), "inf",
           pd.Series([5.0, -NEAREST_FLOAT, np.nan]), (True, True)),
          ("unsigned-integers", pd.Series([2**63 + 1, 5, 2**63 + 1], dtype="uint64"),
           str(2**63 + 1), pd.Series([2**63 - 1, 5, 0], dtype="uint64"),
           (not PANDAS_2, True)),
          # the nullable numbers: a date of a float beyond them is missing
          ("nullable-floats", pd.Series([5.0, None, 1.3e20], dtype="Float64"), "1.3e+20",
           pd.Series([5.0, None, NEAREST_FLOAT], dtype="Float64"), (True, False)),
          # -2**63 stands for a missing value on both lines
          ("nullable-integers", pd.Series([-2**63, 5, None], dtype="Int64"), str(-2**63),
           pd.Series([1 - 2**63, 5, None], dtype="Int64"), (False, False)),
          ("nullable-unsigned-integers", pd.Series([5, None, 2**63], dtype="UInt64"),
           str(2**63), pd.Series([5, None, 2**63 - 1], dtype="UInt64"),
           (not PANDAS_2, True)))
      for target, name, parse in (("timedelta64[ns]", "Timedelta", pd.to_timedelta),
                                  ("datetime64[ns]", "Datetime", pd.to_datetime))
      for bulk in (False, True)
      if not bulk or id in ("floats", "unsigned-integers")],
    # a row of the casts not taken for each kind of column, beside another
    # data type the column takes
    *[Pair(f"convert-{id}-to-{target}", Convert, column_x(values),
           f"The column <b>x</b> holds {holds}, which <b>{name}</b> cannot take",
           column_x(values), cast_to(target), pandas, valid_fill=cast_to(valid_target),
           refused_pandas=on_x(refused))
      for id, values, target, name, holds, refused, valid_target, pandas in (
          ("zoned-dates", ZONED_DATES, "float64", "Float", "dates and times",
           lambda x: x.astype("float64"), "string", TO_TEXT),
          ("dates", DATES, "timedelta64[ns]", "Timedelta", "dates and times", pd.to_timedelta,
           "datetime64[ns]", on_x(lambda x: pd.to_datetime(x).dt.as_unit("ns"))),
          ("time-spans", TIME_SPANS, "float32", "Float (32-bit)", "time spans",
           lambda x: x.astype("float32"), "timedelta64[ns]",
           on_x(lambda x: pd.to_timedelta(x).dt.as_unit("ns"))),
          ("time-spans", TIME_SPANS, "datetime64[ns]", "Datetime", "time spans",
           pd.to_datetime, "string", TO_TEXT),
          ("complex-numbers", np.array([1 + 0j, 2, 3]), "datetime64[ns]", "Datetime",
           "complex numbers", pd.to_datetime, "float64", real_parts("float64")),
          ("truth-values", TRUTH_VALUES, "timedelta64[ns]", "Timedelta", "truth values",
           pd.to_timedelta, "int64", on_x(lambda x: x.astype("int64"))),
          ("periods", PERIODS, "datetime64[ns]", "Datetime", "periods", pd.to_datetime,
           "string", TO_TEXT),
          ("periods", PERIODS, "timedelta64[ns]", "Timedelta", "periods", pd.to_timedelta,
           "category", on_x(lambda x: x.astype("category"))),
          ("intervals", INTERVALS, "datetime64[ns]", "Datetime", "intervals", pd.to_datetime,
           "string", TO_TEXT))],
    # Boolean makes every text that is not empty True, "False" and "no" among
    # them (a loss, no failure): a column holding texts that spell false is
    # refused by name, in both forms; texts that spell nothing false run
    *[Pair(f"convert-texts-that-spell-false-as-{id}-to-bool{'-bulk' if bulk else ''}",
           ConvertMany if bulk else Convert,
           column_x(pd.Series(["True", "False", " no "], dtype=dtype)),
           "The column <b>x</b> holds the texts <b>&#x27;False&#x27;</b> and <b>&#x27; no "
           "&#x27;</b>, which spell false, and <b>Boolean</b> makes every text that is not "
           "empty True", column_x(pd.Series(["True", "", "yes"], dtype=dtype)),
           cast_to("bool", bulk), on_x(lambda x: x.astype(bool)), pandas_fails=False)
      for id, dtype in (("objects", object), ("text", "string"))
      for bulk in (False, True)],
    # numpy's texts in a column without missing values: pandas 2 with numpy 1
    # reads them as whole numbers (np.str_('0') False) and fails on a word,
    # which is refused by name there; numpy 2 takes their truth, and so
    # makes np.str_('0') True, which is refused there as a text that spells
    # false (a loss, no failure). Each line runs the other's refused frame.
    *[Pair(f"convert-numpy-texts-{id}-to-bool{'-bulk' if bulk else ''}",
           ConvertMany if bulk else Convert,
           column_x(pd.Series([np.str_("1"), word, np.str_("1")], dtype=object)), says,
           column_x(pd.Series([np.str_("1"), np.str_("2"), np.str_("1")], dtype=object)),
           cast_to("bool", bulk), on_x(lambda x: x.astype(bool)), pandas_fails=fails,
           refused_here=fails == NUMPY_1)
      for id, word, says, fails in (
          ("pandas-cannot-read", np.str_("yes"),
           "The column <b>x</b> holds the text <b>&#x27;yes&#x27;</b> of the type "
           "<b>numpy.str_</b>, which pandas", True),
          ("that-spell-false", np.str_("0"),
           "The column <b>x</b> holds the text <b>np.str_(&#x27;0&#x27;)</b>, which spells "
           "false, and <b>Boolean</b> makes every text that is not empty True", False))
      for bulk in (False, True)],
    # Bin column reads the values of its column at Execute only: the code
    # preview shows no refusal of them (the 16-bit floats are the data
    # type's). Truth values bin as 0 and 1, numbers stored as Python objects
    # as the numbers they are (pandas' cut of the objects with a NaN puts 9.0
    # of [1.0, nan, 9.0] into the first bin, and fails on None)
    *[Pair(f"bin-{id}", Bin, refused, says, column_x(valid), bin_x, cut_x(read),
           refused_pandas=cut_x(), in_preview=id == "16-bit-floats")
      for id, refused, says, valid, read in (
          ("nullable-truth-values-with-missing",
           column_x(pd.array([True, None, False], dtype="boolean")),
           "holds truth values with missing values", TRUTH_VALUES, lambda x: x),
          ("truth-values-as-objects-with-none",
           column_x(pd.array([True, None, False], dtype="boolean")),
           "holds truth values with missing values",
           pd.Series([True, None, False], dtype=object), pd.to_numeric),
          ("numbers-as-objects-with-nan", OBJECTS_MIXED_WITH_TEXT, MIXED_WITH_TEXT,
           pd.Series([1.0, np.nan, 9.0], dtype=object), lambda x: x.astype("float64")),
          ("whole-numbers-as-objects-with-missing", OBJECTS_MIXED_WITH_TEXT,
           MIXED_WITH_TEXT, pd.Series([9, None, 1], dtype=object), pd.to_numeric),
          ("16-bit-floats", column_x(np.array([1.0, 2.0, 9.0], dtype="float16")),
           "holds 16-bit floats", np.array([1.0, 2.0, 9.0], dtype="float32"), lambda x: x))],
    # a column of missing values has no range for a number of bins; typed
    # edges run
    Pair("bin-missing-values-as-objects-into-a-number-of-bins", Bin,
         column_x(pd.Series([None, np.nan, None], dtype=object)),
         "The column <b>x</b> has no values to bin: all of them are missing",
         column_x(pd.Series([None, np.nan, None], dtype=object)), bin_x,
         cut_x(pd.to_numeric, [0, 1]), valid_fill=bin_x_at("[0, 1]"),
         refused_pandas=cut_x(pd.to_numeric), in_preview=False),
    # an infinite value: bins of equal width cannot reach it, a quantile's
    # edge cannot fall on it, and it is no limit of fixed-interval bins (the
    # code writes the column's own limits, so its preview reads them); typed
    # edges, quantiles short of it and typed limits run
    *[Pair(f"bin-{id}", Bin, column_x(values), says, column_x(values), fill, pandas,
           valid_fill=valid_fill, refused_pandas=refused_pandas,
           in_preview=id == "infinite-value-as-the-columns-own-limit")
      for id, values, fill, says, valid_fill, pandas, refused_pandas in (
          ("infinite-value-into-a-number-of-bins", [1.0, np.inf, 3.0], bin_x,
           "The column <b>x</b> holds the infinite value <b>inf</b> (row <b>1</b>), and bins of "
           "equal width cannot reach it.<br>Please type the bin edges as a list that ends at "
           "<code>np.inf</code>", bin_x_at("[0, 2, np.inf]"), cut_x(bins=[0, 2, np.inf]),
           cut_x()),
          ("minus-infinity-as-an-object-into-a-number-of-bins",
           pd.Series([1.0, -np.inf, 3.0], dtype=object), bin_x,
           "holds the infinite value <b>-inf</b> (row <b>1</b>), and bins of equal width cannot "
           "reach it.<br>Please type the bin edges as a list that begins at",
           bin_x_at("[float('-inf'), 2, 4]"), cut_x(pd.to_numeric, [-np.inf, 2, 4]),
           cut_x(pd.to_numeric)),
          ("infinite-value-into-quantiles", [1.0, np.inf, 3.0], quantiles_of_x("2"),
           "holds the infinite value <b>inf</b> (row <b>1</b>), and pandas cannot place a "
           "quantile's edge on it", quantiles_of_x("[0, 0.25]"), qcut_x([0, 0.25]), qcut_x(2)),
          ("minus-infinity-at-a-listed-quantile", [-np.inf, 1.0, 3.0],
           quantiles_of_x("[0, 0.5, 1]"), "holds the infinite value <b>-inf</b> (row <b>0</b>)",
           quantiles_of_x("[0.5, 1]"), qcut_x([0.5, 1]), qcut_x([0, 0.5, 1])),
          ("infinite-value-as-the-columns-own-limit", [1.0, np.inf, 3.0], fixed_bins_of_x("1"),
           "so the bins cannot end at its largest value.<br>Please type a <b>Max value</b>",
           fixed_bins_of_x("1", "0", "4"),
           lambda frame: frame.assign(b=pd.cut(frame["x"], bins=[0, 1, 2, 3, 4],
                                               include_lowest=True)),
           lambda frame: frame.assign(b=pd.cut(frame["x"], bins=np.arange(
               frame["x"].min(), frame["x"].max() + 1), include_lowest=True))))],
    # truth values beside numbers bin as pandas' cut of the objects does;
    # complex numbers have no order
    Pair("bin-truth-values-beside-numbers", Bin, OBJECTS_MIXED_WITH_TEXT, MIXED_WITH_TEXT,
         column_x(pd.Series([True, 5, False], dtype=object)), bin_x, cut_x(), in_preview=False),
    Pair("bin-complex-numbers-as-objects", Bin,
         column_x(pd.Series([1 + 2j, 2 + 0j, None], dtype=object)),
         "holds complex numbers, which bins cannot divide into ranges",
         column_x(pd.Series([1.0, 2.0, None], dtype=object)), bin_x, cut_x(pd.to_numeric),
         refused_pandas=cut_x(), in_preview=False),
    # Decimal numbers are compared as they are: pandas computes neither bins
    # of equal width nor quantiles of them, and compares no missing value
    # beside them with edges; typed edges run
    *[Pair(f"bin-decimal-numbers-{id}", Bin, column_x(values), says, column_x(DECIMALS), fill,
           cut_x(bins=[0, 2, 5]), valid_fill=bin_x_at("[0, 2, 5]"), refused_pandas=refused_pandas,
           in_preview=False)
      for id, values, fill, says, refused_pandas in (
          ("into-a-number-of-bins", DECIMALS, bin_x,
           "The column <b>x</b> runs from the Decimal number <b>1</b> (row <b>0</b>) to the "
           "Decimal number <b>4</b> (row <b>2</b>), and pandas", cut_x()),
          ("into-quantiles", DECIMALS, quantiles_of_x("2"),
           "holds Decimal numbers (the first in row <b>0</b>), of which pandas cannot compute "
           "quantiles", qcut_x(2)),
          ("with-a-missing-value-at-edges",
           pd.Series([Decimal(1), None, Decimal(4)], dtype=object), bin_x_at("[0, 2, 5]"),
           "and missing values (the first in row <b>1</b>)", cut_x(bins=[0, 2, 5])))],
    # NaT, a missing date, beside numbers: pandas compares it with no number
    # or edge; its cut at intervals apart reads it as missing
    Pair("bin-numbers-beside-nat", Bin, NUMBERS_AND_NAT,
         "The column <b>x</b> holds NaT, a missing date (the first in row <b>1</b>)",
         column_x(pd.Series([1.0, None, 3.0], dtype=object)), bin_x, cut_x(pd.to_numeric),
         refused_pandas=cut_x(), in_preview=False),
    Pair("bin-numbers-beside-nat-at-touching-intervals", Bin, NUMBERS_AND_NAT,
         "holds NaT, a missing date", NUMBERS_AND_NAT,
         intervals(("0", "2", "low"), ("2", "10", "high")),
         lambda frame: frame.assign(b=pd.cut(frame["x"], bins=pd.IntervalIndex.from_tuples(
             [(0, 2), (3, 10)])).cat.rename_categories(["low", "high"])),
         valid_fill=intervals(("0", "2", "low"), ("3", "10", "high")),
         refused_pandas=lambda frame: frame.assign(b=pd.cut(frame["x"], bins=[0, 2, 10],
                                                            labels=["low", "high"])),
         in_preview=False),
    # whole numbers beyond 64 bits: pandas 3 keeps them as Python ints,
    # computes no bins of equal width of them, and reads a truth value beside
    # them as missing (its row loses its bin); pandas 2 reads them as floats
    Pair("bin-whole-numbers-beyond-64-bits-into-a-number-of-bins", Bin, BEYOND_64_BITS,
         "The column <b>x</b> holds the whole number <b>18446744073709551616</b> (row <b>1</b>), "
         "beyond pandas' 64-bit integers, with which pandas cannot compute bins of equal width",
         BEYOND_64_BITS, bin_x, cut_x(pd.to_numeric, [0, 2, 4]), valid_fill=bin_x_at("[0, 2, 4]"),
         refused_pandas=cut_x(pd.to_numeric),
         refused_here=fails_or_warns(
             lambda: pd.cut(pd.to_numeric(pd.Series([1, 2**64], dtype=object)), bins=2)),
         in_preview=False),
    Pair("bin-truth-values-beside-a-whole-number-beyond-64-bits", Bin,
         column_x(pd.Series([1, 2**64, True], dtype=object)),
         "and pandas then reads the truth values beside it as missing values", BEYOND_64_BITS,
         bin_x_at("[0, 2, 4]"), cut_x(pd.to_numeric, [0, 2, 4]), pandas_fails=False,
         refused_here=bool(pd.to_numeric(pd.Series([2**64, True], dtype=object)).isna().any()),
         in_preview=False),
    # pandas computes the edges of a number of bins from the column's
    # smallest to its largest value in floats (dates in whole nanoseconds):
    # where the range is too narrow for that many bins, edges fall on one
    # value and pandas fails; fewer bins, a wider range and small numbers run
    *[Pair(f"bin-{id}", Bin, column_x(values), says, column_x(valid), bin_x_at(bins),
           cut_x(bins=valid_bins), valid_fill=bin_x_at(str(valid_bins)),
           refused_pandas=cut_x(bins=int(bins)), in_preview=False)
      for id, values, bins, says, valid, valid_bins in (
          ("ids-a-few-apart-into-fewer-bins", LARGE_IDS, "10",
           "The column <b>x</b> runs from the number <b>9007199254740992</b> (row <b>0</b>) to the "
           "number <b>9007199254740997</b> (row <b>2</b>), too narrow a range for <b>10</b> bins "
           "of equal width: pandas computes their edges as floats", LARGE_IDS, 2),
          ("ids-a-few-apart-beside-ids-further-apart", LARGE_IDS, "10",
           "too narrow a range for <b>10</b> bins of equal width",
           [2**53, 2**53 + 2, 2**53 + 5000], 10),
          ("ids-a-few-apart-as-nullable-integers", pd.array(LARGE_IDS, dtype="Int64"), "10",
           "too narrow a range for <b>10</b> bins of equal width",
           pd.array([1, 3, 6], dtype="Int64"), 10),
          ("dates-nanoseconds-apart", NANOSECONDS_APART, "10",
           "The column <b>x</b> runs from the date <b>2024-01-01</b> (row <b>0</b>) to the date "
           "<b>2024-01-01 00:00:00.000000003</b> (row <b>2</b>), too narrow a range for <b>10</b> "
           "bins of equal width: pandas computes their edges in whole nanoseconds, and some of "
           "them fall on the same time.<br>Please choose fewer bins", NANOSECONDS_APART, 2))],
    # pandas computes quantiles in floats too: where those cannot tell apart
    # the quantiles of values that differ (ids near 2**53 a few apart, dates
    # nanoseconds apart), edges repeat though no value does; where many rows
    # hold one value, the refusal names it, also behind edges the floats
    # repeat and at typed quantiles that fall on its rows; fewer quantiles
    # (a single one whose two edges are one value too) and small numbers run
    # as pd.qcut does
    *[Pair(f"bin-{id}", Bin, lambda values=values: pd.DataFrame({"x": values}), says,
           lambda valid=valid: pd.DataFrame({"x": valid}), quantiles_of_x(str(q)),
           qcut_x(valid_q), valid_fill=quantiles_of_x(str(valid_q)), refused_pandas=qcut_x(q),
           refused_here=fails_or_warns(lambda values=values, q=q: pd.qcut(pd.Series(values), q)),
           in_preview=False)
      for id, values, q, says, valid, valid_q in (
          ("ids-a-few-apart-into-quantiles", LARGE_IDS, 3,
           "The quantiles of <b>x</b> have the edge <b>9007199254740994.0</b> more than once, "
           "though the values they fall between differ: pandas computes quantiles as floats, to "
           "about 16 significant digits, and those between the number <b>9007199254740992</b> "
           "(row <b>0</b>) and the number <b>9007199254740997</b> (row <b>2</b>) come out as the "
           "same number.<br>Please choose fewer quantiles", LARGE_IDS, 2),
          ("ids-a-few-apart-as-nullable-integers-into-quantiles",
           pd.array(LARGE_IDS, dtype="Int64"), 3,
           "more than once, though the values they fall between differ: pandas computes "
           "quantiles as floats", pd.array([1, 3, 6], dtype="Int64"), 3),
          ("ten-ids-one-apart-into-quantiles", [2**53 + i for i in range(10)], 4,
           "The quantiles of <b>x</b> have the edge <b>9007199254741000.0</b> more than once, "
           "though the values they fall between differ: pandas computes quantiles as floats, to "
           "about 16 significant digits, and those between the number <b>9007199254740998</b> "
           "(row <b>6</b>) and the number <b>9007199254741001</b> (row <b>9</b>)",
           [2**53 + i for i in range(10)], 3),
          ("ids-that-repeat-into-quantiles", [2**53, 2**53 + 5, 2**53 + 5], 10,
           "The quantiles of <b>x</b> have the edge <b>9007199254740996.0</b> more than once: so "
           "many rows hold that value that several quantiles end on it.<br>Please choose fewer "
           "quantiles", [1, 3, 6], 10),
          ("dates-nanoseconds-apart-into-quantiles", NANOSECONDS_APART, 2,
           "though the values they fall between differ: pandas computes quantiles of dates as "
           "floats of nanoseconds, to about 16 significant digits, and those between the date "
           "<b>2024-01-01</b> (row <b>0</b>) and the date <b>2024-01-01 00:00:00.000000001</b> "
           "(row <b>1</b>) come out as the same time",
           pd.Timestamp("2024-01-01") + pd.to_timedelta([0, 1, 3], unit="s"), 3),
          ("value-held-at-typed-quantiles", [0, 1, 2, 5, 5, 5, 5, 5, 5, 5, 9], [0.3, 0.5, 1],
           "The quantiles of <b>x</b> have the edge <b>5.0</b> more than once: so many rows hold "
           "that value", [0, 1, 2, 5, 5, 5, 5, 5, 5, 5, 9], [0.2, 0.5, 1]),
          # pandas 3 rounds up the levels that floats do not hold, which puts
          # two edges of ids near 2**54 on one float (pandas 2 runs them)
          ("ids-apart-at-levels-rounded-up", [2**54, 2**54 + 14, 2**54 + 28], 7,
           "The quantiles of <b>x</b> have the edge <b>1.801439850948201e+16</b> more than once, "
           "though the values they fall between differ: pandas computes quantiles as floats, to "
           "about 16 significant digits, and those between the number <b>18014398509481998</b> "
           "(row <b>1</b>) and the number <b>18014398509482012</b> (row <b>2</b>)",
           [2**54, 2**54 + 14, 2**54 + 28], 6),
          # a single quantile whose two edges are one value
          ("ids-one-apart-into-one-quantile", [2**53, 2**53 + 1], 2,
           "though the values they fall between differ: pandas computes quantiles as floats, to "
           "about 16 significant digits, and those between the number <b>9007199254740992</b> "
           "(row <b>0</b>) and the number <b>9007199254740993</b> (row <b>1</b>)",
           [2**53, 2**53 + 1], 1),
          ("one-value-into-one-quantile", [5, 5, 5], 2,
           "the edge <b>5.0</b> more than once: so many rows hold that value", [5, 5, 5], 1),
          ("one-value-at-two-typed-quantiles", [5, 5, 5], [0.2, 0.5, 1],
           "the edge <b>5.0</b> more than once: so many rows hold that value", [5, 5, 5],
           [0.2, 0.5]))],
    # quantiles of pandas' own nullable floats: an infinite value on an edge
    # fails pandas 2 as it fails pandas 3 (pandas 2 keeps the edge NaN apart
    # from <NA>); quantiles short of it run
    Pair("bin-nullable-floats-with-an-infinite-value-into-quantiles", Bin,
         column_x(pd.array([1.0, np.inf, 3.0], dtype="Float64")),
         "The column <b>x</b> holds the infinite value <b>inf</b> (row <b>1</b>), and pandas "
         "cannot place a quantile's edge on it",
         column_x(pd.array([1.0, np.inf, 3.0], dtype="Float64")), quantiles_of_x("2"),
         qcut_x([0, 0.25]), valid_fill=quantiles_of_x("[0, 0.25]"), refused_pandas=qcut_x(2),
         in_preview=False),
    # typed edges and quantiles that do not increase, or quantiles beyond 0
    # to 1: the form says so before anything runs
    *[Pair(f"bin-{id}", Bin, column_x([1.0, 2.0, 4.0]), says, column_x([1.0, 2.0, 4.0]),
           fill(refused), pandas(valid), valid_fill=fill(valid_text),
           refused_pandas=pandas(eval(refused)))
      for id, fill, pandas, refused, valid_text, valid, says in (
          ("edges-out-of-order", bin_x_at, lambda bins: cut_x(bins=bins), "[0, 5, 3]",
           "[0, 3, 5]", [0, 3, 5], "the bin edges <b>5</b> and <b>3</b> do not increase"),
          ("quantiles-out-of-order", quantiles_of_x, qcut_x, "[0, 1, 0.5]", "[0, 0.5, 1]",
           [0, 0.5, 1], "the quantiles <b>1</b> and <b>0.5</b> do not increase"),
          ("quantile-beyond-1", quantiles_of_x, qcut_x, "[0, 0.5, 2]", "[0, 0.5, 1]",
           [0, 0.5, 1], "the quantile <b>2</b> is not between 0 and 1"))],
    # fractions are binned as they are, where pandas' cut compares them: at
    # edges, at intervals, into quantiles, and into bins of equal width where
    # the pandas at hand computes them (pandas 2 does); a missing value beside
    # them fails (None) or puts the fractions beside it into the wrong bins
    # (NaN: pandas' qcut puts 5/2 of [1/2, nan, 5/2] into the first quantile),
    # except at intervals apart; their smallest and largest value are no
    # edges pandas takes
    Pair("bin-fractions-into-a-number-of-bins", Bin, column_x(FRACTIONS),
         "The column <b>x</b> runs from the fraction <b>1/2</b> (row <b>0</b>) to the fraction "
         "<b>5/2</b> (row <b>2</b>), and pandas",
         column_x(FRACTIONS), bin_x, cut_x(bins=[0, 1, 3]), valid_fill=bin_x_at("[0, 1, 3]"),
         refused_pandas=cut_x(), in_preview=False,
         refused_here=fails_or_warns(lambda: pd.cut(FRACTIONS, bins=2))),
    Pair("bin-fractions-beside-none-at-edges", Bin,
         column_x(pd.Series([Fraction(1, 2), None, Fraction(5, 2)], dtype=object)),
         "The column <b>x</b> holds fractions (the first in row <b>0</b>) and missing values "
         "(the first in row <b>1</b>), and pandas cannot place the values beside a missing "
         "value in their bins",
         column_x(pd.Series([Fraction(1, 2), None, Fraction(5, 2)], dtype=object)),
         bin_x_at("[0, 1, 3]"),
         lambda frame: frame.assign(b=pd.cut(frame["x"], bins=pd.IntervalIndex.from_tuples(
             [(0, 1), (2, 3)])).cat.rename_categories(["low", "high"])),
         valid_fill=intervals(("0", "1", "low"), ("2", "3", "high")),
         refused_pandas=cut_x(bins=[0, 1, 3]), in_preview=False),
    Pair("bin-fractions-beside-nan-into-quantiles", Bin,
         column_x(pd.Series([Fraction(1, 2), np.nan, Fraction(5, 2)], dtype=object)),
         "holds fractions (the first in row <b>0</b>) and missing values (the first in row "
         "<b>1</b>)", column_x(FRACTIONS), quantiles_of_x("2"), qcut_x(2), pandas_fails=False,
         in_preview=False),
    Pair("bin-fractions-at-their-own-limits", Bin, column_x(FRACTIONS),
         "The column <b>x</b> holds fractions (the first in row <b>0</b>), whose smallest and "
         "largest value the bins cannot take as their edges.<br>Please type the <b>Min "
         "value</b> and the <b>Max value</b>", column_x(FRACTIONS), fixed_bins_of_x("1"),
         lambda frame: frame.assign(b=pd.cut(frame["x"], bins=[0, 1, 2, 3],
                                             include_lowest=True)),
         valid_fill=fixed_bins_of_x("1", "0", "3"),
         refused_pandas=lambda frame: frame.assign(b=pd.cut(frame["x"], bins=[
             frame["x"].min(), frame["x"].min() + 1, frame["x"].max()], include_lowest=True)),
         in_preview=False),
    # a number of bins of Python numbers: pandas computes the edges from the
    # column's smallest and largest value alone, and fails where either is a
    # Decimal number, and (pandas 3) where it writes the edges into the labels
    # and one is a fraction, with no float at the other end; numbers of any
    # kind between them bin, and so do counting labels, which write no edges
    *[Pair(f"bin-{id}-into-a-number-of-bins", Bin, column_x(pd.Series(refused, dtype=object)),
           f"The column <b>x</b> runs from {says}, and pandas {pd.__version__} cannot make bins "
           f"of equal width between them", column_x(pd.Series(valid, dtype=object)), bin_x,
           counted or cut_x(), valid_fill=valid_fill,
           refused_pandas=cut_x(), in_preview=False,
           refused_here=fails_or_warns(lambda refused=refused: pd.cut(
               pd.Series(refused, dtype=object), 2)))
      for id, refused, says, valid, valid_fill, counted in (
          ("fractions-to-a-fraction-beside-a-float", [Fraction(1, 2), 4.0, Fraction(19, 2)],
           "the fraction <b>1/2</b> (row <b>0</b>) to the fraction <b>19/2</b> (row <b>2</b>)",
           [Fraction(1, 2), Fraction(19, 2), 12.0], None, None),
          ("a-float-to-a-fraction", [0.5, 4.0, Fraction(19, 2)],
           "the number <b>0.5</b> (row <b>0</b>) to the fraction <b>19/2</b> (row <b>2</b>)",
           [Fraction(1, 2), 4.0, 9.5], None, None),
          ("a-fraction-to-a-whole-number", [Fraction(1, 2), 4, 12],
           "the fraction <b>1/2</b> (row <b>0</b>) to the number <b>12</b> (row <b>2</b>)",
           [0, Fraction(9, 2), 12], None, None),
          ("a-fraction-to-a-decimal-number", [Fraction(1, 2), Decimal(4), Decimal(12)],
           "the fraction <b>1/2</b> (row <b>0</b>) to the Decimal number <b>12</b> (row "
           "<b>2</b>)", [Fraction(1, 2), Decimal(4), 12.0], None, None),
          ("a-decimal-number-to-a-float", [Decimal("0.5"), 4.0, 9.5],
           "the Decimal number <b>0.5</b> (row <b>0</b>) to the number <b>9.5</b> (row "
           "<b>2</b>)", [0.5, Decimal(4), 9.5], None, None),
          ("fractions-beside-decimal-numbers-by-their-range",
           [Fraction(1, 2), Decimal(4), Fraction(19, 2)],
           "the fraction <b>1/2</b> (row <b>0</b>) to the fraction <b>19/2</b> (row <b>2</b>)",
           [Fraction(1, 2), Decimal(4), Fraction(19, 2)], count_labels_of_x,
           lambda frame: frame.assign(b=pd.cut(frame["x"], bins=2, labels=range(1, 3)))))],
    # Filter rows: numbers have no order with a text; a number, a text
    # compared for equality and a date for a date column run
    *[Pair(f"filter-numbers-{label}-{id}", Filter, NUMBERS_B,
           f"<b>{html.escape(text)}</b> is not a valid value for the column "
           f"<b>b</b>: the column holds numbers, which are neither smaller nor larger than a "
           f"text", valid, filter_by("b", label, text), pandas,
           valid_fill=valid_fill, refused_pandas=lambda frame, label=label, text=text: frame.loc[
               ORDER[label](frame["b"], eval(text))])
      for label, id, text, valid, valid_fill, pandas in (
          (">=", "text", "'x'", NUMBERS_B, filter_by("b", ">=", "1"),
           lambda frame: frame.loc[frame["b"] >= 1]),
          ("<", "quoted-date", "'2020-01-01'",
           lambda: pd.DataFrame({"b": [1.0, 2.0, 0.5], "d": DATES}),
           filter_by("d", "<", "2024-02-01"), lambda frame: frame.loc[frame["d"] < "2024-02-01"]),
          (">", "text-in-double-quotes", '"x"', NUMBERS_B, filter_by("b", "==", "'x'"),
           lambda frame: frame.loc[frame["b"] == "x"]))],
    # Filter rows: typed code that gives a text (or None, or a column of
    # text) has no order with numbers either, on numpy's and pandas' own
    # number columns; code that gives a number runs
    *[Pair(f"filter-{dtype}-by-{id}", Filter, numbers_b(dtype),
           f"<b>{html.escape(text)}</b> is not a valid value for the column <b>b</b>: the "
           f"column holds numbers, which {says}",
           numbers_b(dtype), filter_by("b", ">=", text),
           lambda frame, right=right: frame.loc[frame["b"] >= right(frame)],
           valid_fill=filter_by("b", ">=", valid),
           refused_pandas=lambda frame, text=text: frame.loc[
               frame["b"] >= eval(text, {"np": np, "s": frame["s"], **HELD})],
           in_preview=False, others=HELD)
      for dtype in ("float64", "Int64", "Float64")
      for id, text, valid, right, says in (
          ("code-giving-text", "str(2)", "int('2')", lambda frame: 2, TEXT_HAS_NO_ORDER),
          ("a-variable-holding-text", "text", "two", lambda frame: 2, TEXT_HAS_NO_ORDER),
          ("a-numpy-text", "np.str_('2')", "np.int64(2)", lambda frame: np.int64(2),
           TEXT_HAS_NO_ORDER),
          ("a-column-of-text", "s", "a", lambda frame: frame["a"],
           "pandas cannot compare with values of data type"))],
    # numpy's floats compare with None (never true); pandas' own numbers fail
    Pair("filter-Int64-by-a-variable-holding-none", Filter, numbers_b("Int64"),
         "<b>v</b> is not a valid value for the column <b>b</b>: <b>None</b> stands for a "
         "missing value here.<br>Please choose the condition <b>is missing</b>",
         numbers_b("Int64"), filter_by("b", ">=", "v"), lambda frame: frame.loc[frame["b"] >= 2],
         valid_fill=filter_by("b", ">=", "w"),
         refused_pandas=lambda frame: frame.loc[frame["b"] >= None], in_preview=False,
         others=HELD),
    # Replace exact values: a value to find that is None finds nothing
    # (replace fails on it), typed or not, in numbers and in objects; a
    # missing value of any other kind finds the missing values
    *[Pair(f"replace-{id}-in-{kind}", Replace, frame,
           f"<b>{shown}</b> is not a valid value for the column <b>{column}</b>: <b>None</b> "
           f"stands for a missing value here.<br>Please choose the value type <b>missing value</b>",
           frame, replace_in(column, find), replaced(column, found), valid_fill=replace_in(column, valid),
           in_preview=False, others=HELD, refused_pandas=replaced(column, None))
      for kind, frame, column, found, nan in (("numbers", NUMBERS_B, "b", 2.0, "w"),
                                              ("objects", OBJECTS_O, "o", np.nan, "nan"))
      for id, find, shown, valid in (
          ("a-variable-holding-none", "v", "v", nan),
          ("code-giving-none", "d.get('k')", "d.get(&#x27;k&#x27;)",
           "d.get('k', w)" if kind == "numbers" else "d.get('k', np.nan)"))],
    # a dataframe (the frame's own or a variable's) is no value to find or
    # to replace with: replace fails on it in a column, and in the whole
    # frame fails on the frame's own and finds nothing by another's column
    # labels; a variable holding one value, a tuple or a list runs
    *[Pair(f"replace-{side}-{id}-in-{label}", Replace,
           OBJECTS_O if label != "b" else NUMBERS_B,
           f"<b>{text}</b> is not a valid value{where}: it {is_} a dataframe",
           OBJECTS_O if label != "b" else NUMBERS_B,
           replace_in(label, text) if side == "find" else replace_in(label, "2.0", text),
           replaced(column, *valid_pandas),
           valid_fill=(replace_in(label, valid) if side == "find"
                       else replace_in(label, "2.0", valid)),
           refused_pandas=lambda frame, side=side, text=text, column=column: replaced(
               column, *((eval(text, {**HELD, "df": frame}), 0) if side == "find"
                         else (2.0, eval(text, {**HELD, "df": frame}))))(frame),
           pandas_fails=not (column is None and text == "g"), in_preview=False, others=HELD)
      for label, column, where in (("o", "o", " for the column <b>o</b>"),
                                   ("b", "b", " for the column <b>b</b>"),
                                   ("[All columns]", None, ""))
      for side, id, text, is_, valid, valid_pandas in (
          ("find", "the-frame-itself", "df", "is", "w", (2.0, 0)),
          ("find", "another-frame", "g", "is", "t" if label != "b" else "w",
           (("x", 2.0), 0) if label != "b" else (2.0, 0)),
          ("find", "code-giving-a-frame", "df.head(1)", "gives",
           "l" if label != "b" else "[w]", (["x", 2.0], 0) if label != "b" else ([2.0], 0)),
          ("with", "the-frame-itself", "df", "is", "two", (2.0, 2)),
          ("with", "another-frame", "g", "is", "two", (2.0, 2)))
      # code that gives another frame runs in the whole frame: pandas
      # replaces by its labels, here nothing
      if not (column is None and text == "df.head(1)")],
    # pandas 2.2 puts no number into a column of text (pandas 3 makes it a
    # column of objects)
    Pair("replace-missing-text-by-a-number", Replace,
         lambda: pd.DataFrame({"t": pd.array(["a", None, "b"], dtype="string")}),
         "<b>0</b> does not fit the column <b>t</b>, whose data type is <b>string</b>.<br>Please "
         "choose the value type <b>string value</b>",
         lambda: pd.DataFrame({"t": pd.array(["a", None, "b"], dtype="string")}),
         replace_missing_text("non-string value"),
         lambda frame: frame.assign(t=frame["t"].replace(np.nan, "0")),
         valid_fill=replace_missing_text("string value"), in_preview=False,
         refused_here=PANDAS_2,
         refused_pandas=lambda frame: frame.assign(t=frame["t"].replace(np.nan, 0))),
    # Replace exact values, what a value to find finds. A missing value typed
    # to find finds the missing values of every kind of column: the form
    # writes np.nan for pd.NA and pd.NaT where it reads them without running
    # anything (test_value_replacement); code that gives pd.NA only when it
    # runs would find no missing number, as pandas' replace finds none by it
    # (a loss, no failure): refused where a column of numbers holds missing
    # values, and np.nan from the same code runs
    *[Pair(f"replace-code-giving-pd-na-in-{id}", Replace, NUMBERS_WITH_GAPS,
           f"<b>d.get(&#x27;k&#x27;, pd.NA)</b> is not a valid value{where}: it gives "
           "<b>&lt;NA&gt;</b>, by which pandas finds none of the missing values of the column "
           "<b>b</b>.<br>Please choose the value type <b>missing value</b>",
           NUMBERS_WITH_GAPS, replace_in(label, "d.get('k', pd.NA)"), replaced(column, np.nan),
           valid_fill=replace_in(label, "d.get('k', np.nan)"),
           refused_pandas=replaced(column, pd.NA), pandas_fails=False, in_preview=False,
           others=HELD)
      for id, label, column, where in (("b", "b", "b", " for the column <b>b</b>"),
                                       ("all-columns", "[All columns]", None, ""))],
    # pandas 2.2 gives a column of Python objects the type of its values once
    # a pattern is the value to find, whatever the pattern finds, also under
    # the opt-in that keeps the type elsewhere (without it, it warns); pandas
    # 3 keeps the column's type, and so does pandas 2.2 where text stays
    *[Pair(f"replace-a-pattern-in-objects-{id}", Replace,
           lambda refused=refused: pd.DataFrame({"a": [1, 2, 3], "o": objects(*refused)}),
           f"<b>pat</b> is not a valid value{where}: it gives a pattern "
           "(<code>re.compile</code>), and with a pattern to find this pandas changes the data "
           "type of the column <b>o</b> from <b>object</b> (Python objects) to <b>float64</b>",
           lambda valid=valid: pd.DataFrame({"a": [1, 2, 3], "o": objects(*valid)}),
           replace_in(label, "pat"), replaced(column, PATTERN["pat"]), refused_here=PANDAS_2,
           in_preview=False, others=PATTERN)
      for id, label, column, where, refused, valid in (
          ("of-numbers", "o", "o", " for the column <b>o</b>", (1, 2.5, 3), ("x", "y", 3)),
          ("whose-text-it-replaces-in-all-columns", "[All columns]", None, "", (1, 2.5, "x"),
           (1, "y", "x")))],
    # a pattern to find that the form reads as one (here a variable holding
    # it) is replaced by pandas' own replace in a categorical column too,
    # which keeps the categories, and fails where the pattern makes a value
    # that is none of them: refused naming the column, on both lines; a
    # replacement with which the pattern makes a category runs
    Pair("replace-a-pattern-in-categories-by-no-category", Replace, PATTERN_CATEGORIES,
         "<b>z</b> does not fit the column <b>c</b>, whose data type is <b>category</b>: with it "
         "the pattern makes values that are none of the column's categories",
         PATTERN_CATEGORIES,
         replace_kinds(ALL_COLUMNS, ("non-string value", "pat"), ("string value", "z")),
         replaced(None, PATTERN["pat"], "y"),
         valid_fill=replace_kinds(ALL_COLUMNS, ("non-string value", "pat"),
                                  ("string value", "y")),
         refused_pandas=replaced(None, PATTERN["pat"], "z"), in_preview=False, others=PATTERN),
    # typed code that gives a pattern only when it runs goes, where pandas
    # 2.2 would rename categories, into the mask that keeps them, which finds
    # exact values only, where pandas' replace replaces what the pattern
    # finds (a loss, no failure): refused where a categorical column holds
    # such values; the pattern held by a variable runs, and pandas 3 replaces
    Pair("replace-a-pattern-given-only-when-it-runs-in-categories", Replace,
         PATTERN_CATEGORIES,
         "<b>pats[0]</b> is not a valid value: it gives a pattern (<code>re.compile</code>) only "
         "when it runs, and the column <b>c</b> of data type <b>category</b> holds values the "
         "pattern finds", PATTERN_CATEGORIES,
         replace_kinds(ALL_COLUMNS, ("non-string value", "pats[0]"), ("string value", "y")),
         replaced(None, PATTERN["pat"], "y"),
         valid_fill=replace_kinds(ALL_COLUMNS, ("non-string value", "pat"),
                                  ("string value", "y")),
         pandas_fails=False, refused_here=RENAMES_CATEGORIES, in_preview=False,
         others={**PATTERN, "pats": [PATTERN["pat"]]}),
    # so does typed code that gives several values, or values by column
    # label naming a categorical column, only when it runs: the mask would
    # fail on a list taken for one value, and leave the column to pandas
    # 2.2's replace, which renames its categories, where the labels cannot
    # be read; the same values held by a variable are read and masked, and
    # pandas 3 replaces
    *[Pair(f"replace-{id}-given-only-when-it-runs-beside-categories", Replace,
           CATEGORIES_LO_HI,
           f"<b>{html.escape(refused)}</b> is not a valid value: it gives {gives} only when it "
           "runs, and the code that keeps the categories of the column <b>c</b> (data type "
           "<b>category</b>) on this pandas, written before the value runs, does not find in it "
           "what replace finds", CATEGORIES_LO_HI,
           replace_kinds(ALL_COLUMNS, ("non-string value", refused), ("string value", "hi")),
           categories_kept(others[valid], "hi", found="lo"),
           valid_fill=replace_kinds(ALL_COLUMNS, ("non-string value", valid),
                                    ("string value", "hi")),
           refused_pandas=replaced(None, others[valid], "hi"), refused_here=RENAMES_CATEGORIES,
           in_preview=False, others=others)
      for id, refused, valid, gives, others in (
          ("several-values", "lists[0]", "held", "several values (of type <b>list</b>)",
           {"lists": [["lo"]], "held": ["lo"]}),
          ("values-by-label", "pd.Series({'c': 'lo'})", "held",
           "values by column label (of type <b>Series</b>)", {"held": pd.Series({"c": "lo"})}))],
    # values by column label that give a categorical column values by label
    # again fail pandas' replace, which takes those only without a
    # replacement: refused as a frame is, on both lines; the column's value
    # alone runs
    Pair("replace-values-by-label-within-values-by-label-beside-categories", Replace,
         CATEGORIES_LO_HI,
         "<b>{&#x27;c&#x27;: {&#x27;lo&#x27;: &#x27;hi&#x27;}}</b> is not a valid value: it "
         "gives a dataframe, a Series or a dict, which replace reads as values by label",
         CATEGORIES_LO_HI,
         replace_kinds(ALL_COLUMNS, ("non-string value", "{'c': {'lo': 'hi'}}"),
                       ("string value", "hi")),
         categories_kept({"c": "lo"}, "hi", found="lo"),
         valid_fill=replace_kinds(ALL_COLUMNS, ("non-string value", "{'c': 'lo'}"),
                                  ("string value", "hi")),
         refused_pandas=replaced(None, {"c": {"lo": "hi"}}, "hi"), in_preview=False),
    # several values to find with a list among them fail pandas' replace in
    # a categorical column (pandas 2.2 renames the categories the inner list
    # finds, and warns): refused naming the column, typed or held by a
    # variable, on both lines; a list of plain values runs, and so does a
    # list of tuples, which are hashable: it finds a tuple category whole
    *[Pair(f"replace-{id}-beside-categories", Replace, TUPLE_CATEGORIES,
           f"<b>{html.escape(refused)}</b> is not a valid value: it gives several values (of "
           "type <b>list</b>) with <b>[&#x27;lo&#x27;]</b> (of type <b>list</b>) among them, "
           "which this pandas fails to compare with the values of the column <b>c</b>, whose "
           "data type is <b>category</b>.<br>Please type the values to find as one list of "
           "plain values", TUPLE_CATEGORIES,
           replace_kinds(ALL_COLUMNS, ("non-string value", refused), ("string value", "hi")),
           categories_kept(found, "hi"),
           valid_fill=replace_kinds(ALL_COLUMNS, ("non-string value", valid),
                                    ("string value", "hi")),
           refused_pandas=replaced(None, [["lo"]], "hi"), in_preview=False,
           others={"lists": [["lo"]]})
      for id, refused, valid, found in (
          ("a-list-of-lists", "[['lo']]", "['lo']", ["lo"]),
          ("a-variable-holding-a-list-of-lists", "lists", "[('lo',)]", [("lo",)]))],
    # so do a list and a tuple among several values in pandas' own text, and
    # a dict in nullable numbers, on both lines, where they are typed and in
    # all columns: refused naming the column; plain values run
    *[Pair(f"replace-{id}", Replace, frame,
           f"<b>{html.escape(refused)}</b> is not a valid value{where}: it gives several values "
           f"(of type <b>list</b>) with <b>{html.escape(repr(held))}</b> (of type "
           f"<b>{type(held).__name__}</b>) among them, which this pandas fails to compare with "
           f"the values of the column{named}, whose data type is <b>{dtype}</b>", frame,
           replace_kinds(label, ("non-string value", refused), (kind, str(replacement))),
           replaced(column, eval(valid), replacement),
           valid_fill=replace_kinds(label, ("non-string value", valid),
                                    (kind, str(replacement))),
           refused_pandas=replaced(column, [held], replacement), in_preview=False)
      for id, frame, label, column, where, named, refused, held, valid, dtype, kind,
          replacement in (
          ("a-list-of-lists-in-text", PATTERN_TEXT, "t", "t", " for the column <b>t</b>", "",
           "[['x']]", ["x"], "['x']", "string", "string value", "y"),
          ("a-list-of-tuples-in-text-in-all-columns", PATTERN_TEXT, ALL_COLUMNS, None, "",
           " <b>t</b>", "[('x',)]", ("x",), "['x']", "string", "string value", "y"),
          ("a-list-holding-a-dict-in-nullable-numbers", numbers_b("Int64"), ALL_COLUMNS, None,
           "", " <b>b</b>", "[{'a': 1}]", {"a": 1}, "[1]", "Int64", "non-string value", 0))],
    # pandas 2.2 puts no number into the cells of a text column that a
    # pattern finds ("Must provide strings."): refused naming the column, in
    # that column and in all columns; a text replacement runs, and pandas 3
    # makes a column of objects of it
    *[Pair(f"replace-a-pattern-in-text-by-a-number-{id}", Replace, PATTERN_TEXT,
           "<b>0</b> does not fit the column <b>t</b>, whose data type is <b>string</b>.<br>Please "
           "choose the value type <b>string value</b>", PATTERN_TEXT,
           replace_kinds(label, ("non-string value", "pat"), ("non-string value", "0")),
           replaced(column, PATTERN["pat"], "0"),
           valid_fill=replace_kinds(label, ("non-string value", "pat"), ("string value", "0")),
           refused_pandas=replaced(column, PATTERN["pat"], 0), refused_here=PANDAS_2,
           in_preview=False, others=PATTERN)
      for id, label, column in (("in-the-column", "t", "t"), ("in-all-columns", ALL_COLUMNS, None))],
    # pandas 2.2 compares a text column of its own with each of several
    # values to find and fails on a pattern among them ("object of type
    # 're.Pattern' has no len()"), whatever the column holds: refused naming
    # the column, for a list, a tuple beside a text, and in all columns a
    # list and the values a dict gives the column; the pattern alone runs,
    # and pandas 3 finds a pattern among several values as an exact value
    # (here nothing, or the exact text 'x')
    *[Pair(f"replace-several-values-with-a-pattern-in-text-{id}", Replace, PATTERN_TEXT,
           f"<b>{html.escape(find)}</b> is not a valid value{where}: it gives several values to "
           "find with a pattern (<code>re.compile</code>) among them, which this pandas fails to "
           f"compare with the column{named}, whose data type is <b>string</b>", PATTERN_TEXT,
           replace_kinds(label, ("non-string value", find), ("string value", "y")),
           replaced(column, PATTERN["pat"], "y"),
           valid_fill=replace_kinds(label, ("non-string value", "pat"), ("string value", "y")),
           refused_pandas=replaced(column, eval(find, dict(PATTERN)), "y"),
           refused_here=PANDAS_2, in_preview=False, others=PATTERN)
      for id, label, column, find, where, named in (
          ("a-list", "t", "t", "[pat]", " for the column <b>t</b>", ""),
          ("a-tuple-beside-a-text", "t", "t", "('x', pat)", " for the column <b>t</b>", ""),
          ("a-list-in-all-columns", ALL_COLUMNS, None, "[pat]", "", " <b>t</b>"),
          ("a-dict-by-column-in-all-columns", ALL_COLUMNS, None, "{'t': [pat]}", "",
           " <b>t</b>"))],
    # a dict keyed by a pattern is no value to find in a column, where
    # replace reads it as values by label and fails on both lines: refused as
    # any dict is there; in all columns replace reads its keys as column
    # labels and runs (here finding nothing)
    Pair("replace-a-dict-keyed-by-a-pattern-in-text", Replace, PATTERN_TEXT,
         "<b>{pat: &#x27;y&#x27;}</b> is not a valid value for the column <b>t</b>: it gives a "
         "dataframe, a Series or a dict", PATTERN_TEXT,
         replace_kinds("t", ("non-string value", "{pat: 'y'}"), ("string value", "z")),
         replaced(None, {PATTERN["pat"]: "y"}, "z"),
         valid_fill=replace_kinds(ALL_COLUMNS, ("non-string value", "{pat: 'y'}"),
                                  ("string value", "z")),
         refused_pandas=replaced("t", {PATTERN["pat"]: "y"}, "z"), in_preview=False,
         others=PATTERN),
    # a replacement that is no category fails pandas' replace in a
    # categorical column that holds a value to find (pandas 2.2 renames the
    # category instead, and warns that it will stop): refused naming the
    # column; a value the column does not hold, and a replacement that is
    # one of its categories, run
    *[Pair(f"replace-by-no-category-beside-{id}", Replace, CATEGORIES_LO_HI,
           "<b>new</b> does not fit the column <b>c</b>, whose data type is <b>category</b>: it "
           "is none of the column's categories",
           CATEGORIES_LO_HI, replace_kinds(ALL_COLUMNS, ("string value", "lo"),
                                           ("string value", "new")),
           valid_pandas, valid_fill=replace_kinds(ALL_COLUMNS, ("string value", find),
                                                  ("string value", replacement)),
           refused_pandas=replaced(None, "lo", "new"), in_preview=False)
      for id, find, replacement, valid_pandas in (
          ("a-value-it-does-not-hold", "q", "new", replaced(None, "q", "new")),
          ("a-replacement-that-is-a-category", "lo", "hi", categories_kept("lo", "hi")))],
    # so does a missing value to find in a categorical column that holds
    # missing values (pandas 2.2's replace finds none there and leaves them,
    # a loss); a categorical column without missing values runs
    Pair("replace-missing-values-by-no-category", Replace,
         lambda: pd.DataFrame({"c": pd.Categorical(["lo", None, "lo"]),
                               "f": [1.0, np.nan, 2.0]}),
         "<b>0</b> does not fit the column <b>c</b>, whose data type is <b>category</b>",
         lambda: pd.DataFrame({"c": pd.Categorical(["lo", "hi", "lo"]),
                               "f": [1.0, np.nan, 2.0]}),
         replace_kinds(ALL_COLUMNS, ("missing value",), ("non-string value", "0")),
         replaced(None, np.nan), pandas_fails=not PANDAS_2, in_preview=False),
    # Set/Update values: a list gives one value to each row it sets
    *[Pair(f"set-{id}", Assign, NUMBERS_B, says, NUMBERS_B, set_b(*refused),
           set_in_b(*valid), valid_fill=set_b(*[str(v) for v in valid if v is not None]),
           in_preview=False, refused_pandas=set_in_b(*[eval(v) for v in refused]))
      for id, refused, valid, says in (
          ("a-list-of-another-length", ("[7.0, 8.0, 9.0]",), ([7.0, 8.0],),
           "<b>[7.0, 8.0, 9.0]</b> has 3 values, and the condition holds in 2 rows of the column "
           "<b>b</b>: a list gives each of these rows one value, in order.<br>Please type a "
           "list of 2 values, or one value for all of them"),
          ("an-other-list-of-another-length", ("7.0", "[5.0, 6.0]"), (7.0, [5.0]),
           "<b>[5.0, 6.0]</b> has 2 values, and the condition does not hold in 1 row of the "
           "column <b>b</b>"))],
    # Set/Update values takes its condition from Filter rows: typed code
    # that gives a text has no order with numbers there either
    *[Pair(f"set-where-{id}", Assign, NUMBERS_B,
           f"<b>{text}</b> is not a valid value for the column <b>a</b>: the column holds "
           f"numbers, which {TEXT_HAS_NO_ORDER}",
           NUMBERS_B, set_b("7.0", above=text), set_in_b(7.0, above=1),
           valid_fill=set_b("7.0", above=valid), in_preview=False, others=HELD,
           refused_pandas=lambda frame, text=text: set_in_b(7.0, above=eval(text, HELD))(frame))
      for id, text, valid in (("code-giving-text", "str(1)", "int('1')"),
                              ("a-variable-holding-text", "text", "two - 1"))],
    Pair("set-a-list-where-no-row-holds", Assign, NUMBERS_B,
         "<b>[1.0, 2.0]</b> has 2 values, and the condition holds in no row of the column "
         "<b>b</b>, so no row takes a list's values.<br>Please type one value, or change the "
         "condition", NUMBERS_B, set_b("[1.0, 2.0]", above="5"), set_in_b(7.0, above=5),
         valid_fill=set_b("7.0", above="5"), in_preview=False,
         refused_pandas=set_in_b([1.0, 2.0], above=5)),
    # Group by, resample, running calculations, text
    # the median of Python objects in a group whose rows all lack a value:
    # pandas 2 warns, pandas 3 gives the group no value (Execute groups the
    # values for this, the code preview does not)
    Pair("named-group-median-of-nothing", Named,
         lambda: keyed([1, 2, 1], objects(None, None, None)),
         "<b>Median</b> cannot be calculated for the column <b>o</b>, which holds only missing "
         "values in the group <b>1</b>",
         lambda: keyed([1, 2, 1], objects(1.5, 2, 4)),
         lambda step: group_named(step, ["g"], "median", "o", "m"),
         lambda frame: frame.groupby("g").agg(m=("o", "median")).reset_index(),
         refused_here=fails_or_warns(
             lambda: pd.Series([None], dtype=object).groupby([0]).median()),
         in_preview=False),
    Pair("group-median-of-a-group-without-values", Group,
         lambda: keyed([1, 2, 1], objects(1.0, None, 2.0)),
         "which holds only missing values in the group <b>2</b>",
         lambda: keyed([1, 1, 2], objects(1.0, None, 2.0)),
         lambda step: group(step, ["g"], ["median"], ["o"]),
         lambda frame: frame.groupby("g").agg(o_median=("o", "median")).reset_index(),
         refused_here=fails_or_warns(
             lambda: pd.Series([None], dtype=object).groupby([0]).median()),
         in_preview=False),
    # cells without a hash as keys and counted values (JSON data); tuples hash
    Pair("group-by-dicts", Group,
         lambda: keyed(objects({"a": 1}, {}, {"a": 1}), [1.0, 2.0, 3.0], key="k", column="v"),
         "The column <b>k</b> holds dicts (the first in row <b>0</b>), which pandas cannot "
         "compare to form groups",
         lambda: keyed(objects(("a", 1), (), ("a", 1)), [1.0, 2.0, 3.0], key="k", column="v"),
         lambda step: group(step, ["k"], ["sum"], ["v"]),
         lambda frame: frame.groupby("k").agg(v_sum=("v", "sum")).reset_index()),
    Pair("named-group-unique-values-of-lists", Named,
         lambda: keyed([1, 2, 1], objects([1], [2], [1])),
         "The column <b>o</b> holds lists (the first in row <b>0</b>), which pandas cannot "
         "compare to count its unique values",
         lambda: keyed([1, 2, 1], objects((1,), (2,), (3,))),
         lambda step: group_named(step, ["g"], "nunique", "o", "n"),
         lambda frame: frame.groupby("g").agg(n=("o", "nunique")).reset_index()),
    Pair("cumulative-sum-within-groups-of-sets", CumulativeSum,
         lambda: keyed(objects({1}, {2}, {1}), [1.0, 2.0, 3.0], key="k", column="v"),
         "The column <b>k</b> holds sets (the first in row <b>0</b>), which pandas cannot "
         "compare to form groups",
         lambda: keyed(objects((1,), (2,), (1,)), [1.0, 2.0, 3.0], key="k", column="v"),
         lambda step: running(step, "v", ["k"]),
         lambda frame: frame.assign(v_cumsum=frame.groupby("k")["v"].cumsum())),
    # Change datetime frequency: each row of its table of the calculations a
    # column cannot take. pandas fails on some kinds whatever the values, but
    # not on a frame without rows; on Python objects only where values that
    # do not compare or add meet in a period. Execute reads the values for
    # this, the code preview does not.
    Pair("resample-sum-of-categories", Resample,
         days_and(x=pd.Categorical(["a", "b", "a"])), "which holds categories",
         lambda: pd.DataFrame({"d": pd.to_datetime([]), "x": pd.Categorical([])}),
         lambda step: resample(step, "d", "sum()"), resampled("x", "sum"),
         in_preview=False),
    Pair("resample-sum-of-date-objects-in-one-period", Resample,
         lambda: in_periods(ONE_PERIOD_SHARED, objects(*[datetime.date(2024, 1, 1)] * 3)),
         "<b>Sum</b> cannot be calculated for the column <b>x</b>, which holds dates and times",
         lambda: in_periods(PERIODS_APART, objects(*[datetime.date(2024, 1, 1)] * 3)),
         lambda step: resample(step, "d", "sum()"), resampled("x", "sum"),
         in_preview=False),
    Pair("resample-max-of-numbers-and-text-in-one-period", Resample,
         lambda: in_periods(ONE_PERIOD_SHARED, objects(1, "x", 2)),
         "which holds values of several kinds (numbers, text), which pandas cannot combine "
         "within a period.<br>Please change the data type of <b>x</b> to <b>String/Text</b>",
         lambda: in_periods(PERIODS_APART, objects(1, "x", 2)),
         lambda step: resample(step, "d", "max()"), resampled("x", "max"),
         in_preview=False),
    *[Pair(f"resample-{calculation}-of-dicts-in-one-period", Resample,
           lambda: in_periods(ONE_PERIOD_SHARED, objects({"a": 1}, {}, {"a": 2})),
           f"<b>{label}</b> cannot be calculated for the column <b>x</b>, which holds objects "
           "of type dict, which pandas cannot combine within a period",
           # tuples compare and add
           lambda: in_periods(ONE_PERIOD_SHARED, objects(("a", 1), (), ("a", 2))),
           lambda step, calculation=calculation: resample(step, "d", f"{calculation}()"),
           resampled("x", calculation), in_preview=False)
      for calculation, label in (("sum", "Sum"), ("min", "Min"), ("max", "Max"))],
    # a Decimal and a float do not add; Decimals alone add, and a Decimal and
    # a float compare
    *[Pair(f"resample-sum-of-decimals-and-floats-in-one-period-beside-{id}", Resample,
           lambda: in_periods(ONE_PERIOD_SHARED, objects(Decimal("1.5"), 2.0, 3.0)),
           "<b>Sum</b> cannot be calculated for the column <b>x</b>, which holds numbers of the "
           "types Decimal, float, which pandas cannot add to each other within a period.<br>"
           "Please change the data type of <b>x</b> to <b>Float</b> first",
           lambda values=values: in_periods(ONE_PERIOD_SHARED, objects(*values)),
           lambda step: resample(step, "d", "sum()"), resampled("x", calculation),
           valid_fill=lambda step, calculation=calculation: resample(step, "d",
                                                                     f"{calculation}()"),
           refused_pandas=resampled("x", "sum"), in_preview=False)
      for id, values, calculation in (
          ("the-sum-of-decimals-alone", (Decimal("1.5"), Decimal("2"), Decimal("3")), "sum"),
          ("their-min", (Decimal("1.5"), 2.0, 3.0), "min"),
          ("their-max", (Decimal("1.5"), 2.0, 3.0), "max"))],
    # pandas 2 fails where text and a missing value (None, NaN, NaT) share a
    # period; a row without a date is in no period
    *[Pair(f"resample-min-of-text-and-{id}-in-one-period", Resample,
           lambda gap=gap: in_periods(ONE_PERIOD_SHARED + [None], objects("a", gap, "b", "c")),
           "which holds text and missing values in the same period, as Python objects (data "
           "type object).<br>Please change the data type of <b>x</b> to <b>String/Text</b>",
           lambda gap=gap: in_periods(PERIODS_APART + [None], objects("a", gap, "b", gap)),
           lambda step: resample(step, "d", "min()"), resampled("x", "min"),
           refused_here=fails_or_warns(
               lambda gap=gap: pd.Series(["a", gap], dtype=object).groupby([0, 0]).min()),
           in_preview=False)
      for id, gap in (("none", None), ("nan", np.nan), ("nat", pd.NaT))],
    Pair("resample-min-of-complex-objects-in-one-period", Resample,
         lambda: in_periods(ONE_PERIOD_SHARED, objects(1 + 2j, 2, 3)),
         "which holds complex numbers as Python objects, which pandas cannot combine within a "
         "period.<br>Please replace the numbers by their real part first",
         lambda: in_periods(PERIODS_APART, objects(1 + 2j, 2, 3)),
         lambda step: resample(step, "d", "min()"), resampled("x", "min"),
         in_preview=False),
    Pair("resample-max-of-intervals-in-a-period-of-missing-ones", Resample,
         lambda: in_periods(PERIODS_APART, intervals_with_a_gap()),
         "which holds intervals, and a period whose intervals are all missing.<br>Please "
         "remove the rows without a value in <b>x</b> first",
         lambda: in_periods(ONE_PERIOD_SHARED, intervals_with_a_gap()),
         lambda step: resample(step, "d", "max()"), resampled("x", "max"),
         in_preview=False),
    Pair("resample-median-of-complex-numbers", Resample,
         days_and(x=np.array([1 + 2j, 2, 3])),
         "<b>Median</b> cannot be calculated for the column <b>x</b>, which holds complex "
         "numbers.<br>Please replace the numbers by their real part first",
         lambda: pd.DataFrame({"d": pd.to_datetime([]), "x": np.array([], dtype=complex)}),
         lambda step: resample(step, "d", "median(numeric_only=True)"),
         lambda frame: frame.set_index("d").resample("D").median(numeric_only=True)
         .reset_index(),
         in_preview=False),
    Pair("resample-unique-values-of-dicts", Resample,
         lambda: in_periods(PERIODS_APART, objects({"a": 1}, {}, {"a": 1})),
         "The column <b>x</b> holds dicts (the first in row <b>0</b>), which pandas cannot "
         "compare to count the unique values of each period",
         lambda: in_periods(PERIODS_APART, objects(("a", 1), (), ("a", 1))),
         lambda step: resample(step, "d", "nunique()"), resampled("x", "nunique")),
    # 16-bit floats where pandas makes an index of a column: it makes none of
    # them, whatever the values, without rows too; a column of 32-bit floats
    # takes each place
    *[Pair(f"{id}-of-16-bit-floats", factory, lambda make=make: make("float16"),
           f"The column <b>k</b> holds 16-bit floats (data type <b>float16</b>), which pandas "
           f"cannot use to {purpose}",
           lambda make=make: make("float32"), fill, pandas)
      for id, factory, make, fill, purpose, pandas in (
          ("pivot-row-key", Pivot, half_floats_keyed, lambda step: pivot(step, "var", "val"),
           "tell the row keys of a pivot apart", pivoted("k", "var", "val")),
          ("pivot-among-several-row-keys", Pivot, with_a_second_key,
           lambda step: pivot(step, "var", "val"), "tell the row keys of a pivot apart",
           pivoted(["k", "g"], "var", "val")),
          ("pivot-variable", Pivot, as_the_variable, lambda step: pivot(step, "k", "val"),
           "make the columns of a pivot", pivoted("g", "k", "val")),
          ("group-by", Group, half_floats_keyed,
           lambda step: group(step, ["k"], ["sum"], ["val"]), "form groups",
           lambda frame: frame.groupby("k").agg(val_sum=("val", "sum")).reset_index()),
          ("named-group-by", Named, half_floats_keyed,
           lambda step: group_named(step, ["k"], "sum", "val", "s"), "form groups",
           lambda frame: frame.groupby("k").agg(s=("val", "sum")).reset_index()),
          ("cumulative-sum-within-groups", CumulativeSum, half_floats_keyed,
           lambda step: running(step, "val", ["k"]), "form groups",
           lambda frame: frame.assign(val_cumsum=frame.groupby("k")["val"].cumsum())),
          ("one-hot-encoding", OneHot, half_floats_keyed, lambda step: encode(step, "k", False),
           "make a column for each value",
           lambda frame: pd.get_dummies(frame, columns=["k"], drop_first=False, dummy_na=False)),
          ("categories", Convert, half_floats_keyed,
           lambda step: convert(step, "k", "category"), "make categories",
           lambda frame: frame.assign(k=frame["k"].astype("category"))),
          ("categories-bulk", ConvertMany, half_floats_keyed,
           lambda step: convert_many(step, ["k"], "category"), "make categories",
           lambda frame: frame.assign(k=frame["k"].astype("category"))))],
    # values that pandas cannot leave a cell empty beside, nor pivot without
    # rows: 16-bit floats and complex numbers; they pivot into filled cells,
    # and 32-bit floats without rows
    *[Pair(f"pivot-{id}", Pivot, refused, says, valid, lambda step: pivot(step, "var", "k"),
           pivoted("g", "var", "k"))
      for id, refused, says, valid in (
          ("16-bit-floats-into-empty-cells", lambda: pivot_values("float16").iloc[:3],
           "The value column <b>k</b> holds 16-bit floats, and this pivot leaves cells empty, "
           "which pandas cannot fill with 16-bit floats.<br>Please change the column's data "
           "type to <b>Float</b> first", lambda: pivot_values("float16")),
          ("16-bit-floats-without-rows", lambda: pivot_values("float16").iloc[:0],
           "The value column <b>k</b> holds 16-bit floats, and the dataframe has no rows: pandas "
           "cannot pivot 16-bit floats without rows", lambda: pivot_values("float32").iloc[:0]),
          ("complex-numbers-without-rows", lambda: pivot_values("complex128").iloc[:0],
           "The value column <b>k</b> holds complex numbers, and the dataframe has no rows",
           lambda: pivot_values("complex128")))],
    # a join on keys of 16-bit floats: pandas matches them where a side has
    # no rows (an inner join of a current dataframe without rows)
    *[Pair(f"join-on-16-bit-floats-of-the-{side}-dataframe", TableJoin,
           lambda dtype=dtype: half_floats_keyed(dtype), f"The column <b>k</b>{of} holds 16-bit "
           "floats (data type <b>float16</b>), which pandas cannot use to match the keys of a "
           "join.<br>Please pair other columns",
           lambda dtype=dtype: half_floats_keyed(dtype).iloc[:0],
           lambda step: join(step, [("k", "k")]),
           lambda frame: pd.merge(frame, HALF_FLOAT_ORDERS, how="inner", on=["k"]),
           others={"orders": HALF_FLOAT_ORDERS})
      for side, dtype, of in (("current", "float16", ""),
                              ("other", "float32", " of <b>orders</b>"))],
    # where a side has no rows, pandas matches keys of 16-bit floats through
    # an index on some paths, as the join type and the side of the 16-bit
    # floats have it: an outer join beside a dataframe without rows, and a
    # right join of a current dataframe without rows beside them, fail; a
    # left join of the same dataframes runs
    *[Pair(f"join-{how}-on-16-bit-floats-beside-{id}", TableJoin, current,
           f"The column <b>k</b>{of} holds 16-bit floats (data type <b>float16</b>), which "
           "pandas cannot use to match the keys of a join", current,
           lambda step, how=how: join(step, [("k", "k")], how),
           lambda frame, orders=orders: pd.merge(frame, orders, how="left", on=["k"]),
           valid_fill=lambda step: join(step, [("k", "k")], "left"),
           refused_pandas=lambda frame, orders=orders, how=how: pd.merge(frame, orders, how=how,
                                                                         on=["k"]),
           others={"orders": orders})
      for how, id, current, of, orders in (
          ("outer", "another-dataframe-without-rows", lambda: half_floats_keyed("float16"), "",
           HALF_FLOAT_ORDERS.iloc[:0]),
          ("right", "a-current-dataframe-without-rows",
           lambda: half_floats_keyed("float32").iloc[:0], " of <b>orders</b>",
           HALF_FLOAT_ORDERS))],
    # dates in microseconds (time spans in seconds) stacked below a frame
    # that holds them in nanoseconds, the unit pandas stacks them in: it fails
    # on one beyond the range of nanoseconds, also where that frame has no
    # rows (pandas 2.2 warns there that a later version takes nanoseconds);
    # those within the range stack
    *[Pair(f"stack-{what.replace(' ', '-')}s-beyond-nanoseconds{beside}", Stack,
           lambda make=make, beyond=beyond: make(beyond),
           f"The column <b>{label}</b> of the current dataframe holds the {what} <b>{shown}</b>, "
           f"and stacking below each other makes that column <b>{more.dtypes[label]}</b> (as "
           "<b>more</b> holds it)", lambda make=make, within=within: make(within),
           lambda step: stack(step, ["more"]),
           lambda frame, more=more: pandas_stacks([frame, more]), in_preview=False,
           others={"more": more})
      for what, label, make, beyond, shown, within, in_nanoseconds in (
          ("date", "d", lambda day: dates("datetime64[us]", day), "2500-01-01",
           "2500-01-01 00:00:00", "2100-01-01", dates("datetime64[ns]")),
          ("time span", "t", lambda seconds: time_spans("timedelta64[s]", seconds),
           400 * 365 * 86400, "146000 days 00:00:00", 86400, time_spans("timedelta64[ns]")))
      for beside, more in (("", in_nanoseconds),
                           ("-beside-a-dataframe-without-rows", in_nanoseconds.iloc[:0]))],
]


# ------------------------------------------------------------------ frames of the pairs above


def objects(*values):
    """A column of Python objects holding `values` as they are."""
    column = pd.Series([None] * len(values), dtype=object)
    for row, value in enumerate(values):
        column[row] = value
    return column


def keyed(keys, values, key="g", column="o"):
    return pd.DataFrame({key: keys, column: values})


# Three rows whose first two share a day, and three rows a day each.
ONE_PERIOD_SHARED = ["2024-01-01", "2024-01-01", "2024-01-05"]
PERIODS_APART = ["2024-01-01", "2024-01-02", "2024-01-05"]


def in_periods(days, values):
    """The frame of `values` in the column `x` on `days` (None: no date)."""
    return pd.DataFrame({"d": pd.to_datetime(days), "x": values})


def intervals_with_a_gap():
    return pd.arrays.IntervalArray.from_tuples([(0, 1), None, (2, 3)])


@pytest.mark.parametrize("pair", PAIRS, ids=str)
def test_the_refused_case_is_refused_where_pandas_fails(pair):
    frame = pair.refused()
    if not pair.refused_here:
        # Another pandas line needs the refusal; this one runs it.
        runs_as_pandas(pair, frame, pair.fill, refused_form_of(pair))
        return
    if pair.pandas_fails:
        assert pandas_fails(pair, frame), "pandas runs the refused case"
    assert_refused(Refusal(pair.id, pair.factory, pair.refused, pair.fill, pair.says,
                           others=dict(pair.others or {}), in_preview=pair.in_preview))


@pytest.mark.parametrize("pair", PAIRS, ids=str)
def test_the_valid_case_beside_it_runs_as_pandas_does(pair):
    runs_as_pandas(pair, pair.valid(), pair.valid_fill or pair.fill, pair.pandas)


# ------------------------------------------------------------------ the pivot table view


@dataclass
class TablePair:
    """A form of the Pivot Table view refused on one frame beside a valid
    neighbour that must draw what pandas' own pivot_table computes. The form
    is pivot_table's keywords (index, columns, values, aggfunc, margins,
    dropna); `valid_form` fills another one for the valid frame."""
    id: str
    refused: Callable[[], pd.DataFrame]
    says: str
    valid: Callable[[], pd.DataFrame]
    form: dict
    valid_form: Optional[dict] = None
    # Whether this pandas line needs the refusal (where pandas computes the
    # table, the refused frame must draw like the valid one).
    refused_here: bool = True

    def __str__(self):
        return self.id


def table_of(frame, form):
    """pandas' own pivot table of the form, every warning an error."""
    return lambda: pd.pivot_table(frame.copy(), **form)


def measures(dtype, groups=(1, 1, 2, 2), names=("a", "b", "a", "b")):
    """Values `k` of `dtype` of the measures `var` of each group `g`: with
    every pair once the table's cells are all filled."""
    values = np.array([1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.5, 7.0][:len(groups)]).astype(dtype)
    return pd.DataFrame({"g": list(groups), "var": list(names), "k": values})


def with_a_gap(dtype):
    """Group 3 lacks the measure `b`: a cell of the table stays empty."""
    return measures(dtype, groups=(1, 1, 2, 3))


def dated_sales(dtype, every_store=True):
    """Sales on repeated days in stores: with `every_store` false, the store
    `c` sells on one day only."""
    days = pd.to_datetime(["2024-01-01", "2024-01-01", "2024-01-02", "2024-01-02", "2024-01-01"])
    stores = ["a", "b", "a", "b", "c" if not every_store else "a"]
    return pd.DataFrame({"day": days, "store": stores,
                         "sales": np.array([1.5, 2.0, 2.5, 4.0, 8.0]).astype(dtype)})


def decimal_measures():
    """The measures of `measures` as Decimal numbers (Python objects)."""
    frame = measures("float64")
    return frame.assign(k=pd.Series([Decimal(str(v)) for v in frame["k"]], dtype=object))


def by(aggfunc, values="k", index=("g",), columns=("var",), **more):
    return {"index": list(index), "columns": list(columns), "values": values,
            "aggfunc": aggfunc, **more}


CELLS_LEFT_EMPTY = ("holds {0}, and this pivot leaves cells empty, which pandas cannot fill "
                    "with {0}")

TABLE_PAIRS = [
    # values pandas cannot spread over a table whose cells are not all
    # filled: 16-bit floats and complex numbers, where the aggregation keeps
    # them (the mean makes 64-bit floats of 16-bit ones on pandas 3, not on
    # 2.2); a table with every cell filled draws
    *[TablePair(f"{dtype}-{aggfunc}-into-empty-cells", lambda dtype=dtype: with_a_gap(dtype),
                "The Values column <b>k</b> " + CELLS_LEFT_EMPTY.format(name),
                lambda dtype=dtype: measures(dtype), by(aggfunc),
                refused_here=fails_or_warns(table_of(with_a_gap(dtype), by(aggfunc))))
      for dtype, name in (("float16", "16-bit floats"), ("complex128", "complex numbers"))
      for aggfunc in ("sum", "mean", "max", "last")
      if not (dtype == "complex128" and aggfunc in ("max", "last"))],
    # groups of one row have no variance: pandas drops them from the table,
    # which leaves their cells empty; groups of two rows each fill it
    TablePair("16-bit-floats-variance-of-single-rows", lambda: measures("float16"),
              "The Values column <b>k</b> " + CELLS_LEFT_EMPTY.format("16-bit floats"),
              lambda: measures("float16", groups=(1, 1, 2, 2) * 2, names=("a", "b") * 4),
              by("var")),
    # a real data set: days that repeat by stores, one of which sells on one
    # day only, with margins; the columns of missing values kept; every
    # column aggregated (no Values chosen)
    TablePair("16-bit-floats-of-days-by-stores-with-margins",
              lambda: dated_sales("float16", False),
              "The Values column <b>sales</b> " + CELLS_LEFT_EMPTY.format("16-bit floats"),
              lambda: dated_sales("float16"), by("sum", "sales", ["day"], ["store"], margins=True)),
    TablePair("16-bit-floats-keeping-columns-of-missing-values", lambda: with_a_gap("float16"),
              "The Values column <b>k</b> " + CELLS_LEFT_EMPTY.format("16-bit floats"),
              lambda: measures("float16"), by("sum", dropna=False)),
    TablePair("16-bit-floats-of-every-column", lambda: with_a_gap("float16"),
              "The column <b>k</b> " + CELLS_LEFT_EMPTY.format("16-bit floats"),
              lambda: measures("float16"), by("sum", None)),
    TablePair("16-bit-floats-without-rows", lambda: measures("float16").iloc[:0],
              "The Values column <b>k</b> holds 16-bit floats, and the dataframe has no rows: "
              "pandas cannot pivot 16-bit floats without rows",
              lambda: measures("float32").iloc[:0], by("sum")),
    # complex numbers under a calculation pandas cannot make of them (it
    # fails, or drops their imaginary part with a warning), with Columns or
    # without; the calculations it makes of them draw
    *[TablePair(f"complex-numbers-{aggfunc}{'-by-rows' if not columns else ''}",
                lambda: measures("complex128"),
                f"<b>{label}</b> cannot be calculated for the column <b>k</b>, which holds "
                "complex numbers", lambda: measures("complex128"),
                by(aggfunc, columns=columns), valid_form=by(valid, columns=columns))
      for aggfunc, label, valid in (("max", "Max", "mean"), ("median", "Median", "sum"),
                                    ("std", "Standard deviation - std", "count"))
      for columns in (("var",), ())],
    # numbers held as Python objects under a calculation pandas fails to
    # make of them, named with the calculation (not as text the table cannot
    # aggregate): pandas 2.2 computes no variance of Decimal numbers, pandas
    # 3 does; their sum and the variance of floats draw
    *[TablePair(f"decimal-numbers-variance-beside-{id}", decimal_measures,
                "<b>Variance</b> cannot be calculated for the column <b>k</b>, which holds "
                "Decimal numbers: pandas", valid, by("var"), valid_form=valid_form,
                refused_here=fails_or_warns(table_of(decimal_measures(), by("var"))))
      for id, valid, valid_form in (("their-sum", decimal_measures, by("sum")),
                                    ("the-variance-of-floats", lambda: measures("float64"),
                                     None))],
]


def pivot_view(frame, form, logged, monkeypatch):
    """The Pivot Table view of `frame` with `form` chosen as a user chooses
    it; its evaluation's failures that it logs go to `logged`."""
    from frondwise.views import pivot_grid as pg
    from test_pivot_grid import choose
    monkeypatch.setattr(pg, "log_error", lambda *args, **kwargs: logged.append(args))
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    if form["values"] is not None:
        choose(view, pg.Values, form["values"])
    choose(view, pg.AggFunc_AggregationFunction, form["aggfunc"])
    if form.get("margins"):
        choose(view, pg.Margins, True)
    if form.get("dropna") is False:
        choose(view, pg.Dropna, False)
    if form["columns"]:
        choose(view, pg.Columns, form["columns"])
    choose(view, pg.Rows, form["index"])
    return view


def draws_as_pandas(frame, form, monkeypatch):
    from pandas.io.formats.style import Styler
    drawn, logged = [], []
    original = Styler.to_html
    monkeypatch.setattr(Styler, "to_html",
                        lambda self, *a, **k: drawn.append(self) or original(self, *a, **k))
    pivot_view(frame, form, logged, monkeypatch)
    assert logged == [] and drawn, "the view drew no table"
    pd.testing.assert_frame_equal(drawn[-1].data, table_of(frame, form)())


@pytest.mark.parametrize("pair", TABLE_PAIRS, ids=str)
def test_the_pivot_view_refuses_by_name_where_pandas_fails(pair, monkeypatch):
    frame = pair.refused()
    if not pair.refused_here:
        # Another pandas line needs the refusal; this one computes the table.
        draws_as_pandas(frame, pair.form, monkeypatch)
        return
    assert fails_or_warns(table_of(frame, pair.form)), "pandas computes the refused table"
    logged = []
    view = pivot_view(frame, pair.form, logged, monkeypatch)
    notice = view.pivot_outlet.children[0]
    assert pair.says in notice.value
    # A refusal, no error: nothing logged, no traceback.
    assert "frondwise-notification-refusal" in notice._dom_classes and logged == []


@pytest.mark.parametrize("pair", TABLE_PAIRS, ids=str)
def test_the_pivot_view_draws_the_valid_table_beside_it_as_pandas_does(pair, monkeypatch):
    draws_as_pandas(pair.valid(), pair.valid_form or pair.form, monkeypatch)
