"""Glimpse rows: the kernel keeps every shown value as finished text."""

import ipywidgets
import pytest

import frondwise
from frondwise.widgets import GlimpseHeader, GlimpseRow, glimpse

from conftest import browser_message

STATS = ["unique_count", "unique_percent", "missings_count", "missings_percent"]


def texts(row, names=("name", "dtype", *STATS, "sample_size")):
    return [getattr(row, n) for n in names]


def test_classes_are_registered_boxes_with_their_own_views():
    v = frondwise.__widgets_version__
    registry = ipywidgets.widgets.widget._registry
    for cls, view, model in [(GlimpseRow, "FrwGlimpseRowView", "FrwGlimpseRowModel"),
                             (GlimpseHeader, "FrwGlimpseHeaderView", "FrwGlimpseHeaderModel")]:
        assert issubclass(cls, ipywidgets.Box) and cls.__module__ == glimpse.__name__
        assert registry.get("frondwise", v, model, "frondwise", v, view) is cls
        widget = cls()
        assert (widget._view_name, widget._model_name, widget._view_module) == (view, model, "frondwise")
    own = [n for n in vars(GlimpseRow) if not n.startswith("__")]
    assert own[6:14] == ["name", "dtype", *STATS, "loading", "sample_size"]
    for name in own[6:14]:
        assert GlimpseRow.class_traits()[name].metadata["sync"] is True


def test_rows_built_empty_and_by_position():
    empty = GlimpseRow()
    assert texts(empty) == ["", "", "0", "0.0%", "0", "0.0%", "0"] and empty.loading is False
    row = GlimpseRow("price", "float64", 1000000, 65.3, 1000, 0.04, True, 100000)
    assert texts(row) == ["price", "float64", "1,000,000", "65.3%", "1,000", "0.0%", "100,000"]
    assert row.loading is True
    for widget in (empty, row):
        assert widget._dom_classes == ("frondwise-glimpse-row",) and widget.children == ()
    boxed = GlimpseRow(name="x", layout={"width": "50px"})
    assert boxed.layout.width == "50px"
    with pytest.raises(TypeError):
        GlimpseRow("a", "b", 0, 0, 0, 0, False, 0, "extra")


@pytest.mark.parametrize("count, text", [
    (0, "0"), (999, "999"), (1000, "1,000"), (1000000, "1,000,000"), (1234.5, "1,234.5")])
def test_counts(count, text):
    row = GlimpseRow(unique_count=count, missings_count=count, sample_size=count)
    assert (row.unique_count, row.missings_count, row.sample_size) == (text, text, text)


@pytest.mark.parametrize("percent, text", [
    (0, "0.0%"), (5, "5.0%"), (65.3, "65.3%"), (33.3333, "33.3%"), (99.96, "100.0%"),
    (100, "100.0%"), (10.25, "10.2%"), (0.653, "0.7%"), (12345.6, "12345.6%")])
def test_percentages_are_not_scaled(percent, text):
    row = GlimpseRow(unique_percent=percent, missings_percent=percent)
    assert (row.unique_percent, row.missings_percent) == (text, text)


def test_numpy_numbers_are_formatted():
    np = pytest.importorskip("numpy")
    row = GlimpseRow(unique_count=np.int64(12345), unique_percent=np.float64(12.34))
    assert (row.unique_count, row.unique_percent) == ("12,345", "12.3%")


def test_set_unique_and_missings():
    row = GlimpseRow("a", "int64", 5, 50, 1, 10, True, 10)
    row.set_unique_and_missings(2000, missings_percent=12.5)
    assert texts(row) == ["a", "int64", "2,000", "0.0%", "0", "12.5%", "10"] and row.loading
    row.set_unique_and_missings()
    assert texts(row, STATS) == ["0", "0.0%", "0", "0.0%"]
    with pytest.raises(TypeError):
        row.set_unique_and_missings(1, 2, 3, 4, 5)
    with pytest.raises(TypeError):
        row.set_unique_and_missings(other=1)


@pytest.mark.parametrize("args, error, after", [
    ((10, "text", 5, 1.0), ValueError, ["10", "0.0%", "0", "0.0%"]),
    (("text",), ValueError, ["0", "0.0%", "0", "0.0%"]),
    ((None,), TypeError, ["0", "0.0%", "0", "0.0%"]),
    ((1, 2, 3, None), TypeError, ["1", "2.0%", "3", "0.0%"]),
])
def test_bad_statistics_stop_at_the_failing_value(args, error, after):
    row = GlimpseRow()
    with pytest.raises(error):
        row.set_unique_and_missings(*args)
    assert texts(row, STATS) == after
    with pytest.raises(error):
        GlimpseRow("x", "y", *args)


def test_names_must_be_text():
    with pytest.raises(Exception) as info:
        GlimpseRow(name=5)
    assert type(info.value).__name__ == "TraitError"


def test_click_messages():
    row, got = GlimpseRow("a"), []
    row.on_click(got.append)
    row.on_click(lambda r: got.append("second"))
    for content in ({"type": "other"}, {"type": ""}, {}, {"type": 1}):
        browser_message(row, content)
    assert got == []
    browser_message(row, {"type": "on_click"}, [b"ignored"])
    assert got == [row, "second"]
    row.on_click(got.append, remove=True)
    browser_message(row, {"type": "on_click"})
    assert got == [row, "second", "second"]


def test_header():
    header = GlimpseHeader(layout={"width": "10px"})
    assert header._dom_classes == ("frondwise-glimpse-header",) and header.layout.width == "10px"
    assert not set(GlimpseHeader.class_own_traits()) - {
        "_view_name", "_model_name", "_view_module", "_model_module",
        "_view_module_version", "_model_module_version"}
    with pytest.raises(TypeError):
        GlimpseHeader([])


# ---------------------------------------------------------------- the panel


class Frames:
    """The one thing the panel asks of a frame manager."""

    def __init__(self, df):
        self.df = df

    def get_current_df(self):
        return self.df


def shown(panel):
    return [texts(row) for row in panel.rows]


def test_panel_shows_one_row_per_column():
    pd = pytest.importorskip("pandas")
    df = pd.DataFrame({"<b>name</b>": [1, 2, 2, None], 5: ["x", "y", "x", "x"],
                       "lists": [[1], [1], {"a": 1}, None]})
    panel = glimpse.GlimpsePanel(frame_manager=Frames(df))
    assert panel.children == (panel.header, *panel.rows)
    assert shown(panel) == [
        ["<b>name</b>", "float64", "2", "50.0%", "1", "25.0%", "4"],
        ["5", str(df[5].dtype), "2", "50.0%", "0", "0.0%", "4"],
        ["lists", "object", "2", "50.0%", "1", "25.0%", "4"],
    ]
    assert not any(row.loading for row in panel.rows)
    clicked = []
    panel.on_column_click(clicked.append)
    browser_message(panel.rows[1], {"type": "on_click"})
    assert clicked == [5]  # the column itself, not its text
    with pytest.raises(TypeError):
        glimpse.GlimpsePanel(Frames(df))


def test_panel_follows_the_current_frame():
    pd = pytest.importorskip("pandas")
    frames = Frames(pd.DataFrame({"a": [1]}))
    panel = glimpse.GlimpsePanel(frame_manager=frames)
    first = panel.rows
    panel.update()
    assert panel.rows is first  # same frame: nothing rebuilt
    frames.df = pd.DataFrame({"b": [1, 1], "c": [None, None]})
    panel.update()
    assert [row.name for row in panel.rows] == ["b", "c"]
    assert panel.rows[1].missings_percent == "100.0%"
    frames.df = pd.DataFrame()
    panel.update()
    assert panel.rows == [] and panel.children == (panel.header,)


def test_wide_frames_are_counted_in_the_background(async_mode):
    pd = pytest.importorskip("pandas")
    df = pd.DataFrame({f"c{i}": [i, None, i] for i in range(40)})
    panel = glimpse.GlimpsePanel(frame_manager=Frames(df))
    async_mode()
    assert [r.unique_count for r in panel.rows] == ["1"] * 40
    assert [r.missings_percent for r in panel.rows] == ["33.3%"] * 40
    assert not any(r.loading for r in panel.rows)


def test_long_frames_are_sampled_first_then_counted_in_full(async_mode):
    pd = pytest.importorskip("pandas")
    n = 150_000
    df = pd.DataFrame({"id": range(n), "mod": [i % 7 for i in range(n)]})
    panel = glimpse.GlimpsePanel(frame_manager=Frames(df))
    async_mode()
    assert shown(panel) == [
        ["id", "int64", "150,000", "100.0%", "0", "0.0%", "150,000"],
        ["mod", "int64", "7", "0.0%", "0", "0.0%", "150,000"],
    ]


def test_main_window_glimpse_follows_steps_and_undo(async_mode):
    pd = pytest.importorskip("pandas")
    from frondwise import wrangler as wr
    from conftest import DropColumn

    ui = wr.create_dataframe_ui(pd.DataFrame({"a": [1, None], "b": ["x", "y"]}), symbols={},
                                df_name="df")
    main = ui.tab_windows[0].viewable
    async_mode()
    assert [row.name for row in main.glimpse.rows] == ["a", "b"]
    step = DropColumn(frame_manager=main.frame_manager)
    step.set_column("b")
    main.display_transformation(step)
    step.execute()
    async_mode()
    assert [row.name for row in main.glimpse.rows] == ["a"]
    assert main.glimpse.rows[0].missings_percent == "50.0%"
    main.undo_button.click()
    async_mode()
    assert [row.name for row in main.glimpse.rows] == ["a", "b"]


def test_very_long_frames_keep_their_sample_counts(async_mode):
    np = pytest.importorskip("numpy")
    pd = pytest.importorskip("pandas")
    n = 5_000_001  # more cells than are counted in full
    df = pd.DataFrame({"x": np.zeros(n, dtype="int8"), "y": np.ones(n, dtype="int8")})
    panel = glimpse.GlimpsePanel(frame_manager=Frames(df))
    async_mode()
    assert shown(panel) == [["x", "int8", "1", "0.0%", "0", "0.0%", "100,000"],
                            ["y", "int8", "1", "0.0%", "0", "0.0%", "100,000"]]
    assert not any(row.loading for row in panel.rows)
