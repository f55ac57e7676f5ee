"""The bulk data type change: its handlers for the loop variable, its target
selector for a set of columns and the plug-in that converts many columns in
one loop, run end to end against pandas."""

import warnings

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import DF_OLD, FrondwiseError
from frondwise.helper import utils
from frondwise.plugins import TransformationPlugin
from frondwise.transformation_plugins import multi_type_change as mt
from frondwise.transformations import type_converter as tc
import frondwise.transformation_plugins as transformation_plugins
from conftest import manager_of, replay

REGEX = "[Columns that match regex]"


def source_frame():
    return pd.DataFrame({
        "num_int": [1, 2, 3],
        "num_float": [1.0, 2.0, 0.0],
        "num_float_na": [1.0, np.nan, 0.0],
        "num_text": pd.Series(["1", "2", "3"], dtype=object),
        "num_text_na": pd.Series(["1", None, "0"], dtype=object),
        "num_string_na": pd.Series(["1", None, "0"], dtype="string"),
        "flag": [True, False, True],
        "word": pd.Series(["a", "", "b"], dtype=object),
        "word_na": pd.Series(["a", None, ""], dtype=object),
        "day": pd.Series(["2020-01-31", "2021-02-03", "2022-12-04"], dtype=object),
        "day_na": pd.Series(["2020-01-31", None, "2022-12-04"], dtype=object),
        "when_na": pd.to_datetime(pd.Series(["2020-01-31", None, "2022-12-04"])),
        "span_na": pd.Series(["1 days", None, "2 hours"], dtype=object),
    })


pytestmark = pytest.mark.usefixtures("inline")


def step_on(df):
    fm = manager_of(df)
    return fm, mt.MultiTypeChange(frame_manager=fm)


def choose_regex(step, pattern):
    step.test_set_column_names([REGEX])
    step.columns_input._special_selector.text.value = pattern


# ------------------------------------------------------------------ module content and handlers


def test_module_has_its_own_classes_and_tables():
    assert mt.DefaultHandler is not tc.DefaultHandler
    assert mt.DtypeSelector.__module__ == "frondwise.transformation_plugins.multi_type_change"
    assert mt.DATETIME_FORMAT_HELP_TEXT == tc.DATETIME_FORMAT_HELP_TEXT
    assert list(mt.DTYPE_TRANSFORMATION) == list(tc.DTYPE_TRANSFORMATION)
    assert mt.DTYPE_CHOICES == tc.DTYPE_CHOICES
    assert all(entry["handler"].__module__ == mt.__name__
               for entry in mt.DTYPE_TRANSFORMATION.values())
    assert mt.COLUMN_NAME_PLACEHOLDER == "column_name"
    assert issubclass(mt.ToInt64, mt.ToNullableInt) and mt.ToInt64.bit_size == 64
    assert issubclass(mt.MultiTypeChange, TransformationPlugin)
    assert transformation_plugins.MultiTypeChange is mt.MultiTypeChange
    assert mt.MultiTypeChange.name == "Bulk change data types"
    assert mt.MultiTypeChange.description.startswith("Change data types of multiple columns")


@pytest.mark.parametrize("handler, dtype, has_na, code", [
    (mt.ToInt64, np.dtype("int64"), False, "[column_name].astype('int64')"),
    (mt.ToInt64, np.dtype("int32"), False, "[column_name].astype('int64')"),
    (mt.ToInt64, np.dtype("float64"), False, "[column_name].astype('Int64').astype('int64')"),
    (mt.ToInt64, np.dtype("int64"), True, "[column_name].astype('Int64')"),
    (mt.ToInt32, "string", False,
     "pd.to_numeric(DF_OLD[column_name]).astype('Int32').pipe(lambda numbers: "
     "numbers.astype('int32') if numbers.notna().all() else numbers)"),
    (mt.ToUnsignedInt8, np.dtype("float64"), True, "[column_name].astype('UInt8')"),
    (mt.ToFloat64, "string", False, "pd.to_numeric(DF_OLD[column_name]).astype('float64')"),
    (mt.ToFloat64, np.dtype("int64"), True, "[column_name].astype('float64')"),
    (mt.ToBool, np.dtype("float64"), True,
     "[column_name].map(bool, na_action='ignore').where(DF_OLD[column_name].notna())"
     ".astype('boolean')"),
    (mt.ToBool, np.dtype("object"), False, "[column_name].astype(bool)"),
    (mt.ToString, np.dtype("datetime64[ns]"), False, "[column_name].astype('string')"),
    (mt.ToDatetime, np.dtype("object"), True,
     "pd.to_datetime(DF_OLD[column_name]).dt.as_unit('ns')"),
    (mt.ToCategory, np.dtype("object"), True, "[column_name].astype('category')"),
])
def test_handlers_write_one_cast_for_the_loop_variable(handler, dtype, has_na, code):
    written = handler(columns=["a"], source_dtype=dtype, has_na=has_na).get_code(
        mt.NoOptionsEmbeddable())
    assert written.endswith(code.replace("DF_OLD", DF_OLD))
    assert "'a'" not in written and "'int'" not in written and "downcast" not in written


def test_datetime_handlers_use_the_typed_format_as_a_literal():
    to_text = mt.ToString(columns=["a"], source_dtype=np.dtype("datetime64[ns]"), has_na=False)
    options = to_text.get_options_embeddable()(transformation=None, focus_after_init=False)
    assert isinstance(options, mt.DatetimeToStringOptionsEmbeddable)
    assert options.string_format_text.children[0].value == ""    # the plug-in Text's label
    options.string_format_text.value = "%d'%m"
    assert to_text.get_code(options) == (
        f"{DF_OLD}[column_name].dt.strftime(\"%d'%m\").astype('string')")
    parse = mt.ToDatetime(columns=["a"], source_dtype=np.dtype("object"), has_na=False)
    options = parse.get_options_embeddable()(transformation=None, focus_after_init=False)
    assert "infer_datetime_format" not in parse.get_code(options)
    options.string_format_text.value = "%Y"
    assert parse.get_code(options) == (
        f"pd.to_datetime({DF_OLD}[column_name], format='%Y').dt.as_unit('ns')")


# ------------------------------------------------------------------ every target end to end


def nullable(target):
    return target[0].upper() + target[1:] if target[0] == "i" else "U" + target[1:].capitalize()


COLUMN_SETS = {
    "integers": ["num_int", "flag"],
    "floats": ["num_float", "num_int"],
    "floats_na": ["num_float_na", "num_int"],
    "text": ["num_text", "num_int"],
    "text_na": ["num_text_na", "num_string_na"],
}


def expected_cases():
    frame = source_frame()
    for target in ["int64", "int32", "int16", "int8", "uint64", "uint32", "uint16", "uint8"]:
        for name, columns in COLUMN_SETS.items():
            has_na = frame[columns].isna().any().any()
            yield target, name, nullable(target) if has_na else target
    for target in ["float64", "float32", "float16"]:
        for name in COLUMN_SETS:
            yield target, name, target
    for name, columns in [("words", ["word", "num_int"]), ("words_na", ["word_na", "flag"]),
                          ("floats_na", ["num_float_na"])]:
        COLUMN_SETS[name] = columns
        yield "bool", name, "boolean" if frame[columns].isna().any().any() else "bool"
    COLUMN_SETS["mixed_na"] = ["num_int", "word_na", "when_na", "num_string_na"]
    for target in ["string", "category", "object"]:
        yield target, "mixed_na", target
    COLUMN_SETS["days"] = ["day", "day_na", "when_na"]
    yield "datetime64[ns]", "days", "datetime64[ns]"
    COLUMN_SETS["spans"] = ["span_na"]
    yield "timedelta64[ns]", "spans", "timedelta64[ns]"


CASES = list(expected_cases())


@pytest.mark.parametrize("target, column_set, expected", CASES)
def test_every_target_gives_its_dtype_to_every_column(target, column_set, expected):
    original = source_frame()
    columns = COLUMN_SETS[column_set]
    fm, step = step_on(original)
    step.test_set_column_names(columns)
    step.test_set_target_dtype(target)
    step.execute()
    result = fm.get_current_df()
    assert {c: str(result[c].dtype) for c in columns} == {c: expected for c in columns}
    assert list(result.columns) == list(original.columns)
    replay(fm, original)


def test_a_regex_selection_is_converted_in_one_assignment():
    original = source_frame()
    fm, step = step_on(original)
    choose_regex(step, "^num_(int|float|text)$")
    step.test_set_target_dtype("float64")
    step.execute()
    code = fm.get_transformations_code()
    assert code.count("for column_name in df.filter(regex='^num_(int|float|text)$').columns})") == 1
    result = fm.get_current_df()
    assert [str(result[c].dtype) for c in ["num_int", "num_float", "num_text"]] == ["float64"] * 3
    assert result["num_text_na"].dtype == original["num_text_na"].dtype
    replay(fm, original)


def test_editing_the_pattern_keeps_target_and_format():
    fm, step = step_on(source_frame())
    choose_regex(step, "^da")
    step.test_set_target_dtype("datetime64[ns]")
    step.test_set_string_format("%Y-%m-%d")
    choose_regex_text = step.columns_input._special_selector.text
    choose_regex_text.value = "^day"
    assert step.dtype_selector.dropdown.value == "datetime64[ns]"
    assert step.dtype_selector.option_section.string_format_text.value == "%Y-%m-%d"
    assert step.dtype_selector.columns == ["day", "day_na"]
    # a pattern that is still being typed keeps the previous columns
    selector = step.dtype_selector
    choose_regex_text.value = "^(day"
    assert step.dtype_selector is selector
    choose_regex_text.value = "^(day)$"
    assert step.dtype_selector.columns == ["day"]
    assert step.dtype_selector.option_section.string_format_text.value == "%Y-%m-%d"
    step.execute()
    assert str(fm.get_current_df()["day"].dtype) == "datetime64[ns]"
    assert fm.get_current_df()["day_na"].dtype == object


def test_another_choice_of_columns_starts_from_text_again():
    fm, step = step_on(source_frame())
    step.test_set_column_names(["day"])
    step.test_set_target_dtype("datetime64[ns]")
    step.test_set_string_format("%Y")
    step.test_set_column_names(["day", "day_na"])
    assert step.dtype_selector.dropdown.value == "string"
    assert isinstance(step.dtype_selector.option_section, mt.NoOptionsEmbeddable)
    assert step.dtype_selector.columns == ["day", "day_na"]


@pytest.mark.parametrize("setup, message", [
    (lambda step: None, "No columns are selected"),
    (lambda step: choose_regex(step, "^nothing"), "No columns match"),
    (lambda step: choose_regex(step, "(unclosed"), "cannot be evaluated"),
    (lambda step: (step.test_set_column_names(["num_int"]),
                   step.test_set_target_dtype("advanced section separator")), "separator"),
])
def test_steps_that_would_do_nothing_say_why(setup, message):
    fm, step = step_on(source_frame())
    setup(step)
    with pytest.raises(FrondwiseError, match=message):
        step.execute()
    assert len(fm.transformations) == 0


def test_a_failing_cast_changes_nothing():
    original = source_frame()
    fm, step = step_on(original)
    step.test_set_column_names(["num_int", "word"])
    step.test_set_target_dtype("float64")
    with pytest.raises(FrondwiseError, match="of the column <b>word</b> cannot be read as a number"):
        step.execute()
    assert len(fm.transformations) == 0
    pd.testing.assert_frame_equal(fm.get_current_df(), source_frame())


@pytest.mark.parametrize("suffix", ["_float", " ", "'] = 0; import os #\n"])
def test_suffix_writes_new_columns(suffix):
    original = source_frame()
    fm, step = step_on(original)
    step.test_set_column_names(["num_int", "num_text"])
    step.test_set_target_dtype("float64")
    step.new_column_name_suffix_input.value = suffix
    code = step.get_code()
    assert code.startswith(f"{DF_OLD} = {DF_OLD}.assign(**{{\n    column_name + {suffix!r}: ")
    assert code.endswith("\n    for column_name in ['num_int', 'num_text']})")
    step.execute()
    result = fm.get_current_df()
    assert list(result.columns) == list(original.columns) + ["num_int" + suffix, "num_text" + suffix]
    assert result["num_int"].dtype == "int64" and str(result["num_text" + suffix].dtype) == "float64"
    replay(fm, original)


def test_code_shape_without_suffix():
    fm, step = step_on(pd.DataFrame({"a": [1], "b": [2]}))
    step.test_set_column_names(["a", "b"])
    step.test_set_target_dtype("float64")
    assert step.get_code() == (
        f"{DF_OLD} = {DF_OLD}.assign(**{{\n"
        f"    column_name: {DF_OLD}[column_name].astype('float64')\n"
        f"    for column_name in ['a', 'b']}})")
    assert step.get_final_code() == (
        "df = df.assign(**{\n"
        "    column_name: df[column_name].astype('float64')\n"
        "    for column_name in ['a', 'b']})")


# ------------------------------------------------------------------ selector


def test_selector_source_type_and_missing_values():
    df = source_frame()
    both_int = mt.DtypeSelector(transformation=None, df=df, columns=["num_int", "num_int"])
    assert both_int.old_column_dtype == np.dtype("int64") and not both_int.has_na
    mixed = mt.DtypeSelector(transformation=None, df=df, columns=["num_int", "num_float_na"])
    assert mixed.old_column_dtype == "string" and bool(mixed.has_na)
    assert mixed.get_metainfos() == {"dtype_change_from_string": True,
                                     "dtype_change_to_string": True,
                                     "dtype_change_pair": "string to string"}
    dates = mt.DtypeSelector(transformation=None, df=df[["when_na", "num_int"]], columns=[])
    assert dates.columns == ["when_na"]
    assert isinstance(dates.option_section, mt.DatetimeToStringOptionsEmbeddable)
    assert dates.dropdown.focus_after_init is False
    dates.dropdown.value = "datetime64[ns]"
    assert dates.option_section.string_format_text._input.focus_after_init is True
    with pytest.raises(KeyError):
        mt.DtypeSelector(transformation=None, df=df, columns=["nope"])


def test_selector_description_is_escaped_and_logs_unknown_dtypes():
    utils.clear_logged_events()
    df = pd.DataFrame({"<b>x</b>": pd.to_datetime(["2020-01-01"]).tz_localize("UTC"),
                       "t": pd.Series(["a"], dtype="str"),
                       "d": pd.to_datetime(pd.Series(["2020-01-01"]))})
    selector = mt.DtypeSelector(transformation=None, df=df, columns=["<b>x</b>"])
    assert selector.get_description() == (
        "<b>Change data type</b> of [&#x27;&lt;b&gt;x&lt;/b&gt;&#x27;] to String/Text")
    mt.DtypeSelector(transformation=None, df=df, columns=["t"])
    mt.DtypeSelector(transformation=None, df=df, columns=["d"])
    errors = [e["message"] for e in utils.get_logged_events() if e.get("kind") == "error"]
    assert errors == ["unavailable column dtype: " + str(df["<b>x</b>"].dtype)]


# ------------------------------------------------------------------ the form


def test_form_layout_and_enter_in_the_suffix_field():
    from frondwise.helper import WindowWithLoaderAndErrorModal
    fm, step = step_on(source_frame())
    window = WindowWithLoaderAndErrorModal()
    step.render_in(window)
    assert window.title_html.value == "<h3>Bulk change data types</h3>"
    assert [w.value for w in step.column_header.children[::2]] == [
        "Change data type of column(s)", "to"]
    assert step.columns_input.value == []
    step.test_set_column_names(["num_text"])
    step.test_set_target_dtype("int64")
    step.new_column_name_suffix_input._input._handle_message_from_js(
        None, {"type": "on_press_enter"}, None)
    assert str(fm.get_current_df()["num_text"].dtype) == "int64"


def test_code_preview_follows_the_form():
    import html
    fm, step = step_on(source_frame())
    choose_regex(step, "^day")
    step.test_set_target_dtype("datetime64[ns]")
    step.test_set_string_format("%Y")
    assert html.unescape(step.code_preview_outlet.value).endswith(
        "df = df.assign(**{\n"
        "    column_name: pd.to_datetime(df[column_name], format='%Y').dt.as_unit('ns')\n"
        "    for column_name in df.filter(regex='^day').columns})</code></pre>")


def test_edit_and_execute_again_replaces_the_step():
    original = source_frame()
    fm, step = step_on(original)
    step.test_set_column_names(["num_text", "num_int"])
    step.test_set_target_dtype("float64")
    step.execute()
    step.test_set_target_dtype("int16")
    step.execute()
    assert len(fm.transformations) == 1
    assert [str(fm.get_current_df()[c].dtype) for c in ["num_text", "num_int"]] == ["int16"] * 2
    replay(fm, original)


def test_insight_says_per_column_how_many_values_the_cast_could_not_read():
    # bulk casts refuse text that is no number, but an empty text reads as missing
    frame = pd.DataFrame({"year": pd.Series(["2007", "", None], dtype=object),
                          "whole": pd.Series(["1", "2", "3"], dtype=object),
                          "<w>": pd.Series(["", "", "3"], dtype=object)})
    fm, step = step_on(frame)
    step.test_set_column_names(["year", "whole", "<w>"])
    step.test_set_target_dtype("float64")
    step.new_column_name_suffix_input.value = "_n"
    step.execute()
    lines = [line.value
             for line in step._frw_transformation_insight_outlet.children[0].children]
    assert lines == ["year_n: 1 of 2 values could not be read and are now missing",
                     "&lt;w&gt;_n: 2 of 3 values could not be read and are now missing"]
    replay(fm, frame)


# An empty text (str or bytes, beside complex numbers too) is read as
# missing: each column of text becomes nullable integers where its parsed
# values have a gap and numpy's integers where they have none, as the single
# change makes it; the next edit of the target runs the same way.
def test_integers_of_text_are_nullable_in_the_columns_an_empty_text_leaves_a_gap():
    original = pd.DataFrame({
        "day": pd.to_datetime(["2024-01-31", "2024-01-31", "2024-02-29"]),
        "qty": pd.Series(["2", "", "2"], dtype=object),
        "z": pd.Series([1 + 0j, b"", 1 + 0j], dtype=object),
        "size": pd.Series(["7", "7", "9"], dtype=object),
    })
    fm, step = step_on(original)
    step.test_set_column_names(["qty", "z", "size"])
    for target, nullable_target in (("int64", "Int64"), ("uint8", "UInt8")):
        step.test_set_target_dtype(target)
        step.execute()
        result = fm.get_current_df()
        for column, values, dtype in (("qty", [2, None, 2], nullable_target),
                                      ("z", [1, None, 1], nullable_target),
                                      ("size", [7, 7, 9], target)):
            pd.testing.assert_series_equal(result[column],
                                           pd.Series(values, dtype=dtype, name=column))
    assert len(fm.transformations) == 1
    replay(fm, original)


# Complex numbers whose imaginary parts are 0 become their real parts in a
# selection of several dtypes, without numpy's warning; the nullable columns
# beside them keep their own casts.
@pytest.mark.parametrize("target, values", [
    ("float64", {"z": [1.0, 2.0, np.nan], "zo": [1.0, 2.0, np.nan], "flag": [1.0, np.nan, 0.0],
                 "count": [1.0, np.nan, 3.0]}),
    ("int64", {"z": [1, 2, pd.NA], "zo": [1, 2, pd.NA], "flag": [1, pd.NA, 0],
               "count": [1, pd.NA, 3]}),
])
def test_complex_numbers_beside_other_dtypes_take_their_real_part(target, values):
    original = pd.DataFrame({"z": [1 + 0j, 2, np.nan],
                             "zo": pd.Series([1, 2 + 0j, None], dtype=object),
                             "flag": pd.array([True, None, False], dtype="boolean"),
                             "count": pd.array([1, None, 3], dtype="Int64")})
    fm, step = step_on(original)
    step.test_set_column_names(list(original.columns))
    step.test_set_target_dtype(target)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    result = fm.get_current_df()
    for column, expected in values.items():
        pd.testing.assert_series_equal(result[column], pd.Series(
            expected, dtype="Int64" if target == "int64" else target, name=column))
    replay(fm, original)
