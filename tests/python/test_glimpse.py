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
    assert isinstance(panel, ipywidgets.DOMWidget) and not hasattr(panel, "children")
    assert shown(panel) == [
        ["<b>name</b>", "float64", "2", "50.0%", "1", "25.0%", "4"],
        ["5", str(df[5].dtype), "2", "50.0%", "0", "0.0%", "4"],
        ["lists", "object", "2", "50.0%", "1", "25.0%", "4"],
    ]
    assert not any(row.loading for row in panel.rows)
    # What the browser gets: the same texts, one list for all rows.
    assert panel.row_texts == [list(row) for row in panel.rows]
    with pytest.raises(TypeError):
        glimpse.GlimpsePanel(Frames(df))


@pytest.mark.parametrize("content, column", [
    ({"type": "on_click", "index": 1, "name": "5"}, [5]),  # the column itself, not its text
    ({"type": "on_click", "index": 0, "name": "<b>x</b>"}, ["<b>x</b>"]),
    ({"type": "on_click", "index": 2, "name": "5"}, [5]),  # a duplicate name: its own column
    ({"type": "on_click", "index": 1, "name": "other"}, []),  # the frame changed meanwhile
    ({"type": "on_click", "index": 3, "name": "5"}, []),
    ({"type": "on_click", "index": -1, "name": "5"}, []),
    ({"type": "on_click", "index": True, "name": "5"}, []),
    ({"type": "on_click", "index": "1", "name": "5"}, []),
    ({"type": "on_click", "name": "5"}, []),
    ({"type": "other", "index": 1, "name": "5"}, []),
], ids=["number label", "markup label", "duplicate name", "stale name", "past the end",
        "negative", "bool", "text index", "no index", "other message"])
def test_a_click_on_a_row_reports_its_column(content, column):
    pd = pytest.importorskip("pandas")
    df = pd.DataFrame([[1, 2, 3]], columns=["<b>x</b>", 5, 5])
    panel = glimpse.GlimpsePanel(frame_manager=Frames(df))
    clicked = []
    panel.on_column_click(clicked.append)
    browser_message(panel, content)
    assert clicked == column


def test_panel_follows_the_current_frame():
    pd = pytest.importorskip("pandas")
    frames = Frames(pd.DataFrame({"a": [1]}))
    panel = glimpse.GlimpsePanel(frame_manager=frames)
    first = panel.row_texts
    panel.update()
    assert panel.row_texts is first  # same frame: nothing sent again
    frames.df = pd.DataFrame({"b": [1, 1], "c": [None, None]})
    panel.update()
    assert [row.name for row in panel.rows] == ["b", "c"]
    assert panel.rows[1].missings_percent == "100.0%"
    frames.df = pd.DataFrame()
    panel.update()
    assert panel.rows == [] and panel.row_texts == []
    frames.df = None
    panel.update()
    assert panel.rows == []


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


# ------------------------------------------------- what a new frame recounts

pd = pytest.importorskip("pandas")
COPY_ON_WRITE = int(pd.__version__.split(".")[0]) >= 3 or pd.options.mode.copy_on_write is True


@pytest.fixture
def counted(monkeypatch):
    """The names of the columns the panel counts, as it counts them."""
    names = []
    original = pd.Series.nunique

    def spy(self, *args, **kwargs):
        names.append(self.name)
        return original(self, *args, **kwargs)

    monkeypatch.setattr(pd.Series, "nunique", spy)
    return names


def mixed():
    return pd.DataFrame({"a": [1.0, 2.0, None, 2.0], "b": [1, 2, 3, 3], "t": ["x", "y", "x", None],
                         "n": pd.array([1, None, 1, 2], dtype="Int64"),
                         "k": pd.Categorical(["p", "q", "p", "p"])})


def duplicates():
    return pd.DataFrame([[1, 5, 7], [2, 5, 8], [3, 5, 8]], columns=["a", "a", "b"])


def changed(df, column, values):
    new = df.copy(deep=False)
    new[column] = values
    return new


def written(df, row, position, value):
    new = df.copy(deep=False)
    new.iloc[row, position] = value
    return new


# frame, step, the columns counted again (where the memory of unchanged
# columns is shared, under copy-on-write; all of them otherwise)
NEW_FRAMES = [
    ("new column", mixed, lambda df: df.assign(z=df["b"] * 2), ["z"]),
    ("one column replaced", mixed, lambda df: changed(df, "a", df["a"] * 2), ["a"]),
    ("one cell written", mixed, lambda df: written(df, 0, 1, 7), ["b"]),
    ("number type changed", mixed, lambda df: df.astype({"b": "float32"}), ["b"]),
    ("text to category", mixed, lambda df: df.astype({"t": "category"}), ["t"]),
    ("renamed column", mixed, lambda df: df.rename(columns={"a": "z"}), []),
    ("reordered columns", mixed, lambda df: df[["k", "t", "b", "a", "n"]], []),
    ("dropped column", mixed, lambda df: df.drop(columns=["b"]), []),
    ("the same column twice", mixed, lambda df: df.assign(b2=df["b"]), []),
    ("rows filtered", mixed, lambda df: df.loc[df["b"] > 1], ["a", "b", "t", "n", "k"]),
    ("rows sorted", mixed, lambda df: df.sort_values("b", ascending=False),
     ["a", "b", "t", "n", "k"]),
    ("duplicate names, other column", duplicates, lambda df: written(df, 0, 2, 9), ["b"]),
    ("duplicate names, one of them", duplicates, lambda df: written(df, 0, 1, 9), ["a"]),
    ("duplicate names, one renamed", duplicates, lambda df: df.set_axis(["a", "c", "b"], axis=1),
     []),
]


@pytest.mark.parametrize("make, step, recounted", [c[1:] for c in NEW_FRAMES],
                         ids=[c[0] for c in NEW_FRAMES])
def test_a_new_frame_recounts_only_the_columns_whose_data_changed(counted, make, step, recounted):
    frames = Frames(make())
    panel = glimpse.GlimpsePanel(frame_manager=frames)
    counted.clear()
    frames.df = step(frames.df)
    panel.update()
    expected = recounted if COPY_ON_WRITE else list(frames.df.columns)
    assert sorted(counted) == sorted(expected)
    # Kept counts sit in the rows of their own columns: the panel shows what
    # a fresh count of the new frame shows.
    assert shown(panel) == shown(glimpse.GlimpsePanel(frame_manager=Frames(frames.df)))


def test_a_frame_shown_again_keeps_the_counts_of_its_shared_columns(counted):
    first = mixed()
    frames = Frames(first)
    panel = glimpse.GlimpsePanel(frame_manager=frames)
    before = shown(panel)
    frames.df = first.assign(z=1)
    panel.update()
    counted.clear()
    frames.df = first  # Undo
    panel.update()
    assert counted == ([] if COPY_ON_WRITE else list(first.columns))
    assert shown(panel) == before


def test_undo_of_a_filter_keeps_the_counts_of_the_frame_before_it(counted):
    first = mixed()
    frames = Frames(first)
    panel = glimpse.GlimpsePanel(frame_manager=frames)
    before = shown(panel)
    frames.df = first.loc[first["b"] > 1]  # every column changes
    panel.update()
    counted.clear()
    frames.df = first
    panel.update()
    assert counted == ([] if COPY_ON_WRITE else list(first.columns))
    assert shown(panel) == before


def test_the_counts_of_a_freed_frame_let_its_memory_go(own_gc):
    import gc
    import weakref
    np = pytest.importorskip("numpy")
    frames = Frames(pd.DataFrame({"a": np.arange(1000.0)}))
    panel = glimpse.GlimpsePanel(frame_manager=frames)
    owner = np.asarray(frames.df["a"])
    while owner.base is not None:
        owner = owner.base
    memory = weakref.ref(owner)
    del owner
    for step in range(3):  # the frame falls out of the earlier frames' counts, then is freed
        frames.df = pd.DataFrame({"b": [step]})
        panel.update()
    gc.collect()
    assert memory() is None


def test_a_column_the_user_wrote_in_place_is_counted_again_after_the_next_step():
    frames = Frames(mixed())
    panel = glimpse.GlimpsePanel(frame_manager=frames)
    frames.df.loc[3, "b"] = 9  # the user edits the shown frame itself
    frames.df = frames.df.assign(z=1)
    panel.update()
    assert shown(panel)[1][:3] == ["b", "int64", "4"]
    assert shown(panel) == shown(glimpse.GlimpsePanel(frame_manager=Frames(frames.df)))


def test_a_long_frame_counts_a_new_column_on_its_sample_then_in_full(counted, async_mode):
    np = pytest.importorskip("numpy")
    n = 150_000
    frames = Frames(pd.DataFrame({"id": np.arange(n), "mod": np.arange(n) % 7}))
    panel = glimpse.GlimpsePanel(frame_manager=frames)
    async_mode()
    counted.clear()
    frames.df = frames.df.assign(half=frames.df["id"] // 2)
    panel.update()
    async_mode()
    assert counted == (["half", "half"] if COPY_ON_WRITE else ["id", "mod", "half"] * 2)
    assert shown(panel)[2] == ["half", "int64", "75,000", "50.0%", "0", "0.0%", "150,000"]
    assert shown(panel) == shown(glimpse.GlimpsePanel(frame_manager=Frames(frames.df)))


def test_a_job_queued_while_a_wide_frame_is_counted_runs_before_the_count_ends(counted,
                                                                               background):
    from frondwise.helper import execute_asynchronously, wait_for_background_jobs
    np = pytest.importorskip("numpy")
    df = pd.DataFrame(np.arange(4_000_000).reshape(2_000, 2_000) % 97)
    panel = glimpse.GlimpsePanel(frame_manager=Frames(df))
    seen = []
    execute_asynchronously(lambda: seen.append(len(counted)))
    wait_for_background_jobs()
    assert 0 < seen[0] < 2_000  # counted in slices, the job ran between two
    assert len(counted) == 2_000
    assert {row.unique_count for row in panel.rows} == {"97"}
    assert not any(row.loading for row in panel.rows)


VIEWS = [
    ({"first": 250, "last": 260}, list(range(250, 260))),
    ({"first": 295, "last": 400}, list(range(295, 300)) + [0, 1]),
    ({"first": 5000, "last": 6000}, list(range(10))),
    ({"first": 20, "last": 10}, list(range(10))),
    ({"first": "250", "last": 260}, list(range(10))),
    ({"first": True, "last": 260}, list(range(10))),
    ({"first": 10 ** 30, "last": 260}, list(range(10))),
    ({"last": 260}, list(range(10))),
]


@pytest.mark.parametrize("view, first_counted", [v for v in VIEWS],
                         ids=["in view", "past the end", "beyond the frame", "reversed",
                              "text", "bool", "huge", "half"])
def test_the_rows_the_browser_shows_are_counted_first(counted, background, view,
                                                       first_counted):
    import threading
    from frondwise.helper import execute_asynchronously, wait_for_background_jobs
    np = pytest.importorskip("numpy")
    df = pd.DataFrame(np.arange(200 * 300).reshape(200, 300) % 7)
    started, release = threading.Event(), threading.Event()
    execute_asynchronously(lambda: (started.set(), release.wait(10)))
    assert started.wait(10)
    panel = glimpse.GlimpsePanel(frame_manager=Frames(df))  # its count waits in the queue
    browser_message(panel, {"type": "on_view", **view})
    release.set()
    wait_for_background_jobs()
    assert counted[:len(first_counted)] == first_counted
    assert sorted(counted) == list(range(300))
    assert {row.unique_count for row in panel.rows} == {"7"}


def test_main_window_recounts_the_column_a_step_changed(counted, async_mode):
    from frondwise import wrangler as wr
    from frondwise.transformations.formula_column import FormulaColumn
    from frondwise.transformations.type_converter import TypeConverter

    ui = wr.create_dataframe_ui(mixed(), symbols={}, df_name="df")
    main = ui.tab_windows[0].viewable
    async_mode()
    fm = main.frame_manager
    formula = FormulaColumn(frame_manager=fm)
    formula.new_column_input.value = "twice"
    formula.formula_input.value = "b * 2"
    change = TypeConverter(frame_manager=fm, column="b")
    change.test_set_target_dtype("float64")
    for step, recounted in [(formula, ["twice"]), (change, ["b"])]:
        counted.clear()
        main.display_transformation(step)
        step.execute()
        async_mode()
        assert sorted(counted) == sorted(recounted if COPY_ON_WRITE else fm.get_current_df().columns)
    assert [(row.name, row.dtype, row.unique_count) for row in main.glimpse.rows][1:] == [
        ("b", "float64", "3"), ("t", "str" if COPY_ON_WRITE and pd.__version__ >= "3" else "object",
                                "2"), ("n", "Int64", "2"), ("k", "category", "2"), ("twice", "int64", "3")]
