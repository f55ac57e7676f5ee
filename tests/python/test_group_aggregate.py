"""Group by and aggregate: the code shapes of the calculation rows executed on
data, result names that cannot be keywords, the functions pandas no longer
names, the result as a new table or as new columns, and the messages for
known pandas failures."""

import os
import tempfile
import warnings

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError
from frondwise.transformations import group_aggregate as ga
from frondwise.transformations import named_group_aggregate as nga
from conftest import manager_of, replay

pytestmark = pytest.mark.usefixtures("inline")

PWNED = os.path.join(tempfile.gettempdir(), f"frondwise-group-pwned-{os.getpid()}")


def passengers():
    return pd.DataFrame({"g": ["x", "x", "y", "y"], "Survived": [1, 0, 1, 1],
                         "Age": [20.0, 30.0, 40.0, 44.0], "Fare": [7.0, 8.0, 9.0, 11.0]})


def step_on(frame, keys, rows, merge=False):
    """A step over `frame` grouped by `keys`, one calculation row per
    (functions, columns) pair."""
    fm = manager_of(frame)
    step = ga.GroupbyWithMultiselect(frame_manager=fm)
    step.test_select_groupby_columns(keys)
    for i, (functions, columns) in enumerate(rows):
        if i:
            step.aggregation_section.add_selector()
        step.test_select_aggregation_functions(functions)
        step.test_select_columns_to_aggregate(columns)
    step.test_select_merge_result(merge)
    return fm, step


# ------------------------------------------------------------------ code shapes


SHAPES = [
    pytest.param([(["sum"], ["Age"])], "Age_sum=('Age', 'sum')", ["g", "Age_sum"], id="A-one-simple"),
    pytest.param([(["count", "min"], ["Survived"])], "{'Survived': ['count', 'min']}",
                 ["g", "Survived_count", "Survived_min"], id="B-two-functions"),
    pytest.param([(["max"], ["Age", "Fare"])], "{col: ['max'] for col in ['Age', 'Fare']}",
                 ["g", "Age_max", "Fare_max"], id="B-two-columns"),
    pytest.param([(["sum"], ["Age"]), (["mean"], ["Fare"])],
                 "Age_sum=('Age', 'sum'), Fare_mean=('Fare', 'mean')",
                 ["g", "Age_sum", "Fare_mean"], id="C-all-simple"),
    pytest.param([(["count", "min"], ["Survived"]), (["min"], ["Survived", "Age"])],
                 "{'Survived': ['count', 'min'], 'Age': ['min']}",
                 ["g", "Survived_count", "Survived_min", "Age_min"], id="D-shared-column"),
    pytest.param([(["sum", "mean"], ["Age"]), (["max"], ["Fare"])],
                 "{**{'Age': ['sum', 'mean']}, **{'Fare': ['max']}}",
                 ["g", "Age_sum", "Age_mean", "Fare_max"], id="E-separate-columns"),
    pytest.param([(["sum"], ["Age"]), (["sum"], ["Age"])], "Age_sum=('Age', 'sum')",
                 ["g", "Age_sum"], id="two-identical-simple-rows"),
    pytest.param([(["sum"], ["Age"]), ([], [])], "{**{'Age': ['sum']}}", ["g", "Age_sum"],
                 id="empty-row-among-simple"),
    pytest.param([(["sum"], ["1 my col"]), (["sum"], ["Age"])],
                 "**{'1 my col_sum': ('1 my col', 'sum'), 'Age_sum': ('Age', 'sum')}",
                 ["g", "1 my col_sum", "Age_sum"], id="robust-when-a-name-is-no-keyword"),
    pytest.param([(["max"], ["[Float columns]"])], None, ["g", "Age_max", "Fare_max"],
                 id="B-special-selection"),
    pytest.param([(["max"], ["[Float columns]"]), (["min"], ["Age"])],
                 "{'Age': ['max', 'min'], 'Fare': ['max']}", ["g", "Age_max", "Age_min", "Fare_max"],
                 id="D-special-selection-overlaps-a-plain-column"),
    pytest.param([(["ngroup", "mad"], ["[Float columns]"])], None,
                 ["g", "Age_ngroup", "Age_mad", "Fare_ngroup", "Fare_mad"],
                 id="written-out-functions-over-a-special-selection"),
]


@pytest.mark.parametrize("rows, agg, columns", SHAPES)
def test_each_code_shape_runs_to_flat_named_columns(rows, agg, columns):
    frame = passengers().assign(**{"1 my col": [1, 2, 3, 4]})
    fm, step = step_on(frame, ["g"], rows)
    if agg is not None:
        assert step.aggregation_section.get_code() == agg
    step.execute()
    assert list(fm.get_current_df().columns) == columns
    replay(fm, frame)


def test_merged_dictionary_holds_the_union_of_functions():
    fm, step = step_on(passengers(), ["g"],
                       [(["count", "min"], ["Survived"]), (["min"], ["Survived", "Age"])])
    step.execute()
    result = fm.get_current_df()
    assert result["Survived_count"].tolist() == [2, 2]
    assert result["Survived_min"].tolist() == [0, 1]
    assert result["Age_min"].tolist() == [20.0, 40.0]


def test_a_column_name_is_never_run_while_the_code_is_written():
    name = f"a=open({PWNED!r}, 'w'),b"
    frame = pd.DataFrame({"g": ["x", "y"], name: [1, 2]})
    fm, step = step_on(frame, ["g"], [(["sum"], [name])])
    try:
        code = step.get_final_code()
        step.execute()
        assert not os.path.exists(PWNED)
        assert "**{" in code
        assert list(fm.get_current_df().columns) == ["g", name + "_sum"]
    finally:
        if os.path.exists(PWNED):
            os.remove(PWNED)


# ------------------------------------------------------------------ the 21 functions


def numbers():
    return pd.DataFrame({"g": ["x", "x", "y", "y", "y"], "v": [1.0, 3.0, 2.0, 4.0, 9.0],
                         "w": [0, 1, 1, 1, 0]})


FUNCTIONS = [value for _, value in ga.AGGREGATION_OPTIONS]


@pytest.mark.parametrize("shape", ["simple", "dictionary"])
def test_every_function_runs_in_both_shapes(shape):
    """All 21 functions as steps on one manager, replayed once."""
    frame = numbers()
    fm = manager_of(frame)
    for fn in FUNCTIONS:
        step = ga.GroupbyWithMultiselect(frame_manager=fm)
        step.test_select_groupby_columns(["g"])
        step.test_select_aggregation_functions([fn])
        step.test_select_columns_to_aggregate(["v"] if shape == "simple" else ["v", "w"])
        step.test_select_merge_result(True)
        step.execute()
        assert f"v_{fn}" in fm.get_current_df().columns, fn
    result = fm.get_current_df()
    assert result["v_mad"].tolist() == pytest.approx([1.0, 1.0, 8 / 3, 8 / 3, 8 / 3])
    assert result["v_ngroup"].tolist() == [0, 0, 1, 1, 1]
    namespace = replay(fm, frame)
    assert set(namespace) == {"df"}, "the helper functions are removed again"


@pytest.mark.parametrize("named", [False, True], ids=["multiselect", "named"])
@pytest.mark.parametrize("function", ["mean", "std", "var", "sem", "skew", "prod", "mad"])
def test_statistics_of_objects_without_values_run_as_pandas_does(function, named):
    """A column of Python objects that holds no value: pandas gives each
    group no value (and the product 1)."""
    frame = pd.DataFrame({"g": ["x", "y", "x"], "o": pd.Series([None] * 3, dtype=object)})
    if named:
        fm = manager_of(frame)
        step = nga.NamedGroupAggregate(frame_manager=fm)
        step.test_select_groupby_columns(["g"])
        step.test_select_aggregation(function, "o", "")
    else:
        fm, step = step_on(frame, ["g"], [([function], ["o"])])
    step.execute()
    applied = (function if function != "mad"
               else lambda values: (values - values.mean()).abs().mean())
    expected = frame.groupby("g").agg(**{f"o_{function}": ("o", applied)}).reset_index()
    pd.testing.assert_frame_equal(fm.get_current_df(), expected)
    replay(fm, frame)


@pytest.mark.parametrize("named", [False, True], ids=["multiselect", "named"])
def test_the_median_of_objects_groups_their_values_once_per_execute(named, monkeypatch):
    """Where pandas warns on the median of a group of Python objects without
    any value (pandas 2), Execute counts the values of each group once: not
    while the form is filled, nor for the code preview after the code ran."""
    counted = []
    count = pd.api.typing.SeriesGroupBy.count
    monkeypatch.setattr(pd.api.typing.SeriesGroupBy, "count",
                        lambda self: counted.append(self) or count(self))
    frame = pd.DataFrame({"g": ["x", "y", "x", "y"],
                          "o": pd.Series([1.0, None, None, 4.0], dtype=object)})
    fm = manager_of(frame)
    if named:
        step = nga.NamedGroupAggregate(frame_manager=fm)
        step.test_select_groupby_columns(["g"])
        step.test_select_aggregation("median", "o", "")
    else:
        step = ga.GroupbyWithMultiselect(frame_manager=fm)
        step.test_select_groupby_columns(["g"])
        step.test_select_aggregation_functions(["median"])
        step.test_select_columns_to_aggregate(["o"])
    step.update_code_preview()
    assert counted == []
    step.execute()
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        pd.Series([None], dtype=object).groupby([0]).median()
    assert len(counted) == (1 if warned else 0)
    assert len(fm.transformations) == 1


def test_group_numbers_follow_the_sorted_keys():
    frame = pd.DataFrame({"g": ["b", "a", "c", "a"], "v": [1, 2, 3, 4]})
    fm, step = step_on(frame, ["g"], [(["ngroup", "sum"], ["v"])], merge=True)
    step.execute()
    assert fm.get_current_df()["v_ngroup"].tolist() == frame.groupby("g").ngroup().tolist()


@pytest.mark.parametrize("new_name", ["frondwise_groups", "frondwise_mad", "frondwise_ngroup"])
def test_a_new_frame_may_take_the_name_of_a_helper(new_name):
    """The code's helpers then take names of their own."""
    frame = passengers()
    fm, step = step_on(frame, ["g"], [(["mad", "ngroup"], ["Age"])], merge=True)
    step.new_df_name_input.value = new_name
    step.execute()
    assert fm.get_current_df_name() == new_name
    assert list(fm.get_current_df().columns) == [*frame.columns, "Age_mad", "Age_ngroup"]
    assert set(replay(fm, frame)) == {"df", new_name}


# ------------------------------------------------------------------ new table, new columns


def test_new_columns_keep_rows_whose_key_is_missing():
    frame = pd.DataFrame({"g": ["x", None, "x", "y"], "v": [1, 2, 3, 4]})
    fm, step = step_on(frame, ["g"], [(["sum"], ["v"])], merge=True)
    step.execute()
    result = fm.get_current_df()
    assert len(result) == 4
    assert result["v"].tolist() == [1, 2, 3, 4]
    assert result["v_sum"].tolist()[0] == 4 and np.isnan(result["v_sum"].tolist()[1])
    replay(fm, frame)
    # A new table has one row per group: pandas leaves the missing key out.
    step.test_select_merge_result(False)
    step.execute()
    assert fm.get_current_df()["g"].tolist() == ["x", "y"]


def test_new_columns_that_take_an_existing_name_are_refused():
    frame = pd.DataFrame({"g": ["x", "y"], "v": [1, 2], "v_sum": [0, 0]})
    fm, step = step_on(frame, ["g"], [(["sum"], ["v"])], merge=True)
    with pytest.raises(FrondwiseError, match="<b>v_sum</b>"):
        step.execute()
    assert fm.transformations == []
    step.test_select_merge_result(False)
    step.execute()
    assert list(fm.get_current_df().columns) == ["g", "v_sum"]


@pytest.mark.parametrize("merge", [False, True], ids=["new-table", "new-columns"])
def test_a_categorical_key_keeps_unused_categories(merge):
    frame = pd.DataFrame({"g": pd.Categorical(["a", "a"], categories=["a", "b"]), "v": [1, 2]})
    fm, step = step_on(frame, ["g"], [(["sum"], ["v"])], merge=merge)
    assert "observed=False" in step.get_code()
    step.execute()
    result = fm.get_current_df()
    if merge:
        assert result["v_sum"].tolist() == [3, 3]
    else:
        assert result["g"].tolist() == ["a", "b"] and result["v_sum"].tolist() == [3, 0]
    replay(fm, frame)


# ------------------------------------------------------------------ refusals and messages


def test_a_form_without_a_complete_calculation_is_refused_before_running():
    fm, step = step_on(passengers(), ["g"], [(["sum"], [])])
    with pytest.raises(FrondwiseError, match="You did not provide an aggregation"):
        step.execute()
    fm, step = step_on(passengers(), [], [(["sum"], ["Age"])])
    with pytest.raises(FrondwiseError, match="You did not select any columns to group by"):
        step.execute()
    assert fm.transformations == []


def message_of(widget):
    return " ".join(str(getattr(w, "value", "")) for w in [widget, *getattr(widget, "children", ())])


@pytest.mark.parametrize("function", ["mean", "median", "std", "prod"])
def test_a_numeric_function_on_text_gets_the_tailored_message(function):
    frame = pd.DataFrame({"g": ["x", "x"], "t": ["a", "b"]})
    fm, step = step_on(frame, ["g"], [([function], ["t"])])
    with pytest.raises(Exception) as error:
        step.execute()
    assert "non-numeric column" in message_of(step.get_exception_message(error.value))
    assert fm.transformations == []


@pytest.mark.parametrize("text, expected", [
    ("No numeric types to aggregate", "non-numeric column"),
    ("No objects to concatenate. No numeric types to aggregate", "non-numeric column"),
    ("No objects to concatenate", "You did not provide an aggregation"),
    ("something else", None),
])
def test_known_pandas_texts_map_to_messages(text, expected):
    _, step = step_on(passengers(), ["g"], [])
    widget = step.get_exception_message(ValueError(text))
    assert (widget is None) if expected is None else expected in message_of(widget)


# ------------------------------------------------------------------ setters


class Name(str):
    pass


class Names(list):
    pass


SETTERS = [
    ("step", "test_select_groupby_columns"),
    ("step", "test_select_aggregation_functions"),
    ("step", "test_select_columns_to_aggregate"),
    ("section", "test_select_aggregation_functions"),
    ("row", "test_select_columns_to_aggregate"),
]


@pytest.mark.parametrize("owner, setter", SETTERS, ids=[f"{o}-{s}" for o, s in SETTERS])
@pytest.mark.parametrize("value", [("g",), Names(["g"]), Name("g")],
                         ids=["tuple", "list-subclass", "str-subclass"])
def test_list_setters_take_exactly_a_list(owner, setter, value):
    _, step = step_on(passengers(), [], [])
    target = {"step": step, "section": step.aggregation_section,
              "row": step.aggregation_section.get_selectors()[0]}[owner]
    with pytest.raises(TypeError, match=f"'{setter[len('test_select_'):]}'"):
        getattr(target, setter)(value)
    assert step.groupby_columns.value == [] and step.aggregation_section.get_code() != ""


def test_the_preview_follows_rows_that_come_and_go():
    _, step = step_on(passengers(), ["g"], [(["sum"], ["Age"])])
    step.aggregation_section.add_selector()
    step.test_select_aggregation_functions(["max"])
    step.test_select_columns_to_aggregate(["Fare"])
    assert "Fare_max" in step.code_preview_outlet.value
    step.aggregation_section.remove_selector(step.aggregation_section.get_selectors()[1])
    assert "Fare_max" not in step.code_preview_outlet.value
