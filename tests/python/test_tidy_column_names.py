"""Cleaning every column name in one fixed way, on both pandas lines."""

import pandas as pd
import pytest

from frondwise.helper import DF_OLD
from frondwise.transformations.tidy_column_names import TidyColumnNames
from conftest import manager_of, replay

pytestmark = pytest.mark.usefixtures("inline")

NAMES = [
    (" First Name", "first_name"),
    ("Price (USD)", "price_usd"),
    ("CustomerID", "customer_id"),
    ("XMLParser", "xml_parser"),
    ("sales2020Total", "sales2020_total"),
    ("a - b", "a_b"),
    ("A.B", "ab"),
    ("__x__", "_x_"),
    ("Total (%)", "total_%"),
    ("Größe", "größe"),
    ("already_clean", "already_clean"),
    ("back\\slash", "backslash"),
    ("{<?!:;,>}", ""),
]


@pytest.mark.parametrize("name, cleaned", NAMES, ids=[n for n, _ in NAMES])
def test_each_name_is_cleaned(name, cleaned):
    original = pd.DataFrame({name: [1], "other": [2]})
    fm = manager_of(original)
    TidyColumnNames(frame_manager=fm, column=name).execute()
    assert list(fm.get_current_df().columns) == [cleaned, "other"]
    replay(fm, original)


def test_names_that_clean_alike_are_made_unique_by_the_frame_manager():
    original = pd.DataFrame({"a-b": [1], "a b": [2], "A_B": [3]})
    fm = manager_of(original)
    TidyColumnNames(frame_manager=fm).execute()
    columns = list(fm.get_current_df().columns)
    assert len(set(columns)) == 3 and columns[0] == "a_b"
    assert fm.get_current_df().iloc[0].tolist() == [1, 2, 3]
    replay(fm, original)


def test_the_code_and_the_description_are_fixed():
    step = TidyColumnNames(frame_manager=manager_of(pd.DataFrame({"a": [1]})))
    pad = " " * 4
    assert step.get_code() == "\n".join([
        f"{DF_OLD}.columns = (",
        pad + f"{DF_OLD}.columns",
        pad + ".str.strip()",
        pad + ".str.replace('((?<=[a-z0-9])[A-Z]|(?!^)[A-Z](?=[a-z]))', r'_\\1', regex=True)",
        pad + ".str.lower()",
        pad + ".str.replace('[ _-]+', '_', regex=True)",
        pad + ".str.replace('[}{)(><.!?\\\\\\\\:;,-]', '', regex=True)",
        ")",
    ])
    assert step.get_description() == "<b>Clean column names</b>"


def test_a_positional_argument_is_refused_before_the_base_sees_it():
    fm = manager_of(pd.DataFrame({"a": [1]}))
    with pytest.raises(TypeError, match=r"TidyColumnNames.__init__\(\) takes 1 positional"):
        TidyColumnNames(fm)
