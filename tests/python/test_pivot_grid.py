"""The Pivot Table tab: its property rows and their code, the evaluation in
the background (only the newest one writes), the explanations of failures,
the code panel, and the tab the main window opens."""

import builtins
from decimal import Decimal
from fractions import Fraction
import importlib.util
import sys
import warnings
from pathlib import Path

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from conftest import DropColumn, HeldOnWorker, manager_of, run_as_cell
from frondwise.helper import FrondwiseError
from frondwise.views import pivot_grid as pg


@pytest.fixture
def frame():
    return pd.DataFrame({"region": ["n", "s", "n", "s", "n"], "year": [1, 1, 2, 2, 2],
                         "sales": [1.0, 2.0, 3.0, 5.0, 8.0]})


@pytest.fixture
def manager(frame):
    return manager_of(frame)


@pytest.fixture
def view(manager, inline):
    return pg.PivotGrid(frame_manager=manager)


@pytest.fixture
def shown(monkeypatch):
    """The styled tables the view drew, newest last."""
    from pandas.io.formats.style import Styler
    values = []
    original = Styler.to_html

    def record(self, *args, **kwargs):
        values.append(self)
        return original(self, *args, **kwargs)

    monkeypatch.setattr(Styler, "to_html", record)
    return values


@pytest.fixture
def jobs(monkeypatch):
    """Background jobs the view hands over, held until the test runs them."""
    held = []
    monkeypatch.setattr(pg, "execute_asynchronously", lambda job, *args: held.append((job, args)))
    return held


@pytest.fixture(autouse=True, scope="module")
def no_shell_left_behind():
    """Showing a table formats it through IPython's shell, which IPython makes
    on first use: the tests of other modules expect no shell in the process."""
    from IPython.core.interactiveshell import InteractiveShell
    existed = InteractiveShell.initialized()
    yield
    if not existed and InteractiveShell.initialized():
        InteractiveShell.clear_instance()


@pytest.fixture(autouse=True)
def code_shown(monkeypatch):
    monkeypatch.setattr(pg, "SHOW_CODE", True)


def add(view, cls):
    """Adds a property through the search, as a user does; returns its row."""
    view.config_search.value = cls
    return view.config_items[-1]


def choose(view, cls, value):
    row = add(view, cls)
    if hasattr(row, "columns_list"):
        row.columns_list.value = value
    elif hasattr(row, "dropdown"):
        row.dropdown.value = value
    else:
        row.textfield.value = value
        view.update_output()
    return row


def result(view):
    return view.pivot_outlet.children[0]


def html_of(widget):
    return widget.value


def stderr_of(output):
    return "".join(o["text"] for o in output.outputs if o.get("name") == "stderr")


# ------------------------------------------------------------------ catalog

def test_the_search_offers_the_catalog_in_order(view):
    offered = [o["label"] for o in view.config_search.options]
    assert offered == ["Columns", "Rows", "Values", "Aggregation function", "Margins",
                       "Margins - column/row name", "Replace missing values",
                       "Keep columns with missing values only", "Set precision"]
    assert [o["value"] for o in view.config_search.options] == pg.PIVOT_CONFIGS
    assert [c.__name__ for c in pg.PIVOT_CONFIGS] == [
        "Columns", "Rows", "Values", "AggFunc_AggregationFunction", "Margins", "MarginsName",
        "FillValue", "Dropna", "SetPrecision"]


AGGREGATIONS = [
    ("Count (size)", "size"), ("Count (excl. missings)", "count"), ("Sum", "sum"),
    ("Mean/Average", "mean"), ("Median", "median"), ("Min", "min"), ("Max", "max"),
    ("First value", "first"), ("Last value", "last"), ("Number of unique values", "nunique"),
    ("Standard deviation - std", "std"), ("Variance", "var"),
    ("Standard error of the mean - sem", "sem"), ("Mean absolute deviation - mad", "mad"),
    ("Skew", "skew"), ("All (boolean operator)", "all"), ("Any (boolean operator)", "any"),
    ("Index of max value", "idxmax"), ("Index of min value", "idxmin"),
    ("Product of all values", "prod"),
]


def test_the_aggregation_options(view):
    row = add(view, pg.AggFunc_AggregationFunction)
    assert [(o["label"], o["value"]) for o in row.dropdown.options] == AGGREGATIONS
    assert row.dropdown.value is None and row.get_code() == ""


def test_adding_and_removing_rows_keeps_search_and_rows_in_step(view, jobs):
    values = add(view, pg.Values)
    columns = add(view, pg.Columns)
    assert list(view.config_outlet_for_items.children) == [values, columns]
    assert pg.Values not in [o["value"] for o in view.config_search.options]
    assert jobs == []  # adding alone evaluates nothing
    for cls in pg.PIVOT_CONFIGS:
        if cls not in (pg.Values, pg.Columns):
            add(view, cls)
    assert view.config_outlet_for_search.children == ()
    view.remove_config(values)
    offered = [o["value"] for o in view.config_search.options]
    assert offered == [pg.Values] and len(jobs) == 1
    view.remove_config(values)  # a second click on the same delete button
    assert len(jobs) == 1 and len(view.config_items) == 8


def test_a_search_cleared_to_no_choice_adds_nothing(view):
    view.config_search.value = pg.Rows
    view._config_search_changed()  # the rebuilt search reports no choice
    assert view.rendered_config_classes == [pg.Rows]


# ------------------------------------------------------------------ row fragments

FRAGMENTS = [
    ("empty text", pg.FillValue, "", ""),
    ("blank fill value is a string", pg.FillValue, " ", ", fill_value=' '"),
    ("blank margins name", pg.MarginsName, " ", ", margins_name=' '"),
    ("cleared margins name", pg.MarginsName, "", ""),
    ("number as typed", pg.FillValue, "0", ", fill_value=0"),
    ("quoted string as typed", pg.FillValue, "'x'", ", fill_value='x'"),
    ("None as typed", pg.FillValue, "None", ", fill_value=None"),
    ("other text as a string", pg.FillValue, "zero", ", fill_value='zero'"),
    ("a tuple as a string", pg.FillValue, "1, 2", ", fill_value='1, 2'"),
    ("a comment as a string", pg.FillValue, "0 # none", ", fill_value='0 # none'"),
    ("code as a string", pg.FillValue, "0); import os; os.getcwd(",
     ", fill_value='0); import os; os.getcwd('"),
    ("margins name quoted", pg.MarginsName, "it's", ", margins_name=\"it's\""),
    ("precision after the style", pg.SetPrecision, "4", ".format(precision=4)"),
    ("precision text as a string", pg.SetPrecision, "4)\nimport os",
     ".format(precision='4)\\nimport os')"),
    ("columns in the order chosen", pg.Columns, ["year", "region"],
     ", columns=['year', 'region']"),
    ("rows with nothing chosen", pg.Rows, [], ""),
    ("dropna True keeps missing", pg.Dropna, True, ", dropna=True"),
    ("dropna option True", pg.Dropna, "label:True", ", dropna=False"),
    ("dropna option False", pg.Dropna, "label:False", ", dropna=True"),
    ("margins option True", pg.Margins, "label:True", ", margins=True"),
    ("margins option False", pg.Margins, "label:False", ", margins=False"),
    ("values", pg.Values, "sales", ", values='sales'"),
    ("aggregation", pg.AggFunc_AggregationFunction, "mean", ", aggfunc='mean'"),
    ("mad written out", pg.AggFunc_AggregationFunction, "mad",
     ", aggfunc=lambda s: (s - s.mean()).abs().mean()"),
]


@pytest.mark.parametrize("cls, value, fragment", [c[1:] for c in FRAGMENTS],
                         ids=[c[0] for c in FRAGMENTS])
def test_row_fragments(view, cls, value, fragment):
    row = add(view, cls)
    if isinstance(value, str) and value.startswith("label:"):
        label = value[len("label:"):]
        value = next(o["value"] for o in row.dropdown.options if o["label"] == label)
    if hasattr(row, "columns_list"):
        row.columns_list.value = value
    elif hasattr(row, "dropdown"):
        row.dropdown.value = value
    else:
        row.textfield.value = value
    assert row.get_code() == fragment
    assert row.is_valid() == (fragment != "")
    assert row.is_method() == (cls is pg.SetPrecision) != row.is_kwarg()


def test_a_values_label_with_a_quote_stays_one_literal(inline, shown):
    frame = pd.DataFrame({"region": ["n", "s", "n"], "it's": [1.0, 2.0, 4.0]})
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    choose(view, pg.Rows, ["region"])
    choose(view, pg.Values, "it's")
    assert view.config_items[-1].get_code() == ", values=\"it's\""
    assert list(shown[-1].data["it's"]) == [2.5, 2.0]


def test_margins_name_is_valid_at_creation_without_a_refresh(view, jobs):
    row = add(view, pg.MarginsName)
    assert row.textfield.value == "All" and row.get_code() == ", margins_name='All'"
    assert jobs == []


def test_a_row_with_soft_value_asks_for_a_refresh(view, jobs):
    class SoftMargins(pg.Margins):
        set_soft_value = True

    view.test_set_rows(["region"])
    before = len(jobs)
    row = SoftMargins(view, was_added_automatically=True)
    assert row.dropdown.value is True and len(jobs) == before + 1


def test_rows_keep_their_class_attributes_beside_their_label(view):
    row = add(view, pg.Columns)
    assert isinstance(row.name, widgets.HTML) and row.name.value == "Columns:"
    assert pg.Columns.name == "Columns" and row.name.layout.width == pg.LABEL_WIDTH
    row.render()
    row.render()
    assert len(row.children) == 1
    assert list(row.children[0].children) == [row.name, row.columns_list, row.delete_button]


def test_the_delete_button_removes_its_row(view):
    row = add(view, pg.Rows)
    row.delete_button.click()
    assert view.config_items == [] and view.rendered_config_classes == []


# ------------------------------------------------------------------ evaluation

@pytest.mark.parametrize("value", [v for _, v in AGGREGATIONS])
def test_every_aggregation_evaluates_with_a_precision(view, frame, shown, value):
    add(view, pg.SetPrecision).textfield.value = "2"
    choose(view, pg.Rows, ["region"])
    choose(view, pg.Columns, ["year"])
    choose(view, pg.Values, "sales")
    choose(view, pg.AggFunc_AggregationFunction, value)
    styler = shown[-1]
    assert isinstance(styler, pd.io.formats.style.Styler), stderr_of(result(view))
    assert ".style.format(precision=2)" in view.get_code()
    if value == "mad":
        north = frame[(frame.region == "n") & (frame.year == 2)].sales  # 3 and 8
        assert styler.data.loc["n", 2] == (north - north.mean()).abs().mean() == 2.5
    elif value != "size":
        expected = pd.pivot_table(frame, index=["region"], columns=["year"], values="sales",
                                  aggfunc=value)
        pd.testing.assert_frame_equal(styler.data, expected)


def test_keywords_follow_the_order_of_adding_and_methods_come_after_the_style(view):
    add(view, pg.SetPrecision).textfield.value = "1"
    choose(view, pg.Values, "sales")
    choose(view, pg.Rows, ["region"])
    choose(view, pg.Columns, ["year"])
    assert view.get_code() == ("pd.pivot_table(df, values='sales', index=['region'], "
                               "columns=['year']).style.format(precision=1)")


SHAPES = [
    ("a frame", {pg.Rows: ["region"], pg.Columns: ["year"],
                 pg.AggFunc_AggregationFunction: "size"},
     "pd.pivot_table(df, index=['region'], columns=['year'], aggfunc='size').style"),
    ("a series", {pg.Rows: ["region"], pg.AggFunc_AggregationFunction: "size"},
     "pd.pivot_table(df, index=['region'], aggfunc='size').to_frame(name='value').style"),
]


@pytest.mark.parametrize("rows, code", [c[1:] for c in SHAPES], ids=[c[0] for c in SHAPES])
def test_a_series_result_becomes_a_frame_before_the_style(view, frame, shown, rows, code):
    for cls, value in rows.items():
        choose(view, cls, value)
    assert view.get_code() == code
    copied = run_as_cell(view.code_outlet.children[0].children[0].copy_string,
                         {"df": frame.copy()})
    pd.testing.assert_frame_equal(copied.data, shown[-1].data)


# A table larger than the window the view draws shows its first rows and
# columns, formatted as the form asks, below a note that says how large it
# is, and no more than the Styler's own options let it write; the code stays
# the code of the whole table.
# (id, rows x columns of the table, Styler options, the window drawn, the note's middle)
WINDOWS = [
    ("the window", (200, 50), {"styler.render.max_rows": None}, (200, 50), None),
    ("longer", (201, 3), {"styler.render.max_rows": None}, (200, 3), "the first 200 rows"),
    ("wider", (3, 51), {"styler.render.max_rows": None}, (3, 50), "the first 50 columns"),
    ("both", (300, 400), {"styler.render.max_rows": None}, (200, 50),
     "the first 200 rows and the first 50 columns"),
    # The Styler takes 80% of the longer side until the cells fit in its bound.
    ("styler options", (30, 30), {"styler.render.max_rows": 20,
                                  "styler.render.max_elements": 100},
     (9, 9), "the first 9 rows and the first 9 columns"),
]


@pytest.mark.parametrize("shape, options, window, note", [c[1:] for c in WINDOWS],
                         ids=[c[0] for c in WINDOWS])
def test_a_table_beyond_the_window_shows_its_first_rows_and_columns(
        inline, shown, shape, options, window, note):
    rows, columns = shape
    n = rows * columns
    frame = pd.DataFrame({"r": np.arange(n) // columns, "c": np.arange(n) % columns,
                          "v": np.arange(n) / 3})
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    add(view, pg.SetPrecision).textfield.value = "2"
    choose(view, pg.Rows, ["r"])
    choose(view, pg.Columns, ["c"])
    with pd.option_context(*[item for pair in options.items() for item in pair]):
        choose(view, pg.Values, "v")
    whole = pd.pivot_table(frame, index=["r"], columns=["c"], values="v")
    pd.testing.assert_frame_equal(shown[-1].data, whole.iloc[:window[0], :window[1]])
    drawn = result(view)
    if note is None:
        assert isinstance(drawn, widgets.Output)
    else:
        assert drawn.children[0].value == (
            f"This pivot table has <b>{rows:,} rows</b> and <b>{columns:,} columns</b>: "
            f"showing {note}. The code computes the whole table.")
        drawn = drawn.children[1]
    page = drawn.outputs[0]["data"]["text/html"]
    assert page.count("<td ") == window[0] * window[1] and "trim" not in page
    assert ">0.33<" in page  # the precision
    copied = run_as_cell(view.code_outlet.children[0].children[0].copy_string,
                         {"df": frame.copy()})
    pd.testing.assert_frame_equal(copied.data, whole)


# The probe pivots the frame the interface shows, bound under the name given.
# (id, the user's frame, name, keyword code, a series)
PROBES = [
    ("labels-normalised-to-text", pd.DataFrame({0: ["n", "s", "n"], 1: [1, 2, 3]}), "df",
     ", index=['0'], aggfunc='size'", True),
    ("another-name", None, "table", ", index=['region'], aggfunc='size'", True),
    ("a-frame", None, "df", ", index=['region'], columns=['year'], aggfunc='size'", False),
    ("a-failing-probe", None, "df", ", index=['nowhere'], aggfunc='size'", False),
]


@pytest.mark.parametrize("users, name, kwargs_code, series", [c[1:] for c in PROBES],
                         ids=[c[0] for c in PROBES])
def test_the_series_probe_reads_the_shown_frame_under_the_name_given(
        frame, inline, users, name, kwargs_code, series):
    view = pg.PivotGrid(frame_manager=manager_of(frame if users is None else users))
    assert view._pivot_grid_returns_a_series(name, kwargs_code) is series
    assert name not in view.frame_manager.symbols or name == "df"



def test_the_code_takes_the_probe_of_the_view(frame, inline, monkeypatch):
    """get_code asks the view whether the result is a series, so a view
    that answers otherwise is heard."""
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    choose(view, pg.Rows, ["region"])
    choose(view, pg.Columns, ["year"])
    asked = []
    monkeypatch.setattr(pg.PivotGrid, "_pivot_grid_returns_a_series",
                        lambda self, name, kwargs: asked.append((name, kwargs)) or True)
    assert view.get_code().endswith(".to_frame(name='value').style")
    assert asked == [("df", ", index=['region'], columns=['year']")]

CATEGORIES = pd.DataFrame({
    "kind": pd.Categorical(["a", "b", "a", "a"], categories=["a", "b", "c"]),
    "year": [1, 1, 2, 2], "n": [1, 2, 3, 4], "v": [1.0, 2.0, 3.0, 4.0],
    "u": np.array([1, 2, 3, 4], dtype="uint8"), "i": np.array([1, 2, 3, 4], dtype="int8")})

# The copied code runs without a warning on either pandas and gives the table
# shown: rows of a categorical column name the categories kept (those that
# occur), and a fill value that a column of the table cannot hold fills the
# table after the pivot, where pandas widens the column instead of warning.
QUIET_CODE = [
    ("categorical rows", {pg.Rows: ["kind"], pg.AggFunc_AggregationFunction: "sum"},
     "observed=True", None),
    ("categorical columns", {pg.Rows: ["year"], pg.Columns: ["kind"], pg.Values: "v"},
     "observed=True", None),
    ("whole number into counts", {pg.Rows: ["kind"], pg.Columns: ["year"], pg.Values: "n",
                                  pg.AggFunc_AggregationFunction: "size", pg.FillValue: "0"},
     "fill_value=0)", "int64"),
    ("fraction into whole sums", {pg.Rows: ["kind"], pg.Columns: ["year"], pg.Values: "n",
                                  pg.AggFunc_AggregationFunction: "sum", pg.FillValue: "0.5"},
     ".where(pd.notna, 0.5).style", "float64"),
    ("fraction into means", {pg.Rows: ["kind"], pg.Columns: ["year"], pg.Values: "v",
                             pg.FillValue: "0.5"}, ".where(pd.notna, 0.5).style", "float64"),
    ("text into means", {pg.Rows: ["kind"], pg.Columns: ["year"], pg.Values: "v",
                         pg.FillValue: "-"}, ".where(pd.notna, '-').style", "float64 object"),
    ("text into a series", {pg.Rows: ["year"], pg.AggFunc_AggregationFunction: "size",
                            pg.FillValue: "none"},
     ".to_frame(name='value').where(pd.notna, 'none').style", "int64"),
    # small whole number types that the aggregation keeps: the value fills
    # in the pivot only where it fits the values column's own type
    *[(f"{fill} into {agg} of {column}",
       {pg.Rows: ["kind"], pg.Columns: ["year"], pg.Values: column,
        pg.AggFunc_AggregationFunction: agg, pg.FillValue: fill},
       f"fill_value={fill})" if dtype != "float64" else f".where(pd.notna, {fill}).style",
       dtype)
      for column, agg, fill, dtype in [
          ("u", "sum", "-1", "float64"), ("u", "first", "300", "float64"),
          ("u", "max", "7", "uint8"), ("i", "min", "300", "float64"),
          ("i", "prod", "-1", "int8"), ("i", "last", "-129", "float64")]],
    ("whole number into means of int8", {pg.Rows: ["kind"], pg.Columns: ["year"],
                                         pg.Values: "i", pg.FillValue: "300"},
     "fill_value=300)", "float64"),
]


@pytest.mark.parametrize("rows, fragment, dtype", [c[1:] for c in QUIET_CODE],
                         ids=[c[0] for c in QUIET_CODE])
def test_the_code_warns_on_no_pandas(inline, shown, rows, fragment, dtype):
    view = pg.PivotGrid(frame_manager=manager_of(CATEGORIES.copy()))
    for cls, value in rows.items():
        choose(view, cls, value)
    code = view.code_outlet.children[0].children[0].copy_string
    assert fragment in code
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        copied = run_as_cell(code, {"df": CATEGORIES.copy()})
    pd.testing.assert_frame_equal(copied.data, shown[-1].data)
    assert "c" not in copied.data.index and "c" not in copied.data.columns
    if dtype:
        assert {str(t) for t in copied.data.dtypes} == set(dtype.split())


# pandas 3 warns here that the fill will need a wider type one day.
@pytest.mark.filterwarnings("ignore:reindexing with a fill_value")
def test_a_nullable_small_whole_number_type_fills_in_the_pivot_without_wrapping(inline, shown):
    # After the pivot its <NA> cells could not take 300, on pandas 2.2 not
    # without wrapping it to 44.
    frame = CATEGORIES.astype({"i": "Int8"})
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    for cls, value in {pg.Rows: ["kind"], pg.Columns: ["year"], pg.Values: "i",
                       pg.AggFunc_AggregationFunction: "sum", pg.FillValue: "300"}.items():
        choose(view, cls, value)
    assert "fill_value=300)" in view.code_outlet.children[0].children[0].copy_string
    assert shown[-1].data.loc["b"].tolist() == [2, 300]


def test_without_columns_or_rows_the_view_asks_for_them(view, jobs):
    add(view, pg.Values)
    before = view._current_render_id
    view.update_output()
    assert "Please add the property 'Columns' or 'Rows'" in html_of(result(view))
    assert view.pivot_outlet.children[1] is view.big_spacer
    assert view.code_outlet.children == () and jobs == []
    # the message takes the next render id: a job still under way writes nothing
    assert view._current_render_id == before + 1


NAMESPACES = [
    ("a user's pd", lambda frame: {"df": frame, "pd": "not pandas"}),
    ("frame name bound to another frame", lambda frame: {"df": frame.head(1)}),
    ("frame name not bound", lambda frame: {"other": 1}),
]


@pytest.mark.parametrize("symbols", [c[1] for c in NAMESPACES], ids=[c[0] for c in NAMESPACES])
def test_the_code_runs_on_pandas_and_the_current_frame_and_leaves_the_namespace(
        inline, frame, shown, symbols):
    from frondwise.frame_manager import FrameManager
    namespace = symbols(frame)
    before = dict(namespace)
    manager = FrameManager(frame, symbols=namespace, df_name="df")
    view = pg.PivotGrid(frame_manager=manager)
    choose(view, pg.Rows, ["region"])
    choose(view, pg.Values, "sales")
    pd.testing.assert_frame_equal(shown[-1].data,
                                  pd.pivot_table(frame, index=["region"], values="sales"))
    assert namespace.keys() == before.keys()
    assert all(namespace[k] is before[k] for k in before)


def test_a_frame_name_that_is_no_variable_name_gives_a_message(view, manager, jobs, monkeypatch):
    monkeypatch.setattr(manager, "get_current_df_name", lambda: "my <df>")
    choose(view, pg.Rows, ["region"])
    message = html_of(result(view))
    assert "my &lt;df&gt;" in message and "<code>df = ...</code>" in message
    assert "frondwise-notification-refusal" in result(view)._dom_classes
    assert jobs == [] and view.code_outlet.children == ()
    with pytest.raises(FrondwiseError):
        view.get_code()


def test_hostile_column_names_and_fill_text_stay_literals(inline, shown):
    names = ["x']; __import__('builtins').__dict__.update(pivot_hacked=1); #",
             'q"\\\n#', "__import__('builtins').__dict__.update(pivot_hacked=2)"]
    frame = pd.DataFrame({names[0]: ["a", "b", "a", "b"], names[1]: [1, 1, 2, 2],
                          names[2]: [1.0, 2.0, 4.0, 8.0]})
    fill = "0); __import__('builtins').__dict__.update(pivot_hacked=3); (0"
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    choose(view, pg.Rows, [names[0]])
    choose(view, pg.Columns, [names[1]])
    choose(view, pg.Values, names[2])
    choose(view, pg.FillValue, fill)
    expected = pd.pivot_table(frame, index=[names[0]], columns=[names[1]], values=names[2],
                              fill_value=fill)
    # pandas 2 shows the axis names escaped (see the markup test below)
    pd.testing.assert_frame_equal(shown[-1].data, expected, check_names=False)
    imports, code = view.code_outlet.children[0].children[0].copy_string.split("\n", 1)
    assert imports == "import pandas as pd" and "\n" not in code
    pd.testing.assert_frame_equal(eval(code, {"pd": pd, "df": frame.copy()}).data, expected)
    assert not hasattr(builtins, "pivot_hacked")


def test_markup_in_labels_and_cells_is_shown_as_text(inline):
    frame = pd.DataFrame({"<b>r</b>": ["<i>x</i>", "y"], "<u>c</u>": ["<s>1</s>", "2"],
                          "v": [1.0, 2.0]})
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    choose(view, pg.Rows, ["<b>r</b>"])
    choose(view, pg.Columns, ["<u>c</u>"])
    choose(view, pg.Values, "v")
    choose(view, pg.FillValue, "<img src=x>")
    page = result(view).outputs[0]["data"]["text/html"]
    for markup in ("<b>r", "<u>c", "<i>x", "<s>1", "<img"):
        assert markup not in page
    for text in ("&lt;b&gt;r&lt;/b&gt;", "&lt;i&gt;x&lt;/i&gt;", "&lt;img src=x&gt;"):
        assert text in page


# ------------------------------------------------------------------ latest wins

FORM_EMPTIED = [
    ("the last row removed", lambda view, rows: view.remove_config(rows)),
    ("Reset UI", lambda view, rows: view.reset_view()),
]


@pytest.mark.parametrize("empty", [c[1] for c in FORM_EMPTIED], ids=[c[0] for c in FORM_EMPTIED])
def test_a_job_held_while_the_form_empties_writes_nothing(background, manager, shown, empty):
    from frondwise.helper import wait_for_background_jobs
    view = pg.PivotGrid(frame_manager=manager)
    rows = choose(view, pg.Rows, ["region"])
    wait_for_background_jobs()
    held = HeldOnWorker(view._get_code_parts)
    view._get_code_parts = held
    choose(view, pg.Values, "sales")
    held.hold()
    empty(view, rows)
    held.release()
    wait_for_background_jobs()
    assert "Please add the property 'Columns' or 'Rows'" in html_of(result(view))
    assert view.code_outlet.children == ()
    assert len(shown) == 1  # the table before the held job, nothing after it


def test_after_two_quick_refreshes_only_the_second_job_evaluates(view, jobs, shown, monkeypatch):
    choose(view, pg.Rows, ["region"])
    choose(view, pg.Values, "sales")
    assert len(jobs) == 2
    evaluated = []
    monkeypatch.setattr(pg.pd, "pivot_table", lambda *a, **k: evaluated.append(k) or
                        pd.core.reshape.pivot.pivot_table(*a, **k))
    (first, first_args), (second, second_args) = jobs
    first(*first_args)
    assert evaluated == [] and "Loading ..." in html_of(result(view))
    second(*second_args)
    assert len(shown) == 1 and shown[0].data.columns.tolist() == ["sales"]


def test_a_job_from_before_a_reset_writes_nothing(view, jobs, shown):
    choose(view, pg.Rows, ["region"])
    view.reset_view()
    choose(view, pg.Values, "sales")
    choose(view, pg.Columns, ["region"])
    stale, fresh = jobs
    stale[0](*stale[1])
    assert shown == [] and "Loading ..." in html_of(result(view))
    fresh[0](*fresh[1])
    assert len(shown) == 1


def test_a_job_outdated_during_its_evaluation_logs_but_writes_nothing(view, jobs, monkeypatch):
    errors = []
    monkeypatch.setattr(pg, "log_error", lambda *a, **k: errors.append((a, k)))
    choose(view, pg.Rows, ["region"])
    choose(view, pg.Values, "region")  # the same column in two dimensions fails
    job, args = jobs[-1]
    original = view._get_code_parts

    def get_code_then_refresh():
        code = original()
        view._current_render_id += 1
        return code

    view._get_code_parts = get_code_then_refresh
    job(*args)
    assert "Loading ..." in html_of(result(view))
    assert [args[0] for args, _ in errors] == ["catched error"]


# ------------------------------------------------------------------ failures

def nonnumeric_text():
    """What this pandas raises for Rows over a frame with a text column."""
    frame = pd.DataFrame({"region": ["n", "s"], "name": ["a", "b"]})
    try:
        pd.pivot_table(frame, index=["region"])
    except TypeError as error:
        return str(error)
    raise AssertionError("pandas aggregated a text column")


EXPLANATIONS = [
    ("old non-numeric text, any class", lambda: KeyError("No numeric types to aggregate"),
     False, "non-numeric"),
    ("pandas 2 non-numeric text", lambda: TypeError(
        "agg function failed [how->mean,dtype->object]"), False, "non-numeric"),
    ("pandas 3 non-numeric text", lambda: TypeError(
        "dtype 'str' does not support operation 'mean'"), False, "non-numeric"),
    ("this pandas' non-numeric text", lambda: TypeError(nonnumeric_text()), False,
     "non-numeric"),
    ("lost column after a change", lambda: KeyError("region"), True, "reset"),
    ("key error with the same columns", lambda: KeyError("region"), False, "stack trace"),
    ("column in two dimensions", lambda: ValueError("Grouper for 'a' not 1-dimensional"),
     False, "dimensions"),
    ("grouper text alone", lambda: ValueError("Grouper for 'a' is odd"), False, "stack trace"),
    ("anything else", lambda: ZeroDivisionError("x"), True, "stack trace"),
    ("a refusal, which says what to do", lambda: FrondwiseError(
        "The pivot would make about <b>900,000,000</b> cells"), True, "refusal"),
]


@pytest.mark.parametrize("make, columns_changed, kind", [c[1:] for c in EXPLANATIONS],
                         ids=[c[0] for c in EXPLANATIONS])
def test_error_explanations(view, monkeypatch, make, columns_changed, kind):
    monkeypatch.setattr(view, "_df_columns_did_change", lambda: columns_changed)
    widget = view._get_error_output(make())
    if kind == "non-numeric":
        assert widget.value == pg.ERROR_MESSAGE_NONNUMERIC_AGGREGATION
        assert "frondwise-notification-error" in widget._dom_classes
    elif kind == "dimensions":
        assert widget.value == pg.ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS
    elif kind == "reset":
        message, button = widget.children
        assert message.value == pg.ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE
        assert button.description == "Reset UI"
        add(view, pg.Rows)
        button.click()
        assert view.config_items == []
    elif kind == "refusal":
        assert widget.value == "The pivot would make about <b>900,000,000</b> cells"
        assert "frondwise-notification-refusal" in widget._dom_classes
    else:
        assert isinstance(widget, widgets.Output)
        assert "frondwise-output-wrap-text" in widget._dom_classes


def test_text_columns_under_rows_get_the_non_numeric_explanation(inline):
    frame = pd.DataFrame({"region": ["n", "s"], "name": ["a", "b"], "v": [1, 2]})
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    choose(view, pg.Rows, ["region"])
    assert html_of(result(view)) == pg.ERROR_MESSAGE_NONNUMERIC_AGGREGATION


# A column of Python objects pandas fails to aggregate with the chosen
# function: numbers (Decimal numbers, fractions) are named with the function
# and what they hold, text keeps the explanation of non-numeric values.
OBJECTS_PANDAS_MAY_NOT_AGGREGATE = [
    ("Decimal numbers, mean absolute deviation", [Decimal("1.5"), Decimal(2)] * 2, "mad",
     "<b>Mean absolute deviation - mad</b> cannot be calculated for the column <b>k</b>, which "
     "holds Decimal numbers: pandas "),
    ("Decimal numbers beside floats, mean", [Decimal("1.5"), 2.0] * 2, "mean",
     "<b>Mean/Average</b> cannot be calculated for the column <b>k</b>, which holds values of "
     "several kinds (numbers, Decimal numbers): pandas "),
    ("fractions, median", [Fraction(1, 2), Fraction(3, 4)] * 2, "median",
     "<b>Median</b> cannot be calculated for the column <b>k</b>, which holds fractions"),
    ("texts, variance", ["a", "b"] * 2, "var", None),
]


@pytest.mark.parametrize("values, aggregation, says",
                         [c[1:] for c in OBJECTS_PANDAS_MAY_NOT_AGGREGATE],
                         ids=[c[0] for c in OBJECTS_PANDAS_MAY_NOT_AGGREGATE])
def test_objects_pandas_fails_to_aggregate_are_named_by_what_they_hold(inline, shown, values,
                                                                        aggregation, says):
    import pandas.io.formats.style  # noqa: F401 (what `shown` looks for, loaded by pandas late)
    frame = pd.DataFrame({"g": [1, 1, 2, 2], "k": pd.Series(values, dtype=object)})
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    choose(view, pg.Values, "k")
    choose(view, pg.AggFunc_AggregationFunction, aggregation)
    choose(view, pg.Rows, ["g"])
    function = (lambda s: (s - s.mean()).abs().mean()) if aggregation == "mad" else aggregation
    try:
        expected = pd.pivot_table(frame, index=["g"], values="k", aggfunc=function)
    except TypeError:
        notice = result(view)
        if says is None:
            assert notice.value == pg.ERROR_MESSAGE_NONNUMERIC_AGGREGATION
        else:
            assert notice.value.startswith(says)
            assert "frondwise-notification-refusal" in notice._dom_classes
        return
    pd.testing.assert_frame_equal(shown[-1].data, expected)


def test_values_pandas_cannot_spread_are_named_and_the_next_choice_draws(inline, shown,
                                                                         monkeypatch):
    # Sales of 16-bit floats on repeated days in stores, one store on one day
    # only: its other day's cell stays empty, which pandas cannot fill. The
    # view names the column in the table's place; counting the sales draws.
    import pandas.io.formats.style  # noqa: F401 (what `shown` looks for, loaded by pandas late)
    frame = pd.DataFrame({"day": pd.to_datetime(["2024-01-01", "2024-01-02", "2024-01-01"] * 2),
                          "store": ["a", "a", "b"] * 2,
                          "sales": np.array([1.5, 2.5, 4.0, 1.0, 2.0, 3.0], dtype="float16")})
    logged = []
    monkeypatch.setattr(pg, "log_error", lambda *args, **kwargs: logged.append(args))
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    choose(view, pg.Values, "sales")
    aggregation = choose(view, pg.AggFunc_AggregationFunction, "sum")
    choose(view, pg.Columns, ["store"])
    choose(view, pg.Rows, ["day"])
    assert html_of(result(view)).startswith(
        "The Values column <b>sales</b> holds 16-bit floats, and this pivot leaves cells empty")
    assert view.code_outlet.children, "the code of the refused table stays on show"
    aggregation.dropdown.value = "count"
    pd.testing.assert_frame_equal(shown[-1].data, pd.pivot_table(
        frame, index=["day"], columns=["store"], values="sales", aggfunc="count"))
    assert logged == []


def test_a_failure_beside_16_bit_floats_keeps_its_own_explanation(inline):
    # pandas fails on the text column before it spreads the 16-bit floats.
    frame = pd.DataFrame({"g": [1, 2, 3], "var": ["a", "b", "a"], "name": ["x", "y", "z"],
                          "k": np.array([1.5, 2.5, 3.5], dtype="float16")})
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    choose(view, pg.Columns, ["var"])
    choose(view, pg.Rows, ["g"])
    assert html_of(result(view)) == pg.ERROR_MESSAGE_NONNUMERIC_AGGREGATION


def test_the_stack_trace_holds_the_code_and_the_traceback(view):
    choose(view, pg.Rows, ["region"])
    choose(view, pg.FillValue, "x")
    choose(view, pg.AggFunc_AggregationFunction, "idxmax")
    choose(view, pg.Values, "region")
    try:
        raise KeyError("some key")
    except KeyError as error:
        text = stderr_of(view._get_stacktrace(error))
    assert text.startswith("There was an error.\n\nIn case you cannot achieve")
    assert "\n\n\n\nKeyError: 'some key'\n\n\n\nCode that produced the error:\n" in text
    assert "-" * 29 + "\n" + view.get_code() + "\n\n\n\nFull stack trace:\n" in text
    assert text.rstrip().endswith("KeyError: 'some key'")
    assert 'raise KeyError("some key")' in text


def test_the_stack_trace_without_code_when_the_code_cannot_be_written(view, monkeypatch):
    def broken():
        raise RuntimeError("no code")

    monkeypatch.setattr(view, "get_code", broken)
    text = stderr_of(view._get_stacktrace(ValueError("bad")))
    assert "Code that produced the error" not in text
    assert "ValueError: bad" in text and "Full stack trace:\n" in text


def size_of_the_sales(view):
    choose(view, pg.Rows, ["region"])
    choose(view, pg.Values, "sales")
    choose(view, pg.AggFunc_AggregationFunction, "size")


def margins_named_as_a_region(view):
    choose(view, pg.Values, "sales")
    choose(view, pg.Columns, ["year"])
    choose(view, pg.Margins, True)
    choose(view, pg.MarginsName, "n")
    choose(view, pg.Rows, ["region"])


# Forms pandas fails on that none of the three explanations covers: the
# view shows the failure, the code and the traceback of the code it ran.
UNEXPLAINED_FAILURES = [
    ("sizes of the values", size_of_the_sales,
     "AttributeError: 'Series' object has no attribute 'columns'"),
    ("margins named as a row label", margins_named_as_a_region,
     'ValueError: Conflicting name "n" in margins'),
]


@pytest.mark.parametrize("fill, failure", [c[1:] for c in UNEXPLAINED_FAILURES],
                         ids=[c[0] for c in UNEXPLAINED_FAILURES])
@pytest.mark.parametrize("raw", [False, True], ids=["plain", "raw-exceptions"])
def test_a_failed_evaluation_shows_the_stack_trace_of_the_code(view, monkeypatch, fill,
                                                               failure, raw):
    from frondwise import _environment as env
    monkeypatch.setattr(env, "SHOW_RAW_EXCEPTIONS", raw)
    errors = []
    monkeypatch.setattr(pg, "log_error", lambda *a, **k: errors.append((a, k)))
    fill(view)
    text = stderr_of(result(view))
    code = view.get_code()
    rule = "-" * 29 + "\n"
    opening = ("There was an error.\n\nIn case you cannot achieve the result that you want "
               "with the Pivot Table, there is a trick:\n")
    head = (f"\n\n\n\n{failure}\n\n\n\nCode that produced the error:\n{rule}{code}\n\n\n\n"
            f"Full stack trace:\n{rule}")
    assert text.startswith(opening) and head in text
    trace = text[text.index(head) + len(head):]
    # The traceback begins in the code the view ran, the table's code
    # without its style, and goes on in pandas' files to the failure.
    assert trace.startswith('Traceback (most recent call last):\n  File "<pivot table>", '
                            "line 1, in <module>\n    " + code.removesuffix(".style") + "\n")
    assert "pandas" in trace and trace.endswith(failure + "\n")
    (category, source, message), keywords = errors[-1]
    assert (category, source, message) == ("catched error", view, "show error output")
    assert isinstance(keywords["error"], Exception)
    assert len(view.code_outlet.children) == 2  # the code panel shows the failing code


def test_a_frame_of_code_the_form_no_longer_writes_shows_no_line(view):
    # A traceback shows the line of the table's code only where the form
    # still writes that code: never the line of other code in its place.
    size_of_the_sales(view)
    try:
        eval(compile("pd.pivot_table(gone)", "<pivot table>", "eval"), {"pd": pd})
    except NameError as error:
        trace = stderr_of(view._get_stacktrace(error)).split("Full stack trace:\n")[1]
    assert '  File "<pivot table>", line 1, in <module>\nNameError' in trace


# ------------------------------------------------------------------ code panel

def test_hide_and_show_code_is_one_flag_for_every_view(manager, inline):
    first = pg.PivotGrid(frame_manager=manager)
    second = pg.PivotGrid(frame_manager=manager)
    for view in (first, second):
        choose(view, pg.Rows, ["region"])
    buttons, code = first.code_outlet.children
    copy, toggle = buttons.children
    copied = "import pandas as pd\n" + first.get_code()
    assert toggle.description == "Hide code" and copy.copy_string == copied
    assert code.outputs[0]["data"]["text/markdown"] == f"\n```python\n{copied}\n```\n"
    toggle.click()
    assert pg.SHOW_CODE is False
    assert len(first.code_outlet.children) == 1
    assert first.code_outlet.children[0].children[1].description == "Show code"
    assert len(second.code_outlet.children) == 2  # until its panel is rebuilt
    second.update_output()
    assert len(second.code_outlet.children) == 1
    first.code_outlet.children[0].children[1].click()
    assert pg.SHOW_CODE is True and len(first.code_outlet.children) == 2


def test_copying_the_code_records_the_event(view, monkeypatch):
    events = []
    monkeypatch.setattr(pg, "log_action", lambda *a: events.append(a))
    choose(view, pg.Rows, ["region"])
    view.code_outlet.children[0].children[0].click()
    assert events == [("export", view, "click copy code")]


# ------------------------------------------------------------------ frame changes

def drop_column(manager, column):
    step = DropColumn(frame_manager=manager)
    step.set_column(column)
    step.execute()


def test_the_column_notice_appears_only_when_the_view_renders(view, manager, monkeypatch):
    monkeypatch.setattr(view, "set_content", lambda *a, **k: None)
    monkeypatch.setattr(view, "set_title", lambda *a: None)
    choose(view, pg.Rows, ["region"])
    drop_column(manager, "year")
    assert view.top_notification_outlet.children == ()
    view.render()
    notice, button, _ = view.top_notification_outlet.children
    assert "The columns of the dataframe did change" in notice.value
    offered = [o["value"] for o in view.config_items[0].columns_list.options]
    assert offered == ["region", "year", "sales"]  # the snapshot until a reset
    button.click()
    assert view.top_notification_outlet.children == () and view.config_items == []
    assert view.old_df_columns == ["region", "sales"]


def test_reordered_columns_count_as_changed_and_new_values_do_not(view, manager, monkeypatch):
    frame = manager.get_current_df()
    monkeypatch.setattr(manager, "get_current_df", lambda: frame * 1)
    assert not view._df_columns_did_change()
    monkeypatch.setattr(manager, "get_current_df", lambda: frame[["year", "region", "sales"]])
    assert view._df_columns_did_change()


def test_usage_details_name_the_rows(view):
    assert view.get_metainfos() == {}
    add(view, pg.Columns)
    add(view, pg.AggFunc_AggregationFunction)
    assert view.get_metainfos() == {"pivot_grid_config_Columns": True,
                                    "pivot_grid_config_AggFunc_AggregationFunction": True}


def test_a_view_shown_alone_gets_an_interface_of_its_own(frame, inline, monkeypatch):
    import IPython.display
    displayed = []
    monkeypatch.setattr(IPython.display, "display", displayed.append)
    view = pg.PivotGrid(df=frame)
    view._ipython_display_()
    section, = displayed
    assert [type(w.viewable).__name__ for w in section.tab_windows] == [
        "Wrangler", "FrameVisualization", "PivotGrid"]
    assert section.tab_windows[-1].tab.title == "Pivot Table"


def test_keywords_only(manager):
    with pytest.raises(TypeError, match=r"PivotGrid.__init__\(\) takes 1 positional argument"):
        pg.PivotGrid(manager)


# ------------------------------------------------------------------ main window

def test_the_main_window_opens_pivot_tables_in_new_tabs(frame, inline):
    from frondwise import wrangler as wr
    ui = wr.create_dataframe_ui(frame, symbols={"df": frame}, df_name="df")
    main = ui.tab_windows[0].viewable
    names = [getattr(b, "description", None) for b in main.toolbar.children]
    assert names[names.index("Export") + 1] == "Pivot table"
    main.pivot_button.click()
    main.pivot_button.click()
    # After the main window and its exploration tab.
    pivots = [w.viewable for w in ui.tab_windows[2:]]
    assert [type(v).__name__ for v in pivots] == ["PivotGrid", "PivotGrid"]
    assert all(v.parent_tabs is ui and v.frame_manager is main.frame_manager for v in pivots)
    assert [w.tab.title for w in ui.tab_windows[2:]] == ["Pivot Table", "Pivot Table"]
    assert all(w.tab.closable for w in ui.tab_windows[2:])
    assert ui.active_window is ui.tab_windows[3]


# ------------------------------------------------------------------ tables beyond memory


def test_a_table_beyond_memory_is_refused_in_the_view_and_a_smaller_one_draws(
        jobs, shown, monkeypatch):
    # 200,000 rows by 200,000 columns: more than any machine holds. The
    # refusal is shown in the table's place, names the Columns that make it
    # too large (without them, 200,000 rows fit), is no error to report, and
    # pandas is never asked for the table.
    import pandas.io.formats.style  # noqa: F401 (what `shown` looks for, loaded by pandas late)
    n = 200_000
    frame = pd.DataFrame({"id": np.arange(n), "k": np.arange(n).astype(str),
                          "g": np.arange(n) % 3, "h": np.arange(n) % 4, "v": np.ones(n)})
    logged, pivoted = [], []
    monkeypatch.setattr(pg, "log_error", lambda *args, **kwargs: logged.append(args))
    original = pd.pivot_table
    monkeypatch.setattr(pd, "pivot_table",
                        lambda data, **kw: pivoted.append(len(data)) or original(data, **kw))
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    choose(view, pg.Values, "v")
    choose(view, pg.Columns, ["k"])
    choose(view, pg.Rows, ["id", "g"])
    job, args = jobs[-1]
    job(*args)
    notice = result(view)
    assert notice.value.startswith("This pivot table would make about 200,000 rows and "
                                   "200,000 columns")
    assert notice.value.endswith("Please choose Columns with fewer distinct values "
                                 "(<b>k</b> has 200,000)")
    assert "frondwise-notification-refusal" in notice._dom_classes
    assert logged == [] and all(rows <= 10 for rows in pivoted)
    assert view.code_outlet.children, "the code of the refused table stays on show"
    view.config_items[-1].columns_list.value = ["g"]
    view.config_items[-2].columns_list.value = ["h"]
    job, args = jobs[-1]
    job(*args)
    table = shown[-1].data
    assert table.shape == (3, 4) and table.values.sum() == 12


# Keys pandas cannot group by: the values of the refused key, the start of
# the refusal, and a key of the same kind that draws (in the same groups).
KEYS_PANDAS_CANNOT_TAKE = {
    # JSON data: lists in a key column cannot be told apart by pandas
    "lists": (pd.Series([["a"], ["b", "c"], ["a"]], dtype=object),
              "The column <b>k</b> holds lists (the first in row <b>0</b>), which pandas cannot "
              "compare to form the ", ["ann", "bob", "ann"]),
    # pandas makes no index of 16-bit floats
    "16-bit-floats": (np.array([1.5, 2.5, 1.5], dtype="float16"),
                      "The column <b>k</b> holds 16-bit floats (data type <b>float16</b>), which "
                      "pandas cannot use to form the ", np.array([1.5, 2.5, 1.5], dtype="float32")),
}


@pytest.mark.parametrize("kind", KEYS_PANDAS_CANNOT_TAKE)
@pytest.mark.parametrize("dimension", [pg.Rows, pg.Columns])
def test_a_key_pandas_cannot_take_is_refused_in_the_view_and_another_key_draws(
        kind, dimension, jobs, shown, monkeypatch):
    # The view says so in the table's place and logs nothing; another key draws.
    import pandas.io.formats.style  # noqa: F401 (what `shown` looks for, loaded by pandas late)
    refused, says, valid = KEYS_PANDAS_CANNOT_TAKE[kind]
    frame = pd.DataFrame({"k": refused, "ok": valid, "v": [1.0, 2.0, 3.0]})
    logged = []
    monkeypatch.setattr(pg, "log_error", lambda *args, **kwargs: logged.append(args))
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    choose(view, pg.Values, "v")
    choose(view, dimension, ["k"])
    job, args = jobs[-1]
    job(*args)
    notice = result(view)
    assert notice.value.startswith(says)
    assert "frondwise-notification-refusal" in notice._dom_classes and logged == []
    choose(view, dimension, ["ok"])
    job, args = jobs[-1]
    job(*args)
    assert sorted(shown[-1].data.values.ravel()) == [2.0, 2.0]   # the mean of each key


# The view works on the interface's copy of a frame whose dates it numbered:
# the refused key names its row by the date of the user's frame.
def test_a_refused_key_names_its_row_by_the_label_of_the_users_frame(jobs, shown):
    frame = pd.DataFrame({"k": np.array([1, ["b"], 1], dtype=object), "v": [1.0, 2.0, 3.0]},
                         index=pd.date_range("2024-01-01", periods=3, name="day"))
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    choose(view, pg.Values, "v")
    choose(view, pg.Rows, ["k"])
    job, args = jobs[-1]
    job(*args)
    assert result(view).value.startswith(
        "The column <b>k</b> holds lists (the first in row <b>2024-01-02</b>)")


# Frames the frame manager relabels: the form offers its labels, and the code
# reads the user's frame relabelled alike. The size check counts the keys
# under those labels: a small table draws as pandas pivots the relabelled
# frame, a table beyond memory is refused naming the chosen column.
RELABELLED = [
    # labels, the labels the form offers, (Columns, Rows, Values) among them
    (["k", "k", "x"], ["k", "k_2", "x"], ("k", "k_2", "x")),
    ([0, 1, 2], ["0", "1", "2"], ("0", "1", "2")),
    (pd.MultiIndex.from_tuples([("k", "a"), ("k", "b"), ("x", "")]), ["k_a", "k_b", "x_"],
     ("k_a", "k_b", "x_")),
]


@pytest.mark.parametrize("labels, offered, chosen", RELABELLED,
                         ids=["repeated", "integers", "multiindex"])
@pytest.mark.parametrize("n", [4, 200_000], ids=["small", "beyond-memory"])
def test_relabelled_frames_are_counted_under_the_labels_the_code_reads(
        labels, offered, chosen, n, jobs, shown, monkeypatch):
    import pandas.io.formats.style  # noqa: F401 (what `shown` looks for, loaded by pandas late)
    frame = pd.DataFrame({0: (np.arange(n) % (n // 2)).astype(str), 1: np.arange(n) % (n // 2),
                          2: np.arange(n) / 2})
    frame.columns = labels
    logged = []
    monkeypatch.setattr(pg, "log_error", lambda *args, **kwargs: logged.append(args))
    view = pg.PivotGrid(frame_manager=manager_of(frame))
    columns, rows, values = chosen
    choose(view, pg.Values, values)
    choose(view, pg.Columns, [columns])
    choose(view, pg.Rows, [rows])
    job, args = jobs[-1]
    job(*args)
    assert logged == []
    if n == 200_000:
        assert result(view).value.endswith(
            f"Please choose Columns with fewer distinct values (<b>{columns}</b> has 100,000)")
        return
    expected = pd.pivot_table(frame.set_axis(offered, axis=1), columns=[columns], index=[rows],
                              values=values)
    pd.testing.assert_frame_equal(shown[-1].data, expected)


# ------------------------------------------------------------------ tables near the memory left

def memory_bench():
    """bench/pivot_grid_memory.py, whose runner evaluates a form in a fresh
    process under address-space limits."""
    path = Path(__file__).resolve().parents[2] / "bench" / "pivot_grid_memory.py"
    spec = importlib.util.spec_from_file_location("pivot_grid_memory", path)
    bench = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(bench)
    return bench


_TOO_LARGE = ("The dataframe is too large for the memory left: however few values its Rows and "
              "Columns hold, a pivot table of its {} rows needs about ")

# Forms whose size check once counted far above what pandas' own code takes
# (a small table of a long frame with margins, a categorical key, a named
# row index the code moves into columns, a large table), and forms it once
# counted below: keys pandas selects out of their block's order (a copy
# with copy-on-write), margins of a large table (copied five times without
# it), a table that keeps its empty rows (one for each combination of
# values), whole numbers, fractions and text aggregated side by side.
NEAR_THE_LIMIT = {
    # id: frame (of the benchmark), Rows, Columns, Values, other properties,
    # the start of the refusal
    "margins": ("narrow(3_000_000)", ["r"], ["c"], "v", [("Margins", True)],
                _TOO_LARGE.format("3,000,000")),
    "categorical-key": ("narrow(8_000_000, categorical=True)", ["r"], [], "v", [],
                        _TOO_LARGE.format("8,000,000")),
    "named-index": ("wide(500_000, index_name='id')", ["g"], ["h"], "v", [],
                    _TOO_LARGE.format("500,000")),
    "square-table": ("diagonal(5_000)", ["r"], ["c"], "v", [],
                     "This pivot table would make about 5,000 rows and 5,000 columns"),
    "keys-out-of-order": ("narrow(3_000_000, keys=3)", ["r", "k"], ["c"], "v", [],
                          _TOO_LARGE.format("3,000,000")),
    "square-margins": ("diagonal(2_500)", ["r"], ["c"], "v", [("Margins", True)],
                       "This pivot table would make about 2,501 rows and 2,501 columns"),
    "empty-rows-kept": ("paired(2_000)", ["a", "b"], ["c"], "v", [("Dropna", False)],
                        "This pivot table would make about 4,000,000 rows and 3 columns"),
    "side-by-side": ("diagonal(2_000)", ["r"], ["c"], None,
                     [("AggFunc_AggregationFunction", "max")],
                     "This pivot table would make about 2,000 rows and 6,000 columns"),
}


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/status")
@pytest.mark.parametrize("case", list(NEAR_THE_LIMIT))
def test_a_table_draws_near_what_its_code_needs_and_is_refused_where_the_code_fails(case):
    # In a fresh process, the least address-space limit above its size under
    # which the table's code runs is found by halving; the view draws the
    # table under 1.3 times that plus 64 MiB, and under the largest limit
    # where the code fails it refuses the table with its own message.
    *form, refusal = NEAR_THE_LIMIT[case]
    figures, error = memory_bench().run(form, "target", timeout=600)
    assert error is None
    assert figures["near"] == "drawn"
    assert figures["beyond"].startswith(refusal), figures["beyond"]
    assert " MiB of memory available" in figures["beyond"]
