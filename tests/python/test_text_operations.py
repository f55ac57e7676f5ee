"""The text operations: which columns they offer, what each operation makes,
the separators and texts they write as literals, and the forms they refuse."""

import warnings

import pandas as pd
import pytest

from frondwise.helper import FrondwiseError, WindowWithLoaderAndErrorModal
from frondwise.transformation_plugins import text_operations as to
from conftest import manager_of, replay

pytestmark = pytest.mark.usefixtures("inline")

PANDAS_3 = int(pd.__version__.split(".")[0]) >= 3


def names():
    return pd.DataFrame({"a": [1, 2], "name": pd.Series([" Doe, Jane", "roe, RICK "],
                                                         dtype=object)})


def run(step, fill):
    fill(step)
    step.execute()
    return step


# ------------------------------------------------------------------ text columns


@pytest.mark.parametrize("dtype, offered", [
    pytest.param(object, True, id="object-text"),
    pytest.param("string", True, id="string"),
    pytest.param("str" if PANDAS_3 else "string", True, id="str"),
    pytest.param("category", False, id="category"),
])
def test_text_columns_are_those_of_text_dtypes(dtype, offered):
    frame = pd.DataFrame({"b": pd.Series(["x", "y"], dtype=dtype), "n": [1, 2]})
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step = to.ToLowercase(frame_manager=manager_of(frame))
    assert step.string_columns == (["b"] if offered else [])


def test_object_columns_count_as_text_when_their_values_are_text_in_the_frames_order():
    # pandas' text methods refuse an object column of numbers or truth values
    frame = pd.DataFrame({"c": pd.Series(["x", None], dtype=object),
                          "b": pd.Series([1, 2], dtype=object), "n": [1, 2],
                          "flag": pd.Series([True, False], dtype=object),
                          "mixed": pd.Series(["x", 1], dtype=object),
                          "a": pd.Series(["x", "y"], dtype="string")})
    assert to.SplitString(frame_manager=manager_of(frame)).string_columns == ["c", "mixed", "a"]


@pytest.mark.parametrize("cls", [to.ToLowercase, to.SplitString, to.FindAndReplaceText,
                                 to.ExtractText], ids=lambda c: c.__name__)
def test_a_frame_without_text_shows_only_the_message_under_the_forms_title(cls):
    step = cls(frame_manager=manager_of(pd.DataFrame({"n": [1], "c": pd.Categorical(["x"])})))
    window = WindowWithLoaderAndErrorModal()
    window.set_title("Rename column")  # what the window showed before
    step.render_in(window)
    assert not hasattr(step, "column_input") and not hasattr(step, "columns_input")
    (message,) = window.content_box.children
    assert "no columns with data type string" in message.value
    assert "frondwise-notification-error" in message._dom_classes
    # The title the form shows where it can work.
    working = WindowWithLoaderAndErrorModal()
    cls(frame_manager=manager_of(pd.DataFrame({"t": ["x"]}))).render_in(working)
    assert window.title_html.value == working.title_html.value != "<h3></h3>"


def test_class_texts():
    assert to.ToLowercase.description == (
        "Change text: convert text to lowercase (string transformation)")
    assert to.LengthOfString.description == (
        "Change text: count the characters in text (including spaces and punctuation) "
        "(string transformation)")
    assert to.SplitString.name == "Split text column"
    assert to.Capitalize.__doc__ == "Put a capital letter at the beginning of each string in a cell."


# ------------------------------------------------------------------ the six operations


SIMPLE = [
    (to.ToLowercase, "_lower", lambda s: s.str.lower()),
    (to.ToUppercase, "_upper", lambda s: s.str.upper()),
    (to.ToTitle, "_title", lambda s: s.str.title()),
    (to.Capitalize, "_capitalize", lambda s: s.str.capitalize()),
    (to.RemoveLeadingAndTrailingWhitespaces, "_stripped", lambda s: s.str.strip()),
    (to.LengthOfString, "_length", lambda s: s.str.len()),
]


@pytest.mark.parametrize("suffix", ["default", ""], ids=["default-suffix", "empty-suffix"])
@pytest.mark.parametrize("cls, default, method", SIMPLE, ids=[c.__name__ for c, _, _ in SIMPLE])
def test_simple_operations_add_or_overwrite_the_column(cls, default, method, suffix):
    frame = names()
    fm = manager_of(frame)
    step = cls(frame_manager=fm)
    assert step.new_column_name_suffix_input.value == default
    step.columns_input.value = ["name"]
    if suffix == "":
        step.new_column_name_suffix_input.value = ""
    step.execute()
    expected = frame.copy()
    expected["name" + (default if suffix == "default" else "")] = method(frame["name"])
    pd.testing.assert_frame_equal(fm.get_current_df(), expected)


def test_simple_operations_replay_in_one_history():
    frame = names()
    fm = manager_of(frame)
    for cls, _, _ in SIMPLE:
        for suffix in ("_x", ""):
            step = cls(frame_manager=fm)
            step.columns_input.value = ["name"]
            step.new_column_name_suffix_input.value = suffix
            step.execute()
    replay(fm, frame)


@pytest.mark.parametrize("chosen", [["a", "a_t"], ["a_t", "b", "a"], ["a", "a_t", "a_t_t"]],
                         ids=["column-then-its-new-name", "new-name-first",
                              "chain-of-new-names"])
@pytest.mark.parametrize("cls, default, method", SIMPLE, ids=[c.__name__ for c, _, _ in SIMPLE])
def test_a_new_name_that_is_another_chosen_column_takes_its_values_as_they_were(
        cls, default, method, chosen):
    frame = pd.DataFrame({"a": ["ab", "c"], "a_t": [" Xy ", None], "b": ["q", "rs"],
                          "a_t_t": ["mn ", "o"]}, dtype=object)
    fm = manager_of(frame)
    step = cls(frame_manager=fm)
    step.columns_input.value = chosen
    step.new_column_name_suffix_input.value = "_t"
    step.execute()
    expected = frame.copy()
    for column, values in {column + "_t": method(frame[column]) for column in chosen}.items():
        expected[column] = values
    pd.testing.assert_frame_equal(fm.get_current_df(), expected)
    replay(fm, frame)


def test_chosen_order_gives_the_line_order():
    fm = manager_of(pd.DataFrame({"a": ["x"], "b": ["y"]}, dtype=object))
    step = to.ToUppercase(frame_manager=fm)
    step.test_set_to_uppercase_input(["b", "a"])
    code = to.get_simple_string_transformation_code(step, "upper").split("\n")
    assert [line.split("[", 2)[2] for line in code] == ["'b'].str.upper()", "'a'].str.upper()"]


def test_setters_refuse_wrong_types_and_lowercase_resets_the_suffix():
    step = to.ToLowercase(frame_manager=manager_of(names()))
    step.new_column_name_suffix_input.value = "_x"
    step.test_set_to_lowercase_input(["name"])
    assert step.new_column_name_suffix_input.value == "_lower"
    with pytest.raises(TypeError, match="column_names"):
        step.test_set_to_lowercase_input("name")
    with pytest.raises(TypeError, match="suffix"):
        step.test_set_to_lowercase_input(["name"], 3)


# ------------------------------------------------------------------ split


SEPARATORS = [
    ("dot", ".", "a.b.c"),
    ("bar", "|", "a|b|c"),
    ("comma-blank", ", ", "a, b, c"),
    ("quote", "'", "a'b'c"),
    ("backslash", "\\", "a\\b\\c"),
    ("tab", "\t", "a\tb\tc"),
    ("line-feed", "\n", "a\nb\nc"),
    ("escaped-quote", "\\'", "a\\'b\\'c"),
]


def split_frame(value, index=(0, 1)):
    return pd.DataFrame({"t": pd.Series([value, "z"], dtype=object, index=list(index)),
                         "n": [1, 2]}, index=list(index))


@pytest.mark.parametrize("regex", [False, True], ids=["literal", "pattern"])
@pytest.mark.parametrize("case_id, separator, value", SEPARATORS,
                         ids=[s[0] for s in SEPARATORS])
def test_separators_are_literals_and_split_as_typed(case_id, separator, value, regex):
    frame = split_frame(value)
    fm = manager_of(frame)
    step = to.SplitString(frame_manager=fm)
    step.test_set_split_string_input("t", separator, use_regular_expression=regex)
    code = step.get_final_code()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        compile(code, "<split>", "exec")
    if regex:
        try:
            expected_pieces = frame["t"].str.split(separator, expand=True, regex=True)
        except Exception as error:  # not a valid pattern: refused when run
            with pytest.raises(type(error)):
                step.execute()
            return
    else:
        expected_pieces = frame["t"].str.split(separator, expand=True, regex=False)
    step.execute()
    result = fm.get_current_df()
    pieces = result.iloc[:, 2:]
    assert list(pieces.columns) == [f"t_{i}" for i in range(expected_pieces.shape[1])]
    assert pieces.values.tolist() == expected_pieces.values.tolist()
    if not regex:
        assert pieces.iloc[0].tolist() == value.split(separator)


def test_every_separator_replays_in_one_history():
    frame = pd.DataFrame({"t": pd.Series(["".join(v for _, _, v in SEPARATORS)], dtype=object)})
    fm = manager_of(frame)
    for _, separator, _ in SEPARATORS:
        for regex in (False, True):
            if regex and separator in ("|", "\\", "\\'"):
                continue  # no valid pattern, or one that matches everywhere
            step = to.SplitString(frame_manager=fm)
            step.test_set_split_string_input("t", separator, use_regular_expression=regex,
                                             max_number_of_splits="2")
            step.execute()
    assert len(fm.transformations) == 13
    replay(fm, frame)


def test_split_keeps_the_rows_of_a_duplicate_index_and_renames_an_existing_piece():
    frame = split_frame("a b", index=(7, 7))
    frame["t_0"] = ["old", "old"]
    fm = manager_of(frame)
    step = to.SplitString(frame_manager=fm)
    step.test_set_split_string_input("t", " ", max_number_of_splits="1")
    step.execute()
    result = fm.get_current_df()
    assert len(result) == 2 and list(result.index) == [7, 7]
    assert list(result.columns) == ["t", "n", "t_0", "t_0_2", "t_1"]
    assert result["t_0"].tolist() == ["old", "old"]
    assert result["t_0_2"].tolist() == ["a", "z"]
    replay(fm, frame)


@pytest.mark.parametrize("limit, written", [
    ("3", ", n=3"), ("", ""), ("0", ""), ("-2", ""), ("2.5", ""), ("x", "")])
def test_split_limit(limit, written):
    step = to.SplitString(frame_manager=manager_of(split_frame("a b")))
    step.test_set_split_string_input("t", " ", max_number_of_splits=limit)
    assert f"' '{written}, expand=True" in step.get_code()


@pytest.mark.parametrize("column, separator, message", [
    (None, " ", "No column"), ("t", "", "Separator"),
])
def test_split_refuses_a_missing_column_or_separator(column, separator, message):
    fm = manager_of(split_frame("a b"))
    step = to.SplitString(frame_manager=fm)
    step.test_set_split_string_input(column, separator)
    with pytest.raises(FrondwiseError, match=message):
        step.execute()
    assert fm.transformations == []


def long_value_among_short(value):
    texts = pd.Series(["a b"] * 20_000, dtype=object)
    texts[7] = value
    return pd.DataFrame({"t": texts})


# One value of 2,000,000 pieces among 20,000 short ones: 40 billion cells. The
# pieces are counted by the separator as typed: literal text (dots, not any
# character) or a pattern.
@pytest.mark.parametrize("separator, regex, value", [
    (" ", False, " ".join(["w"] * 2_000_000)),
    (".", False, ".".join(["w"] * 2_000_000)),
    (r"\s+", True, "  ".join(["w"] * 2_000_000)),
], ids=["space", "literal-dot", "pattern"])
def test_a_split_beyond_memory_is_refused_and_runs_with_a_limit(separator, regex, value):
    frame = long_value_among_short(value)
    fm = manager_of(frame)
    step = to.SplitString(frame_manager=fm)
    step.test_set_split_string_input("t", separator, use_regular_expression=regex)
    with pytest.raises(FrondwiseError) as refused:
        step.execute()
    assert str(refused.value).startswith("This split would make about 20,000 rows and "
                                         "2,000,001 columns")
    assert str(refused.value).endswith(
        "the value that splits into the most pieces (2,000,000) is in row <b>7</b>")
    assert fm.transformations == []
    step.max_number_of_splits.value = "2"
    step.execute()
    assert fm.get_current_df().columns.tolist() == ["t", "t_0", "t_1", "t_2"]
    replay(fm, frame)


# The frame's hours as its named row index, which the interface numbers: the
# row of the most pieces is named by its hour.
def test_a_split_beyond_memory_names_the_row_by_the_label_of_the_users_frame():
    frame = long_value_among_short(" ".join(["w"] * 2_000_000))
    frame.index = pd.date_range("2024-01-01", periods=len(frame), freq="h", name="at")
    step = to.SplitString(frame_manager=manager_of(frame))
    step.test_set_split_string_input("t", " ")
    with pytest.raises(FrondwiseError) as refused:
        step.execute()
    assert str(refused.value).endswith("is in row <b>2024-01-01 07:00:00</b>")


def test_split_presets_and_escape():
    frame = split_frame("a b")
    preset = to.SplitString(frame_manager=manager_of(frame), default_manipulation_options={
        "selected_column_name": "t", "selected_pattern": "-",
        "focus_column_input_after_init": False})
    assert (preset.column_input.value, preset.pattern_input.value) == ("t", "-")
    assert preset.column_input.focus_after_init is False
    plain = to.SplitString(frame_manager=manager_of(frame))
    assert (plain.column_input.value, plain.pattern_input.value) == (None, "")
    assert plain._escape("a.b |\t") == "a\\.b\\ \\|\\\t"
    assert preset.get_description() == ("<b>Manipulate strings</b> of 't' and perform a split "
                                         "on '-'")
    with pytest.raises(TypeError, match="separator"):
        plain.test_set_split_string_input("t", 3)


# ------------------------------------------------------------------ find and replace


QUOTING = [
    ("quote", "it's", "it is", False, "it's here", "it is here"),
    ("double-quote", 'say "x"', "y", False, 'say "x" now', "y now"),
    ("escaped-quote", "\\'", "!", False, "a\\'b", "a!b"),
    ("backslash-end", "a\\", "b", False, "xa\\", "xb"),
    ("pattern", r"\d+", "#", True, "a12b3", "a#b#"),
    ("group", r"(\w+), (\w+)", r"\2 \1", True, "Doe, Jane", "Jane Doe"),
    ("literal-dot", ".", "!", False, "a.b", "a!b"),
    ("empty-find", "", "-", False, "ab", "-a-b-"),
]


@pytest.mark.parametrize("case_id, find, replace, regex, before, after", QUOTING,
                         ids=[q[0] for q in QUOTING])
def test_find_and_replace_takes_typed_text_literally(case_id, find, replace, regex, before,
                                                     after):
    frame = pd.DataFrame({'co"l\\': pd.Series([before], dtype=object)})
    fm = manager_of(frame)
    step = to.FindAndReplaceText(frame_manager=fm)
    step.test_set_find_replace_input('co"l\\', find, replace, regex)
    assert step.new_column_name_input.value == 'co"l\\'
    step.execute()
    assert fm.get_current_df()['co"l\\'].tolist() == [after]


def test_find_and_replace_quoting_replays_in_one_history():
    frame = pd.DataFrame({f"c{i}": pd.Series([q[4]], dtype=object) for i, q in enumerate(QUOTING)})
    fm = manager_of(frame)
    for i, (_, find, replace, regex, _, after) in enumerate(QUOTING):
        step = to.FindAndReplaceText(frame_manager=fm)
        step.test_set_find_replace_input(f"c{i}", find, replace, regex)
        step.execute()
        assert fm.get_current_df()[f"c{i}"].tolist() == [after]
    replay(fm, frame)


def test_find_and_replace_column_name_follows_and_refusals():
    fm = manager_of(pd.DataFrame({"a": ["x"], "b": ["y"]}, dtype=object))
    step = to.FindAndReplaceText(frame_manager=fm, default_manipulation_options={
        "selected_column_name": "a", "find": "x"})
    assert (step.new_column_name_input.value, step.find_input.value) == ("a", "x")
    step.new_column_name_input.value = "typed"
    step.column_input.value = "b"
    assert step.new_column_name_input.value == "b"
    step.new_column_name_input.value = ""
    with pytest.raises(FrondwiseError, match="New column name"):
        step.execute()
    step.column_input.value = None
    assert step.new_column_name_input.value == ""
    with pytest.raises(FrondwiseError, match="replace text"):
        step.execute()
    assert fm.transformations == []
    with pytest.raises(TypeError, match="find_string"):
        step.test_set_find_replace_input("a", 1, "b", False)


# ------------------------------------------------------------------ extract by position


@pytest.mark.parametrize("start, stop, expected, said", [
    (" 7 ", "", "h", "'7' until the position 'end'"),
    ("+7", "", "h", "'7'"),
    ("1_0", "", "", "'10'"),
    ("-3", "", "fgh", "'-3'"),
    ("", "2", "ab", "'beginning' until the position '2'"),
    ("", "", "abcdefgh", "'beginning' until the position 'end'"),
])
def test_positions_are_whole_numbers_as_python_reads_them(start, stop, expected, said):
    frame = pd.DataFrame({"t": pd.Series(["abcdefgh"], dtype=object)})
    fm = manager_of(frame)
    step = to.ExtractText(frame_manager=fm)
    assert step.new_column_name_input.value == ""
    step.column_input.value = "t"
    step.start_position.value, step.stop_position.value = start, stop
    step.execute()
    assert fm.get_current_df()["t"].tolist() == [expected]
    assert said in step.get_description()


def test_positions_replay_in_one_history():
    frame = pd.DataFrame({"t": pd.Series(["abcdefgh"], dtype=object)})
    fm = manager_of(frame)
    for i, (start, stop) in enumerate([(" 7 ", ""), ("+7", ""), ("1_0", ""), ("-3", "-1"),
                                       ("", "")]):
        step = to.ExtractText(frame_manager=fm)
        step.column_input.value = "t"
        step.new_column_name_input.value = f"p{i}"
        step.start_position.value, step.stop_position.value = start, stop
        step.execute()
    assert fm.get_current_df().iloc[0].tolist() == ["abcdefgh", "h", "h", "", "fg", "abcdefgh"]
    replay(fm, frame)


@pytest.mark.parametrize("start, column, message", [
    ("3.5", "t", "no whole number"),
    ("  ", "t", "no whole number"),
    ("x", "t", "no whole number"),
    ("1", None, "No column"),
])
def test_extract_refuses_what_is_no_position_or_no_column(start, column, message):
    fm = manager_of(pd.DataFrame({"t": pd.Series(["abc"], dtype=object)}))
    step = to.ExtractText(frame_manager=fm)
    step.column_input.value = column
    step.start_position.value = start
    with pytest.raises(FrondwiseError, match=message):
        step.execute()
    assert fm.transformations == []
