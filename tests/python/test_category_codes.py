"""Integer codes for the values of columns, with a chosen code for missing
values."""

import pandas as pd
import pytest

from frondwise.helper import FrondwiseError
from frondwise.transformations import CategoryCodes
from conftest import manager_of, replay

pytestmark = pytest.mark.usefixtures("inline")

VALUES = ["c", "a", "a", "b", "b", "b", None]


def frame():
    return pd.DataFrame({"v": pd.Series(VALUES, dtype=object), "n": [3, 1, 1, 2, 2, 2, 9]})


def fill(step, columns, by_frequency=True, missing="-1", suffix="_label"):
    step.columns.value = columns
    step.sort_label_codes.value = by_frequency
    step.na_sentinel.value = missing
    step.new_column_suffix.value = suffix


CASES = [
    # id, by frequency, missing code, expected codes of VALUES
    # b is the most common value, then a, then c; ties would go by first appearance
    ("by-frequency", True, "-1", [2, 1, 1, 0, 0, 0, -1]),
    ("by-frequency-code-7", True, "7", [2, 1, 1, 0, 0, 0, 7]),
    ("sorted", False, "-1", [2, 0, 0, 1, 1, 1, -1]),
    ("sorted-code-7", False, " 7 ", [2, 0, 0, 1, 1, 1, 7]),
    ("underscores-and-sign", False, "+1_0", [2, 0, 0, 1, 1, 1, 10]),
]


@pytest.mark.parametrize("by_frequency, missing, codes", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_codes_of_a_column(by_frequency, missing, codes):
    original = frame()
    fm = manager_of(original)
    step = CategoryCodes(frame_manager=fm, column="v")
    fill(step, ["v"], by_frequency, missing)
    step.execute()
    result = fm.get_current_df()
    assert result["v_label"].tolist() == codes
    assert result["v"].tolist() == original["v"].tolist()
    assert fm.get_current_df_name() == "df"


def test_the_cases_replay_as_one_history():
    original = frame()
    fm = manager_of(original)
    for case_id, by_frequency, missing, codes in CASES:
        step = CategoryCodes(frame_manager=fm)
        fill(step, ["v"], by_frequency, missing, suffix="_" + case_id)
        step.execute()
        assert fm.get_current_df()["v_" + case_id].tolist() == codes
    replay(fm, original)


def test_ties_go_by_first_appearance():
    original = pd.DataFrame({"v": ["y", "x", "x", "y", "z"]})
    fm = manager_of(original)
    step = CategoryCodes(frame_manager=fm)
    fill(step, ["v"])
    step.execute()
    assert fm.get_current_df()["v_label"].tolist() == [0, 1, 1, 0, 2]
    replay(fm, original)


@pytest.mark.parametrize("columns, suffix, expected", [
    (["n", "v"], "_code", ["v", "n", "n_code", "v_code"]),
    (["v"], "", ["v", "n"]),
    (["v"], "_x", ["v", "n", "v_x"]),
], ids=["two-in-order-of-choice", "empty-suffix-overwrites", "suffix"])
def test_columns_and_suffix(columns, suffix, expected):
    original = frame()
    fm = manager_of(original)
    step = CategoryCodes(frame_manager=fm)
    fill(step, columns, suffix=suffix)
    code = step.get_code()
    assert code.count("factorize") == len(columns)
    step.execute()
    assert list(fm.get_current_df().columns) == expected


def test_a_suffix_that_names_another_column_overwrites_it():
    original = pd.DataFrame({"v": ["a", "b"], "v_label": [0.5, 0.5]})
    fm = manager_of(original)
    step = CategoryCodes(frame_manager=fm)
    fill(step, ["v"])
    step.execute()
    assert fm.get_current_df()["v_label"].tolist() == [0, 1]


def test_all_columns_gives_every_column_in_frame_order():
    original = frame()
    fm = manager_of(original)
    step = CategoryCodes(frame_manager=fm)
    fill(step, ["[All columns]"])
    step.execute()
    assert list(fm.get_current_df().columns) == ["v", "n", "v_label", "n_label"]


@pytest.mark.parametrize("text", ["1.5", "abc", "", "<b>1</b>"])
def test_a_missing_value_code_that_is_no_integer_is_refused(text):
    fm = manager_of(frame())
    step = CategoryCodes(frame_manager=fm)
    fill(step, ["v"], missing=text)
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    escaped = text.replace("<", "&lt;").replace(">", "&gt;")
    assert str(error.value) == (
        "The code for the missing values needs to be an integer (e.g. 0, 1, -1, etc).<br>\n"
        f"            It seems like the current value ({escaped}) is not an integer.<br>\n"
        "            Please adjust the value")
    assert fm.transformations == []


@pytest.mark.parametrize("columns, message", [
    ([], "No columns are selected"),
    (["[Datetime columns]"], "No columns match the selection"),
])
def test_no_column_is_refused(columns, message):
    fm = manager_of(frame())
    step = CategoryCodes(frame_manager=fm)
    fill(step, columns)
    with pytest.raises(FrondwiseError, match=message):
        step.execute()
    assert fm.transformations == []


def test_the_form_and_its_preview():
    fm = manager_of(frame())
    step = CategoryCodes(frame_manager=fm)
    assert step.get_description() == "CategoryCodes"
    assert step.na_sentinel.value == "-1" and step.new_column_suffix.value == "_label"
    assert step.sort_label_codes.value is True
    assert "frondwise-checkbox" in step.sort_label_codes._dom_classes
    fill(step, ["v"])
    assert "df[&#x27;v_label&#x27;]" in step.code_preview_outlet.value
    step.sort_label_codes.value = False
    assert "sort=True" in step.code_preview_outlet.value
    step.na_sentinel.value = "7"
    assert ".replace(-1, 7)" in step.code_preview_outlet.value
