"""User text that has no UTF-8 form: a lone surrogate such as "m\\ud800" is a valid
str (and a valid pandas column label). Widgets, the configuration store and the
display hook keep such text as it is, and every error they raise about it is the
intended Python error, never a failed conversion inside the extension."""

import pandas as pd
import pytest

from frondwise import config, helper
from frondwise.plugins import Text as PluginText
from frondwise.setup import notebook_display as nd
from frondwise.widgets import (Button, ClipboardButton, FrwAutocompleteTextV1, GlimpseRow,
                               Multiselect, Singleselect, Tab, Text, TextBaseWidget)
from frondwise.widgets.glimpse import GlimpsePanel

ODD = "m\ud800"


class FrameManager:
    def __init__(self, df):
        self.df = df

    def get_current_df(self):
        return self.df


def glimpse_panel_rows():
    df = pd.DataFrame({ODD: [1, 2, None], "b": ["x", "y", "x"]})
    panel = GlimpsePanel(frame_manager=FrameManager(df))
    return [(row.name, row.unique_count, row.missings_count) for row in panel.rows]


def dropdown_chosen_in_browser():
    dropdown = Multiselect(options=[ODD, "b"])
    dropdown._handle_custom_msg({"type": "on_change", "itemsDropdownSelect": [ODD]}, [])
    return dropdown.value, dropdown.label


# what is built or done, and what it must give
KEPT = [
    ("multiselect strings", lambda: Multiselect(options=[ODD, "b"], value=[ODD]).label, [ODD]),
    ("multiselect tuples", lambda: Multiselect(options=[(ODD, 1)], value=[1]).label, [ODD]),
    ("multiselect descriptions",
     lambda: Multiselect(options=[{"label": "a", "value": 1, "description": ODD}])
     .optionsDropdownSelect[0]["description"], ODD),
    ("singleselect value", lambda: Singleselect(options=[("a", ODD)], value=ODD).value, ODD),
    ("singleselect placeholder", lambda: Singleselect(options=["a"], placeholder=ODD).placeholder,
     ODD),
    ("dropdown chosen in the browser", dropdown_chosen_in_browser, ([ODD], [ODD])),
    ("glimpse row", lambda: GlimpseRow(name=ODD, dtype=ODD).name, ODD),
    ("glimpse panel of a frame", glimpse_panel_rows, [(ODD, "2", "1"), ("b", "2", "0")]),
    ("text value", lambda: Text(value=ODD).value, ODD),
    ("text description", lambda: Text(description=ODD).description, ODD),
    ("text placeholder from description", lambda: Text(description=ODD)._input.placeholder, ODD),
    ("text field", lambda: TextBaseWidget(value=ODD, placeholder=ODD).value, ODD),
    ("plug-in text", lambda: PluginText(description=ODD, value=ODD).value, ODD),
    ("autocomplete text", lambda: FrwAutocompleteTextV1(value=ODD).value, ODD),
    ("autocomplete column names",
     lambda: FrwAutocompleteTextV1(column_names=[ODD, 3]).column_names, [ODD, "3"]),
    ("button description", lambda: Button(description=ODD).description, ODD),
    ("clipboard button", lambda: ClipboardButton(description=ODD, copy_string=ODD).copy_string,
     ODD),
    ("tab title", lambda: Tab(title=ODD).title, ODD),
]


@pytest.mark.parametrize("make, expected", [c[1:] for c in KEPT], ids=[c[0] for c in KEPT])
def test_text_is_kept_as_given(make, expected):
    assert make() == expected


class HashRefused:
    def __hash__(self):
        raise TypeError(ODD)


# what is done, the error it must raise, a part of its message
REFUSED = [
    ("button style", lambda: Button(style=ODD), ValueError, "has to be one of"),
    ("unhashable label's own error",
     lambda: Multiselect(options=[(HashRefused(), 1)]), TypeError, ODD),
    ("unknown option", lambda: config.get_option(ODD), KeyError, ODD),
    ("unknown option set", lambda: config.set_option(ODD, 1), KeyError, "Known options"),
    ("option value", lambda: config.set_option("global.log_errors", ODD), TypeError,
     "takes True or False, not 'm\\ud800'"),
]


@pytest.mark.parametrize("action, error, message", [c[1:] for c in REFUSED],
                         ids=[c[0] for c in REFUSED])
def test_refusals_name_the_text(action, error, message):
    with pytest.raises(error) as caught:
        action()
    assert message in str(caught.value.args[0])


def test_display_hook_takes_a_name_without_utf8_form(monkeypatch):
    df = pd.DataFrame({"a": [1]})
    monkeypatch.setattr(helper, "get_dataframe_variable_names",
                        lambda frame, symbols: [ODD, "_7"], raising=False)
    assert nd._get_df_name(df, {ODD: df, "_7": df}) == ODD
    assert nd._get_df_name(df, {"_7": df, "df": 1}) == "df_2"
