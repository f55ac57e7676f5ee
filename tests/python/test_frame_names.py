"""Names of result frames enter the exported code bare: a name that is no
variable name, or that would shadow what the exported code needs (pd, np),
is refused with a clear message and changes nothing. Names and column labels
that have no UTF-8 form (a lone surrogate) stay Python text: they are refused
or shown with the intended message, never a C++ conversion error."""

import html

import pandas as pd
import pytest

from frondwise.frame_manager import FrameManager
from frondwise.helper import DF_NEW, DF_OLD, FrondwiseError, exec_code
from test_frame_manager import Step, add_column, frame, run
from test_ui_framework import CsvLoader, DropColumn

SHADOWS = "the exported code needs it"
INVALID = "not a valid name for a Python variable"
SURROGATE = "m\ud800"

# id, typed name, what the message says
REFUSED = [
    ("pandas", "pd", SHADOWS),
    ("numpy", "np", SHADOWS),
    ("pandas with spaces", "  pd ", SHADOWS),
    ("keyword", "class", INVALID),
    ("IPython output cache", "_", INVALID),
    ("IPython history", "Out", INVALID),
    ("lone surrogate", SURROGATE, INVALID),
]


@pytest.fixture
def namespace():
    df = pd.DataFrame({"a": [1, 2], "b": [3, 4]})
    return {"df": df, "pd": pd}


@pytest.fixture
def manager(namespace):
    return FrameManager(namespace["df"], symbols=namespace, df_name="df")


@pytest.mark.parametrize("name, says", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_a_step_refuses_the_result_name(manager, namespace, inline, name, says):
    before = dict(namespace)
    step = DropColumn(frame_manager=manager)
    step.set_column("a")
    step.new_df_name_input.value = name
    with pytest.raises(FrondwiseError) as info:
        step.execute()
    message = str(info.value)
    assert message.startswith(f"The name of the new dataframe <b>{html.escape(name.strip())}</b>")
    assert says in message and "<li>result</li>" in message
    assert step.result is None and manager.transformations == []
    assert namespace == before and namespace["pd"] is pd


@pytest.mark.parametrize("name, says", [("pd", SHADOWS), ("np", SHADOWS), (SURROGATE, INVALID)])
def test_a_loader_refuses_the_frame_name(inline, name, says):
    namespace = {}
    loader = CsvLoader(symbols=namespace)
    loader.new_df_name_input.value = name
    with pytest.raises(FrondwiseError, match=says):
        loader.execute()
    assert namespace == {} and loader.frame_manager is None


@pytest.mark.parametrize("name, says", [
    ("pd", "the exported code needs it for pandas or numpy"),
    ("np", "the exported code needs it for pandas or numpy"),
    (SURROGATE, "is not a valid Python variable name"),
])
def test_the_frame_manager_refuses_a_record_with_such_a_name(name, says):
    df = frame()
    fm = FrameManager(df, {"df": df})
    kept = run(fm, add_column("x", "c"))
    step = Step(f"{DF_NEW} = {DF_OLD}.copy()", "ok")
    run(fm, step)
    fm.undo()
    step.name = name
    step.result = dict(step.result, new_df_name=name)
    with pytest.raises(FrondwiseError, match=says):
        fm.update_transformation(step)
    assert fm.transformations == [kept] and fm.redo_transformations == [step]


def run_code_naming_it(manager):
    exec_code("y = 1", symbols={}, result_name=SURROGATE)


def open_a_step_named_so(manager):
    from frondwise.wrangler import Wrangler
    Wrangler(frame_manager=manager).open_step(SURROGATE)


@pytest.mark.parametrize("use, message", [
    (run_code_naming_it, "The code did not create a variable named <b>m\ud800</b>."),
    (open_a_step_named_so, "The step <b>m\ud800</b> is not available any more."),
], ids=["result name of exec_code", "step name in the main window"])
def test_names_without_utf8_form_reach_messages_as_text(manager, use, message):
    with pytest.raises(FrondwiseError) as info:
        use(manager)
    assert str(info.value) == message


def test_a_column_without_utf8_form_goes_through_a_step_and_the_export(inline):
    df = pd.DataFrame({SURROGATE: [1, 2], "b": [3, 4]})
    fm = FrameManager(df, symbols={"df": df}, df_name="df")
    step = DropColumn(frame_manager=fm)
    step.set_column(SURROGATE)
    step.execute()
    assert list(fm.get_current_df().columns) == ["b"]
    code = fm.get_transformations_code()
    code.encode("utf-8")                    # the code can be compiled and saved
    assert repr(SURROGATE) in code
    assert SURROGATE in fm.render_steps().children[0].value
    replay = {"df": df.copy(), "pd": pd}
    exec(code, replay)
    pd.testing.assert_frame_equal(replay["df"], fm.get_current_df())

