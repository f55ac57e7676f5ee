"""Extracting date and time attributes: every attribute on columns of each
unit and time zone, the column choice, the header and the refusals."""

import pandas as pd
import pytest

from frondwise.helper import DF_OLD, FrondwiseError, WindowWithLoaderAndErrorModal
from frondwise.transformations import date_parts_extractor as dpe
from conftest import manager_of, replay

pytestmark = [pytest.mark.usefixtures("inline"), pytest.mark.filterwarnings("error")]

TIMES = ["2015-12-31 23:59:58.123456", "2016-02-29 06:07:08.5", "1969-12-31 23:59:59"]

# What each attribute must hold, from pandas' own accessors; the week is the
# ISO week and the timestamp whole seconds since 1970-01-01 UTC.
EXPECTED = {
    "year": lambda s: s.dt.year,
    "quarter": lambda s: s.dt.quarter,
    "month_number": lambda s: s.dt.month,
    "month_name": lambda s: s.dt.month_name(),
    "dayofyear": lambda s: s.dt.day_of_year,
    "dayofmonth": lambda s: s.dt.day,
    "dayofweek": lambda s: s.dt.day_of_week,
    "weekday_name": lambda s: s.dt.day_name(),
    "hour": lambda s: s.dt.hour,
    "minute": lambda s: s.dt.minute,
    "second": lambda s: s.dt.second,
    "microsecond": lambda s: s.dt.microsecond,
    "nanosecond": lambda s: s.dt.nanosecond,
    "is_leap_year": lambda s: s.dt.is_leap_year,
    "is_year_start": lambda s: s.dt.is_year_start,
    "is_year_end": lambda s: s.dt.is_year_end,
    "is_quarter_start": lambda s: s.dt.is_quarter_start,
    "is_quarter_end": lambda s: s.dt.is_quarter_end,
    "is_month_start": lambda s: s.dt.is_month_start,
    "is_month_end": lambda s: s.dt.is_month_end,
}


def column(kind):
    times = pd.to_datetime(pd.Series(TIMES), format="ISO8601")
    if kind == "naive-ns":
        return times.dt.as_unit("ns")
    if kind == "naive-us":
        return times.dt.as_unit("us")
    # Berlin is an hour ahead of UTC in winter; a missing time stays missing.
    zoned = times.dt.as_unit("ms").dt.tz_localize("Europe/Berlin")
    return zoned.where(zoned.index != 1)


WEEKS = {"naive-ns": [53, 9, 1], "naive-us": [53, 9, 1], "zoned": [53, None, 1]}
SECONDS = {"naive-ns": [1451606398, 1456726028, -1], "naive-us": [1451606398, 1456726028, -1],
           "zoned": [1451602798, None, -3601]}


@pytest.mark.parametrize("kind", ["naive-ns", "naive-us", "zoned"])
def test_every_attribute(kind):
    frame = pd.DataFrame({"when": column(kind), "n": [1, 2, 3]})
    fm = manager_of(frame)
    step = dpe.DatePartsExtractor(frame_manager=fm, column="when")
    step.selected_attributes.value = list(dpe.DATETIME_ATTRIBUTES)
    assert step.get_code().count("\n") == 21
    step.execute()
    result = fm.get_current_df()
    for key, expected in EXPECTED.items():
        pd.testing.assert_series_equal(result[f"when_{key}"], expected(frame["when"]),
                                       check_names=False)
    as_list = lambda s: [None if pd.isna(x) else int(x) for x in s]  # noqa: E731
    assert as_list(result["when_week"]) == WEEKS[kind]
    assert as_list(result["when_timestamp"]) == SECONDS[kind]
    replay(fm, frame)


def test_the_table():
    keys = list(dpe.DATETIME_ATTRIBUTES)
    assert len(keys) == 22 and keys[0] == "year" and keys[-1] == "timestamp"
    for key, entry in dpe.DATETIME_ATTRIBUTES.items():
        assert list(entry) == ["name", "suffix", "description", "code"]
        assert entry["suffix"] == key
        assert entry["code"].startswith(f"{DF_OLD}['%s'] = {DF_OLD}['%s']")
        assert entry["code"].count("%s") == 2
    assert dpe.DATETIME_ATTRIBUTES["weekday_name"]["description"] == "Weekday name, e.g. Thursday"


def test_lines_follow_the_order_of_choosing():
    fm = manager_of(pd.DataFrame({"date": pd.to_datetime(["2024-01-01"])}))
    step = dpe.DatePartsExtractor(frame_manager=fm, column="date")
    step.selected_attributes.value = ["weekday_name", "year"]
    assert step.get_code() == (f"{DF_OLD}['date_weekday_name'] = {DF_OLD}['date'].dt.day_name()\n"
                               f"{DF_OLD}['date_year'] = {DF_OLD}['date'].dt.year")
    assert step.get_description() == ("<b>Extract datetime attribute(s)</b> weekday name, year "
                                      "from 'date'")
    assert "date_weekday_name" in step.code_preview_outlet.value


def test_an_existing_column_of_the_new_name_is_overwritten():
    frame = pd.DataFrame({"d": pd.to_datetime(["2024-01-01"]), "d_year": ["old"]})
    fm = manager_of(frame)
    step = dpe.DatePartsExtractor(frame_manager=fm, column="d")
    step.selected_attributes.value = ["year"]
    step.execute()
    assert fm.get_current_df()["d_year"].tolist() == [2024]


def frame_with_two_datetime_columns():
    return pd.DataFrame({"a": pd.to_datetime(["2024-01-01"]), "n": [1],
                         "b": pd.to_datetime(["2023-05-06"]).tz_localize("UTC")})


def test_the_column_dropdown_offers_naive_and_zoned_columns():
    fm = manager_of(frame_with_two_datetime_columns())
    step = dpe.DatePartsExtractor(frame_manager=fm)
    assert step.datetime_columns == ["a", "b"]
    assert step.column_selector.value == "a" and step.column == "a"
    step.selected_attributes.value = ["year"]
    step.column_selector.value = "b"
    assert step.column == "b"
    assert "'b_year'" in step.get_code() and "from 'b'" in step.get_description()
    step.execute()
    assert fm.get_current_df()["b_year"].tolist() == [2023]


def rendered_texts(step):
    window = WindowWithLoaderAndErrorModal()
    step.render_in(window)
    texts, todo = [], [window]
    while todo:
        widget = todo.pop()
        texts.append(getattr(widget, "value", None))
        todo.extend(getattr(widget, "children", ()))
    return [text for text in texts if isinstance(text, str)]


@pytest.mark.parametrize("frame, column, dropdown, message", [
    (pd.DataFrame({"n": [1]}), None, False, True),
    (pd.DataFrame({"n": [1]}), "", False, True),
    (frame_with_two_datetime_columns(), "", True, False),
    (pd.DataFrame({"n": [1]}), "n", False, False),
], ids=["no-datetime", "empty-name-no-datetime", "empty-name", "given-column"])
def test_what_the_form_shows(frame, column, dropdown, message):
    step = dpe.DatePartsExtractor(frame_manager=manager_of(frame), column=column)
    texts = rendered_texts(step)
    assert hasattr(step, "column_selector") is dropdown
    assert any("contains no columns with data type datetime" in t for t in texts) is message
    if message:
        with pytest.raises(FrondwiseError, match="no columns with data type datetime"):
            step.execute()


def test_the_header_and_description_escape_the_column():
    name = "<img src=x onerror=alert(1)>"
    fm = manager_of(pd.DataFrame({name: pd.to_datetime(["2024-01-01"])}))
    step = dpe.DatePartsExtractor(frame_manager=fm, column=name)
    step.selected_attributes.value = ["year"]
    assert step.header.value == "From '&lt;img src=x onerror=alert(1)&gt;' extract"
    assert "<img" not in step.get_description()


def test_nothing_chosen_is_refused():
    fm = manager_of(pd.DataFrame({"d": pd.to_datetime(["2024-01-01"])}))
    step = dpe.DatePartsExtractor(frame_manager=fm, column="d")
    with pytest.raises(FrondwiseError) as error:
        step.execute()
    assert str(error.value) == ("You did not select an attribute that you want to extract.<br>"
                                "Please choose at least one attribute")
    assert fm.transformations == []
