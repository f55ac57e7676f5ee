"""The row filter: the option table a column's data type gets, the condition
kinds, condition rows and sections (left-to-right "and"/"or"), and the step
end to end: keep or drop, code that replays, hostile names and values, the
removed-rows insight and the form's fallbacks."""

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import DF_OLD, FrondwiseError
from frondwise.helper.utils import clear_logged_events, get_logged_events
from frondwise.transformations import RowFilter, ToStringTransformer
from frondwise.transformations import row_filter as rf
from frondwise.widgets import FrwAutocompleteTextV1
from conftest import manager_of, replay

PANDAS_3 = int(pd.__version__.split(".")[0]) >= 3


pytestmark = pytest.mark.usefixtures("inline")


def rows_of(step):
    return list(step.condition_section.get_selectors())


def add_row(step, column, connector="&"):
    step.condition_section.add_selector()
    row = rows_of(step)[-1]
    row.test_select_column(column)
    row.connector.value = connector
    return row


def choose(row, label):
    row.condition_dropdown.value = label
    return row.condition


def enter(widget):
    """Enter pressed in a text input, as the browser reports it."""
    inner = getattr(widget, "_input", widget)
    inner._handle_custom_msg({"type": "on_press_enter"}, None)


def code(step):
    return step.get_code().replace(DF_OLD, "df").replace(rf.DF_NEW, "new")


# ------------------------------------------------------------------ tables


def test_tables_hold_their_labels_and_templates_in_order():
    tables = {
        "STRING": ["has value(s)", "starts with", "contains", "ends with", "is missing",
                   "is not missing"],
        "NUMERIC": ["<", "<=", "==", "!=", ">", ">=", "is missing", "is not missing"],
        "DATETIME": ["<", "<=", "==", "!=", ">", ">=", "is missing", "is not missing"],
        "BOOLEAN": ["is True", "is False", "is missing", "is not missing"],
        "CATEGORICAL": ["has value(s)", "is missing", "is not missing"],
    }
    for name, labels in tables.items():
        table = getattr(rf, f"{name}_DROPDOWN_OPTIONS")
        assert list(table) == labels, name
        for entry in table.values():
            assert set(entry) == {"embeddable_class", "embeddable_kwargs"}
            kwargs = entry["embeddable_kwargs"]
            assert set(kwargs) == {"description_template", "code_template"}
            assert kwargs["code_template"].startswith(DF_OLD)
    assert rf.NUMERIC_DROPDOWN_OPTIONS[">"]["embeddable_class"] is rf.FormulaCondition
    assert rf.DATETIME_DROPDOWN_OPTIONS["<"]["embeddable_kwargs"]["code_template"] == (
        DF_OLD + "[%s] < '%s'")
    assert rf.STRING_DROPDOWN_OPTIONS[rf.CONTAINS]["embeddable_class"] is (
        rf.ContainsFilterTextfieldCondition)
    assert (rf.MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN, rf.AND_CONNECTOR_STRING,
            rf.OR_CONNECTOR_STRING, rf.GREATER_THAN_LABEL, rf.STARTS_WITH_LABEL) == (
        100000, "&", "|", ">", "starts with")
    assert rf.SHOW_MIXED_OBJECT_COLUMN_WARNING == "SHOW_MIXED_OBJECT_COLUMN_WARNING"


def _text_dtype():
    return "str" if PANDAS_3 else "string"


DISPATCH = [
    # (case, series, expected table or sentinel name, first label or None)
    ("int", pd.Series([1, 2]), "NUMERIC_DROPDOWN_OPTIONS", "<"),
    ("nullable int", pd.Series([1, None], dtype="Int64"), "NUMERIC_DROPDOWN_OPTIONS", "<"),
    ("bool", pd.Series([True, False]), "BOOLEAN_DROPDOWN_OPTIONS", "is True"),
    ("nullable bool", pd.Series([True, None], dtype="boolean"), "BOOLEAN_DROPDOWN_OPTIONS",
     "is True"),
    ("tz datetime", pd.Series(pd.date_range("2020-01-01", periods=2, tz="Europe/Berlin")),
     "DATETIME_DROPDOWN_OPTIONS", "<"),
    ("text categories", pd.Series(["a", "b"], dtype="category"), "STRING_DROPDOWN_OPTIONS",
     "has value(s)"),
    ("int categories", pd.Series([1, 2], dtype="category"), "CATEGORICAL_DROPDOWN_OPTIONS",
     "has value(s)"),
    ("interval categories", pd.Series(pd.cut([1, 5, 9], 2)), "CATEGORICAL_DROPDOWN_OPTIONS",
     "has value(s)"),
    ("object text with missing", pd.Series(["a", None, "b"], dtype=object),
     "STRING_DROPDOWN_OPTIONS", "has value(s)"),
    ("mixed object", pd.Series(["a", 1], dtype=object), "SHOW_MIXED_OBJECT_COLUMN_WARNING", None),
    ("object numbers", pd.Series([1, 2], dtype=object), "SHOW_MIXED_OBJECT_COLUMN_WARNING", None),
    ("all-missing object", pd.Series([None, None], dtype=object),
     "SHOW_MIXED_OBJECT_COLUMN_WARNING", None),
    ("text then numbers", pd.Series(["a"] * 10000 + [1], dtype=object),
     "STRING_DROPDOWN_OPTIONS", "has value(s)"),
    # the value list would fail on the list
    ("text then a list", pd.Series(["a"] * 10000 + [["a"]], dtype=object),
     "SHOW_MIXED_OBJECT_COLUMN_WARNING", None),
    # complex numbers have no order
    ("complex", pd.Series([1 + 2j, None]), "COMPLEX_DROPDOWN_OPTIONS", "=="),
    ("timedelta", pd.Series(pd.to_timedelta([1, 2], unit="s")),
     "SHOW_UNSUPPORTED_DTYPE_WARNING", None),
    ("text dtype", pd.Series(["a", None], dtype=_text_dtype()), "STRING_DROPDOWN_OPTIONS",
     "has value(s)"),
]


@pytest.mark.parametrize("case, series, expected, first_label", DISPATCH,
                         ids=[c[0] for c in DISPATCH])
def test_the_column_type_picks_the_table(case, series, expected, first_label):
    step = RowFilter(df=pd.DataFrame({"col": series}))
    row = rows_of(step)[0]
    assert row.column == "col"
    assert row.dropdown_options is getattr(rf, expected) or row.dropdown_options == expected
    if first_label is None:
        # The warning replaces the condition dropdown, and the step refuses.
        assert len(row.condition_outlet.children) == 2
        with pytest.raises(FrondwiseError, match="The column 'col' cannot be filtered"):
            step.execute()
        assert step.frame_manager.transformations == []
    else:
        assert row.condition_dropdown.value == first_label
        assert row.condition_outlet.children[1] is row.condition_dropdown


def test_warnings_escape_the_column_and_log_unsupported_types():
    clear_logged_events()
    frame = pd.DataFrame({"<i>mixed</i>": pd.Series(["a", 1], dtype=object),
                          "<b>td</b>": pd.to_timedelta([1, 2], unit="s")})
    step = RowFilter(df=frame)
    row = rows_of(step)[0]
    message = row.condition_outlet.children[1].children[0].value
    assert "The column '&lt;i&gt;mixed&lt;/i&gt;' cannot be filtered" in message
    assert row.condition_outlet.children[1].children[1].description == "Convert To String"
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    assert "&lt;i&gt;mixed&lt;/i&gt;" in str(error.value) and "<i>" not in str(error.value)

    row.test_select_column("<b>td</b>")
    dtype = str(frame["<b>td</b>"].dtype)
    assert dtype.startswith("timedelta64[")
    assert row.condition_outlet.children[1].value == (
        f"Sorry, columns with type <b>{dtype}</b> cannot be filtered yet.")
    events = [e for e in get_logged_events() if e["kind"] == "error"]
    assert [e["message"] for e in events] == [f"unsupported column dtype: {dtype}"]
    assert events[0]["category"] == "missing feature"


# ------------------------------------------------------------------ conditions


@pytest.fixture
def people():
    return pd.DataFrame({
        "age": [20, 35, 50, 65],
        "age_mean": [40.0, 40.0, 40.0, 40.0],
        "name": pd.Series(["Ann", "O'Brien", "bob", None], dtype=object),
        "when": pd.to_datetime(["2020-01-01", "2020-06-01", "2021-01-01", None]),
        "member": [True, False, True, False],
    })


CONDITIONS = [
    # (column, label, input, expected description, expected mask code with df for DF_OLD)
    ("age", ">", "30", "age &gt; 30", "df['age'] > 30"),
    ("age", "<", "age_mean * 2", "age &lt; age_mean * 2", "df['age'] < df['age_mean'] * 2"),
    ("age", "==", "'age'", "age == &#x27;age&#x27;", "df['age'] == 'age'"),
    ("age", "is missing", None, "age is missing", "df['age'].isna()"),
    ("member", "is False", None, "member is False", "df['member'] == False"),
    ("name", "starts with", "O'B", "name starts with O&#x27;B",
     "df['name'].str.startswith('O\\'B', na=False)"),
    ("name", "ends with", "  ", "name ends with   ", "df['name'].str.endswith('  ', na=False)"),
    ("name", "contains", "10% %s", "name contains 10% %s (not case-sensitive)",
     "df['name'].str.contains('10% %s', case=False, regex=False, na=False)"),
    ("when", ">=", "  2020-06-01 ", "when &gt;= 2020-06-01", "df['when'] >= '2020-06-01'"),
]


def set_input(condition, text):
    if isinstance(condition, rf.FormulaCondition):
        condition.formula_input.value = text
    else:
        condition.textfield.value = text


@pytest.mark.parametrize("column, label, text, description, mask", CONDITIONS)
def test_condition_description_code_and_result(people, column, label, text, description, mask):
    manager = manager_of(people)
    step = RowFilter(frame_manager=manager, column=column)
    condition = choose(rows_of(step)[0], label)
    if text is not None:
        set_input(condition, text)
    assert condition.get_description() == description
    assert condition.get_code().replace(DF_OLD, "df") == mask
    step.execute()
    expected = people.loc[eval(mask, {"df": people, "pd": pd})]
    pd.testing.assert_frame_equal(manager.get_current_df(), expected)
    replay(manager, people)


@pytest.mark.parametrize("case, regex, flags, code_flags", [
    (False, False, "(not case-sensitive)", "case=False, regex=False"),
    (True, False, "(case-sensitive)", "case=True, regex=False"),
    (False, True, "(not case-sensitive, regular expression)", "case=False, regex=True"),
    (True, True, "(case-sensitive, regular expression)", "case=True, regex=True"),
], ids=["plain", "case", "regex", "case-regex"])
def test_contains_flags_in_description_and_code(people, case, regex, flags, code_flags):
    step = RowFilter(df=people, column="name")
    condition = choose(rows_of(step)[0], rf.CONTAINS)
    condition.textfield.value = "ab"
    # the flags are switched on a form that had others before
    condition.case_sensitive_checkbox.value = not case
    condition.regexp_checkbox.value = not regex
    condition.case_sensitive_checkbox.value = case
    condition.regexp_checkbox.value = regex
    assert condition.get_description() == "name contains ab " + flags
    assert code_flags in condition.get_code()
    assert "frondwise-checkbox" in condition.regexp_checkbox._dom_classes


EMPTY_TEXT = "The textfield is empty.<br>Please insert a value"


@pytest.mark.parametrize("column, label, text, message", [
    ("age", ">", "", EMPTY_TEXT),
    ("name", "starts with", "", EMPTY_TEXT),
    ("name", "contains", "", EMPTY_TEXT),
    ("when", "<", "", EMPTY_TEXT),
    # blanks compare with nothing: a datetime text of blanks counts as empty
    ("when", "<", "   ", EMPTY_TEXT),
    ("name", "has value(s)", None,
     "The multiselect input is empty.<br>Please select at least one value"),
], ids=["number", "starts-with", "contains", "datetime", "datetime-blanks", "values"])
def test_empty_inputs_are_refused_and_nothing_is_recorded(people, column, label, text, message):
    manager = manager_of(people)
    step = RowFilter(frame_manager=manager, column=column)
    condition = choose(rows_of(step)[0], label)
    if text is not None:
        set_input(condition, text)
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    assert str(error.value) == message, (column, label)
    assert manager.transformations == []
    assert condition is rows_of(step)[0].condition


INVALID_TYPED_VALUES = [
    # (column, label, typed text, keep or drop, words the message holds)
    ("age", ">", "abc", "keep", ["<b>abc</b>", "column <b>age</b>", "no column"]),
    ("age", ">", "4,000", "keep", ["<b>4,000</b>", "without commas"]),
    ("age", "<=", "12,5", "keep", ["<b>12,5</b>", "without commas"]),
    ("age", ">", "4,000", "drop", ["<b>4,000</b>", "without commas"]),
    ("age", ">", "1, 2", "keep", ["<b>1, 2</b>", "several values"]),
    ("age", ">", "   ", "keep", ["The textfield is empty"]),
    ("age", "==", "age_mean + nothing", "keep", ["<b>nothing</b> is no column"]),
    ("when", ">", "<i>soon</i>", "keep", ["&lt;i&gt;soon&lt;/i&gt;"]),
    ("when", ">=", "yesterday", "keep", ["<b>yesterday</b>", "column <b>when</b>",
                                         "no date"]),
    ("when", "<", "2020-13-45", "keep", ["<b>2020-13-45</b>", "no date"]),
    ("when", "<", "2020-13-45", "drop", ["<b>2020-13-45</b>", "no date"]),
]


@pytest.mark.parametrize("column, label, text, filter_type, words", INVALID_TYPED_VALUES,
                         ids=["word", "thousands", "decimal-comma", "thousands-drop", "pair",
                              "blank", "unknown-name", "markup", "date-word", "date-no-day",
                              "date-drop"])
def test_a_typed_value_not_valid_for_its_column_is_refused_before_anything_runs(
        people, column, label, text, filter_type, words):
    manager = manager_of(people)
    step = RowFilter(frame_manager=manager, column=column)
    step.filter_type.value = filter_type
    set_input(choose(rows_of(step)[0], label), text)
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    for word in words:
        assert word in str(error.value)
    assert manager.transformations == [] and manager.symbols["df"] is people


TYPED_VALUES_THAT_RUN = [
    # (column, label, typed text, expected ages kept, the user's variables)
    ("age", ">", " 30 ", [35, 50, 65], {}),
    ("age", ">", "-1e3", [20, 35, 50, 65], {}),
    ("age", "<", "age_mean", [20, 35], {}),
    ("age", ">", "abs(-49.5)", [50, 65], {}),
    ("age", ">", "threshold", [50, 65], {"threshold": 49}),
    ("age", "<", "age_mean.apply(lambda v: v + 1)", [20, 35], {}),
    ("age", ">", "np.float64(49)", [50, 65], {}),
    ("when", ">=", "2020-06-01 00:00", [35, 50], {}),
    ("when", "<", "  2020-06-01T12:00 ", [20, 35], {}),
]


@pytest.mark.parametrize("column, label, text, kept, variables", TYPED_VALUES_THAT_RUN,
                         ids=["number", "exponent", "column", "builtin", "user-variable",
                              "lambda", "numpy", "date", "iso-date"])
def test_numbers_formulas_and_dates_still_run(people, column, label, text, kept, variables):
    manager = manager_of(people)
    manager.symbols.update(variables)
    step = RowFilter(frame_manager=manager, column=column)
    set_input(choose(rows_of(step)[0], label), text)
    step.execute()
    assert manager.get_current_df()["age"].tolist() == kept


def test_the_first_failing_row_decides_the_message(people):
    step = RowFilter(df=people, column="age")
    step.test_filter(greater_than=30)
    add_row(step, "name")
    add_row(step, "when")  # an empty datetime text
    choose(rows_of(step)[1], "starts with")  # an empty text
    with pytest.raises(FrondwiseError, match="The textfield is empty"):
        step.condition_section.is_valid_condition()
    rows_of(step)[1].condition.textfield.value = "A"
    with pytest.raises(FrondwiseError, match="The textfield is empty"):
        step.condition_section.is_valid_condition()
    rows_of(step)[2].condition.textfield.value = "2020-01-01"
    assert step.condition_section.is_valid_condition() is True


def test_value_is_not_empty_and_the_base_hooks(people):
    step = RowFilter(df=people, column="age")
    condition = choose(rows_of(step)[0], "is missing")
    assert condition.value_is_not_empty(" ") is True
    with pytest.raises(FrondwiseError, match="^The formula is empty.<br>Please insert a value$"):
        condition.value_is_not_empty("", "formula")
    for hook in (lambda: condition.test_set_value(1),
                 lambda: rf.ConditionMixin.get_code(condition),
                 lambda: choose(rows_of(step)[0], "==") and rf.ConditionMixin.get_description(
                     rows_of(step)[0].condition)):
        with pytest.raises(NotImplementedError):
            hook()
    # a preset value reaches a kind without input harmlessly
    quiet = rf.SimpleDropdownDefaultCondition(rows_of(step)[0], "%s x", "%s", value="v")
    assert quiet.get_description() == "age x" and quiet.focus_after_init is False
    assert rf.SimpleDropdownDefaultCondition(rows_of(step)[0], first_render=False).focus_after_init


# ------------------------------------------------------------------ value lists


def test_value_options_of_plain_and_category_columns():
    frame = pd.DataFrame({
        "o": pd.Series(["b", None, "a", "b", 3], dtype=object),
        "c": pd.Categorical(["x", "y", "x", "x", "y"], categories=["x", "y", "z"]),
        "i": pd.Categorical([1, 2, 1, 1, 1]),
    })
    step = RowFilter(df=frame)
    row = rows_of(step)[0]
    condition = rf.MultiColumnValuesCondition(row, "%s is one of: %s", "[%s].isin(%s)")
    assert condition._get_value_options(frame["o"]) == ["b", "a"]
    assert condition._get_value_options(frame["c"]) == [("x", "x"), ("y", "y"), ("z", "z")]
    assert condition._get_value_options(frame["i"]) == [("1", 1), ("2", 2)]

    row.test_select_column("i")
    row.condition.selector_group.value = [2, 1]
    assert row.condition.get_code() == DF_OLD + "['i'].isin([2, 1])"
    assert row.condition.get_description() == "i is one of: 2, 1"


def test_many_distinct_values_take_typed_values(monkeypatch):
    monkeypatch.setattr(rf, "MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN", 3)
    below = pd.DataFrame({"t": ["a", "b", "a"]})
    at_limit = pd.DataFrame({"t": ["a", "b", "c", None]})
    assert isinstance(rows_of(RowFilter(df=below))[0].condition.selector_group,
                      rf.DropdownSelectValueSelector)
    manager = manager_of(at_limit)
    step = RowFilter(frame_manager=manager)
    group = rows_of(step)[0].condition.selector_group
    assert isinstance(group, rf.TextfieldSelectorGroup)
    first = group.get_selectors()[0]
    assert first.delete_selector_button.__class__.__name__ == "HTML"
    group.add_selector()
    group.add_selector()
    texts = [" a ", "", "c"]
    for selector, text in zip(group.get_selectors(), texts):
        selector.text_input.value = text
    assert group.get_value_list() == [" a ", "c"]
    assert group.get_selectors()[1].text_input._input.focus_after_init is True
    step.execute()
    assert manager.get_current_df()["t"].tolist() == ["c"]
    replay(manager, at_limit)


CATEGORY_VALUES = [
    # (case, categorical series, chosen categories by position)
    ("intervals", pd.Series(pd.cut([1, 5, 9, 12], [0, 4, 8, 12])), [0, 2]),
    ("timestamps", pd.Series(pd.to_datetime(["2020-01-01", "2021-05-05", "2020-01-01"]),
                             dtype="category"), [1]),
    ("tz timestamps", pd.Series(pd.date_range("2020-01-01", periods=3, tz="Asia/Tokyo"),
                                dtype="category"), [0, 2]),
    ("floats", pd.Series([0.1, 0.25, 0.1], dtype="category"), [1]),
    ("text with quotes", pd.Series(["it's", 'say "x"', "a\\b\nc"], dtype="category"), [0, 1, 2]),
]


@pytest.mark.parametrize("case, series, chosen", CATEGORY_VALUES, ids=[c[0] for c in CATEGORY_VALUES])
def test_chosen_categories_become_evaluable_code(case, series, chosen):
    frame = pd.DataFrame({"v": series, "n": range(len(series))})
    manager = manager_of(frame)
    step = RowFilter(frame_manager=manager)
    condition = rows_of(step)[0].condition
    values = [series.cat.categories[i] for i in chosen]
    condition.selector_group.value = values
    step.execute()
    expected = frame.loc[frame["v"].isin(values)]
    pd.testing.assert_frame_equal(manager.get_current_df(), expected)
    assert len(expected) > 0
    replay(manager, frame)


# ------------------------------------------------------------------ rows and the fold


@pytest.fixture
def numbers():
    return pd.DataFrame({"a": [1, 2, 3, 4, 5, 6], "b": [6, 5, 4, 3, 2, 1], "c": [0, 1, 0, 1, 0, 1]})


def test_rows_fold_from_left_to_right(numbers):
    manager = manager_of(numbers)
    step = RowFilter(frame_manager=manager, column="a")
    step.test_filter(greater_than=2)
    choose(add_row(step, "b"), ">").formula_input.value = "2"
    c_row = add_row(step, "c", connector="|")
    choose(c_row, "==").formula_input.value = "0"
    section = step.condition_section
    a, b, c = "df['a'] > 2", "df['b'] > 2", "df['c'] == 0"
    assert section.get_code().replace(DF_OLD, "df") == f"(({a}) & ({b})) | ({c})"
    assert code(step) == f"new = df.loc[(({a}) & ({b})) | ({c})].copy()"
    assert section.get_description() == (
        "((a &gt; 2) <b>and</b> (b &gt; 2)) <b>or</b> (c == 0)")
    assert step.get_description() == "<b>Keep rows</b> where " + section.get_description()
    assert section._get_condition_metaconnections() == "and or"
    assert section._get_condition_metaformula() == "int64 > and int64 > or int64 =="

    step.execute()
    # a > 2 and b > 2 holds for a in (3, 4); c == 0 for a in (1, 3, 5)
    assert manager.get_current_df()["a"].tolist() == [1, 3, 4, 5]
    replay(manager, numbers)

    # The other order changes the result: no precedence of "and" over "or".
    other = RowFilter(df=numbers, column="a")
    other.test_filter(greater_than=4)
    choose(add_row(other, "b", connector="|"), ">").formula_input.value = "4"
    choose(add_row(other, "c"), "==").formula_input.value = "0"
    other.execute()
    assert other.frame_manager.get_current_df()["a"].tolist() == [1, 5]


def test_one_row_has_no_parentheses_and_added_rows_carry_connector_and_delete(numbers):
    step = RowFilter(df=numbers)
    first = rows_of(step)[0]
    first.test_filter(greater_than=1)
    assert step.condition_section.get_code() == DF_OLD + "['a'] > 1"
    assert first.get_connector_description() == ""
    assert first.delete_selector_button.__class__.__name__ == "HTML"
    with pytest.raises(Exception, match="The condition has no connector"):
        first._get_connector_code()
    added = add_row(step, "b", connector="|")
    assert added.get_code() == "| (" + added.condition.get_code() + ")"
    assert added.get_description().startswith("<b>or</b> (")
    assert added.get_metainfos() == {"condition_column_dtype_int64": True,
                                     "condition_type_<": True, "condition_connector_or": True}
    # the delete button removes the row
    added.delete_selector_button.click()
    assert rows_of(step) == [first]


def test_metainfos_count_every_row(numbers):
    step = RowFilter(df=numbers)
    step.test_filter(greater_than=1)
    add_row(step, "b", connector="|").condition.formula_input.value = "3"
    info = step.get_metainfos()
    assert list(info)[:4] == ["filter_rows_type", "condition_section_count",
                              "condition_metaformula", "condition_metaconnections"]
    assert info["filter_rows_type"] == "keep" and info["condition_section_count"] == 2
    assert info["condition_metaconnections"] == "or"
    assert info["condition_type_>"] and info["condition_type_<"] and info["condition_connector_or"]


def test_column_change_rebuilds_and_kind_change_focuses(people):
    step = RowFilter(df=people, column="name")
    row = rows_of(step)[0]
    assert row.condition_dropdown.focus_after_init is False
    condition = choose(row, "starts with")
    assert condition.focus_after_init is True
    assert condition.textfield._input.focus_after_init is True
    condition.textfield.value = "A"
    row.test_select_column("age")
    assert row.condition_dropdown.value == "<"
    assert row.condition_dropdown.focus_after_init is True
    assert row.condition.focus_after_init is False
    assert isinstance(row.condition.formula_input, FrwAutocompleteTextV1)
    assert row.condition.formula_input.placeholder == "Value"
    assert row.condition.column_names == list(people.columns)


# ------------------------------------------------------------------ keep and drop with missing values


NULLABLE = [
    # (dtype, values, label, input, kept by "keep", kept by "drop")
    ("Int64", [1, None, 5], ">", "2", [5], [1, None]),
    ("Float64", [1.5, None, 5.5], "!=", "1.5", [5.5], [1.5, None]),
    ("boolean", [True, None, False], "is True", None, [True], [None, False]),
    ("string", ["ab", None, "cd"], "starts with", "a", ["ab"], [None, "cd"]),
    ("float64", [1.0, np.nan, 3.0], ">", "2", [3.0], [1.0, np.nan]),
]


@pytest.mark.parametrize("filter_type", ["keep", "drop"])
@pytest.mark.parametrize("dtype, values, label, text, kept, kept_by_drop", NULLABLE,
                         ids=[c[0] for c in NULLABLE])
def test_keep_and_drop_with_missing_values(dtype, values, label, text, kept, kept_by_drop,
                                           filter_type):
    frame = pd.DataFrame({"v": pd.Series(values, dtype=dtype)})
    expected = kept if filter_type == "keep" else kept_by_drop
    manager = manager_of(frame)
    step = RowFilter(frame_manager=manager)
    step.filter_type.value = filter_type
    condition = choose(rows_of(step)[0], label)
    if text is not None:
        set_input(condition, text)
    step.execute()
    result = manager.get_current_df()["v"]
    pd.testing.assert_series_equal(
        result.reset_index(drop=True), pd.Series(expected, dtype=dtype, name="v"))
    replay(manager, frame)


def test_drop_code_and_description(numbers):
    step = RowFilter(df=numbers)
    step.test_filter(greater_than=3)
    step.filter_type.value = "drop"
    assert code(step) == "new = df.loc[~((df['a'] > 3).fillna(False))].copy()"
    assert step.get_description() == "<b>Drop rows</b> where a &gt; 3"
    assert step.get_metainfos()["filter_rows_type"] == "drop"
    assert [o["label"] for o in step.filter_type.options] == ["Select rows", "Drop rows"]


# ------------------------------------------------------------------ hostile names and values


HOSTILE_COLUMN = "x']; PWNED = 1; y = df['"
HOSTILE_TEXTS = {
    "quote": "x'); PWNED = 1; ('",
    "trailing-backslash": "a\\",
    "backslash-quote": "\\'); PWNED = 1 #",
    "newline": "line\nPWNED = 1",
    "double-quotes": 'say "hi"',
    "percent": "%s %(x)s",
    "placeholder": "\x00\ue000DF_OLD\ue001",
}


@pytest.mark.parametrize("label, method", [("starts with", str.startswith),
                                           ("ends with", str.endswith),
                                           ("contains", str.__contains__)],
                         ids=["starts-with", "ends-with", "contains"])
@pytest.mark.parametrize("text", HOSTILE_TEXTS.values(), ids=HOSTILE_TEXTS.keys())
def test_hostile_column_name_and_texts_run_only_the_filter(text, label, method):
    values = list(HOSTILE_TEXTS.values()) + ["plain"]
    frame = pd.DataFrame({HOSTILE_COLUMN: pd.Series(values, dtype=object),
                          "n": range(len(values))})
    manager = manager_of(frame)
    step = RowFilter(frame_manager=manager, column=HOSTILE_COLUMN)
    condition = choose(rows_of(step)[0], label)
    condition.textfield.value = text
    step.execute()
    expected = [v for v in values if method(v, text)]
    assert manager.get_current_df()[HOSTILE_COLUMN].tolist() == expected, (label, text)
    namespace = replay(manager, frame)
    assert "PWNED" not in namespace and "PWNED" not in manager.symbols


def test_hostile_regular_expression_and_typed_values():
    frame = pd.DataFrame({"t": ["a1", "b22", "c", "it's"], "d": pd.to_datetime(
        ["2020-01-01", "2020-02-01", "2020-03-01", "2020-04-01"])})
    manager = manager_of(frame)
    step = RowFilter(frame_manager=manager, column="t")
    condition = choose(rows_of(step)[0], "contains")
    condition.textfield.value = r"\d+$"
    condition.regexp_checkbox.value = True
    step.execute()
    assert manager.get_current_df()["t"].tolist() == ["a1", "b22"]
    replay(manager, frame)

    # a datetime text that tries to close its quotes stays one text and fails as a date
    manager = manager_of(frame)
    step = RowFilter(frame_manager=manager, column="d")
    choose(rows_of(step)[0], "<").textfield.value = "2020-02-15'] ; PWNED = 1 ; df['"
    with pytest.raises(Exception) as error:
        step.execute()
    assert not isinstance(error.value, SyntaxError)
    assert "PWNED" not in manager.symbols and manager.transformations == []


# ------------------------------------------------------------------ the step


INSIGHTS = [
    # (rows, rows removed, text)
    (0, 0, "Filter: removed 0 rows (0%)"),
    (3, 0, "Filter: removed 0 rows (0%)"),
    (3, 2, "Filter: removed 2 rows (66%)"),
    (100, 29, "Filter: removed 29 rows (28%)"),
    (5000, 1234, "Filter: removed 1,234 rows (24%)"),
    (4, 4, "Filter: removed 4 rows (100%)"),
    (1234568, 1234567, "Filter: removed 1,234,567 rows (99%)"),
]


@pytest.mark.parametrize("rows, removed, text", INSIGHTS)
def test_insight_reports_the_removed_rows(rows, removed, text):
    frame = pd.DataFrame({"i": np.arange(rows)})
    manager = manager_of(frame)
    step = RowFilter(frame_manager=manager)
    step.test_filter(greater_than=removed - 1)
    step.execute()
    assert len(manager.get_current_df()) == rows - removed
    insight = step._frw_transformation_insight_outlet.children[0]
    assert insight.value == text


def test_edit_and_execute_again_replaces_the_step(numbers):
    manager = manager_of(numbers)
    step = RowFilter(frame_manager=manager)
    step.test_filter(greater_than=2)
    step.execute()
    rows_of(step)[0].condition.formula_input.value = "4"
    step.execute()
    assert len(manager.transformations) == 1
    assert manager.get_current_df()["a"].tolist() == [5, 6]
    assert step._frw_transformation_insight_outlet.children[0].value == (
        "Filter: removed 4 rows (66%)")


def test_new_frame_name_and_render(numbers):
    manager = manager_of(numbers)
    step = RowFilter(frame_manager=manager)
    step.test_filter(greater_than=4)
    step.new_df_name_input.value = "big"
    step.execute()
    assert manager.get_current_df_name() == "big"
    assert "big = df.loc[df['a'] > 4]" in manager.get_transformations_code()
    assert step.filter_type.focus_after_init is True
    with pytest.raises(ValueError, match="only accepts keyword arguments"):
        RowFilter(manager)


@pytest.mark.parametrize("column, label, text, ages", [
    ("age", ">", "40", [50, 65]), ("name", "starts with", "b", [50]),
    ("name", "contains", "O'", [35]), ("when", ">", "2020-12-31", [50]),
], ids=["number", "starts-with", "contains", "datetime"])
def test_enter_in_a_condition_input_runs_the_step_once(people, column, label, text, ages):
    manager = manager_of(people)
    step = RowFilter(frame_manager=manager, column=column)
    condition = choose(rows_of(step)[0], label)
    set_input(condition, text)
    enter(condition.formula_input if label == ">" and column == "age"
          else condition.textfield)
    assert len(manager.transformations) == 1, (column, label)
    assert manager.get_current_df()["age"].tolist() == ages


def test_description_escapes_names_and_values():
    frame = pd.DataFrame({"<b>n</b>": ["<i>", "x"], "v": [1, 2]})
    step = RowFilter(df=frame)
    row = rows_of(step)[0]
    row.condition.selector_group.value = ["<i>"]
    add_row(step, "v").condition.formula_input.value = "1 < 2"
    description = step.get_description()
    assert "<i>" not in description and "<b>n</b>" not in description
    assert "&lt;b&gt;n&lt;/b&gt; is one of: &lt;i&gt;" in description
    assert "(v &lt; 1 &lt; 2)" in description


# ------------------------------------------------------------------ presets and fallbacks


def test_presets_from_the_text_hints(people):
    step = RowFilter(df=people, column="name", default_filter=rf.CONTAINS,
                     default_filter_kwargs={"value": "Br"})
    row = rows_of(step)[0]
    assert row.condition_dropdown.value == "contains"
    assert row.condition.textfield.value == "Br" and row.condition.focus_after_init is False
    step.execute()
    assert step.frame_manager.get_current_df()["name"].tolist() == ["O'Brien"]
    # rows added later start with the preset column, without the preset kind
    added = (step.condition_section.add_selector(), rows_of(step)[-1])[1]
    assert added.column == "name" and added.condition_dropdown.value == "has value(s)"
    # a column change forgets the preset kind
    row.test_select_column("when")
    row.test_select_column("name")
    assert row.condition_dropdown.value == "has value(s)"


def test_default_kwargs_replace_templates_but_never_the_table(people):
    before = {k: dict(v["embeddable_kwargs"]) for k, v in rf.STRING_DROPDOWN_OPTIONS.items()}
    step = RowFilter(df=people, column="name", default_filter="ends with",
                     default_filter_kwargs={"value": "n", "code_template": DF_OLD + "[%s] != '%s'"})
    assert rows_of(step)[0].condition.get_code() == DF_OLD + "['name'] != 'n'"
    assert {k: v["embeddable_kwargs"] for k, v in rf.STRING_DROPDOWN_OPTIONS.items()} == before


FALLBACKS = [
    # (keywords, chosen column, chosen label, text in the first input)
    ({"column": "missing"}, "age", "<", ""),
    ({"column": "name", "default_filter": "no such kind"}, "name", "has value(s)", None),
    # a preset kind that the column's table lacks brings none of its inputs
    ({"column": "age", "default_filter": rf.CONTAINS, "default_filter_kwargs": {"value": "x"}},
     "age", "<", ""),
    ({"column": "age", "default_filter": ">", "default_filter_kwargs": {"value": 30}},
     "age", ">", "30"),
]


@pytest.mark.parametrize("keywords, column, label, text", FALLBACKS)
def test_presets_the_frame_does_not_have_fall_back(people, keywords, column, label, text):
    step = RowFilter(df=people, **keywords)
    row = rows_of(step)[0]
    assert (row.column, row.condition_dropdown.value) == (column, label)
    if text is not None:
        assert row.condition.formula_input.value == text
    step.condition_section.add_selector()
    assert rows_of(step)[-1].column == column


def test_a_frame_without_columns_shows_a_message():
    manager = manager_of(pd.DataFrame(index=range(3)))
    step = RowFilter(frame_manager=manager)
    row = rows_of(step)[0]
    assert "has no columns" in row.condition_outlet.children[1].value
    step.condition_section.add_selector()
    with pytest.raises(FrondwiseError, match="has no columns"):
        step.execute()
    assert manager.transformations == []


def mixed_frame():
    return pd.DataFrame({"m": pd.Series(["a", 1, None], dtype=object), "n": [1, 2, 3]})


def test_convert_to_string_without_a_main_window():
    step = RowFilter(df=mixed_frame())
    box = rows_of(step)[0].condition_outlet.children[1]
    box.children[1].click()
    assert "Show the filter in the frondwise interface" in box.children[2].value


def test_convert_to_string_opens_in_the_main_window():
    from frondwise.wrangler import create_dataframe_ui
    frame = mixed_frame()
    ui = create_dataframe_ui(frame, symbols={"df": frame}, df_name="df")
    main = ui.tab_windows[0].viewable
    main.open_step("Filter rows")
    step = main.side_window_outlet.current_view()
    assert isinstance(step, RowFilter)
    rows_of(step)[0].condition_outlet.children[1].children[1].click()
    converter = main.side_window_outlet.current_view()
    assert isinstance(converter, ToStringTransformer)
    assert converter.column == "m" and converter.frame_manager is main.frame_manager
    assert converter.kwargs.get("parent_tabs") is ui
    converter.execute()
    again = RowFilter(frame_manager=main.frame_manager)
    assert rows_of(again)[0].dropdown_options is rf.STRING_DROPDOWN_OPTIONS


def test_new_column_name_helper(numbers):
    step = RowFilter(df=numbers.assign(new_filter_column_0=1))
    assert step._get_new_column_name() == "new_filter_column_1"


def test_code_preview_follows_the_form(people):
    step = RowFilter(frame_manager=manager_of(people), column="age")
    preview = step.code_preview_outlet
    edits = [
        (lambda: rows_of(step)[0].test_filter(greater_than=30), "df.loc[df[&#x27;age&#x27;] &gt; 30]"),
        (lambda: setattr(step.filter_type, "value", "drop"), "fillna(False)"),
        # a new row without a value has no code yet: the preview says what is missing
        (lambda: add_row(step, "name", connector="|"), "Please select at least one value"),
        (lambda: setattr(rows_of(step)[1].condition.selector_group, "value", ["Ann"]),
         "| (df[&#x27;name&#x27;].isin([&#x27;Ann&#x27;]))"),
        (lambda: choose(rows_of(step)[1], "contains").textfield.__setattr__("value", "n"),
         "case=False, regex=False"),
        (lambda: setattr(rows_of(step)[1].condition.regexp_checkbox, "value", True), "regex=True"),
        (lambda: choose(rows_of(step)[0], "<=").formula_input.__setattr__("value", "40"),
         "&lt;= 40"),
        # removing the second row leaves the first row's mask
        (lambda: rows_of(step)[1].delete_selector_button.click(),
         "df.loc[~((df[&#x27;age&#x27;] &lt;= 40).fillna(False))]"),
    ]
    for edit, text in edits:
        edit()
        assert text in preview.value


def test_a_click_on_a_column_overview_row_opens_the_filter_for_it(people):
    from frondwise.wrangler import ColumnView, create_dataframe_ui
    ui = create_dataframe_ui(people, symbols={"df": people}, df_name="df")
    main = ui.tab_windows[0].viewable
    [index] = [i for i, r in enumerate(main.glimpse.rows) if r.name == "name"]
    main.glimpse._handle_custom_msg({"type": "on_click", "index": index, "name": "name"}, None)
    view = main.side_window_outlet.current_view()
    assert isinstance(view, ColumnView) and view.column == "name"
    [button] = [b for b in view.step_buttons if b.description == "Filter rows"]
    button.click()
    step = main.side_window_outlet.current_view()
    assert isinstance(step, RowFilter) and step.frame_manager is main.frame_manager
    assert rows_of(step)[0].column == "name"
    assert rows_of(step)[0].dropdown_options is rf.STRING_DROPDOWN_OPTIONS


# ------------------------------------------------------------ a choice of kind keeps typed text


def typed(condition):
    return (condition.formula_input if hasattr(condition, "formula_input")
            else condition.textfield).value


@pytest.mark.parametrize("column, first, text, then, code", [
    # the same kind of input: the condition and its input stay
    ("age", "<", "30", ">", "df.loc[df['age'] > 30]"),
    ("name", "starts with", "An", "ends with", "df['name'].str.endswith('An', na=False)"),
    # another kind with a text input takes the text over
    ("name", "starts with", "An", "contains", "str.contains('An', case=False, regex=False"),
    ("name", "contains", "An", "ends with", "df['name'].str.endswith('An', na=False)"),
])
def test_choosing_another_kind_keeps_the_typed_text(people, column, first, text, then, code):
    step = RowFilter(frame_manager=manager_of(people), column=column)
    row = rows_of(step)[0]
    before = choose(row, first)
    if hasattr(before, "formula_input"):
        before.formula_input.value = text
    else:
        before.textfield.value = text
    after = choose(row, then)
    assert (after is before) is (type(after) is type(before))
    assert typed(after) == text
    assert code in step.get_final_code()


def browser_side(condition):
    """The widget of `condition`'s text input that the browser types into."""
    field = getattr(condition, "formula_input", None) or condition.textfield
    return getattr(field, "_input", field)


def typed_late(condition, text):
    """Keys typed into `condition`'s input in the browser, arriving as the
    comm delivers them to the widget the browser shows: a closed widget
    never gets them (ipykernel drops a message to a closed comm)."""
    field = browser_side(condition)
    if field.comm is not None:
        field._handle_msg({"content": {"data": {"method": "update", "state": {"value": text},
                                                "buffer_paths": []}}, "buffers": []})


def test_text_typed_while_the_kind_changes_reaches_the_new_input(people):
    step = RowFilter(frame_manager=manager_of(people), column="name")
    row = rows_of(step)[0]
    old = choose(row, "starts with")
    new = choose(row, "contains")
    # The keys typed into the old input arrive after the row was rebuilt.
    typed_late(old, "Ob")
    assert row.condition is new and typed(new) == "Ob"
    # Once typed into, the new input is the user's: a late key changes nothing.
    new.textfield.value = "O'B"
    typed_late(old, "Ob!")
    assert typed(new) == "O'B"
    # A condition of another column never takes text over, and the inputs of
    # the column before close.
    other = rows_of(step)[0]
    other.test_select_column("age")
    old.textfield.value = "Ob!!"
    assert typed(other.condition) == ""
    assert browser_side(old).comm is None and browser_side(new).comm is None
    # The input held for late keys closes at the next replacement (with the
    # form: test_closed_forms).
    formula = other.condition
    choose(other, "is missing")
    assert browser_side(formula).comm is not None
    choose(other, ">")
    assert browser_side(formula).comm is None
