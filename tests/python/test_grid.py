"""The grid of the main window: the cells of a frame as text, as pandas shows
them, sent a window of rows and columns at a time, each window bounded and
formatted from its own slice of the frame."""

import datetime
import json

import numpy as np
import pandas as pd
import pytest

from frondwise import wrangler as wr

from conftest import browser_message

ROWS, COLUMNS, CELLS = 500, 200, 20_000          # the kernel's bounds of one window
FIRST_ROWS, FIRST_COLUMNS = 60, 40               # the window sent with a frame


def shown_by_pandas(column):
    """The cell texts of a one-column frame as its repr shows them."""
    text = column.to_frame().to_string(header=False, index=False)
    return [line.strip() for line in text.splitlines()]


def texts(values, dtype=None):
    grid = wr.Grid()
    grid.set_frame(pd.DataFrame({"x": pd.Series(values, dtype=dtype)}))
    return [row[0] for row in grid.rows]


# ------------------------------------------------------------------ cells as pandas shows them


@pytest.mark.parametrize("values, dtype", [
    # Missing values read as pandas writes them, each after what it is.
    (["a", np.nan, None, pd.NA, pd.NaT, np.datetime64("NaT")], object),
    (["a", None], "str"),
    (["a", None], "string"),
    (["a", None, "b"], "category"),
    ([1.5, None], "category"),
    ([True, None], "boolean"),
    ([1, None], "Int64"),
    # Floats held among text: six decimals, trailing zeros trimmed.
    ([1.5, 1.123456789, 1e10, 1e-9, float("inf"), "x", 3], object),
    # Datetimes without their time when every one is at midnight.
    (["2020-01-01", None, "2021-06-30"], "datetime64[ns]"),
    (["2020-01-01", "2020-01-01 12:30"], "datetime64[ns]"),
    (["2020-01-01"], "datetime64[ns, UTC]"),
    ([datetime.date(2020, 1, 2), None], object),
    (["1D", None, "3D"], "timedelta64[ns]"),
    (["1D", "1h", "2h30min"], "timedelta64[ns]"),
    # Float columns: a shared precision, or scientific for the column.
    ([42.330000000000005, 22.11, np.nan], "float64"),
    ([65.6, 1.0, 2.25], "float64"),
    ([1.0, 2.0], "float32"),
    ([1234567.0, 3.5], "float64"),
    ([123456789012.5, 1.0], "float64"),
    ([1234567.25, np.nan], "float64"),
    ([1e-10, 0.0], "float64"),
    ([np.inf, -1.5], "float64"),
    ([1.5, None], "Float64"),
    ([10, -3], "int8"),
    ([True, False], "bool"),
], ids=["object-missing", "str-missing", "string-missing", "category-missing",
        "float-category-missing", "boolean-missing", "Int64-missing", "object-floats",
        "midnight-dates", "dates-with-times", "dates-with-zone", "object-dates",
        "whole-days", "durations-with-times",
        "shared-precision", "trailing-zero-kept", "float32", "large-but-short", "scientific-large", "large-with-missing",
        "scientific-small", "infinity", "Float64-missing", "int8", "bool"])
def test_cells_read_as_the_frames_repr(values, dtype):
    column = pd.Series(values, dtype=dtype)
    assert texts(values, dtype) == shown_by_pandas(column)


@pytest.mark.parametrize("value, text", [
    ("two\nlines", "two\\nlines"),
    ("tab\there\r", "tab\\there\\r"),
    ("<b>bold</b> & 'q'", "<b>bold</b> & 'q'"),        # text, never escaped into markup
    ("m\ud800", "m\ud800"),                             # no UTF-8 form: stays Python text
    ("x" * 5000, "x" * 999 + "\u2026"),                 # a window stays small
], ids=["line-break", "tab-and-return", "markup", "lone-surrogate", "long-text"])
def test_a_cell_keeps_one_line_and_a_bounded_length(value, text):
    assert texts([value], object) == [text]


@pytest.mark.parametrize("cell", ["m\ud800", "caf\u00e9 \u2603"], ids=["lone-surrogate", "non-ascii"])
def test_windows_travel_whatever_text_they_hold(cell, sent):
    from jupyter_client.session import json_packer
    grid = grid_of(pd.DataFrame({"t": [cell, "x"]}, index=[cell, "y"]))
    json_packer({"state": grid.first_window_json})
    first = json.loads(grid.first_window_json)
    assert first["rows"][0] == [cell] and first["index"][0] == cell
    messages = sent(grid).messages
    request(grid)
    answer, = answers(messages)
    assert answer["rows"][0] == [cell]


def test_index_labels_read_as_cells_do():
    grid = wr.Grid()
    index = pd.Index([1.5, np.nan, None], dtype=object)
    grid.set_frame(pd.DataFrame({"x": [1, 2, 3]}, index=index))
    assert json.loads(grid.first_window_json)["index"] == ["1.5", "NaN", "None"]


# ------------------------------------------------------------------ windows


@pytest.fixture
def numbered():
    """A frame whose cell (i, j) reads i * 1000 + j, and row i's label r<i>."""
    rows, columns = 1200, 300
    values = np.arange(rows)[:, None] * 1000 + np.arange(columns)[None, :]
    return pd.DataFrame(values, index=[f"r{i}" for i in range(rows)],
                        columns=[f"c{j}" for j in range(columns)])


def grid_of(frame):
    grid = wr.Grid()
    grid.set_frame(frame)
    return grid


@pytest.mark.parametrize("asked, bounds", [
    ((0, 20, 0, 10), (0, 20, 0, 10)),
    ((600, 640, 150, 170), (600, 640, 150, 170)),
    ((1180, 1200, 290, 300), (1180, 1200, 290, 300)),
    ((1190, 1300, 295, 400), (1190, 1200, 295, 300)),
    ((5000, 6000, 0, 10), (1200, 1200, 0, 10)),
    ((-5, 3, -2, 2), (0, 3, 0, 2)),
    ((10, 5, 8, 2), (10, 10, 8, 8)),
    ((0, 1200, 0, 10), (0, ROWS, 0, 10)),
    ((0, 10, 0, 300), (0, 10, 0, COLUMNS)),
    ((100, 1200, 0, 300), (100, 100 + CELLS // COLUMNS, 0, COLUMNS)),
], ids=["first", "middle", "last", "past-the-end", "wholly-past-the-end",
        "negative-start", "reversed", "too-many-rows", "too-many-columns", "too-many-cells"])
def test_a_window_is_its_slice_of_the_frame_within_bounds(numbered, asked, bounds):
    grid = grid_of(numbered)
    window = grid.window(*asked)
    r0, r1, c0, c1 = bounds
    assert (window["row_start"], window["row_stop"],
            window["column_start"], window["column_stop"]) == bounds
    assert window["index"] == [f"r{i}" for i in range(r0, r1)]
    assert window["rows"] == [[str(i * 1000 + j) for j in range(c0, c1)] for i in range(r0, r1)]
    assert window["frame"] == grid.frame


def mixed_columns(labels):
    """Ten rows of floats, text, dates and whole numbers, one kind per label."""
    kinds = [np.arange(10) / 3, [f"t{i}" for i in range(10)],
             pd.date_range("2020-01-01", periods=10, freq="36h"), np.arange(10) * 7]
    frame = pd.DataFrame({i: kinds[i % 4] for i in range(len(labels))},
                         index=[f"r{i}" for i in range(10)])
    frame.columns = labels
    return frame


@pytest.mark.parametrize("frame", [
    mixed_columns(["k", "k", "x", "k", "y"]),
    mixed_columns(pd.MultiIndex.from_tuples([("a", 1), ("a", 2), ("b", 1), ("b", 1), ("c", 0)])),
    mixed_columns([3, 1.5, None, 3, "3"]),
], ids=["repeated-labels", "multiindex-columns", "labels-of-several-kinds"])
def test_a_window_shows_the_cells_at_its_positions(frame):
    # The window (rows 3-7 of columns 1-3) as a grid shows that slice when
    # it is a frame of its own.
    window = grid_of(frame).window(3, 7, 1, 4)
    alone = grid_of(frame.iloc[3:7, 1:4]).window(0, 4, 0, 3)
    assert (window["index"], window["rows"]) == (alone["index"], alone["rows"])
    assert window["index"] == ["r3", "r4", "r5", "r6"]
    assert window["rows"][0] == ["t3", "2020-01-05 12:00:00", "21"]


@pytest.mark.parametrize("frame, index", [
    (pd.DataFrame(), []),
    (pd.DataFrame({"a": pd.Series([], dtype="int64"), "b": pd.Series([], dtype=object)}), []),
    (pd.DataFrame(index=range(3)), ["0", "1", "2"]),
    (None, []),
], ids=["no-rows-no-columns", "no-rows", "no-columns", "no-frame"])
def test_windows_of_empty_frames_hold_no_cells(frame, index):
    grid = grid_of(frame)
    first = json.loads(grid.first_window_json)
    for window in (first, grid.window(0, 100, 0, 100)):
        assert window["index"] == index and window["rows"] == [[] for _ in index]
    assert grid.row_count == (0 if frame is None else len(frame))


def test_the_frame_travels_with_its_first_window(numbered):
    grid = grid_of(numbered)
    first = json.loads(grid.first_window_json)
    assert first == grid.window(0, FIRST_ROWS, 0, FIRST_COLUMNS)
    assert (first["row_stop"], first["column_stop"]) == (FIRST_ROWS, FIRST_COLUMNS)
    assert grid.rows == first["rows"] and grid.row_count == 1200
    assert grid.columns == [f"c{j}" for j in range(300)] and grid.dtypes[0] == "int64"
    assert grid._view_name == "FrwGridView" and grid._view_module == "frondwise"


def test_number_columns_are_marked_for_right_alignment():
    frame = pd.DataFrame({
        "i": [1], "u": np.array([1], dtype="uint8"), "f": [1.5], "I": pd.array([1], "Int64"),
        "c": [1 + 2j], "b": [True], "s": ["x"], "d": pd.to_datetime(["2020-01-01"]),
        "k": pd.Categorical([1]), "td": pd.to_timedelta(["1D"]),
    })
    numbers = dict(zip(grid_of(frame).columns, grid_of(frame).numbers))
    assert [name for name, number in numbers.items() if number] == ["i", "u", "f", "I", "c"]


class Counted:
    """A cell value that records each time it is turned into text."""
    formatted = []

    def __init__(self, i):
        self.i = i

    def __str__(self):
        Counted.formatted.append(self.i)
        return f"v{self.i}"


def test_only_the_window_is_formatted():
    rows, columns = 20_000, 120
    cells = np.empty((rows, columns), dtype=object)
    column = np.array([Counted(i) for i in range(rows)], dtype=object)
    for j in range(columns):
        cells[:, j] = column
    Counted.formatted.clear()
    grid = grid_of(pd.DataFrame(cells))
    assert len(Counted.formatted) == FIRST_ROWS * FIRST_COLUMNS
    Counted.formatted.clear()
    window = grid.window(15_000, 15_010, 100, 105)
    assert sorted(set(Counted.formatted)) == list(range(15_000, 15_010))
    assert len(Counted.formatted) == 10 * 5
    assert window["rows"][0] == ["v15000"] * 5


# ------------------------------------------------------------------ the browser's requests


def answers(messages):
    """The windows the grid sent, each checked to pass the kernel's message
    packer (JSON as UTF-8), as every message to the browser must."""
    from jupyter_client.session import json_packer
    out = []
    for content, _ in messages:
        json_packer(content)
        assert content["type"] == "frw_grid_window"
        window = json.loads(content["window_json"])
        assert window["frame"] == content["frame"]
        out.append(dict(window, request=content["request"]))
    return out


def request(grid, **keys):
    content = {"type": "frw_grid_window", "frame": grid.frame, "request": 7,
               "row_start": 0, "row_stop": 5, "column_start": 0, "column_stop": 2}
    content.update(keys)
    browser_message(grid, {k: v for k, v in content.items() if v is not ...})


def test_a_request_is_answered_with_its_window(numbered, sent):
    grid = grid_of(numbered)
    messages = sent(grid).messages
    request(grid, row_start=1195, row_stop=1260, column_start=298, column_stop=900)
    answer, = answers(messages)
    assert answer["request"] == 7
    assert answer["frame"] == grid.frame
    assert answer["index"] == ["r1195", "r1196", "r1197", "r1198", "r1199"]
    assert answer["rows"][-1] == ["1199298", "1199299"]


def test_a_request_for_a_frame_replaced_meanwhile_gets_no_answer(numbered, sent):
    grid = grid_of(numbered)
    old = grid.frame
    grid.set_frame(numbered.iloc[:3])
    assert grid.frame == old + 1
    messages = sent(grid).messages
    request(grid, frame=old, row_start=1000, row_stop=1010)
    assert messages == []
    request(grid, row_start=1000, row_stop=1010)
    answer, = answers(messages)
    assert answer["frame"] == grid.frame and answer["rows"] == []


@pytest.mark.parametrize("keys", [
    {"frame": ...},
    {"frame": "1"},
    {"row_start": "5", "row_stop": None, "column_start": True, "column_stop": 2.5},
    {"row_start": 10 ** 30, "row_stop": -10 ** 30},
    {"request": {"any": "thing"}},
], ids=["no-frame", "frame-as-text", "bounds-not-numbers", "huge-bounds", "odd-request-id"])
def test_odd_requests_do_no_harm(numbered, sent, keys):
    grid = grid_of(numbered)
    messages = sent(grid).messages
    request(grid, **keys)
    for answer in answers(messages):
        rows = answer["row_stop"] - answer["row_start"]
        assert 0 <= rows <= ROWS and len(answer["rows"]) == rows


def test_a_window_stays_bounded_whatever_the_frame(sent):
    long = pd.DataFrame({"t": ["x" * 3000] * 200_000, "n": np.arange(200_000)})
    wide = pd.DataFrame(np.zeros((50, 5000)))
    for frame in (long, wide):
        grid = grid_of(frame)
        messages = sent(grid).messages
        request(grid, row_start=0, row_stop=10 ** 9, column_start=0, column_stop=10 ** 9)
        answer, = answers(messages)
        cells = sum(len(row) for row in answer["rows"])
        assert cells <= CELLS
        assert len(messages[0][0]["window_json"]) < CELLS * 1000 // 2
        assert len(grid.first_window_json) < FIRST_ROWS * FIRST_COLUMNS * 1000
