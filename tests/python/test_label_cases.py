"""Column labels that are no text, and frames whose index the interface turns
into a column: the code each tool writes runs as a user runs it, in a cell
below the displayed one, on the frame the user's variable holds there (the
user's own frame before any step, the steps' frame after the cell's steps).
"""
import json
import warnings

import pandas as pd
import plotly.graph_objs as go
import pytest

from conftest import DropColumn, manager_of


def labelled(labels, index=None):
    """Four rows under `labels`: a text key, two numbers, and a column that a
    step may drop."""
    key, value, other = labels
    return pd.DataFrame({key: ["x", "y", "x", "y"], value: [1.0, 2.0, 4.0, 8.0],
                         other: [3, 1, 2, 5], "spare": [0, 0, 0, 0]}, index=index)


# Frames the interface normalises: their column labels read as text there
# ("0", "2.5", "True", "('t', 1)", "2024-01-02 00:00:00"), their index
# becomes a column.
LABEL_CASES = [
    pytest.param(lambda: labelled([0, 1, 2]), id="ints"),
    pytest.param(lambda: labelled(["k", "2", "w"]), id="text-2"),
    pytest.param(lambda: labelled(["k", 2.5, "w"]), id="float"),
    pytest.param(lambda: labelled(["k", True, "w"]), id="bool"),
    pytest.param(lambda: labelled(["k", ("t", 1), "w"]), id="tuple"),
    pytest.param(lambda: labelled(["k", pd.Timestamp("2024-01-02"), "w"]), id="timestamp"),
    pytest.param(lambda: labelled(["k", "v", "w"], index=pd.date_range("2024-01-01", periods=4)),
                 id="datetime-index"),
    pytest.param(lambda: labelled(["k", "v", "w"], index=pd.Index(list("abcd"), name="id")),
                 id="named-index"),
]

STEPS = pytest.mark.parametrize("steps", [False, True], ids=["no-step", "a-step"])

# Showing a table or a figure makes IPython's shell; other tests expect none.
pytestmark = pytest.mark.usefixtures("leaves_no_shell")


def interface(frame, steps):
    """The frame manager of `frame` displayed as `df`, with a step in its cell
    or none, and the namespace a cell below it sees: the user's frame, or
    what the cell's code made of it."""
    manager = manager_of(frame)
    namespace = {"pd": pd, "df": frame}
    if steps:
        step = DropColumn(frame_manager=manager)
        step.set_column("spare")
        step.execute()
        exec(manager.get_transformations_code(), namespace)
    return manager, namespace


# Besides the label cases: what else the interface normalises.
OTHER_NORMALISED = [
    pytest.param(lambda: pd.Series([1.0, 2.0], name=0), id="series"),
    pytest.param(lambda: pd.DataFrame([[1, 2]], columns=pd.MultiIndex.from_tuples(
        [("a", 1), ("b", 2)])), id="column-levels"),
    pytest.param(lambda: pd.DataFrame([[1, 2, 3]], columns=["a", "a", 0]), id="duplicates"),
    pytest.param(lambda: pd.DataFrame({"d": [1]}, index=pd.Index([5], name="d")),
                 id="index-named-like-a-column"),
    pytest.param(lambda: labelled(["k", "v", "w"]), id="nothing-to-do"),
]


@pytest.mark.parametrize("make, steps", [
    *[pytest.param(case.values[0], steps, id=f"{'a-step' if steps else 'no-step'}-{case.id}")
      for case in LABEL_CASES for steps in (False, True)],
    *[pytest.param(case.values[0], False, id=f"no-step-{case.id}") for case in OTHER_NORMALISED],
])
def test_the_current_frame_as_code_on_the_users_variable(inline, make, steps):
    frame = make()
    manager, namespace = interface(frame, steps)
    code, read = manager.get_current_df_source()
    assert read is (manager.get_current_df() if steps else frame)
    pd.testing.assert_frame_equal(run_as_copied(code, namespace, evaluate=True),
                                  manager.get_current_df())
    if not steps:
        pd.testing.assert_frame_equal(manager.get_current_df(), manager.df)
        assert namespace["df"] is frame


def run_as_copied(code, namespace, evaluate=False):
    """Runs `code` in `namespace` with every warning an error."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        if evaluate:
            return eval(code, namespace)
        exec(code, namespace)


@pytest.mark.parametrize("make", LABEL_CASES)
@STEPS
def test_pivot_grid_code(inline, monkeypatch, make, steps):
    from frondwise.views import pivot_grid as pg
    shown = []
    original = pg.widgets.Output.append_display_data
    monkeypatch.setattr(pg.widgets.Output, "append_display_data", lambda self, value: (
        isinstance(value, pd.io.formats.style.Styler) and shown.append(value),
        original(self, value)))
    manager, namespace = interface(make(), steps)
    labels = list(manager.get_current_df().columns)
    view = pg.PivotGrid(frame_manager=manager)
    view.test_set_rows([labels[0]])
    view.config_search.value = pg.Values
    view.config_items[-1].dropdown.value = labels[-3 if not steps else -2]
    code = view.code_outlet.children[0].children[0].copy_string
    copied = run_as_copied(code, namespace, evaluate=True)
    pd.testing.assert_frame_equal(copied.data, shown[-1].data)
    assert copied.data.notna().all().all() and len(copied.data) > 1


@pytest.mark.parametrize("make", LABEL_CASES)
@STEPS
def test_chart_code(inline, make, steps):
    from frondwise.views import plot_creator_settings as s
    from frondwise.views.plot_creator import PlotCreator
    manager, namespace = interface(make(), steps)
    labels = list(manager.get_current_df().columns)
    chart = PlotCreator(frame_manager=manager)
    x, y = chart.configs
    x.singleselect.value, y.singleselect.value = labels[-3 if not steps else -2], labels[0]
    chart.config_got_selected(s.Color)
    chart.configs[-1].singleselect.value = labels[-2 if not steps else -1]
    figure = chart.result.result_outlet.children[0]
    assert isinstance(figure, go.FigureWidget), getattr(figure, "outputs", figure)
    run_as_copied(chart.result.final_code, namespace)
    assert plain(namespace["fig"]) == plain(figure)


def plain(figure):
    """The figure as plain data, without the ids a widget gives its traces."""
    data = json.loads(go.Figure(figure).to_json())
    for trace in data["data"]:
        trace.pop("uid", None)
    return data
