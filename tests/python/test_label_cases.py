"""Frames whose column labels are no plain text: ints from a numpy array or a
csv without header, a text that reads as a number, a float, a bool, a tuple, a
timestamp, the missing labels pd.NA and NaN, and a frame with a datetime
index. The interface works on their normalised names ("0", "2", "2.5",
"True", "<NA>", ...); what each consumer writes
must run as a user runs it, warnings as errors: a step's exported code in a
fresh namespace that holds only the user's frame, giving the frame the
interface shows; a copied snippet in a cell below the displayed one, on the
frame the user's variable holds there (the user's own frame before any step,
the steps' frame after the cell's steps)."""

import json
import keyword
import warnings

import numpy as np
import pandas as pd
import plotly.graph_objs as go
import pytest

from frondwise.helper import DF_NEW, DF_OLD
from frondwise.plugins import TransformationPlugin
from frondwise.transformations import (ColumnRenamingTransformation, FormulaColumn, RowFilter,
                                       TypeConverter, ValueAssignment)
from conftest import DropColumn, manager_of, replay, run_as_cell

# Showing a table or a figure makes IPython's shell; other tests expect none.
pytestmark = pytest.mark.usefixtures("inline", "leaves_no_shell")

# Column labels as users' frames carry them.
LABEL_CASES = [
    pytest.param(0, id="int-0"),
    pytest.param(1, id="int-1"),
    pytest.param(2, id="int-2"),
    pytest.param("2", id="text-2"),
    pytest.param(2.5, id="float"),
    pytest.param(True, id="bool"),
    pytest.param(("a", 1), id="tuple"),
    pytest.param(pd.Timestamp("2024-01-31"), id="timestamp"),
    # missing labels: pd.NA, whose comparisons give pd.NA, and NaN, equal to
    # nothing (the interface names them "<NA>" and "nan")
    pytest.param(pd.NA, id="pd-NA"),
    pytest.param(np.nan, id="NaN"),
]


def labelled_frame(label):
    """The user's frame: the column `label` (values 1, 2, 3) beside the
    columns 0, 1 and 2 of a numpy array, whose column 2 holds 5s."""
    values = {0: [10, 20, 30], 1: [7, 8, 9], 2: [5, 5, 5]}
    labels = [label] + [column for column in values if (column == label) is not True]
    data = {**values, label: [1, 2, 3]}
    frame = pd.DataFrame(np.array([data[column] for column in labels]).T)
    frame.columns = pd.Index(labels, dtype=object, tupleize_cols=False)
    return frame


def datetime_index_frame():
    """A frame with a datetime index and the numpy columns 0, 1, 2."""
    return pd.DataFrame({0: [1, 2, 3], 1: [7, 8, 9], 2: [5, 5, 5]},
                        index=pd.date_range("2024-01-01", periods=3, name="day"))


FRAMES = [pytest.param(lambda label=p.values[0]: labelled_frame(label), id=p.id)
          for p in LABEL_CASES]
FRAMES.append(pytest.param(datetime_index_frame, id="datetime-index"))


def run_as_user(fm, original):
    """Runs the exported code where only the user's frame is bound; returns
    the frame it leaves under the current name."""
    namespace = {"df": original.copy()}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        exec(compile(fm.get_transformations_code(), "<exported code>", "exec"), namespace)
    result = namespace[fm.get_current_df_name()]
    pd.testing.assert_frame_equal(result, fm.get_current_df())
    return result


def manager_and_columns(make):
    """The user's frame, its frame manager under the name df, and the
    normalised names of the label's column (1, 2, 3) and of the last column."""
    original = make()
    fm = manager_of(original)
    names = fm.get_current_df().columns.tolist()
    first = names[1] if names[0] == "day" else names[0]
    return original, fm, first, names[-1]


def typed_condition(step, column, text):
    [row] = step.condition_section.get_selectors()
    row.test_select_column(column)
    row.condition_dropdown.value = ">="
    row.condition.formula_input.value = text


@pytest.mark.parametrize("make", FRAMES)
def test_a_typed_number_in_a_filter_is_that_number(make):
    original, fm, first, _ = manager_and_columns(make)
    step = RowFilter(frame_manager=fm)
    typed_condition(step, first, "2")
    step.execute()
    assert run_as_user(fm, original)[first].tolist() == [2, 3]


@pytest.mark.parametrize("make", FRAMES)
def test_a_typed_number_in_a_set_values_condition_is_that_number(make):
    original, fm, first, last = manager_and_columns(make)
    before = fm.get_current_df()[last].tolist()
    step = ValueAssignment(frame_manager=fm, column=last)
    typed_condition(step, first, "2")
    step.target_column_dropdown.value = last
    step.positive_value_selector.type_dropdown.value = "non-string value"
    step.positive_value_selector.value_input.value = "0"
    step.execute()
    assert run_as_user(fm, original)[last].tolist() == before[:1] + [0, 0]


@pytest.mark.parametrize("make", FRAMES)
def test_a_formula_reads_a_bare_number_and_the_column_as_completed(make):
    # The column is written as the completion list inserts it (df['2'], or
    # the bare name "nan"); a bare 2 stays the number 2.
    original, fm, first, _ = manager_and_columns(make)
    step = FormulaColumn(frame_manager=fm)
    widget = step.formula_input
    completed = widget.column_codes[widget.column_names.index(first)]
    bare = first.isidentifier() and not keyword.iskeyword(first)
    assert completed == (first if bare else f"df[{first!r}]")
    step.new_column_input.value = "y"
    widget.value = f"{completed} * 2 + 2"
    step.execute()
    assert run_as_user(fm, original)["y"].tolist() == [4, 6, 8]


class IndexedBy(TransformationPlugin):
    """Test step: an indented template, as a method writes one, whose result
    has a named index and so is normalised again."""

    def render(self):
        self.set_content()

    def get_code(self):
        return f"""
            {DF_NEW} = {DF_OLD}.set_index({self.column!r})
            {DF_NEW} = {DF_NEW}.sort_index(ascending=False)
            """


@pytest.mark.parametrize("make", FRAMES)
def test_an_indented_plugin_whose_result_is_normalised_runs_as_exported(make):
    original, fm, first, _ = manager_and_columns(make)
    step = IndexedBy(frame_manager=fm)
    step.set_column(first)
    step.execute()
    assert run_as_user(fm, original)[first].tolist() == [3, 2, 1]


def renamed(fm, column):
    return ColumnRenamingTransformation(frame_manager=fm, column=column, new_name="renamed")


def to_floats(fm, column):
    step = TypeConverter(frame_manager=fm)
    step.test_set_column_name(column)
    step.test_set_target_dtype("float64")
    return step


def dropped(fm, column):
    step = DropColumn(frame_manager=fm)
    step.set_column(column)
    return step


@pytest.mark.parametrize("make", [p for p in FRAMES if p.id in ("pd-NA", "NaN")])
@pytest.mark.parametrize("choose", [renamed, to_floats, dropped])
def test_steps_that_choose_a_column_with_a_missing_label_run_and_replay(make, choose):
    # The label's column is chosen by its name ("<NA>", "nan"); the next step
    # filters on another column. The code replays in a fresh interpreter that
    # holds only the user's frame.
    original, fm, first, last = manager_and_columns(make)
    choose(fm, first).execute()
    step = RowFilter(frame_manager=fm)
    typed_condition(step, last, "5")
    step.execute()
    replay(fm, original)
    assert len(fm.transformations) == 2


STEPS = pytest.mark.parametrize("steps", [False, True], ids=["no-step", "a-step"])


def interface(frame, steps):
    """The frame manager of `frame` displayed as `df`, the normalised column
    names, and the namespace a cell below it sees: the user's frame, or what
    the cell's code (a step that drops the second column) made of it."""
    manager = manager_of(frame)
    namespace = {"df": frame}
    if steps:
        step = DropColumn(frame_manager=manager)
        step.set_column(manager.get_current_df().columns[1])
        step.execute()
        exec(manager.get_transformations_code(), namespace)
    return manager, manager.get_current_df().columns.tolist(), namespace


def run_as_copied(code, namespace):
    """Runs `code` in `namespace` as a cell, with every warning an error:
    the value of its last expression."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        return run_as_cell(code, namespace)


def plain(figure):
    """The figure as plain data, without the ids a widget gives its traces."""
    data = json.loads(go.Figure(figure).to_json())
    for trace in data["data"]:
        trace.pop("uid", None)
    return data


@pytest.mark.parametrize("make", FRAMES)
@STEPS
def test_pivot_grid_code(monkeypatch, make, steps):
    from frondwise.views import pivot_grid as pg
    from pandas.io.formats.style import Styler
    shown = []
    original = Styler.to_html
    monkeypatch.setattr(Styler, "to_html", lambda self: (shown.append(self), original(self))[1])
    manager, names, namespace = interface(make(), steps)
    view = pg.PivotGrid(frame_manager=manager)
    view.test_set_rows([names[0]])
    view.config_search.value = pg.Values
    view.config_items[-1].dropdown.value = names[-1]
    code = view.code_outlet.children[0].children[0].copy_string
    copied = run_as_copied(code, namespace)
    # pandas 2 shows the axis names escaped (the Styler cannot format them)
    pd.testing.assert_frame_equal(copied.data, shown[-1].data, check_names=False)
    assert copied.data.notna().all().all() and len(copied.data) == 3


@pytest.mark.parametrize("make", FRAMES)
@STEPS
def test_chart_code(make, steps):
    from frondwise.views import plot_creator_settings as s
    from frondwise.views.plot_creator import PlotCreator
    manager, names, namespace = interface(make(), steps)
    chart = PlotCreator(frame_manager=manager)
    x, y = chart.configs
    x.singleselect.value, y.singleselect.value = names[0], names[-1]
    chart.config_got_selected(s.Color)
    chart.configs[-1].singleselect.value = names[-2]
    figure = chart.result.result_outlet.children[0]
    assert isinstance(figure, go.FigureWidget), getattr(figure, "outputs", figure)
    run_as_copied(chart.result.final_code, namespace)
    assert plain(namespace["fig"]) == plain(figure)


# Besides the label cases: what else the interface normalises.
OTHER_NORMALISED = [
    pytest.param(lambda: pd.Series([1.0, 2.0], name=0), id="series"),
    pytest.param(lambda: pd.DataFrame([[1, 2]], columns=pd.MultiIndex.from_tuples(
        [("a", 1), ("b", 2)])), id="column-levels"),
    pytest.param(lambda: pd.DataFrame([[1, 2, 3]], columns=["a", "a", 0]), id="duplicates"),
    pytest.param(lambda: pd.DataFrame({"d": [1], "e": [2]}, index=pd.Index([5], name="d")),
                 id="index-named-like-a-column"),
    pytest.param(lambda: pd.DataFrame({"k": ["x"], "v": [1]}, index=pd.Index(["a"], name="id")),
                 id="named-index"),
    pytest.param(lambda: pd.DataFrame({"k": ["x"], "v": [1]}), id="nothing-to-do"),
]


@pytest.mark.parametrize("make, steps", [
    *[pytest.param(case.values[0], steps, id=f"{'a-step' if steps else 'no-step'}-{case.id}")
      for case in FRAMES for steps in (False, True)],
    *[pytest.param(case.values[0], False, id=f"no-step-{case.id}") for case in OTHER_NORMALISED],
])
def test_the_current_frame_as_code_on_the_users_variable(make, steps):
    frame = make()
    manager, _, namespace = interface(frame, steps)
    code, read = manager.get_current_df_source()
    assert read is (manager.get_current_df() if steps else frame)
    pd.testing.assert_frame_equal(run_as_copied(code, namespace),
                                  manager.get_current_df())
    if not steps:
        pd.testing.assert_frame_equal(manager.get_current_df(), manager.df)
        assert namespace["df"] is frame
