"""Group by with column rename: result names as keywords or in one unpacked
dictionary (nothing of them is run to decide), repeated names, the result
as a new table or as new columns, and the form setters."""

import os
import tempfile

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError
from frondwise.transformations import group_aggregate, named_group_aggregate as nga
from conftest import manager_of, replay

pytestmark = pytest.mark.usefixtures("inline")

PWNED = os.path.join(tempfile.gettempdir(), f"frondwise-named-pwned-{os.getpid()}")


def sales(column="sales"):
    return pd.DataFrame({"region": ["n", "s", "n"], column: [1.0, 2.0, 4.0],
                         "price": [3.0, 5.0, 7.0]})


def step_on(frame, keys, rows, merge=False):
    """A step grouped by `keys` with one row per (function, column, name)."""
    fm = manager_of(frame)
    step = nga.NamedGroupAggregate(frame_manager=fm)
    step.test_select_groupby_columns(keys)
    for i, row in enumerate(rows):
        if i:
            step.aggregation_section.add_selector()
        step.test_select_aggregation(*row)
    step.test_select_merge_result(merge)
    return fm, step


# ------------------------------------------------------------------ result names


NAMES = [
    # id, column, typed name, the result column, keyword syntax
    ("plain", "sales", "", "sales_sum", True),
    ("typed", "sales", "total", "total", True),
    ("digits", "sales", "2020", "2020", False),
    ("hyphen", "sales", "a-b", "a-b", False),
    ("keyword", "sales", "class", "class", False),
    ("nfkc-changes", "sales", "\ufb01", "\ufb01", False),
    ("blank-in-column", "unit price", "", "unit price_sum", False),
    ("quote-in-column", "it's", "n", "n", True),
    ("side-effect", f"a=open({PWNED!r}, 'w'),b", "", f"a=open({PWNED!r}, 'w'),b_sum", False),
]


@pytest.mark.parametrize("column, name, result, keyword", [n[1:] for n in NAMES],
                         ids=[n[0] for n in NAMES])
def test_result_names_reach_the_frame_as_typed(column, name, result, keyword):
    frame = sales(column)
    fm, step = step_on(frame, ["region"], [("sum", column, name)])
    try:
        code = step.get_code()
        assert code.count("**{") == (0 if keyword else 1), code
        step.execute()
        assert not os.path.exists(PWNED), "a name was run as code"
        assert list(fm.get_current_df().columns) == ["region", result]
        assert fm.get_current_df()[result].tolist() == [5.0, 2.0]
        replay(fm, frame)
        assert not os.path.exists(PWNED)
    finally:
        if os.path.exists(PWNED):
            os.remove(PWNED)


def test_one_name_that_cannot_be_a_keyword_switches_every_row():
    _, step = step_on(sales(), ["region"], [("sum", "sales", ""), ("mean", "price", "avg price")])
    assert step.aggregation_section.get_aggregation_code() == (
        "**{'sales_sum': ('sales', 'sum'), 'avg price': ('price', 'mean')}")


@pytest.mark.parametrize("rows", [
    [("sum", "sales", ""), ("sum", "sales", "")],
    [("sum", "sales", "x"), ("mean", "price", "x")],
    [("sum", "sales", "x y"), ("mean", "price", "x y")],
], ids=["default-names", "typed-keywords", "typed-no-keywords"])
def test_two_calculations_with_one_name_are_refused(rows):
    fm, step = step_on(sales(), ["region"], rows)
    with pytest.raises(FrondwiseError, match="Two calculations make the column"):
        step.execute()
    assert fm.transformations == []


@pytest.mark.parametrize("function, expected", [("mad", [1.5, 0.0]), ("ngroup", [0, 1])])
def test_written_out_functions_keep_their_names(function, expected):
    frame = sales()
    fm, step = step_on(frame, ["region"], [(function, "sales", ""), ("sum", "price", "p")])
    step.execute()
    result = fm.get_current_df()
    assert list(result.columns) == ["region", f"sales_{function}", "p"]
    assert result[f"sales_{function}"].tolist() == expected
    assert set(replay(fm, frame)) == {"df"}


def test_the_written_out_functions_leave_a_users_names_alone():
    frame = sales()
    fm, step = step_on(frame, ["region"], [("mad", "sales", ""), ("ngroup", "price", "")])
    step.execute()
    namespace = {"pd": pd, "df": frame.copy(), "mad": "mine", "ngroup": 7}
    exec(fm.get_transformations_code(), namespace)
    assert (namespace["mad"], namespace["ngroup"]) == ("mine", 7)
    pd.testing.assert_frame_equal(namespace["df"], fm.get_current_df())


# ------------------------------------------------------------------ new table, new columns


def test_new_columns_keep_every_row_and_refuse_taken_names():
    frame = pd.DataFrame({"region": ["n", None, "n"], "sales": [1, 2, 4]})
    fm, step = step_on(frame, ["region"], [("sum", "sales", "")], merge=True)
    assert step.get_code().endswith(", on=['region'], how='left')")
    step.execute()
    result = fm.get_current_df()
    assert result["sales"].tolist() == [1, 2, 4]
    assert result["sales_sum"].tolist()[0] == 5 and np.isnan(result["sales_sum"].tolist()[1])
    replay(fm, frame)
    clash = step_on(frame, ["region"], [("sum", "sales", "sales")], merge=True)[1]
    with pytest.raises(FrondwiseError, match="<b>sales</b>"):
        clash.execute()


def test_a_categorical_key_keeps_unused_categories():
    frame = pd.DataFrame({"k": pd.Categorical(["a"], categories=["a", "b"]), "v": [1]})
    fm, step = step_on(frame, ["k"], [("sum", "v", "")])
    step.execute()
    assert fm.get_current_df()["v_sum"].tolist() == [1, 0]


def test_incomplete_rows_and_missing_keys_are_refused_in_order():
    fm, step = step_on(sales(), [], [("sum", None, "")])
    with pytest.raises(FrondwiseError, match="You did not select any columns to group by"):
        step.execute()
    step.test_select_groupby_columns(["region"])
    with pytest.raises(FrondwiseError, match="You didn't specify a <b>column</b>"):
        step.execute()
    assert fm.transformations == []


def test_the_description_escapes_the_keys():
    _, step = step_on(pd.DataFrame({"<i>k": [1], "v": [2]}), ["<i>k"], [("sum", "v", "")],
                      merge=True)
    assert step.get_description() == (
        "<b>Add new column(s)</b> based on <b>Group by</b> &lt;i&gt;k "
        "<b>and calculate new column(s)</b>")


# ------------------------------------------------------------------ module and setters


def test_both_modules_share_the_options_and_keep_their_own_section():
    assert nga.AGGREGATION_OPTIONS is group_aggregate.AGGREGATION_OPTIONS
    assert len(nga.AGGREGATION_OPTIONS) == 21
    assert nga.AggregationSection is not group_aggregate.AggregationSection
    _, step = step_on(sales(), ["region"], [])
    assert type(step.aggregation_section) is nga.AggregationSection
    assert nga.AggregationSection.__module__ == nga.__name__


class Name(str):
    pass


@pytest.mark.parametrize("argument, value", [
    ("aggregation_function", Name("sum")), ("column_name", 3), ("new_column_name", Name("x")),
], ids=["str-subclass-function", "int-column", "str-subclass-name"])
def test_setters_take_exactly_str_or_none(argument, value):
    _, step = step_on(sales(), [], [])
    row = step.aggregation_section.get_selectors()[0]
    for target in (step.test_select_aggregation, step.aggregation_section.test_select_aggregation_functions,
                   row.test_select_aggregation_functions):
        arguments = {"aggregation_function": "sum", "column_name": "sales", "new_column_name": ""}
        arguments[argument] = value
        with pytest.raises(TypeError, match=f"'{argument}'"):
            target(**arguments)
    assert row.column_dropdown.value is None
    with pytest.raises(TypeError, match="'groupby_columns'"):
        step.test_select_groupby_columns(("region",))
    assert step.groupby_columns.value == []
