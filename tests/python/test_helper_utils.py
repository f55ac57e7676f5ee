import math
import sys
import types

import numpy as np
import pandas as pd
import plotly.express as px
import plotly.graph_objects as go
import plotly.graph_objs as graph_objs
import pytest

from frondwise import helper
from frondwise.helper import utils
from frondwise.setup import user_symbols


class LoudStr(str):
    def __repr__(self):
        return "__import__('os')"


STRINGS = ["", "plain", "it's", 'say "hi"', "both ' and \"", "a\nb\r\tc", "back\\slash",
           "x']; import os; os.system('echo'); #", "\x00\x7f", "é ü 字", "\ud800",
           "DF_OLD", helper.DF_OLD, helper.DF_NEW + "x", "{DF_NEW}"]


@pytest.mark.parametrize("value", STRINGS + ["m\ud800", "\udfff'\"\\\n"])
def test_strings_are_written_as_literals_without_placeholders(value):
    code = helper.string_to_code(value)
    assert code == repr(value)
    assert eval(code, {"__builtins__": {}}) == value
    assert helper.DF_OLD not in code and helper.DF_NEW not in code
    assert "\n" not in code


LITERALS = [
    (LoudStr("abc"), "abc", str), (0, 0, int), (-12, -12, int), (10**30, 10**30, int),
    (1.5, 1.5, float), (1e300, 1e300, float), (True, True, bool), (False, False, bool),
    (None, None, type(None)), (np.int64(7), 7, int), (np.float32(0.5), 0.5, float),
    (np.bool_(True), True, bool), (float("inf"), float("inf"), float),
    (-float("inf"), -float("inf"), float), ([1, "a", None], [1, "a", None], list),
    (("a",), ("a",), tuple), ((), (), tuple), ([["x"], (1, 2.5)], [["x"], (1, 2.5)], list),
]


@pytest.mark.parametrize("value, expected, kind", LITERALS)
def test_literals_evaluate_to_their_value(value, expected, kind):
    result = eval(helper.string_to_code(value), {"__builtins__": {"float": float}})
    assert result == expected and type(result) is kind


def test_nan():
    assert math.isnan(eval(helper.string_to_code(float("nan"))))
    assert math.isnan(eval(helper.string_to_code(np.float64("nan"))))


class Odd:
    pass


@pytest.mark.parametrize("value, type_name", [
    (object(), "object"), ({1, 2}, "set"), (b"x", "bytes"),
    ({"a": Odd()}, "Odd"), ([1, (2, {3: Odd()})], "Odd"), ({Odd(): 1}, "Odd"),
], ids=["object", "set", "bytes", "dict-value", "nested", "dict-key"])
def test_unsupported_values_name_their_type(value, type_name):
    with pytest.raises(TypeError) as error:
        helper.string_to_code(value)
    assert type_name in error.value.args[0]


def test_a_container_that_holds_itself_is_refused_not_a_crash():
    loop = [1]
    loop.append(loop)
    nest = {}
    nest["self"] = nest
    for value in (loop, nest):
        with pytest.raises(RecursionError):
            helper.string_to_code(value)


def test_placeholders():
    assert helper.DF_OLD != helper.DF_NEW
    assert isinstance(helper.DF_OLD, str) and isinstance(helper.DF_NEW, str)
    assert not helper.DF_OLD.isprintable() and not helper.DF_NEW.isprintable()
    assert f"{helper.DF_OLD}" == helper.DF_OLD


OLD, NEW = helper.DF_OLD, helper.DF_NEW
REPLACEMENTS = [
    (f"{NEW} = {OLD}.copy()", dict(old_df_name="a", new_df_name="b"), "b = a.copy()"),
    (f"{NEW} = {OLD}", dict(old_df_name="a"), f"{NEW} = a"),
    (f"{NEW} = {OLD}", dict(new_df_name="b"), f"b = {OLD}"),
    (f"{NEW} = {OLD}", dict(), f"{NEW} = {OLD}"),
    (f"{OLD}{OLD}", dict(old_df_name=""), ""),
    # a name put in for one placeholder is not searched for the other
    (f"{OLD}|{NEW}", dict(old_df_name=NEW, new_df_name="n"), f"{NEW}|n"),
    (f"x = {OLD}['DF_OLD']", dict(old_df_name="df"), "x = df['DF_OLD']"),
    (f"x = {OLD}[{helper.string_to_code(OLD)}]", dict(old_df_name="df"),
     "x = df['\\ue000DF_OLD\\ue001']"),
]


@pytest.mark.parametrize("code, names, expected", REPLACEMENTS)
def test_replace_code_placeholder(code, names, expected):
    assert helper.replace_code_placeholder(code, **names) == expected


def test_replace_code_placeholder_rejects_bad_input():
    with pytest.raises(TypeError, match="str"):
        helper.replace_code_placeholder(None, old_df_name="a")
    with pytest.raises(TypeError, match="old_df_name"):
        helper.replace_code_placeholder("x", old_df_name=5)


NAMES = [
    ("df", True), ("sales_2024", True), ("_mine", True), ("Über", True), ("In_", True),
    ("_in", True), ("_i3x", True), ("pd", True), ("np", True), ("match", True),
    ("class", False), ("None", False), ("lambda", False), ("", False), ("2x", False),
    ("a b", False), ("a-b", False), ("m\ud800", False), (5, False), (None, False),
    ("_", False), ("__", False), ("___", False), ("_5", False), ("_i", False), ("_ii", False),
    ("_iii", False), ("_i3", False), ("_ih", False), ("_oh", False), ("_dh", False),
    ("In", False), ("Out", False),
]


@pytest.mark.parametrize("name, expected", NAMES, ids=[repr(n) for n, _ in NAMES])
def test_is_code_name(name, expected):
    assert utils.is_code_name(name) is expected


@pytest.mark.parametrize("name, expected", [
    ("pd", True), ("np", True), ("df", False), ("pandas", False), ("PD", False),
    ("pd ", False), (None, False), (["pd"], False),
])
def test_shadows_code_names(name, expected):
    assert utils.shadows_code_names(name) is expected


PD, NP = "import pandas as pd\n", "import numpy as np\n"

# (id, code, the user's namespace, import lines)
IMPORT_CASES = [
    ("pandas-and-numpy", "df['b'] = pd.cut(df['a'], bins=[0, np.inf])", None, PD + NP),
    ("lines-in-fixed-order", "x = np.nan\ny = pd.NA", {}, PD + NP),
    ("neither-used", "df = df.dropna()", None, ""),
    ("in-the-namespace", "df['c'] = np.where(df['a'] > 0, 1, 0)", {"np": np}, ""),
    ("namespace-holds-one", "x = [pd.NA, np.nan]", {"pd": pd}, NP),
    ("another-object-under-the-name", "x = pd.NA", {"pd": np}, PD),
    ("the-module-under-another-name", "x = pd.NA", {"pandas": pd}, PD),
    ("a-text-under-the-name", "x = np.nan", {"np": "np"}, NP),
    ("imported-by-the-code", "import numpy as np\nx = np.nan", None, ""),
    ("imported-after-a-dot-name", "import numpy\nx = numpy.nan + np.nan", None, NP),
    ("names-in-texts-and-comments", "df['np.x'] = df.pd  # pd.NA, np.nan", None, ""),
    ("chart-aliases", "fig = px.bar(df)\nfig.add_trace(go.Bar())\npio.write_json(fig, 'f')",
     {"go": go}, "import plotly.express as px\nimport plotly.io as pio\n"),
    ("graph-objects-under-go-either-module", "fig = go.Figure()", {"go": go}, ""),
    ("graph-objs-under-go-either-module", "fig = go.Figure()", {"go": graph_objs}, ""),
    ("graph-objects-line", "fig = go.Figure()", {"go": px},
     "import plotly.graph_objs as go\n"),
    ("line-held-by-code-that-does-not-parse", "import plotly.io as pio\npio.write_json(fig,",
     None, ""),
    ("indented", "\n    df = pd.concat([df, df])\n    ", None, PD),
    ("does-not-parse", "df = pd.concat([df,", None, PD),
]


@pytest.mark.parametrize("code, symbols, expected", [c[1:] for c in IMPORT_CASES],
                         ids=[c[0] for c in IMPORT_CASES])
def test_import_lines(code, symbols, expected):
    assert helper.import_lines(code, symbols) == expected


def test_import_lines_take_code_as_text():
    with pytest.raises(TypeError, match="takes the code as a str, not bytes"):
        helper.import_lines(b"pd.NA")


def test_dataframe_variable_names():
    df, other = pd.DataFrame(), pd.DataFrame()
    symbols = {"_": df, "__": df, "___": df, "_7": df, "_i": df, "_i3": df, "Out": df,
               "In": df, "_mine": df, "b": df, "a": df, "c": other, "not a name": df,
               "class": df, 5: df}
    assert helper.get_dataframe_variable_names(df, symbols) == ["b", "a", "_mine"]
    assert helper.get_dataframe_variable_names(df, {}) == []
    assert helper.guess_dataframe_name(df, symbols) == "b"
    assert helper.guess_dataframe_name(df, {"_": df}) == "df"
    assert helper.guess_dataframe_name(df, {"df": other}) == "df_2"


LOGGERS = [
    (helper.log_action, "action", ["category", "component", "action"]),
    (helper.log_view, "view", ["category", "view", "action"]),
    (helper.log_error, "error", ["category", "source", "message"]),
    (helper.log_jupyter_action, "jupyter", ["category", "place", "action"]),
    (helper.log_setup, "setup", ["category", "place", "action"]),
]


class Unprintable:
    def __str__(self):
        raise RuntimeError("no")

    __repr__ = __str__


@pytest.mark.parametrize("log, kind, fields", LOGGERS)
def test_logging_records_events_and_never_raises(log, kind, fields):
    utils.clear_logged_events()
    assert log("c", "p", "a") is None
    event = utils.get_logged_events()[-1]
    assert event["kind"] == kind and [event[f] for f in fields] == ["c", "p", "a"]
    log()
    log(1, 2, 3, 4, 5, x=[1])
    log("c", Unprintable(), pd.DataFrame, extra=Unprintable())
    assert len(utils.get_logged_events()) == 4
    event = utils.get_logged_events()[-1]
    assert event[fields[1]] == "Unprintable" and event[fields[2]] == "DataFrame"


def test_logged_details_and_bound():
    utils.clear_logged_events()
    helper.log_action("general", "Comp", "click", rows=3, frame=pd.DataFrame())
    assert utils.get_logged_events()[0]["details"] == {"rows": 3, "frame": "DataFrame"}
    for i in range(1500):
        helper.log_view("views", "V", str(i))
    events = utils.get_logged_events()
    assert len(events) == 1000 and events[-1]["action"] == "1499"
    events.clear()  # a copy
    assert len(utils.get_logged_events()) == 1000
    utils.clear_logged_events()
    assert utils.get_logged_events() == []


def test_user_symbols_outside_and_inside_ipython(monkeypatch):
    fallback = user_symbols.get_user_symbols()
    assert isinstance(fallback, dict) and user_symbols.get_user_symbols() is fallback
    namespace = {"x": 1}
    shell = types.SimpleNamespace(user_ns=namespace)
    fake = types.SimpleNamespace(get_ipython=lambda: shell)
    monkeypatch.setitem(sys.modules, "IPython", fake)
    assert user_symbols.get_user_symbols() is namespace
    fake.get_ipython = lambda: None
    assert user_symbols.get_user_symbols() is fallback
