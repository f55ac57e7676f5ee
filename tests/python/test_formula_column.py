"""The formula rewriter (column names in a user formula become frame-column
code) and the "new column from formula" step end to end."""

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import DF_OLD, FrondwiseError
from frondwise.transformations import FormulaColumn
from frondwise.transformations.formula_column import _replace_column_names
from frondwise.widgets import FrwAutocompleteTextV1
from conftest import manager_of, replay


def rewrite(formula, names):
    """The rewritten formula with the frame placeholder shown as `df`."""
    return _replace_column_names(formula, list(names)).replace(DF_OLD, "df")


# ------------------------------------------------------------------ rewriting

REWRITES = [
    # (column names, formula, rewritten formula with DF_OLD shown as df)
    (["Age", "Age2"], "Age + Age2 + 'Age'", "df['Age'] + df['Age2'] + 'Age'"),
    (["price", "cost"], "(price - cost) / price", "(df['price'] - df['cost']) / df['price']"),
    (["cost", "tax", "total"], "total - tax", "df['total'] - df['tax']"),
    (["b", "a"], "a + b", "df['a'] + df['b']"),
    (["first name"], "first name.str.upper()", "df['first name'].str.upper()"),
    (["Price (EUR)"], "Price (EUR) / 100", "df['Price (EUR)'] / 100"),
    (["Age"], "'my Age'", "'my Age'"),
    (["Age"], '"Age"', '"Age"'),
    (["Age"], "", ""),
    ([], "a + b", "a + b"),
    (["Age"], "AgeAge", "AgeAge"),
    (["-", "a", "b"], "a - b", "df['a'] - df['b']"),
    (["Age"], "Age\n+ Age", "df['Age']\n+ df['Age']"),
    # whole identifiers only
    (["x"], "max(x)", "max(df['x'])"),
    (["e", "x"], "x * 1e3 + e", "df['x'] * 1e3 + df['e']"),
    (["e", "x"], "x * 1E-3 + 2.5e+2", "df['x'] * 1E-3 + 2.5e+2"),
    (list("ABCD"), "A + C", "df['A'] + df['C']"),
    (["str", "s"], "s.str.upper()", "df['s'].str.upper()"),
    (["upper", "s"], "s . upper", "df['s'] . upper"),
    # a number is a number, also where a column reads as one (written df['1'])
    (["1", "x"], "x * 1.5 + 1", "df['x'] * 1.5 + 1"),
    (["2020", "2020 sales"], "2020 sales - 2020", "df['2020 sales'] - 2020"),
    (["0", "2", "a"], "a * 2 + df['2']", "df['a'] * 2 + df['2']"),
    # never inside string literals or comments
    (["a", "b"], "a + ' a b ' + \"b\"", "df['a'] + ' a b ' + \"b\""),
    (["a"], "a + '''\na ''' + a", "df['a'] + '''\na ''' + df['a']"),
    (["a"], r"a + 'it\'s a' + a", r"df['a'] + 'it\'s a' + df['a']"),
    (["a", "f"], 'f + f"{a}"', "df['f'] + f\"{a}\""),
    (["a"], "a  # a comment about a", "df['a']  # a comment about a"),
    # keywords, keyword arguments and lambda parameters stay as they are
    (["x", "ndigits"], "round(x, ndigits=2) == ndigits", "round(df['x'], ndigits=2) == df['ndigits']"),
    (["x", "s"], "s.apply(lambda x: x[:2]) + x", "df['s'].apply(lambda x: x[:2]) + df['x']"),
    (["a"], "a if a in [1] else a", "df['a'] if df['a'] in [1] else df['a']"),
    # unicode names
    (["größe", "ö"], "größe * ö", "df['größe'] * df['ö']"),
    # names that hold quotes, backslashes and brackets
    (["it's", "a\\b", "x[0]"], "it's + a\\b + x[0]", "df[\"it's\"] + df['a\\\\b'] + df['x[0]']"),
]


@pytest.mark.parametrize("names, formula, expected", REWRITES)
def test_rewriting(names, formula, expected):
    assert rewrite(formula, names) == expected


def test_eleven_and_more_columns_do_not_disturb_each_other():
    names = [f"c{i}" for i in range(15)]
    formula = " + ".join(reversed(names))
    assert rewrite(formula, names) == " + ".join(f"df['c{i}']" for i in reversed(range(15)))


def test_the_callers_list_is_left_as_it_was():
    names = ["a", "abc", "ab"]
    _replace_column_names("abc + a", names)
    assert names == ["a", "abc", "ab"]


MANY_COLUMNS = pd.DataFrame({
    "x": [1.0, 4.0], "e": [10.0, 20.0], "A": [1, 2], "B": [3, 4], "C": [5, 6], "D": [7, 8],
    "first name": ["ann", "bob"], "Price (EUR)": [100, 250], "in": [0, 1],
    "s": ["hello", "world"], "größe": [2, 3],
    **{f"c{i}": [i, i] for i in range(12)},
})


@pytest.mark.parametrize("formula, expected", [
    ("max(x) + 1e3 + e", lambda df: df["x"].max() + 1e3 + df["e"]),
    ("A + C", lambda df: df["A"] + df["C"]),
    ("first name.str.upper() + ' x'", lambda df: df["first name"].str.upper() + " x"),
    ("Price (EUR) / 100", lambda df: df["Price (EUR)"] / 100),
    ("(x\n + A\n) * 2", lambda df: (df["x"] + df["A"]) * 2),
    ("s.apply(lambda x: x[:2])", lambda df: df["s"].apply(lambda v: v[:2])),
    ("c1 + c10 + c11", lambda df: df["c1"] + df["c10"] + df["c11"]),
    ("größe ** 2", lambda df: df["größe"] ** 2),
], ids=["exponent-and-e", "letters", "space-and-method", "brackets", "lines", "lambda",
        "prefixes", "unicode"])
def test_rewritten_formulas_run_to_the_right_column(formula, expected):
    df = MANY_COLUMNS.copy()
    code = _replace_column_names(formula, df.columns.tolist()).replace(DF_OLD, "frame")
    result = eval(code, {"frame": df, "pd": pd, "np": np})
    pd.testing.assert_series_equal(pd.Series(result), pd.Series(expected(df)), check_names=False)


# ------------------------------------------------------------------ the step


@pytest.fixture
def frame():
    return pd.DataFrame({"price": [10.0, 20.0], "cost": [4.0, 5.0], "first name": ["a", "b"]})


@pytest.fixture
def manager(frame):
    return manager_of(frame)


def step(manager, name, formula):
    s = FormulaColumn(frame_manager=manager)
    s.new_column_input.value = name
    s.formula_input.value = formula
    return s


NEW_COLUMNS = [
    ("ratio", "(price - cost) / price", [0.6, 0.75]),
    ('say "hi"', "price", [10.0, 20.0]),
    ("it's", "cost * 2", [8.0, 10.0]),
    ("back\\slash", "first name + '!'", ["a!", "b!"]),
    ("price", "price + 1", [11.0, 21.0]),
    ("multi", "(price\n- cost)\n* 2", [12.0, 30.0]),
    ("no parens", "price +\ncost", [14.0, 25.0]),
    ("x']; import os; #", "cost", [4.0, 5.0]),
]


@pytest.mark.parametrize("name, formula, values", NEW_COLUMNS)
def test_new_column_end_to_end(manager, frame, inline, name, formula, values):
    s = step(manager, name, formula)
    s.execute()
    df = manager.get_current_df()
    assert df[name].tolist() == values
    assert manager.get_current_df_name() == "df"
    assert len([c for c in df.columns if c == name]) == 1
    replay(manager, frame)


def test_code_and_description(manager, inline):
    s = step(manager, "ratio <b>", "(price - cost) / price")
    assert s.get_code() == (f"{DF_OLD}['ratio <b>'] = ({DF_OLD}['price'] - {DF_OLD}['cost']) "
                            f"/ {DF_OLD}['price']")
    # The preview shows what Execute would run, before any execution.
    assert s.get_final_code() == "df['ratio <b>'] = (df['price'] - df['cost']) / df['price']"
    assert s.get_description() == ("<b>Create new column</b> ratio &lt;b&gt; from formula "
                                   "'(price - cost) / price'")
    s.formula_input.value = "price < cost & 'x' > \"y\""
    assert "&lt;" in s.get_description() and "&quot;y&quot;" in s.get_description()
    s.formula_input.value = "cost"
    s.execute()
    assert s.parsed_formula == f"{DF_OLD}['cost']"
    assert s.column_names == ["price", "cost", "first name"]


VALIDATION = [
    ("", "", "The name for the new column is empty.<br>Please enter a 'New column name'"),
    ("", "price", "The name for the new column is empty.<br>Please enter a 'New column name'"),
    ("   ", "price", "The <b>New column name</b> is blank"),
    ("x", "", "The formula is empty"),
    ("x", "  \n ", "The formula is empty"),
]


@pytest.mark.parametrize("name, formula, message", VALIDATION)
def test_empty_inputs_are_refused_and_nothing_is_recorded(manager, frame, inline, name, formula,
                                                          message):
    s = step(manager, name, formula)
    with pytest.raises(FrondwiseError, match=message):
        s.execute()
    assert manager.transformations == []
    pd.testing.assert_frame_equal(manager.get_current_df(), frame)


def test_a_formula_error_records_nothing(manager, inline):
    s = step(manager, "x", "no_such_column * 2")
    with pytest.raises(NameError):
        s.execute()
    assert manager.transformations == []


def test_enter_in_either_input_executes_and_changes_are_parsed_again(manager, inline):
    s = step(manager, "double", "price * 2")
    s.formula_input._handle_custom_msg({"type": "on_press_enter"}, None)
    assert manager.get_current_df()["double"].tolist() == [20.0, 40.0]
    s.formula_input.value = "price * 3"
    s.new_column_input._input._handle_custom_msg({"type": "on_press_enter"}, None)
    assert manager.get_current_df()["double"].tolist() == [30.0, 60.0]
    assert len(manager.transformations) == 1


def test_new_column_input_and_formula_widget(manager):
    s = FormulaColumn(frame_manager=manager)
    assert s.new_column_input.description == "New column name"
    assert "frondwise-new-column-name" in s.new_column_input._input._dom_classes
    assert s.new_column_input._input.focus_after_init is True
    assert isinstance(s.formula_input, FrwAutocompleteTextV1)
    assert s.formula_input.column_names == ["price", "cost", "first name"]
    with pytest.raises(ValueError, match="only accepts keyword arguments"):
        FormulaColumn(manager)


# ------------------------------------------------------------------ the input widget


def test_autocomplete_widget_protocol():
    submitted = []
    w = FrwAutocompleteTextV1(column_names=["a", 1], placeholder="Value", margin_top=2, nrows=1,
                              focus_after_init=True, on_submit=submitted.append)
    assert (w._view_name, w._model_name, w._view_module) == (
        "FrwAutocompleteTextView", "FrwAutocompleteTextModel", "frondwise")
    assert w.column_names == ["a", "1"]
    assert (w.value, w.placeholder, w.margin_top, w.nrows) == ("", "Value", 2, 1)
    w._handle_custom_msg({"type": "on_press_enter"}, None)
    w._handle_custom_msg({"type": "something else"}, None)
    assert submitted == [w]
    w.on_submit(submitted.append, remove=True)
    w._handle_custom_msg({"type": "on_press_enter"}, None)
    assert submitted == [w]
    with pytest.raises(TypeError):
        FrwAutocompleteTextV1("positional")
