"""The running calculations, the removal of sparse columns, the plug-in base's
own description, the sample datasets with their loader, and the suggestions
for highlighted text."""

import os
import subprocess
import sys
import tempfile

import ipywidgets
import numpy as np
import pandas as pd
import pytest

import frondwise
from frondwise.datasets import example_datasets as ed
from frondwise.helper import (DF_NEW, DF_OLD, FrondwiseError, Transformation,
                             WindowWithLoaderAndErrorModal)
from frondwise.loaders import SampleFrame
from frondwise.plugins import TransformationPlugin
from frondwise.transformation_plugins import running_calculations as rc
from frondwise.transformation_plugins import sparse_column_removal as sc
from frondwise.transformation_plugins import text_operations as to
from frondwise.views import text_operation_hints as hints
from frondwise.views import TextOperationHints
from conftest import main_window_of, manager_of, replay
from test_step_contract import widgets_below

pytestmark = pytest.mark.usefixtures("inline")

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


# ------------------------------------------------------------------ running calculations


def running_frame():
    return pd.DataFrame({"g": ["x", "y", "x", "x", "y"],
                         "v": [2.0, 3.0, np.nan, 4.0, 6.0],
                         "d": pd.to_timedelta([1, 2, 3, 4, 5], unit="s")})


CALCULATIONS = [
    (rc.PercentageChange, "pct_change",
     [np.nan, 0.5, np.nan, np.nan, 0.5], [np.nan, np.nan, np.nan, np.nan, 1.0]),
    (rc.CumulativeProduct, "cumprod",
     [2.0, 6.0, np.nan, 24.0, 144.0], [2.0, 3.0, np.nan, 8.0, 18.0]),
    (rc.CumulativeSum, "cumsum",
     [2.0, 5.0, np.nan, 9.0, 15.0], [2.0, 3.0, np.nan, 6.0, 9.0]),
]


@pytest.mark.parametrize("grouped", [False, True], ids=["whole-column", "within-groups"])
@pytest.mark.parametrize("cls, suffix, whole, within", CALCULATIONS,
                         ids=[c[0].__name__ for c in CALCULATIONS])
def test_running_calculations_keep_a_missing_value_missing(cls, suffix, whole, within,
                                                           grouped):
    frame = running_frame()
    fm = manager_of(frame)
    step = cls(frame_manager=fm)
    assert step.numeric_columns == ["v"], "durations are no numbers here"
    assert step.new_column_name_input.value == ""
    step.value_column_input.value = "v"
    assert step.new_column_name_input.value == f"v_{suffix}"
    if grouped:
        step.groupby_columns_input.value = ["g"]
    step.execute()
    result = fm.get_current_df()[f"v_{suffix}"].tolist()
    np.testing.assert_allclose(result, within if grouped else whole)


def over_the_column_and_within_groups(fm, cls, column, prefix):
    """Runs `cls` on `column` over the whole column into <prefix>0, then
    within the groups of `g` into <prefix>1."""
    for groups in ([], ["g"]):
        step = cls(frame_manager=fm)
        step.value_column_input.value = column
        step.groupby_columns_input.value = groups
        step.new_column_name_input.value = f"{prefix}{len(groups)}"
        step.execute()


@pytest.mark.parametrize("groups", [object, "category"])
def test_running_calculations_replay_in_one_history(groups):
    frame = running_frame().astype({"g": groups})
    fm = manager_of(frame)
    for cls, *_ in CALCULATIONS:
        over_the_column_and_within_groups(fm, cls, "v", cls.__name__)
    replay(fm, frame)


@pytest.mark.parametrize("cls, calculate", [
    pytest.param(rc.CumulativeSum, lambda values: values.cumsum(), id="cumsum"),
    pytest.param(rc.CumulativeProduct, lambda values: values.cumprod(), id="cumprod"),
    pytest.param(rc.PercentageChange, lambda values: values.pct_change(fill_method=None),
                 id="pct_change"),
])
def test_running_calculations_of_complex_numbers_within_groups(cls, calculate):
    """Each group's result is the calculation of the group's rows alone, as the
    whole column's is of all rows."""
    frame = pd.DataFrame({"g": ["x", "y", "x", "x", "y"],
                          "z": [1 + 2j, 2j, np.nan, 3 - 1j, 1 + 1j]})
    fm = manager_of(frame)
    over_the_column_and_within_groups(fm, cls, "z", "z_")
    result = fm.get_current_df()
    pd.testing.assert_series_equal(result["z_0"], calculate(frame["z"]), check_names=False)
    per_group = pd.concat([calculate(part["z"]) for _, part in frame.groupby("g")]).sort_index()
    pd.testing.assert_series_equal(result["z_1"], per_group, check_names=False)
    replay(fm, frame)


def test_running_calculation_name_follows_the_column_and_refusals():
    fm = manager_of(pd.DataFrame({"a": [1, 2], "b": ["p", "q"], "c": [0.5, 1.5]}))
    step = rc.CumulativeSum(frame_manager=fm, column="a")
    assert step.numeric_columns == ["a", "c"]
    assert [o["value"] for o in step.groupby_columns_input.options] == ["a", "b", "c"]
    assert step.value_column_input.value is None
    with pytest.raises(FrondwiseError, match="calculate the cumulative sum"):
        step.execute()
    step.value_column_input.value = "c"
    step.new_column_name_input.value = "total"
    step.value_column_input.value = "a"
    assert step.new_column_name_input.value == "a_cumsum"
    step.new_column_name_input.value = ""
    with pytest.raises(FrondwiseError, match="New column name"):
        step.execute()
    step.value_column_input.value = None
    assert step.new_column_name_input.value == ""
    assert fm.transformations == []


def form_title(step):
    """The title `step`'s form shows in a window."""
    window = WindowWithLoaderAndErrorModal()
    step.render_in(window)
    return window.title_html.value


@pytest.mark.parametrize("cls", [rc.PercentageChange, rc.CumulativeProduct, rc.CumulativeSum],
                         ids=lambda c: c.__name__)
def test_a_frame_without_numbers_shows_only_the_message_under_the_forms_title(cls):
    step = cls(frame_manager=manager_of(pd.DataFrame({"t": ["x"]})))
    window = WindowWithLoaderAndErrorModal()
    window.set_title("Rename column")  # what the window showed before
    step.render_in(window)
    (message,) = window.content_box.children
    assert message.value == "<b>Error:</b> Currently, the dataframe contains no numeric columns."
    assert window.title_html.value == form_title(cls(frame_manager=manager_of(running_frame())))


@pytest.mark.parametrize("first, then, title", [
    ("Rename column", "Cumulative sum", "Calculate cumulative sum"),
    ("Bulk change data types", "Percentage change", "Calculate percentage change"),
])
def test_a_form_opened_after_another_on_a_frame_without_numbers_shows_its_title(first, then,
                                                                                title):
    # After a melt: a column of text and one of objects.
    main, _ = main_window_of(pd.DataFrame({"a": ["x"], "b": [1]}).melt())
    side = main.side_window_outlet
    main.open_step(first)
    side.close_views()
    main.open_step(then)
    assert side.title_html.value == f"<h3>{title}</h3>"
    assert "contains no numeric columns" in side.content_box.children[0].value


# ------------------------------------------------------------------ sparse columns


@pytest.mark.parametrize("how, kept", [("all", ["a", "c"]), ("any", ["a"])])
def test_sparse_columns_are_dropped(how, kept):
    frame = pd.DataFrame({"a": [1, 2], "b": [None, None], "c": [1.0, None]})
    fm = manager_of(frame)
    step = sc.SparseColumnRemoval(frame_manager=fm)
    assert step.drop_na_option.value == "all"
    step.drop_na_option.value = how
    step.execute()
    assert list(fm.get_current_df().columns) == kept
    assert step.get_description() == "<b>Drop columns with missing values</b>"
    replay(fm, frame)


# ------------------------------------------------------------------ the plug-in base


def test_a_plugin_without_description_is_described_by_its_name_escaped():
    class Doubler(TransformationPlugin):
        name = "Double <it>"

        def render(self):
            self.set_content()

        def get_code(self):
            return f"{DF_OLD}['a'] = {DF_OLD}['a'] * 2"

    fm = manager_of(pd.DataFrame({"a": [1]}))
    step = Doubler(frame_manager=fm)
    assert step.get_description() == "<b>Double &lt;it&gt;</b>"
    step.execute()
    assert fm.get_current_df()["a"].tolist() == [2]
    assert TransformationPlugin is not Transformation
    assert issubclass(TransformationPlugin, Transformation)


def test_an_indented_plugin_whose_result_is_normalised_exports_code_that_runs():
    class Totals(TransformationPlugin):
        name = "Row totals"

        def render(self):
            self.set_content()

        def get_code(self):
            return f"""
                {DF_NEW} = {DF_OLD}.set_index('0')
                {DF_NEW} = {DF_NEW}.sum(axis=1)
                """

    frame = pd.DataFrame({0: ["x", "y"], 1: [1, 2], 2: [3, 4]},
                         index=pd.Index([5, 6], name="id"))
    fm = manager_of(frame)
    Totals(frame_manager=fm).execute()
    assert fm.get_current_df().columns.tolist() == ["0", "0_2"]
    replay(fm, frame)


def test_only_plugin_subclasses_are_listed():
    from frondwise import wrangler

    class Direct(Transformation):
        name = "Direct step"

    class Plugin(TransformationPlugin):
        name = "Plugin step"

    found = wrangler.plugin_steps()
    assert found["Plugin step"] is Plugin and "Direct step" not in found
    for cls in (to.SplitString, to.ExtractText, rc.CumulativeSum, sc.SparseColumnRemoval):
        assert found[cls.name] is cls


# ------------------------------------------------------------------ sample datasets


def test_the_script_reproduces_the_committed_files():
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "make_example_datasets.py"),
                        folder], check=True)
        for name in ("titanic.csv", "sales.csv"):
            with open(os.path.join(folder, name), "rb") as made, \
                    open(os.path.join(ROOT, "frondwise", "datasets", name), "rb") as committed:
                assert made.read() == committed.read(), name


def test_the_datasets_read_as_described():
    titanic, sales = ed.get_titanic_df(sep=";"), ed.get_sales_df()
    assert frondwise.titanic_csv == ed.titanic_csv and ed.titanic_csv.name == "titanic.csv"
    assert 800 <= len(titanic) <= 900 and titanic.shape[1] == 12
    assert 0.1 < titanic["age"].isna().mean() < 0.3
    assert titanic["survived"].isin([0, 1]).all()
    assert sales.shape == (48 * 5, 3) and not sales.isna().any().any()
    assert sales.equals(sales.sort_values(["date", "product"]).reset_index(drop=True))
    for frame in (titanic, sales):
        assert not {"index", "level_0", "value", "variable"} & set(frame.columns)


def test_the_million_rows_read_the_file_once(monkeypatch):
    small = pd.DataFrame({"p": [1, 2, 3]})
    reads = []
    monkeypatch.setattr(ed, "get_titanic_df", lambda **kw: reads.append(1) or small)
    big = ed.get_1mio_rows_titanic_df()
    assert reads == [1]
    assert len(big) == 1211 * 3 and "index" not in big.columns
    assert big.index.equals(pd.RangeIndex(1211 * 3))
    assert big.iloc[3].tolist() == small.iloc[0].tolist()
    with pytest.raises(TypeError):
        ed.get_titanic_df(1)


# ------------------------------------------------------------------ the sample loader


FRESH = r"""
import sys
namespace = {}
exec(compile(sys.argv[1], "<loader>", "exec"), namespace)
print(type(namespace["df"]).__name__, namespace["df"].shape)
"""


@pytest.mark.parametrize("label, rows", [("Titanic dataset", None), ("Sales dataset", 240)])
def test_the_loader_code_runs_in_a_fresh_namespace(label, rows):
    loader = SampleFrame(symbols={})
    loader.dataset.value = next(o["value"] for o in loader.dataset.options
                                if o["label"] == label)
    code = loader.get_final_code()
    assert code.splitlines()[1:3] == ["import pandas as pd", "import frondwise as frw"]
    done = subprocess.run([sys.executable, "-c", FRESH, code], capture_output=True, text=True,
                          env=dict(os.environ, PYTHONSAFEPATH="1"))
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("DataFrame")
    if rows:
        assert f"({rows}, 3)" in done.stdout


def test_the_loaded_frame_replays_from_its_setup_code():
    symbols = {}
    loader = SampleFrame(symbols=symbols)
    loader.new_df_name_input.value = "  passengers "
    loader.dataset.value = None  # a soft choice cannot be cleared
    loader.execute()
    fm = loader.frame_manager
    assert set(symbols) >= {"passengers", "pd", "frw"}
    step = to.ToUppercase(frame_manager=fm)
    step.test_set_to_uppercase_input(["sex"])
    step.execute()
    namespace = {}
    exec(fm._setup_code + fm.get_transformations_code(), namespace)
    pd.testing.assert_frame_equal(namespace["passengers"], fm.get_current_df())
    with pytest.raises(TypeError):
        SampleFrame({})


# ------------------------------------------------------------------ suggestions


PWNED = os.path.join(tempfile.gettempdir(), f"frondwise-hints-pwned-{os.getpid()}")
HOSTILE_TEXT = f"\\'<b>x</b>'); open({PWNED!r}, 'w') #"
HOSTILE_COLUMN = f"<i>c</i>\"'); open({PWNED!r}, 'w') #"


def live_markup(root):
    texts = []
    for widget in widgets_below(root):
        if isinstance(widget, (ipywidgets.HTML, ipywidgets.Label)):
            texts.append(widget.value)
        if isinstance(getattr(widget, "description", None), str):
            texts.append(widget.description)
    return [t for t in texts if "<b>x" in t or "<i>c" in t]


@pytest.fixture
def suggestions(monkeypatch):
    naps = []
    monkeypatch.setattr(hints.time, "sleep", naps.append)
    value = f"ab{HOSTILE_TEXT}cd"
    frame = pd.DataFrame({HOSTILE_COLUMN: pd.Series([value, "plain"], dtype=object),
                          "n": [1, 2]})
    fm = manager_of(frame)
    side = WindowWithLoaderAndErrorModal()
    view = TextOperationHints(side, HOSTILE_COLUMN, HOSTILE_TEXT, frame_manager=fm)
    yield view, side, fm, frame, naps
    if os.path.exists(PWNED):
        os.remove(PWNED)


def offer_button(offer):
    return offer.children[0]


@pytest.mark.parametrize("offer, fill, expected", [
    ("split_string", None,
     lambda f: [["ab", "cd"], ["plain", None]]),
    ("replace", lambda step: setattr(step.replace_input, "value", "!"),
     lambda f: [["ab!cd"], ["plain"]]),
    ("contains", None, lambda f: [[f.iloc[0, 0]]]),
])
def test_hostile_suggestions_run_only_the_intended_step(suggestions, offer, fill, expected):
    view, side, fm, frame, naps = suggestions
    view.render_in(side)
    assert not live_markup(side), "a sentence shows the highlight as markup"
    offer_button(getattr(view, offer)).click()
    step = side.current_view()
    assert step is not view and naps == [], "the step opens on top of the hints, at once"
    assert not live_markup(side)
    if fill:
        fill(step)
    step.execute()
    assert not os.path.exists(PWNED)
    result = fm.get_current_df()
    if offer == "split_string":
        got = result.iloc[:, 2:].values.tolist()
    elif offer == "replace":
        got = result[[HOSTILE_COLUMN]].values.tolist()
    else:
        got = result[[HOSTILE_COLUMN]].values.tolist()
    assert got == expected(frame)
    replay(fm, frame)
    assert not os.path.exists(PWNED)


def test_hints_in_another_window_close_a_second_after_the_click(suggestions):
    view, side, fm, frame, naps = suggestions
    own = WindowWithLoaderAndErrorModal()
    view.render_in(own)
    offer_button(view.split_string).click()
    assert naps == [1] and not own.is_visible()
    step = side.current_view()
    assert step.column_input.value == HOSTILE_COLUMN
    assert step.pattern_input.value == HOSTILE_TEXT
    assert step.column_input.focus_after_init is False
