"""A frame that a cell displayed as its value, held by no variable
(`make_frame().dropna()`): the interface gives it a fresh name, and the code
written into the cell binds that name from the cell's own last expression,
so that the cell runs on a fresh kernel. A frame held by a variable keeps
the export it always had."""

import pytest

from frondwise import wrangler as wr
from frondwise.frame_manager import name_cell_result
from frondwise.helper import wait_for_background_jobs
from frondwise.transformations import RowFilter

from conftest import browser_message, replay

BEGIN, END = "# frondwise: begin", "# frondwise: end"

# id, the cell's code, that code with its last expression bound to df_2 (None: no
# binding), the binding alone
BINDINGS = [
    ("one expression", "make_frame().dropna()", "df_2 = make_frame().dropna()",
     "df_2 = make_frame().dropna()"),
    ("lines above and below stay", "x = 1\nmake_frame()  # shown\n# below",
     "x = 1\ndf_2 = make_frame()  # shown\n# below", "df_2 = make_frame()"),
    ("after a semicolon, past non-ASCII text", "s = 'é€'; make_frame()",
     "s = 'é€'; df_2 = make_frame()", "df_2 = make_frame()"),
    ("an expression over several lines", "(make_frame()\n    .dropna())",
     "df_2 = (make_frame()\n    .dropna())", "df_2 = (make_frame()\n    .dropna())"),
    ("a line magic above", "%time x = 1\nmake_frame()", "%time x = 1\ndf_2 = make_frame()",
     "df_2 = make_frame()"),
    ("CRLF line ends", "x = 1\r\nmake_frame()\r\n", "x = 1\r\ndf_2 = make_frame()\r\n",
     "df_2 = make_frame()"),
    ("a tuple", "a, b", "df_2 = a, b", "df_2 = a, b"),
    ("a cell magic", "%%time\nmake_frame()", None, None),
    ("an assignment last", "x = make_frame()", None, None),
    ("an expression inside a block", "if True:\n    make_frame()", None, None),
    ("code that does not parse", "make_frame(", None, None),
    ("an empty cell", "", None, None),
    ("only a comment", "# nothing", None, None),
]


@pytest.mark.parametrize("code, named, binding", [c[1:] for c in BINDINGS],
                         ids=[c[0] for c in BINDINGS])
def test_the_last_expression_is_bound_in_place(code, named, binding):
    bound = name_cell_result(code, "df_2")
    assert bound == (None if named is None else (named, binding))


@pytest.mark.parametrize("name", ["pd", "not a name", "class", None])
def test_no_binding_to_a_name_the_code_cannot_take(name):
    assert name_cell_result("make_frame()", name) is None


SETUP = """
import pandas as pd

def make_frame():
    return pd.DataFrame({"a": [1.0, None, 3.0, 4.0], "b": ["w", "x", "y", "z"]})
"""
CELL = "x = 1\nmake_frame().dropna()  # shown\n# below"


def make_frame():
    namespace = {}
    exec(SETUP, namespace)
    return namespace["make_frame"]()


def exports(grid, sent):
    messages = sent(grid).messages
    return lambda: [c for c, _ in messages if c.get("type") == "frw_live_code_export"]


def cell_after(message):
    """The cell as the browser writes it: the user's code with the binding in
    place, then the block."""
    user = message.get("named_user_code", message["initial_user_code"])
    return "\n".join([user, BEGIN, message["code_export"], END])


def filter_rows(fm, column, bound):
    step = RowFilter(frame_manager=fm, column=column)
    row = step.condition_section.get_selectors()[0]
    row.condition_dropdown.value = ">"
    row.condition.formula_input.value = bound
    step.execute()
    wait_for_background_jobs()


@pytest.mark.usefixtures("inline")
@pytest.mark.parametrize("arrives", ["before the step", "after the step"])
def test_the_cell_of_an_unnamed_frame_runs_on_a_fresh_kernel(sent, arrives):
    frame = make_frame().dropna()
    namespace = {"df": "another object of the user's"}
    ui = wr.create_dataframe_ui(frame, symbols=namespace, df_name="df_2", cell_result=True)
    main = ui.tab_windows[0].viewable
    fm = main.frame_manager
    sent_exports = exports(main.grid, sent)
    report = {"type": "frw_initial_user_code", "code": CELL}
    if arrives == "before the step":
        browser_message(main.grid, report)
    filter_rows(fm, "a", "1")
    if arrives == "after the step":
        # The first export could not know the cell's code; once it is
        # known the cell is written again, now with the binding.
        assert "named_user_code" not in sent_exports()[-1]
        count = len(sent_exports())
        browser_message(main.grid, report)
        assert len(sent_exports()) == count + 1
    message = sent_exports()[-1]
    assert "\ndf_2 = df_2.loc[" in message["code_export"]
    assert message["named_user_code"].split("\n") == [
        "x = 1", "df_2 = make_frame().dropna()  # shown", "# below"]
    assert message["name_definition"] == "df_2 = make_frame().dropna()"

    # A fresh interpreter runs the earlier cell and this one, with the frame
    # bound to no name of the cell's: df_2 comes from the cell's own code.
    fresh = replay(fm, frame, name="not_used_by_the_cell", code=SETUP + cell_after(message))
    assert fresh["x"] == 1 and namespace["df"] == "another object of the user's"

    # Every step undone: the browser needs both texts to give the user's
    # own line back.
    main.undo_button.click()
    message = sent_exports()[-1]
    assert message["code_export"] == ""
    assert message["initial_user_code"] == CELL and "df_2 = " in message["named_user_code"]


@pytest.mark.usefixtures("inline")
def test_a_frame_held_by_a_variable_exports_as_before(sent):
    frame = make_frame()
    ui = wr.create_dataframe_ui(frame, symbols={"df": frame}, df_name="df")
    main = ui.tab_windows[0].viewable
    sent_exports = exports(main.grid, sent)
    filter_rows(main.frame_manager, "a", "1")
    count = len(sent_exports())
    browser_message(main.grid, {"type": "frw_initial_user_code", "code": "df"})
    assert len(sent_exports()) == count
    filter_rows(main.frame_manager, "a", "3")
    assert set(sent_exports()[-1]) == {"type", "code_export", "initial_user_code", "block_key",
                                       "cell_keys"}
