"""The notebook cell of an interface: each frame manager (the frame the cell
displayed and the frames "Load data" opened as tabs) writes a block of its
own, found by its key; the displayed frame's block stays last, so the cell's
value stays its frame. Join and concatenation say when a frame they read was
defined after the cell ran, and Undo takes a name back that only the undone
step made."""

import pandas as pd
import pytest

from frondwise import wrangler as wr
from frondwise.frame_manager import FrameManager
from frondwise.transformations import Concat, TableJoin
from conftest import DropColumn

pytestmark = pytest.mark.usefixtures("inline")


def penguins():
    return pd.DataFrame({"species": ["a", "b"], "mass": [3.5, 4.0], "year": [2007, 2008]})


def exports(log):
    return [content for content, _ in log.messages if content.get("type") == "frw_live_code_export"]


def drop(fm, column, name=None):
    step = DropColumn(frame_manager=fm)
    step.set_column(column)
    step.new_df_name_input.value = name or fm.get_current_df_name()
    step.execute()
    return step


@pytest.fixture
def interface(sent):
    """The displayed frame's interface with a frame loaded into a second tab;
    each main window's grid records what it sends (the displayed frame's from
    before the load)."""
    frame = penguins()
    ns = {"df": frame}
    ui = wr.create_dataframe_ui(frame, symbols=ns, df_name="df")
    main = ui.tab_windows[0].viewable
    main_log = sent(main.grid)
    main.open_loader("Load dummy data")
    loader = main.side_window_outlet.current_view()
    loader.new_df_name_input.value = "data"
    loader.execute()
    loaded = ui.tab_windows[-1].viewable
    return main, main_log, loaded, sent(loaded.grid), ns


LOADER_CODE = "import pandas as pd\nimport frondwise as frw\ndata = pd.read_csv(frw.titanic_csv)"


def blocks(log):
    return [(m["block_key"], m["code_export"]) for m in exports(log)]


def test_each_frame_of_the_interface_writes_its_own_block(interface):
    main, log, loaded, loaded_log, ns = interface
    shown, other = main.frame_manager, loaded.frame_manager
    assert shown.block_key != other.block_key
    keys = [other.block_key, shown.block_key]  # the displayed frame's block last

    # Loading writes the loaded frame's block, the loader's code, at once:
    # its name is bound, so the cell must make it. The displayed frame, which
    # had no block, writes one with its name alone so that the cell still
    # ends with it. Both travel through the grid of the interface that
    # displayed the cell, which the browser has drawn; the loaded tab's grid
    # may not be drawn yet.
    assert blocks(log) == [(other.block_key, LOADER_CODE), (shown.block_key, "df")]
    assert ns["data"] is other.get_current_df()

    # A step on the loaded frame: its block holds the loader's code and the
    # step, and no name line that would make it the cell's value.
    drop(other, "name")
    assert blocks(log)[-1] == (
        other.block_key, LOADER_CODE + "\n# Step: Drop column name\ndata = data.drop(columns=['name'])")

    # Steps, Undo and Redo in one tab send only that tab's block.
    drop(shown, "year")
    shown.undo()
    shown.redo()
    dropped = "# Step: Drop column year\ndf = df.drop(columns=['year'])\n\ndf"
    assert blocks(log)[3:] == [(shown.block_key, code) for code in [dropped, "df", dropped]]
    other.undo()
    assert blocks(log)[-1] == (other.block_key, LOADER_CODE)
    assert all(m["cell_keys"] == keys for m in exports(log))
    assert exports(loaded_log) == []


def test_a_closed_tab_keeps_its_block_in_the_cell(interface):
    # Closing the loaded frame's tab leaves its name bound, where later cells
    # may read it: its block stays one of the interface's, written no more.
    main, log, loaded, _, ns = interface
    shown, other = main.frame_manager, loaded.frame_manager
    drop(other, "name")
    section = main.parent_tabs
    section.remove_tab(section.tab_windows[-1])
    assert all(w.viewable is not loaded for w in section.tab_windows)
    drop(shown, "year")
    assert exports(log)[-1]["cell_keys"] == [other.block_key, shown.block_key]
    assert [key for key, _ in blocks(log)].count(other.block_key) == 2
    assert ns["data"] is other.get_current_df()


def test_a_displayed_frame_alone_writes_its_block_as_before(sent):
    frame = penguins()
    ui = wr.create_dataframe_ui(frame, symbols={"df": frame}, df_name="df")
    main = ui.tab_windows[0].viewable
    log = sent(main.grid)
    drop(main.frame_manager, "year")
    main.frame_manager.undo()
    assert [m["code_export"] for m in exports(log)] == [
        "# Step: Drop column year\ndf = df.drop(columns=['year'])\n\ndf", ""]
    assert exports(log)[0]["cell_keys"] == [main.frame_manager.block_key]


# ------------------------------------------------------------------ frames defined after the cell


def notice_of(step):
    """The text of the notice the form shows about frames defined later, or None."""
    outlet = (step.column_picker_outlet if isinstance(step, TableJoin)
              else step.later_frames_outlet)
    texts = [getattr(w, "value", "") for w in outlet.children]
    found = [t for t in texts if "did not exist when this notebook cell ran" in t]
    return found[0] if found else None


def test_join_and_concat_name_the_frames_defined_after_the_cell():
    frame, early = penguins(), pd.DataFrame({"species": ["a"], "x": [1]})
    ns = {"df": frame, "early": early, "rebound": early}
    fm = FrameManager(frame, ns, df_name="df")
    # After the cell ran: a frame defined in a later cell, a name bound anew,
    # and a frame this interface's own step makes.
    ns["late"] = pd.DataFrame({"species": ["b"], "y": [2]})
    ns["rebound"] = early.copy()
    drop(fm, "year", name="made")
    join = TableJoin(frame_manager=fm)
    cases = {"early": None, "made": None, "late": "late", "rebound": "rebound"}
    for name, named in cases.items():
        join.table_selector.right_df_dropdown.value = name
        notice = notice_of(join)
        if named is None:
            assert notice is None, name
        else:
            assert f"The dataframe <b>{named}</b> did not exist" in notice
            assert "define <b>%s</b> before this cell" % named in notice
    concat = Concat(frame_manager=fm)
    concat.test_set_dfs_to_concat(["late", "early", "rebound"])
    assert "The dataframes <b>late</b> and <b>rebound</b> did not exist" in notice_of(concat)
    concat.test_set_dfs_to_concat(["early"])
    assert notice_of(concat) is None


def test_frames_of_the_cell_are_those_it_could_read_when_it_ran(interface):
    # The displayed frame's block stands below the loaded frame's: it can
    # read the loaded frame; the loaded frame's block cannot read what the
    # displayed frame's steps make.
    main, _, loaded, _, ns = interface
    shown, other = main.frame_manager, loaded.frame_manager
    drop(shown, "year", name="trimmed")
    assert not shown.defined_after_cell("data")
    assert other.defined_after_cell("trimmed")
    assert not other.defined_after_cell("df")
    assert not other.defined_after_cell("data")
    # A frame the namespace held when the cell was displayed, taken then.
    later = FrameManager(penguins(), ns, df_name="x", cell_frames={})
    assert later.defined_after_cell("df")
    assert not later.defined_after_cell("no such name")


def test_undo_takes_back_a_new_name_and_the_forms_no_longer_offer_it():
    frame = penguins()
    ns = {"df": frame}
    fm = FrameManager(frame, ns, df_name="df")
    drop(fm, "year", name="daily")
    fm.undo()
    assert "daily" not in ns
    assert "daily" not in Concat(frame_manager=fm).df_dict
    fm.redo()
    assert ns["daily"] is fm.get_current_df()
