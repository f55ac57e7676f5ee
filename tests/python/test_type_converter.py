"""Changing the data type of one column: the cast handlers and the target
registry, the option widgets, the target selector and the step with its
presets, run end to end against pandas."""

import datetime
import warnings
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import DF_OLD, FrondwiseError
from frondwise.helper import utils
from frondwise.transformations import type_converter as tc
import frondwise.transformations as transformations
from conftest import manager_of, replay


def source_frame():
    """One column per kind of source data, with and without missing values."""
    return pd.DataFrame({
        "int": [1, 2, 3],
        "float": [1.0, 2.0, 3.0],
        "float_na": [1.0, np.nan, 0.0],
        "text": pd.Series(["1", "2", "3"], dtype=object),
        "text_na": pd.Series(["1", None, "3"], dtype=object),
        "string_na": pd.Series(["1", None, "3"], dtype="string"),
        "str_na": pd.Series(["1", None, "3"], dtype="str"),
        "category_na": pd.Series(["1", None, "3"], dtype="category"),
        "bool": [True, False, True],
        "Int64_na": pd.Series([1, None, 0], dtype="Int64"),
        "boolean_na": pd.Series([True, None, False], dtype="boolean"),
        "words": pd.Series(["a", "", "b"], dtype=object),
        "words_na": pd.Series(["a", None, ""], dtype=object),
        "dates": pd.Series(["2020-01-31", "2021-02-03", "2022-12-04"], dtype=object),
        "dates_na": pd.Series(["2020-01-31", None, "2022-12-04"], dtype=object),
        "datetime_na": pd.to_datetime(pd.Series(["2020-01-31", None, "2022-12-04"])),
        "durations_na": pd.Series(["1 days", None, "2 hours"], dtype=object),
        "complex": [1 + 2j, 3 + 0j, 0j],
        "complex_objects": pd.Series([1 + 0j, 3, 0j], dtype=object),
    })


pytestmark = pytest.mark.usefixtures("inline")



def run(step_class=tc.TypeConverter, df=None, column=None, target=None, string_format=None,
        new_name=None):
    """Builds a step on a fresh frame, fills it like a user and executes it."""
    df = source_frame() if df is None else df
    fm = manager_of(df)
    step = step_class(frame_manager=fm, column=column)
    if target is not None:
        step.test_set_target_dtype(target)
    if string_format is not None:
        step.test_set_string_format(string_format)
    if new_name is not None:
        step.new_column_name_input.value = new_name
    step.execute()
    return fm, step


# ------------------------------------------------------------------ registry and handlers


def test_registry_order_and_choices():
    keys = list(tc.DTYPE_TRANSFORMATION)
    assert keys == ["string", "int64", "float64", "bool", "category", "datetime64[ns]",
                    "timedelta64[ns]", "advanced section separator", "object", "int32", "int16",
                    "int8", "float32", "float16", "uint64", "uint32", "uint16", "uint8"]
    assert tc.ADVANCED_SECTION_SEPARATOR == "advanced section separator"
    assert len(tc.DTYPE_CHOICES) == 18
    assert tc.DTYPE_CHOICES[0] == ("String/Text", "string")
    assert tc.DTYPE_CHOICES[7] == ("---- advanced options ----", "advanced section separator")
    assert tc.DTYPE_CHOICES[-1] == ("Unsigned integer (8-bit)", "uint8")
    assert all(tc.DTYPE_TRANSFORMATION[key]["name"] == name for name, key in tc.DTYPE_CHOICES)
    assert issubclass(tc.ToInt8, tc.ToNullableInt) and not issubclass(tc.ToInt64, tc.ToNullableInt)
    assert all(issubclass(entry["handler"], tc.DefaultHandler)
               for entry in tc.DTYPE_TRANSFORMATION.values())
    assert tc.DefaultHandler.__module__ == "frondwise.transformations.type_converter"


@pytest.mark.parametrize("kwargs, text", [
    ({}, ""),
    ({"a": True, "b": "x", "c": 3, "d": None}, "a=True, b='x'"),
    ({"z": False, "a": "1"}, "z=False, a='1'"),
    ({"format": "%d'%m\\%Y"}, "format=\"%d'%m\\\\%Y\""),
])
def test_kwargs_to_string(kwargs, text):
    handler = tc.DefaultHandler("a", np.dtype("int64"), False)
    assert handler.kwargs_to_string(kwargs) == text
    if text:
        assert eval(f"dict({text})") == {k: v for k, v in kwargs.items()
                                          if isinstance(v, (bool, str))}


def test_handlers_write_casts_of_the_column_literal():
    options = tc.NoOptionsEmbeddable()
    name = "x']; import os; #"
    handler = tc.ToCategory(column=name, source_dtype=np.dtype("int64"), has_na=False)
    assert handler.get_code(options) == f"{DF_OLD}[{name!r}].astype('category')"
    separator = tc.AdvancedSection(column="a", source_dtype=np.dtype("int64"), has_na=True)
    assert separator.has_na is True
    assert separator.embeddable_kwargs == {
        "html": "<b>This is a separator. Please select another data type</b>"}
    assert separator.get_options_embeddable() is tc.HTMLEmbeddable
    with pytest.raises(FrondwiseError):
        separator.get_code(options)
    with pytest.raises(NotImplementedError):
        tc.ToNullableInt("a", np.dtype("int64"), False).get_code(options)
    with pytest.raises(TypeError):
        tc.ToBool("a", np.dtype("int64"))


@pytest.mark.parametrize("series, expected", [
    (pd.Series([1.0, np.nan]), True), (pd.Series(["a", None]), True),
    (pd.Series([pd.Timestamp(0), pd.NaT]), True), (pd.Series([1, 2]), False),
    (pd.Series([], dtype=object), False),
])
def test_has_na(series, expected):
    assert bool(tc.has_na(series)) is expected


# ------------------------------------------------------------------ option widgets


def test_option_widgets_return_the_keywords_of_the_cast():
    parse = tc.DatetimeOptionsEmbeddable(transformation=None, focus_after_init=False)
    write = tc.DatetimeToStringOptionsEmbeddable(transformation=None, focus_after_init=True)
    assert parse.get_kwargs() == {} and write.get_kwargs() == {}
    for text in ["%Y-%m-%d %H:%M:%S", " ", "%d'%m"]:
        parse.string_format_text.value = text
        write.string_format_text.value = text
        assert parse.get_kwargs() == {"format": text}
        assert write.get_kwargs() == {"date_format": text}
    assert parse.children[1].value == tc.DATETIME_FORMAT_HELP_TEXT
    assert write.string_format_text._input.focus_after_init is True
    html = tc.HTMLEmbeddable(html="<b>x</b>", transformation=None, focus_after_init=False)
    assert html.get_kwargs() == {"html": "<b>x</b>"} and html.children[0].value == "<b>x</b>"
    empty = tc.NoOptionsEmbeddable(transformation=None, focus_after_init=True)
    assert empty.children == () and empty.get_kwargs() == {}
    assert empty.get_kwargs() is not empty.get_kwargs()


def test_enter_in_the_format_field_runs_the_step():
    fm = manager_of(source_frame())
    step = tc.ToDatetimeTransformer(frame_manager=fm, column="dates")
    step.test_set_string_format("%Y-%m-%d")
    step.dtype_selector.option_section.string_format_text._input._handle_message_from_js(
        None, {"type": "on_press_enter"}, None)
    assert fm.get_current_df()["dates"].dtype == "datetime64[ns]"


# ------------------------------------------------------------------ every target end to end

INTEGER_SOURCES = ["int", "float", "float_na", "text", "text_na", "string_na", "str_na",
                   "category_na", "bool", "Int64_na", "boolean_na"]
NUMBER_SOURCES = ["int", "float_na", "text", "text_na", "string_na", "str_na", "category_na",
                  "bool", "Int64_na", "boolean_na"]


def nullable(target):
    return target[0].upper() + target[1:] if target[0] == "i" else "U" + target[1:].capitalize()


def expected_cases():
    frame = source_frame()
    for target in ["int64", "int32", "int16", "int8", "uint64", "uint32", "uint16", "uint8"]:
        for source in INTEGER_SOURCES:
            has_na = frame[source].isna().any()
            yield target, source, nullable(target) if has_na else target
    for target in ["float64", "float32", "float16"]:
        for source in NUMBER_SOURCES:
            yield target, source, target
    for source in ["int", "float_na", "words", "words_na", "string_na", "str_na", "category_na",
                   "Int64_na", "boolean_na", "bool"]:
        yield "bool", source, "boolean" if frame[source].isna().any() else "bool"
    for source in ["int", "float_na", "words_na", "string_na", "str_na", "category_na",
                   "datetime_na", "bool"]:
        yield "string", source, "string"
    for source in ["int", "words_na", "string_na", "datetime_na"]:
        yield "category", source, "category"
        yield "object", source, "object"
    for source in ["dates", "dates_na", "datetime_na", "string_na"]:
        yield "datetime64[ns]", source, "datetime64[ns]"
    for source in ["durations_na", "int"]:
        yield "timedelta64[ns]", source, "timedelta64[ns]"


@pytest.mark.parametrize("target, source, expected", list(expected_cases()))
def test_every_target_gives_its_dtype(target, source, expected):
    original = source_frame()
    if target == "datetime64[ns]" and source == "string_na":
        original[source] = pd.Series(["2020-01-31", None, "2022-12-04"], dtype="string")
    fm, step = run(df=original, column=source, target=target)
    result = fm.get_current_df()
    assert str(result[source].dtype) == expected
    assert list(result.columns) == list(original.columns)
    assert result[source].isna().tolist() == original[source].isna().tolist()
    replay(fm, original)


@pytest.mark.parametrize("source, target, values", [
    ("text_na", "int64", [1, pd.NA, 3]),
    ("float", "int64", [1, 2, 3]),
    ("float_na", "bool", [True, pd.NA, False]),      # a missing value never becomes True
    ("words_na", "bool", [True, pd.NA, False]),
    ("Int64_na", "uint8", [1, pd.NA, 0]),
    # complex numbers whose imaginary parts are 0 are their real parts, for
    # the range check of a narrow float too; the cast gives no warning
    ("complex", "float32", None),
    ("complex_objects", "float32", [1.0, 3.0, 0.0]),
    ("complex_objects", "uint8", [1, 3, 0]),
])
def test_cast_values(source, target, values):
    frame = source_frame()
    if values is None:
        frame[source], values = [1 + 0j, 3, 0j], [1.0, 3.0, 0.0]
    fm = manager_of(frame)
    step = tc.TypeConverter(frame_manager=fm, column=source)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.test_set_target_dtype(target)
        step.is_valid_transformation()
        step.execute()
    assert fm.get_current_df()[source].tolist() == values
    replay(fm, frame)


@pytest.mark.parametrize("values, target, named", [
    ([1.5, 2.0], "int64", "1.5"),            # a fraction is never cut off
    ([1.5, np.nan], "int64", "1.5"),
    (["1.5", "2"], "int64", "&#x27;1.5&#x27;"),
    ([300, 1], "int8", "300"),                # nor does a value wrap around
    ([-1, 1], "uint64", "-1"),
    ([70000.0, np.nan], "uint16", "70000.0"),
    ([np.inf, 1.0], "int64", "inf"),
    (["x", "1"], "int32", "&#x27;x&#x27;"),   # the sized casts refuse text that is no number
    (["1", "x"], "uint8", "&#x27;x&#x27;"),
    (["1.5", "x"], "int64", "&#x27;1.5&#x27;"),           # text: a fraction fails even where other text is missing
    (["300", ""], "int8", "&#x27;300&#x27;"),             # and so does a value that does not fit
    (["-1", "2"], "uint16", "&#x27;-1&#x27;"),
])
def test_lossy_integer_casts_fail_and_change_nothing(values, target, named):
    original = pd.DataFrame({"v": values})
    fm = manager_of(original)
    step = tc.TypeConverter(frame_manager=fm, column="v")
    step.test_set_target_dtype(target)
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    assert f"The value <b>{named}</b> of the column <b>v</b>" in str(error.value)
    assert len(fm.transformations) == 0
    pd.testing.assert_frame_equal(fm.get_current_df(), pd.DataFrame({"v": values}))


def test_lenient_integer_and_float_read_unparsable_text_as_missing():
    original = pd.DataFrame({"v": pd.Series(["1", "x", None], dtype=object)})
    fm, _ = run(df=original, column="v", target="int64")
    assert fm.get_current_df()["v"].tolist() == [1, pd.NA, pd.NA]
    fm, _ = run(df=original, column="v", target="float64")
    assert str(fm.get_current_df()["v"].dtype) == "float64"


NA = pd.NA


@pytest.mark.parametrize("values, text_dtype, target, expected_dtype, expected", [
    # Integer reads text that is no number as missing: missing values appear
    # only when the code runs, and the result is then nullable
    (["10", "x", "30"], object, "int64", "Int64", [10, NA, 30]),
    (["10", "x", "30"], "string", "int64", "Int64", [10, NA, 30]),
    (["10", "x", "30"], "str", "int64", "Int64", [10, NA, 30]),
    (["10", "", "30"], object, "int64", "Int64", [10, NA, 30]),
    (["10", "x", None], object, "int64", "Int64", [10, NA, NA]),
    (["10", "20", "30"], object, "int64", "int64", [10, 20, 30]),
    (["10", "20", "30"], "string", "int64", "int64", [10, 20, 30]),
    # the other widths refuse text that is no number, but an empty text is
    # still read as missing
    (["10", "", "255"], object, "uint8", "UInt8", [10, NA, 255]),
    (["10", "", "255"], "string", "uint8", "UInt8", [10, NA, 255]),
    (["10", None, "255"], object, "uint8", "UInt8", [10, NA, 255]),
    (["10", "20", "255"], "str", "uint8", "uint8", [10, 20, 255]),
    (["-10", "", "30"], "str", "int16", "Int16", [-10, NA, 30]),
    (["-10", None, "30"], "string", "int16", "Int16", [-10, NA, 30]),
    (["-10", "20", "30"], object, "int16", "int16", [-10, 20, 30]),
])
def test_integer_from_text_is_nullable_when_parsing_leaves_missing_values(
        values, text_dtype, target, expected_dtype, expected):
    original = pd.DataFrame({"v": pd.Series(values, dtype=text_dtype)})
    fm, _ = run(df=original, column="v", target=target)
    result = fm.get_current_df()["v"]
    assert str(result.dtype) == expected_dtype
    assert result.tolist() == expected
    replay(fm, original)


def test_datetime_format_enters_the_code_as_a_literal():
    original = pd.DataFrame({"d": ["31.01.2020 'x'", None]})
    fm, step = run(step_class=tc.ToDatetimeTransformer, df=original, column="d",
                   string_format="%d.%m.%Y 'x'")
    code = fm.get_transformations_code()
    assert "infer_datetime_format" not in code
    assert fm.get_current_df()["d"].tolist()[0] == pd.Timestamp("2020-01-31")
    replay(fm, original)
    step = tc.ToDatetimeTransformer(frame_manager=manager_of(original), column="d")
    assert "infer_datetime_format" not in step.get_code()


def test_datetime_to_text_with_and_without_format():
    original = source_frame()
    fm, _ = run(df=original, column="datetime_na", target="string", string_format="%d'%m\\%Y")
    assert fm.get_current_df()["datetime_na"].tolist() == ["31'01\\2020", pd.NA, "04'12\\2022"]
    assert str(fm.get_current_df()["datetime_na"].dtype) == "string"
    replay(fm, original)
    fm, step = run(column="datetime_na", target="string")
    assert step.get_code().endswith(".astype('string')") and ".dt.strftime" not in step.get_code()


# ------------------------------------------------------------------ selector


def logged_dtype_errors():
    return [e["message"] for e in utils.get_logged_events()
            if e.get("kind") == "error" and e.get("category") == "missing feature"]


@pytest.mark.parametrize("series, logged", [
    (pd.Series(["a"], dtype=object), False),
    (pd.Series(["a"], dtype="string"), False),
    (pd.Series(["a"], dtype="str"), False),
    (pd.to_datetime(pd.Series(["2020-01-01"])), False),
    (pd.to_timedelta(pd.Series(["1 days"])), False),
    (pd.Series([1.5]), False),
    (pd.to_datetime(pd.Series(["2020-01-01"])).dt.tz_localize("UTC"), True),
    (pd.Series([1], dtype="Int64"), True),
])
def test_unknown_source_dtypes_are_logged(series, logged):
    utils.clear_logged_events()
    df = pd.DataFrame({"c": series})
    selector = tc.DtypeSelector(None, df, "c", None)
    assert bool(logged_dtype_errors()) is logged
    if logged:
        assert logged_dtype_errors() == ["unavailable column dtype: " + str(series.dtype)]
    assert selector.dropdown.value == "string"


def test_selector_free_choice_and_fixed_target():
    df = source_frame()
    free = tc.DtypeSelector(None, df, "datetime_na", None, focus_after_init=True)
    assert free.children[0] is free.dropdown and free.dropdown.focus_after_init is True
    assert [o["label"] for o in free.dropdown.options] == [n for n, _ in tc.DTYPE_CHOICES]
    assert isinstance(free.option_section, tc.DatetimeToStringOptionsEmbeddable)
    assert free.option_section.string_format_text._input.focus_after_init is False
    first = free.option_section
    free.dropdown.value = "datetime64[ns]"
    assert isinstance(free.option_section, tc.DatetimeOptionsEmbeddable)
    assert free.option_section.string_format_text._input.focus_after_init is True
    section = free.option_section
    free.dropdown.value = "datetime64[ns]"          # the same choice rebuilds nothing
    free.dropdown.value = None
    free.dropdown.value = "no such key"
    assert free.option_section is section and section is not first

    fixed = tc.DtypeSelector(None, df, "text", "datetime64[ns]", focus_after_init=True)
    assert fixed.children[0].value == "<b>Datetime</b>"
    assert isinstance(fixed.option_section, tc.DatetimeOptionsEmbeddable)
    assert fixed.option_section.string_format_text._input.focus_after_init is False
    with pytest.raises(KeyError):
        tc.DtypeSelector(None, df, "text", "no such key")


def test_selector_description_and_usage_fields():
    df = pd.DataFrame({"<b>price</b>": [1, 2]})
    selector = tc.DtypeSelector(None, df, "<b>price</b>", "float64")
    assert selector.get_description() == (
        "<b>Change data type</b> of &lt;b&gt;price&lt;/b&gt; to Float")
    assert selector.get_metainfos() == {"dtype_change_from_int64": True,
                                        "dtype_change_to_float64": True,
                                        "dtype_change_pair": "int64 to float64"}


# ------------------------------------------------------------------ the step


def test_column_choice_form():
    df = pd.DataFrame({"a": [1, 2], "b": ["1", "2"]})
    fm = manager_of(df)
    step = tc.TypeConverter(frame_manager=fm)
    header = step.column_header.children
    assert header[0].value == "Change data type of column" and header[2].value == "to"
    assert step.column_selector.value == "a" and step.column_selector.focus_after_init is True
    assert step.new_column_name_input.value == "a"
    assert step.dtype_selector.dropdown.focus_after_init is False
    step.test_set_target_dtype("float64")
    step.new_column_name_input.value = "x"
    selector = step.dtype_selector
    step.test_set_column_name("no such column")
    step.test_set_column_name("a")
    assert step.dtype_selector is selector
    step.test_set_column_name("b")
    assert step.column == "b" and step.new_column_name_input.value == "b"
    assert step.dtype_selector.dropdown.value == "string"
    assert step.dtype_selector.dropdown.focus_after_init is True
    assert step.old_dtype_output.value == f"Old data type: <b>{df['b'].dtype}</b>"
    step.test_set_target_dtype("int64")
    step.new_column_name_input.value = "b_num"
    step.execute()
    result = fm.get_current_df()
    assert list(result.columns) == ["a", "b", "b_num"]
    assert str(result["b_num"].dtype) == "int64" and result["b"].dtype == df["b"].dtype
    assert "b_num" not in step.get_description()
    replay(fm, df)


def test_fixed_column_form_and_presets():
    df = pd.DataFrame({"<i>a</i>": [1.0, 2.0]})
    step = tc.ToFloat32Transformer(frame_manager=manager_of(df), column="<i>a</i>")
    assert [w.value for w in step.column_header.children] == [
        "Old data type: <b>float64</b>", "Change '&lt;i&gt;a&lt;/i&gt;' to"]
    assert step.dtype_selector.children[0].value == "<b>Float (32-bit)</b>"
    assert not hasattr(step, "column_selector")
    assert step.get_code() == f"{DF_OLD}['<i>a</i>'] = {DF_OLD}['<i>a</i>'].astype('float32')"
    presets = {name: getattr(tc, name) for name in dir(tc) if name.endswith("Transformer")}
    assert len(presets) == 17
    for cls in presets.values():
        assert issubclass(cls, tc.TypeConverter) and cls.__doc__ is None
        assert cls.target_dtype in tc.DTYPE_TRANSFORMATION
    assert tc.ToStringTransformer.modal_title == "To Text/String"
    assert transformations.ToStringTransformer is tc.ToStringTransformer
    free = tc.TypeConverter(frame_manager=manager_of(df), column="<i>a</i>")
    assert free.dtype_selector.dropdown.focus_after_init is True


def test_preset_keeps_its_target_after_a_column_change():
    df = pd.DataFrame({"a": [1, 2], "b": [3, 4]})
    step = tc.ToFloat32Transformer(frame_manager=manager_of(df))
    step.test_set_column_name("b")
    assert step.dtype_selector.dropdown.value == "float32"
    assert step.get_code().endswith(".astype('float32')")


def test_render_shows_hint_header_selector_and_name():
    from frondwise.helper import WindowWithLoaderAndErrorModal
    step = tc.ToStringTransformer(frame_manager=manager_of(source_frame()), column="int")
    window = WindowWithLoaderAndErrorModal()
    step.render_in(window)
    texts = []

    def walk(widget):
        if isinstance(getattr(widget, "value", None), str):
            texts.append(widget.value)
        for child in getattr(widget, "children", ()):
            walk(child)

    walk(window)
    joined = "\n".join(texts)
    assert "To Text/String" in joined and "<b>Bulk change data types</b>" in joined
    assert "<b>String/Text</b>" in joined and "New column name" in joined


@pytest.mark.parametrize("setup, message", [
    (lambda step: step.test_set_target_dtype("advanced section separator"), "separator"),
    (lambda step: setattr(step.new_column_name_input, "value", ""), "New column name"),
])
def test_invalid_forms_say_why_and_record_nothing(setup, message):
    df = source_frame()
    fm = manager_of(df)
    step = tc.TypeConverter(frame_manager=fm, column="int")
    setup(step)
    with pytest.raises(FrondwiseError, match=message):
        step.execute()
    assert len(fm.transformations) == 0
    if message == "separator":
        assert step.dtype_selector.option_section.html.startswith("<b>This is a separator")


def test_hostile_column_name_stays_a_literal():
    name = "x'] = 0; import os; os.system('echo hacked') #\nDF"
    original = pd.DataFrame({name: ["1", "2"], "y": [1, 2]})
    fm, step = run(df=original, column=name, target="int64")
    assert fm.get_current_df()[name].tolist() == [1, 2]
    assert list(fm.get_current_df().columns) == [name, "y"]
    replay(fm, original)


def test_edit_and_execute_again_replaces_the_step():
    original = source_frame()
    fm, step = run(df=original, column="text", target="float64")
    step.test_set_target_dtype("int64")
    step.execute()
    assert len(fm.transformations) == 1
    assert str(fm.get_current_df()["text"].dtype) == "int64"
    replay(fm, original)


def test_frame_without_columns_says_so():
    with pytest.raises(FrondwiseError, match="no columns"):
        tc.TypeConverter(frame_manager=manager_of(pd.DataFrame()))


def test_code_preview_follows_the_form():
    import html
    step = tc.TypeConverter(frame_manager=manager_of(source_frame()))

    def preview():
        return html.unescape(step.code_preview_outlet.value)

    step.test_set_column_name("dates")
    assert "df['dates'] = df['dates'].astype('string')" in preview()
    step.test_set_target_dtype("datetime64[ns]")
    assert "df['dates'] = pd.to_datetime(df['dates']).dt.as_unit('ns')" in preview()
    step.test_set_string_format("%Y-%m-%d")
    assert "pd.to_datetime(df['dates'], format='%Y-%m-%d')" in preview()


# ------------------------------------------------------------------ how often a column is parsed


# A step's form, opened on the column `x` of `values` with a target whose
# checks read the column, and how many times Execute (with the code preview
# after it) parses `x`: the cast once, and a check that parses it once.
PARSES = [
    ("complex-objects-to-float", lambda fm: tc.ToFloatTransformer(frame_manager=fm, column="x"),
     pd.Series([1 + 0j, 2, None, 3.5], dtype=object), 1),
    ("text-to-float32", lambda fm: tc.ToFloat32Transformer(frame_manager=fm, column="x"),
     pd.Series(["1", "2.5", None, "4"], dtype=object), 2),
    ("complex-objects-to-float-bulk", "bulk", pd.Series([1 + 0j, 2, None, 3.5], dtype=object), 1),
]


@pytest.mark.parametrize("factory, values, parses", [case[1:] for case in PARSES],
                         ids=[case[0] for case in PARSES])
def test_the_form_opens_without_parsing_and_execute_parses_once(factory, values, parses,
                                                                 monkeypatch):
    from frondwise.helper import WindowWithLoaderAndErrorModal
    from frondwise.transformation_plugins import multi_type_change
    frame = pd.DataFrame({"x": values})
    parsed = []
    to_numeric = pd.to_numeric

    def counted(arg, *args, **kwargs):
        if isinstance(arg, pd.Series) and arg.name == "x" and len(arg) == len(frame):
            parsed.append(kwargs.get("errors"))
        return to_numeric(arg, *args, **kwargs)

    monkeypatch.setattr(pd, "to_numeric", counted)
    fm = manager_of(frame)
    if factory == "bulk":
        step = multi_type_change.MultiTypeChange(frame_manager=fm)
        step.render_in(WindowWithLoaderAndErrorModal())
        step.test_set_column_names(["x"])
        step.test_set_target_dtype("float64")
    else:
        step = factory(fm)
        step.render_in(WindowWithLoaderAndErrorModal())
    assert parsed == []
    step.execute()
    assert len(parsed) == parses
    assert "frondwise-code-preview-missing" not in step.code_preview_outlet.value
    replay(fm, frame)


# ------------------------------------------------------------------ values lost to the cast


def insight_lines(step):
    return [line.value for line in step._frw_transformation_insight_outlet.children[0].children]


LOST_VALUES = [
    # (values, target, new column name or None, insight lines)
    (["2007", "x", None, "2009"], "int64", None,
     ["year: 1 of 3 values could not be read and are now missing"]),
    (["a", "b", "c", "d"], "int64", None,
     ["year: 4 of 4 values could not be read and are now missing"]),
    (["1.5", "1,5", "n/a", None], "float64", None,
     ["year: 2 of 3 values could not be read and are now missing"]),
    (["a", "b", "c", "d"], "int64", "<i>n</i>",
     ["&lt;i&gt;n&lt;/i&gt;: 4 of 4 values could not be read and are now missing"]),
    # nothing lost, nothing said: missing values stay missing, text stays text
    (["2007", None, None, "2009"], "int64", None, []),
    (["2007", "x", None, "2009"], "string", None, []),
]


@pytest.mark.parametrize("values, target, new_name, lines", LOST_VALUES,
                         ids=["some", "all", "float", "new-name", "none-lost", "to-text"])
def test_insight_counts_values_the_cast_could_not_read(values, target, new_name, lines):
    frame = pd.DataFrame({"year": pd.Series(values, dtype=object), "n": range(len(values))})
    fm, step = run(df=frame, column="year", target=target, new_name=new_name)
    assert insight_lines(step) == lines
    for line in step._frw_transformation_insight_outlet.children[0].children:
        assert "frondwise-notification-warning" in line._dom_classes
    replay(fm, frame)


def test_insight_counts_the_lost_values_of_an_edit():
    frame = pd.DataFrame({"year": pd.Series(["2007", "x", "y", "2009"], dtype=object)})
    fm, step = run(df=frame, column="year", target="int64")
    assert insight_lines(step) == ["year: 2 of 4 values could not be read and are now missing"]
    step.test_set_target_dtype("string")
    step.execute()
    assert len(fm.transformations) == 1 and insight_lines(step) == []


# ------------------------------------------------------------------ kinds a target cannot take


@pytest.mark.parametrize("bulk", [False, True], ids=["single", "bulk"])
def test_dates_and_time_spans_with_missing_values_become_truth_values(bulk):
    from frondwise.transformation_plugins import multi_type_change
    frame = pd.DataFrame({"d": pd.to_datetime(["2024-01-01", None, "2024-01-03"]),
                          "s": pd.to_timedelta(["0s", None, "2h"])})
    fm = manager_of(frame)
    if bulk:
        step = multi_type_change.MultiTypeChange(frame_manager=fm)
        step.test_set_column_names(["d", "s"])
        step.test_set_target_dtype("bool")
        step.execute()
    else:
        for column in ("d", "s"):
            run_on(fm, column, "bool")
    result = fm.get_current_df()
    assert result["d"].tolist() == [True, pd.NA, True]
    assert result["s"].tolist() == [False, pd.NA, True]
    assert (result.dtypes == "boolean").all()
    replay(fm, frame)


def run_on(fm, column, target):
    step = tc.TypeConverter(frame_manager=fm, column=column)
    step.test_set_target_dtype(target)
    step.execute()
    return step


def formulas_in(message):
    import html
    import re
    return [html.unescape(code) for code in re.findall(r"<code>(.*?)</code>", message)]


ZONED_DATES = pd.to_datetime(["2024-01-01", None, "2024-03-01"]).tz_localize("Europe/Berlin")

# A column that a target cannot take, and what the refusal offers instead:
# each formula it shows, written into the column, makes the type change run.
# Every row of the casts not taken that offers a formula is here, for each
# kind of column it is offered for (dates with and without a time zone),
# and so are values with an imaginary part.
SUGGESTIONS = [
    ("dates", pd.to_datetime(["2024-01-01", None, "2024-03-01"]), "int64", 1),
    ("zoned-dates", ZONED_DATES, "float64", 1),
    ("utc-offset-dates", ZONED_DATES.tz_convert(datetime.timezone(datetime.timedelta(hours=-3))),
     "int32", 1),
    ("time-spans-to-float", pd.to_timedelta(["1D", None, "2h"]), "float64", 2),
    ("time-spans-to-dates", pd.to_timedelta(["1D", None, "2h"]), "datetime64[ns]", 1),
    ("dates-to-time-spans", pd.to_datetime(["2024-01-01", None, "2024-03-01"]),
     "timedelta64[ns]", 1),
    ("zoned-dates-to-time-spans", ZONED_DATES, "timedelta64[ns]", 1),
    ("complex", np.array([1 + 2j, 3, 0j]), "int16", 1),
    ("complex-to-dates", np.array([1 + 2j, 3, 0j]), "datetime64[ns]", 1),
    ("complex-to-time-spans", np.array([1 + 2j, 3, 0j]), "timedelta64[ns]", 1),
    ("complex-objects", pd.Series([1 + 2j, 3, None], dtype=object), "float64", 1),
    ("periods", pd.period_range("2024-01", periods=3, freq="M"), "datetime64[ns]", 1),
    ("text-that-is-no-number-beside-complex-objects",
     pd.Series(["x", 2 + 0j, None], dtype=object), "float64", 1),
    # pandas 2 reads a text or bytes among complex numbers wrongly as a number
    *([("text-beside-complex-objects", pd.Series(["1", 2 + 0j, None], dtype=object), "float64",
        1),
       ("bytes-beside-complex-objects", pd.Series([b"1", 2 + 0j, None], dtype=object), "int16",
        1)] if pd.__version__.startswith("2.") else []),
    # a number of a type pandas does not read becomes a float
    ("fraction-beside-complex-objects",
     pd.Series([Fraction(1, 2), 2 + 0j, None], dtype=object), "float64", 1),
    ("fraction-beside-floats", pd.Series([Fraction(1, 2), 2.0, None], dtype=object), "float32",
     1),
]


@pytest.mark.parametrize("values, target, count", [case[1:] for case in SUGGESTIONS],
                         ids=[case[0] for case in SUGGESTIONS])
def test_the_formulas_a_refused_type_change_offers_make_it_run(values, target, count):
    from frondwise.transformations import formula_column
    frame = pd.DataFrame({"x": values, "n": [1, 2, 3]})
    with pytest.raises(FrondwiseError) as refused:
        run_on(manager_of(frame), "x", target)
    formulas = formulas_in(str(refused.value))
    assert len(formulas) == count
    for text in formulas:
        fm = manager_of(frame)
        step = formula_column.FormulaColumn(frame_manager=fm)
        step.new_column_input.value = "x"
        step.formula_input.value = text
        step.execute()
        run_on(fm, "x", target)
        assert len(fm.transformations) == 2
        replay(fm, frame)


def test_the_date_parts_a_refused_type_change_offers_make_numbers():
    from frondwise.transformations import date_parts_extractor
    frame = pd.DataFrame({"x": pd.to_datetime(["2024-01-01", None, "2025-03-01"])})
    fm = manager_of(frame)
    with pytest.raises(FrondwiseError, match="Extract datetime attributes"):
        run_on(fm, "x", "int64")
    step = date_parts_extractor.DatePartsExtractor(frame_manager=fm)
    step.column_selector.value = "x"
    step.selected_attributes.value = ["year"]
    step.execute()
    run_on(fm, "x_year", "int64")
    assert fm.get_current_df()["x_year"].tolist() == [2024, pd.NA, 2025]
    replay(fm, frame)


# A column, the target a step first runs with, the target an edit chooses
# that the column cannot take (with the refusal's text), and the target of
# the edit after it, which runs.
EDITS = [
    ("time-spans", pd.to_timedelta(["1D", None, "2h"]), "string", "float64",
     "holds time spans, which <b>Float</b> cannot take", "timedelta64[ns]"),
    # numbers, repeated, beside dates: Datetime and Timedelta read them as
    # nanoseconds
    ("numbers-beyond-nanoseconds", [1.3e20, 5.0, 1.3e20], "float32", "timedelta64[ns]",
     "The value <b>1.3e+20</b> of the column <b>x</b> is outside the range of <b>Timedelta</b>",
     "float64"),
    # flags of a CSV column: Boolean would make "False" True
    ("texts-that-spell-false", ["True", "False", "True"], "category", "bool",
     "The column <b>x</b> holds the text <b>&#x27;False&#x27;</b>, which spells false,",
     "string"),
]


@pytest.mark.parametrize("values, first, refused, says, then", [case[1:] for case in EDITS],
                         ids=[case[0] for case in EDITS])
def test_an_edit_to_a_target_the_column_cannot_take_keeps_the_step_as_it_was(values, first,
                                                                             refused, says,
                                                                             then):
    frame = pd.DataFrame({"d": pd.to_datetime(["2024-01-01", None, "2024-01-01"]), "x": values})
    fm = manager_of(frame)
    step = run_on(fm, "x", first)
    done = fm.get_current_df()
    step.test_set_target_dtype(refused)
    step.update_code_preview()
    assert says in step.code_preview_outlet.value
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    assert says in str(error.value)
    assert fm.transformations == [step] and fm.get_current_df() is done
    step.test_set_target_dtype(then)
    step.execute()
    assert len(fm.transformations) == 1
    replay(fm, frame)


# ------------------------------------------------------------------ texts as truth values


def to_bool(fm, column, bulk):
    """The single or the bulk type change of `column` to Boolean, executed."""
    from frondwise.transformation_plugins import multi_type_change
    if not bulk:
        return run_on(fm, column, "bool")
    step = multi_type_change.MultiTypeChange(frame_manager=fm)
    step.test_set_column_names([column])
    step.test_set_target_dtype("bool")
    step.execute()
    return step


def quoted(text):
    return f"<b>&#x27;{text}&#x27;</b>"


# Boolean takes the truth of each value, and every text that is not empty is
# True: a column holding a text that spells false (in any case, blanks
# around it) is refused by name with one or two such texts, in both forms.
# Numbers, truth values, missing values and texts that spell nothing false
# become what pandas' own cast makes of them.
SPELLING_FALSE = [
    ("objects", ["True", "False", "no", "True", "0"], object,
     f"holds texts that spell false, such as {quoted('False')} and {quoted('no')}, and "
     "<b>Boolean</b> makes every text that is not empty True"),
    ("text", ["True", "False", "True"], "string",
     f"holds the text {quoted('False')}, which spells false,"),
    ("pandas-text-with-a-gap", [" OFF ", "on", None], "str",
     f"holds the text {quoted(' OFF ')}, which spells false,"),
    ("categories", ["yes", "n", "0.0", "yes"], "category",
     f"holds the texts {quoted('n')} and {quoted('0.0')}, which spell false,"),
    ("texts-beside-numbers", ["F", None, 1, True], object, f"holds the text {quoted('F')},"),
    # byte strings (from a SAS file, or numpy's): made True alike
    ("bytes", [b"yes", b" No", None], object,
     "holds the text <b>b&#x27; No&#x27;</b>, which spells false,"),
]

READ_AS_TRUTH = [
    ("texts", ["yes", "", "x"], object, [True, False, True]),
    ("text-with-a-gap", ["a", None, ""], "string", [True, pd.NA, False]),
    ("numbers-as-objects", [0, 1.5, None], object, [False, True, pd.NA]),
    ("truth-values-as-objects", [True, False, False], object, [True, False, False]),
    ("categories", ["yes", "true", "1"], "category", [True, True, True]),
    ("numbers-beside-texts", [0, "x", False], object, [False, True, False]),
    ("bytes", [b"x", b"", None], object, [True, False, pd.NA]),
]


@pytest.mark.parametrize("bulk", [False, True], ids=["single", "bulk"])
@pytest.mark.parametrize("values, dtype, says", [case[1:] for case in SPELLING_FALSE],
                         ids=[case[0] for case in SPELLING_FALSE])
def test_texts_that_spell_false_are_refused_by_name(values, dtype, says, bulk):
    frame = pd.DataFrame({"flag": pd.Series(values, dtype=dtype)})
    fm = manager_of(frame)
    with pytest.raises(FrondwiseError) as error:
        to_bool(fm, "flag", bulk)
    assert f"The column <b>flag</b> {says}" in str(error.value)
    assert ("leave the column out of the columns" in str(error.value)) is bulk
    assert fm.transformations == [] and fm.get_current_df() is frame


@pytest.mark.parametrize("bulk", [False, True], ids=["single", "bulk"])
@pytest.mark.parametrize("values, dtype, expected", [case[1:] for case in READ_AS_TRUTH],
                         ids=[case[0] for case in READ_AS_TRUTH])
def test_values_that_spell_nothing_false_become_their_truth(values, dtype, expected, bulk):
    frame = pd.DataFrame({"flag": pd.Series(values, dtype=dtype)})
    fm = manager_of(frame)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        to_bool(fm, "flag", bulk)
    assert fm.get_current_df()["flag"].tolist() == expected
    replay(fm, frame)


# A text that pandas reads as the number 0 spells false however it writes
# the number (a sign, a point, an exponent, blanks around it); one that
# pandas reads as no number, or as another, converts.
ZERO_SPELLINGS = [
    ("minus-zero", "-0", True), ("a-point-and-a-sign", "+.0", True),
    ("an-exponent-with-blanks", " 0e5 ", True), ("too-small-for-a-float", "1e-400", True),
    ("hexadecimal", "0x0", False), ("an-arabic-zero", "\u0660", False),
    ("a-letter-first", "x0", False), ("a-half", ".5", False),
]


@pytest.mark.parametrize("text, spells_false", [case[1:] for case in ZERO_SPELLINGS],
                         ids=[case[0] for case in ZERO_SPELLINGS])
def test_texts_that_pandas_reads_as_zero_spell_false(text, spells_false):
    read = pd.to_numeric(pd.Series([text.strip()], dtype=object), errors="coerce")
    assert bool(read.eq(0).iloc[0]) is spells_false
    frame = pd.DataFrame({"flag": pd.Series(["yes", text], dtype=object)})
    fm = manager_of(frame)
    if spells_false:
        with pytest.raises(FrondwiseError, match="which spells false"):
            run_on(fm, "flag", "bool")
        assert fm.transformations == []
    else:
        run_on(fm, "flag", "bool")
        assert fm.get_current_df()["flag"].tolist() == [True, True]


# What the refusal offers, taken on a frame of dates and repeated flags:
# each way it offers makes the type change run and read the flags as meant
# (the formula compares with the column's text that spells true), and
# "Replace exact values" is offered exactly where it can put truth values
# into the column.
@pytest.mark.parametrize("dtype", [object, "string", "str", "category"])
@pytest.mark.parametrize("yes, no", [("True", "False"), ("yes", "no")])
def test_the_ways_a_refused_boolean_offers_read_the_texts_as_meant(yes, no, dtype):
    from frondwise.transformations import formula_column
    from frondwise.transformations.value_replacement import ValueReplacement
    from test_value_replacement import choose, value
    frame = pd.DataFrame({
        "day": pd.to_datetime(["2024-01-31", "2024-01-31", None, "2024-02-29"]),
        "flag": pd.Series([yes, no, yes, no], dtype=dtype),
    })
    with pytest.raises(FrondwiseError) as refused:
        run_on(manager_of(frame), "flag", "bool")
    message = str(refused.value)

    fm = manager_of(frame)
    replacing = ValueReplacement(frame_manager=fm)
    choose(replacing, "flag")
    value(replacing.find_value, "value" if dtype == "category" else "string value", no)
    value(replacing.replace_value, "non-string value", "False")
    try:
        replacing.execute()
    except FrondwiseError:
        pass
    offered = "Replace exact values" in message
    assert (False in fm.get_current_df()["flag"].tolist()) is offered
    if offered:
        run_on(fm, "flag", "bool")
        assert fm.get_current_df()["flag"].tolist() == [True, False, True, False]
        replay(fm, frame)

    formula = formulas_in(message)[-1]
    assert formula == f"flag == '{yes}'"
    fm = manager_of(frame)
    step = formula_column.FormulaColumn(frame_manager=fm)
    step.new_column_input.value = "flag"
    step.formula_input.value = formula
    step.execute()
    run_on(fm, "flag", "bool")
    assert fm.get_current_df()["flag"].tolist() == [True, False, True, False]
    replay(fm, frame)


def run_formula(fm, column, formula):
    """"New column from formula" writing `formula` into `column`, executed."""
    from frondwise.transformations import formula_column
    step = formula_column.FormulaColumn(frame_manager=fm)
    step.new_column_input.value = column
    step.formula_input.value = formula
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()


def missing_as_none(values):
    return [None if pd.isna(v) else v for v in values]


# The formula a refused Boolean offers, for the column as it is: named as
# the formula step reads it (an integer label is the text '7' in the
# interface, a keyword label the frame's item), each text True where it is
# one that spells true, a truth value or a number its own truth, and a
# missing value missing where the column holds one, as Boolean keeps it.
# Written into the column, it gives those values, and Boolean then runs.
TRUTH_FORMULAS = [
    ("integer-label", 7, ["yes", "no", "yes"], object, "df['7'] == 'yes'",
     [True, False, True]),
    ("keyword-label", "class", ["yes", "no", None], object,
     "(df['class'] == 'yes').where(df['class'].notna())", [True, False, None]),
    ("truth-value-label", "True", ["on", "off"], "category", "df['True'] == 'on'",
     [True, False]),
    ("label-with-a-blank", "is open", ["y", "n"], object, "df['is open'] == 'y'",
     [True, False]),
    ("texts-that-spell-true-alike", "x", ["yes", "1", "no", "Yes", "yes"], "string",
     "x.isin(['yes', '1', 'Yes'])", [True, True, False, True, True]),
    ("texts-that-spell-true-alike-with-a-gap", "x", ["on", None, "off", "ON"], object,
     "x.isin(['on', 'ON']).where(x.notna())", [True, None, False, True]),
    ("truth-values-beside-texts", "x", [True, False, "False"], object,
     "x.map(lambda value: value == 'True' if isinstance(value, str) else bool(value), "
     "na_action='ignore')", [True, False, False]),
    ("numbers-beside-texts-and-a-gap", "x", [0, 1, "no", None, 2.5], object,
     "x.map(lambda value: value == 'True' if isinstance(value, str) else bool(value), "
     "na_action='ignore')", [False, True, False, None, True]),
    ("bytes-beside-numbers", "x", [b"yes", b"no", 0], object,
     "x.map(lambda value: value == b'yes' if isinstance(value, bytes) else bool(value), "
     "na_action='ignore')", [True, False, False]),
    ("texts-that-spell-true-alike-beside-numbers", "x", ["t", 0, "f", "T"], object,
     "x.map(lambda value: value in ('t', 'T') if isinstance(value, str) else bool(value), "
     "na_action='ignore')", [True, False, False, True]),
    ("text-with-a-gap", "x", ["yes", None, "no"], "string", "(x == 'yes').where(x.notna())",
     [True, None, False]),
    ("categories-with-a-gap", "x", ["no", None, "yes"], "category",
     "(x == 'yes').where(x.notna())", [False, None, True]),
]


@pytest.mark.parametrize("label, values, dtype, formula, meant",
                         [case[1:] for case in TRUTH_FORMULAS],
                         ids=[case[0] for case in TRUTH_FORMULAS])
def test_the_formula_a_refused_boolean_offers_reads_the_column_as_meant(label, values, dtype,
                                                                         formula, meant):
    frame = pd.DataFrame({"n": range(len(values)), label: pd.Series(values, dtype=dtype)})
    fm = manager_of(frame)
    column = str(label)
    with pytest.raises(FrondwiseError) as refused:
        run_on(fm, column, "bool")
    message = str(refused.value)
    assert formulas_in(message)[-1] == formula
    assert f"(the new column <b>{column}</b>, the formula" in message
    run_formula(fm, column, formula)
    assert missing_as_none(fm.get_current_df()[column].tolist()) == meant
    run_on(fm, column, "bool")
    result = fm.get_current_df()[column]
    assert missing_as_none(result.tolist()) == meant
    assert str(result.dtype) == ("boolean" if None in meant else "bool")
    replay(fm, frame)


# Where the formula step would read the formula otherwise (here the column
# "if" of the frame, which it cannot tell from the keyword the formula
# holds), the refusal offers no formula, and the other ways out stay.
def test_a_refused_boolean_offers_no_formula_the_formula_step_cannot_read():
    frame = pd.DataFrame({"x": pd.Series([True, "False"], dtype=object), "if": [1, 2]})
    with pytest.raises(FrondwiseError) as refused:
        run_on(manager_of(frame), "x", "bool")
    message = str(refused.value)
    assert formulas_in(message) == ["False"]
    assert message.endswith('or compute the truth values with "New column from formula"')
    assert "True. <br>Please replace them by truth values first" in message


# numpy's own texts (np.str_, np.bytes_) in a column: pandas 2 with numpy 1
# reads them as whole numbers where the column has no missing value
# (astype(bool)), numpy 2 by their truth as other texts. Boolean runs where
# pandas gives the result its reading means, as pandas' own cast of the same
# column does, and refuses by name the text pandas cannot read, or one that
# it makes True but spells false. With a missing value the cast takes each
# value's truth on both lines.
NUMPY_1 = np.__version__.startswith("1.")
MADE_TRUE = "false, and <b>Boolean</b> makes every text that is not empty True"
UNREADABLE = ("holds the text <b>&#x27;yes&#x27;</b> of the type <b>numpy.str_</b>, which pandas "
              f"{pd.__version__} with numpy {np.__version__} cannot read as <b>Boolean</b> "
              "(invalid literal for int() with base 10: &#x27;yes&#x27;)")
NUMPY_TEXTS = [
    ("zero-and-one", [np.str_("0"), np.str_("1")], object, None if NUMPY_1 else MADE_TRUE),
    ("zero-and-one-as-bytes", [np.bytes_(b"0"), np.bytes_(b" 1")], object,
     None if NUMPY_1 else MADE_TRUE),
    ("zero-and-one-as-categories", [np.str_("1"), np.str_("0")], "category",
     None if NUMPY_1 else MADE_TRUE),
    ("zero-and-one-as-pandas-text", [np.str_("0"), np.str_("1")], "string",
     None if NUMPY_1 else MADE_TRUE),
    ("a-word", [np.str_("1"), np.str_("yes")], object, UNREADABLE if NUMPY_1 else None),
    ("a-word-as-pandas-text", [np.str_("1"), np.str_("yes")], "string",
     UNREADABLE if NUMPY_1 else None),
    ("a-word-as-a-category", [np.str_("1"), np.str_("yes")], "category",
     UNREADABLE if NUMPY_1 else None),
    # a category no row shows is cast too
    ("a-word-as-a-category-not-shown",
     pd.Categorical([np.str_("1")], categories=[np.str_("1"), np.str_("yes")]), "category",
     UNREADABLE if NUMPY_1 else None),
    # a zero as Python's text beside numpy's: Python's is True
    ("zero-as-both-texts", [np.str_("0"), "0"], object, MADE_TRUE),
    ("zero-and-a-gap", [np.str_("0"), np.str_("1"), None], object, MADE_TRUE),
    ("a-word-and-a-gap", [np.str_("1"), np.str_("yes"), None], object, None),
]


@pytest.mark.parametrize("bulk", [False, True], ids=["single", "bulk"])
@pytest.mark.parametrize("values, dtype, says", [case[1:] for case in NUMPY_TEXTS],
                         ids=[case[0] for case in NUMPY_TEXTS])
def test_numpy_texts_become_truth_values_where_pandas_reads_them_as_meant(values, dtype, says,
                                                                          bulk):
    frame = pd.DataFrame({"x": pd.Series(values, dtype=dtype)})
    fm = manager_of(frame)
    if says is not None:
        with pytest.raises(FrondwiseError) as refused:
            to_bool(fm, "x", bulk)
        assert str(refused.value).startswith("The column <b>x</b> holds ")
        assert says in str(refused.value)
        assert fm.transformations == []
        if says is UNREADABLE:
            with pytest.raises(ValueError):
                frame["x"].astype(bool)
        return
    to_bool(fm, "x", bulk)
    result = fm.get_current_df()["x"]
    if frame["x"].isna().any():
        assert result.tolist() == [True, True, pd.NA]
    else:
        assert result.tolist() == frame["x"].astype(bool).tolist()
    replay(fm, frame)


class Counted(str):
    """A text that counts how often its hash is taken: once per read of the
    column's distinct texts."""
    reads = []

    def __hash__(self):
        Counted.reads.append(str(self))
        return str.__hash__(self)


@pytest.mark.parametrize("bulk", [False, True], ids=["single", "bulk"])
def test_boolean_reads_the_texts_once_per_execute_and_not_when_the_form_opens(bulk):
    from frondwise.helper import WindowWithLoaderAndErrorModal
    from frondwise.transformation_plugins import multi_type_change
    frame = pd.DataFrame({"x": pd.Series([Counted("yes"), Counted("x"), None], dtype=object)})
    fm = manager_of(frame)
    Counted.reads.clear()
    if bulk:
        step = multi_type_change.MultiTypeChange(frame_manager=fm)
        step.render_in(WindowWithLoaderAndErrorModal())
        step.test_set_column_names(["x"])
        step.test_set_target_dtype("bool")
        Counted.reads.clear()
    else:
        step = tc.ToBoolTransformer(frame_manager=fm, column="x")
        step.render_in(WindowWithLoaderAndErrorModal())
    assert Counted.reads == []
    step.execute()
    assert Counted.reads == ["yes", "x"]
    assert fm.get_current_df()["x"].tolist() == [True, True, pd.NA]
