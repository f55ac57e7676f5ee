"""Literals of the values that forms hand to generated code (categories,
typed values): pandas and numpy time values, intervals, missing markers and
complex numbers evaluate back to themselves; list_to_string escapes."""

import datetime as dt

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import list_to_string, string_to_code

BERLIN_AUTUMN = pd.Timestamp("2024-10-27 02:30+01:00").tz_convert("Europe/Berlin")

VALUES = [
    pd.Timestamp("2024-01-01"),
    pd.Timestamp("2024-01-01 12:00:00.123456789"),
    pd.Timestamp("2024-01-01").as_unit("s"),
    pd.Timestamp("2024-06-01 10:00", tz="UTC"),
    BERLIN_AUTUMN,  # the second 02:30 of the day the clocks go back
    pd.Timestamp("2024-01-01", tz=dt.timezone(dt.timedelta(hours=5, minutes=30))),
    pd.Timedelta(1, unit="ns"),
    pd.Timedelta("1 days 02:03:04.5"),
    pd.Timedelta(-5, unit="s"),
    pd.Period("2024-01", freq="M"),
    pd.Period("2024-01-01", freq="W"),
    pd.Interval(0, 1),
    pd.Interval(0.5, 2.5, closed="left"),
    pd.Interval(pd.Timestamp("2024-01-01"), pd.Timestamp("2024-02-01"), closed="both"),
    np.datetime64("2024-01-01T00:00:00.000000001"),
    np.datetime64("2024-01-01", "D"),
    np.timedelta64(90, "m"),
    1 + 2j,
    np.complex64(0.5 - 1j),
    np.int8(-3),
    np.uint16(7),
    np.float32(0.25),
]


@pytest.mark.parametrize("value", VALUES, ids=repr)
def test_values_evaluate_back(value):
    code = string_to_code(value)
    back = eval(code, {"pd": pd, "np": np, "__builtins__": {"complex": complex}})
    assert back == value and type(back) is type(value) or (
        isinstance(value, np.generic) and back == value.item())
    if isinstance(value, pd.Timestamp):
        assert str(back.tz) == str(value.tz)
    assert "\n" not in code


CONTAINERS = [
    ({}, "{}"),
    ({"a": 1}, "{'a': 1}"),
    ({1: "x", 2.5: None, False: [1]}, "{1: 'x', 2.5: None, False: [1]}"),
    ({"m\ud800": "\udfff"}, "{'m\\ud800': '\\udfff'}"),
    ({"it's": 'say "hi"', "back\\slash": "a\nb"},
     "{\"it's\": 'say \"hi\"', 'back\\\\slash': 'a\\nb'}"),
    ({("a", 1): {"b": [(2,), {}]}}, "{('a', 1): {'b': [(2,), {}]}}"),
    ({"when": pd.Timestamp("2024-01-01")}, "{'when': pd.Timestamp('2024-01-01T00:00:00')}"),
    ({np.int64(3): np.float32(0.5)}, "{3: 0.5}"),
    (["m\ud800", ("\ud800",)], "['m\\ud800', ('\\ud800',)]"),
]


@pytest.mark.parametrize("value, expected", CONTAINERS,
                         ids=["empty", "one", "mixed-keys", "surrogates", "quotes-backslash-newline",
                              "nested", "timestamp", "numpy", "nested-surrogates"])
def test_containers_are_written_item_by_item(value, expected):
    code = string_to_code(value)
    assert code == expected
    back = eval(code, {"pd": pd, "np": np, "__builtins__": {}})
    assert back == value and type(back) is type(value)
    assert list(back) == list(value)  # the order of the keys is kept


def test_missing_markers():
    assert string_to_code(pd.NaT) == "pd.NaT"
    assert string_to_code(pd.NA) == "pd.NA"
    assert string_to_code(np.nan) == "float('nan')"
    assert eval(string_to_code(np.datetime64("NaT", "ns")), {"np": np}).dtype == np.dtype("M8[ns]")
    assert np.isnat(eval(string_to_code(np.timedelta64("NaT", "s")), {"np": np}))


def test_categories_of_a_real_frame_round_trip():
    s = pd.cut(pd.Series([1, 5, 9]), bins=[0, 3, 6, 10])
    for category in s.cat.categories:
        assert eval(string_to_code(category), {"pd": pd}) == category


def test_list_to_string():
    assert list_to_string(["a", "b"]) == "a, b"
    assert list_to_string([]) == ""
    assert list_to_string(["<b>x</b>", "a & b"]) == "&lt;b&gt;x&lt;/b&gt;, a &amp; b"
    assert list_to_string(["it's", 1], quoted=True) == "&quot;it&#x27;s&quot;, 1"
    assert list_to_string([pd.Timestamp("2024-01-01")], quoted=False) == "2024-01-01 00:00:00"
