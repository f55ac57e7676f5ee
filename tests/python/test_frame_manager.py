import textwrap

import numpy as np
import pandas as pd
import pytest

from frondwise import config
from frondwise.frame_manager import FrameManager, remove_html_tags
from frondwise.helper import DF_NEW, DF_OLD, FrondwiseError, replace_code_placeholder
from frondwise.helper import string_to_code
from frondwise.helper.utils import clear_logged_events, get_logged_events
from frondwise.setup.user_symbols import get_user_symbols
from conftest import replay

SUFFIX = " and, afterwards, normalized dataframe"


@pytest.fixture(autouse=True)
def options():
    """Sets options for the managers a test builds; restores the defaults after."""
    keys = ["global.show_live_code_export", "global.undo_levels",
            "global.export_transformation_descriptions"]
    saved = {key: config.get_option(key) for key in keys}

    def set_options(live=True, undo_levels=5, descriptions=True):
        config.set_option("global.show_live_code_export", live)
        config.set_option("global.undo_levels", undo_levels)
        config.set_option("global.export_transformation_descriptions", descriptions)

    set_options()
    yield set_options
    for key, value in saved.items():
        config.set_option(key, value)


class Step:
    """The parts of a step that the frame manager uses: its record and add_to."""

    def __init__(self, code=None, name=None, description="step"):
        self.code, self.name, self.description = code, name, description
        self.result = None
        self.opened_in = []

    def add_to(self, outlet):
        self.opened_in.append(outlet)


def run(fm, step, code=None, name=None, description=None):
    """Runs a step the way a transformation does: on the current frame as a new
    step, on the frame before the newest step when it edits that step."""
    step.code = code if code is not None else step.code
    step.name = name if name is not None else step.name
    step.description = description if description is not None else step.description
    edit = step.result is not None and not fm.is_new_transformation(step)
    old_df = fm.get_penultimate_df() if edit else fm.get_current_df()
    old_name = fm.get_penultimate_df_name() if edit else fm.get_current_df_name()
    namespace = dict(fm.symbols, pd=pd, np=np)
    namespace[old_name] = old_df
    exec(replace_code_placeholder(textwrap.dedent(step.code), old_df_name=old_name,
                                  new_df_name=step.name), namespace)
    step.result = {
        "result_df": namespace[step.name], "description": step.description,
        "code": step.code, "type": "Step", "old_df_name": old_name,
        "new_df_name": step.name, "preview_columns_selection": None,
    }
    fm.update_transformation(step)
    return step


def add_column(name, value, description="step"):
    return Step(f"{DF_NEW} = {DF_OLD}.assign(**{{{string_to_code(value)}: 1}})", name,
                description)


class Grid:
    def __init__(self, log):
        self.log = log

    def send(self, message):
        self.log.append(message)


class Wrangler:
    def __init__(self, log):
        self.log, self.grid, self.side_window_outlet = log, Grid(log), object()

    def df_did_change(self):
        self.log.append("wrangler")


class TabSection:
    def __init__(self, log):
        self.log = log

    def df_did_change(self):
        self.log.append("tabs")


def registered(fm):
    log = []
    fm.register_wrangler(Wrangler(log))
    fm.register_tab_section(TabSection(log))
    return log


def frame(columns=("a",), index=None):
    rows = 2 if index is None else len(index)
    data = {i: list(range(rows)) for i in range(len(columns))}
    df = pd.DataFrame(data, index=index)
    df.columns = list(columns) if not isinstance(columns, pd.Index) else columns
    return df


# ---------------------------------------------------------------- normalisation

FLAG_NAMES = ["_converted_to_frame", "_flattened_columns", "_did_reset_index",
              "_turned_column_names_into_strings", "_renamed_duplicate_columns"]

# id, frame factory, flags set, resulting column labels
INITIAL = [
    ("normal", lambda: frame(["a", "b"]), set(), ["a", "b"]),
    ("int index with gaps", lambda: frame(["a"], index=[5, 1, 1]).iloc[:2], set(), ["a"]),
    ("int32 index", lambda: frame(["a"], index=pd.Index([3, 4], dtype="int32")), set(), ["a"]),
    ("series without name", lambda: pd.Series([1, 2]), {"_converted_to_frame",
                                                         "_turned_column_names_into_strings"},
     ["0"]),
    ("named series", lambda: pd.Series([1, 2], name="x"), {"_converted_to_frame"}, ["x"]),
    ("multiindex columns", lambda: frame(pd.MultiIndex.from_tuples(
        [("sales", "sum"), ("sales", "mean"), ("id", ""), (2020, "q1")])),
     {"_flattened_columns"}, ["sales_sum", "sales_mean", "id_", "2020_q1"]),
    ("flattening makes a duplicate", lambda: frame(pd.MultiIndex.from_tuples(
        [("a_b", "c"), ("a", "b_c")])), {"_flattened_columns", "_renamed_duplicate_columns"},
     ["a_b_c", "a_b_c_2"]),
    ("named int index", lambda: frame(["a"], index=pd.Index([7, 9], name="k")),
     {"_did_reset_index"}, ["k", "a"]),
    ("named range index", lambda: frame(["a"], index=pd.RangeIndex(2, name="id")),
     {"_did_reset_index"}, ["id", "a"]),
    ("datetime index", lambda: frame(["a"], index=pd.date_range("2024-01-01", periods=2)),
     {"_did_reset_index"}, ["index", "a"]),
    ("datetime index with zone", lambda: frame(["a"], index=pd.date_range(
        "2024-01-01", periods=2, tz="Europe/Berlin")), {"_did_reset_index"}, ["index", "a"]),
    ("float index", lambda: frame(["a"], index=[0.5, 1.5]), {"_did_reset_index"},
     ["index", "a"]),
    ("unsigned index", lambda: frame(["a"], index=pd.Index([1, 2], dtype="uint64")),
     {"_did_reset_index"}, ["index", "a"]),
    ("nullable int index", lambda: frame(["a"], index=pd.Index([1, 2], dtype="Int64")),
     {"_did_reset_index"}, ["index", "a"]),
    ("string index", lambda: frame(["a"], index=["x", "y"]), {"_did_reset_index"},
     ["index", "a"]),
    ("row multiindex", lambda: frame(["a"], index=pd.MultiIndex.from_tuples(
        [(1, "x"), (2, "y")])), {"_did_reset_index"}, ["level_0", "level_1", "a"]),
    ("index name is a column", lambda: frame(["id", "x"], index=pd.Index([4, 5], name="id")),
     {"_did_reset_index", "_renamed_duplicate_columns"}, ["id", "id_2", "x"]),
    ("columns index and level_0", lambda: frame(["index", "level_0"], index=["p", "q"]),
     {"_did_reset_index", "_renamed_duplicate_columns"}, ["level_0", "index", "level_0_2"]),
    ("int labels", lambda: frame([0, 1]), {"_turned_column_names_into_strings"}, ["0", "1"]),
    ("mixed labels", lambda: frame(["a", 1]), {"_turned_column_names_into_strings"},
     ["a", "1"]),
    ("int label equals str label", lambda: frame([1, "1"]),
     {"_turned_column_names_into_strings", "_renamed_duplicate_columns"}, ["1", "1_2"]),
    ("three equal labels", lambda: frame(["a", "a", "a"]), {"_renamed_duplicate_columns"},
     ["a", "a_2", "a_3"]),
    ("numbered label taken", lambda: frame(["a", "a", "a_2"]), {"_renamed_duplicate_columns"},
     ["a", "a_2", "a_2_2"]),
    ("numbered label first", lambda: frame(["a", "a_2", "a"]), {"_renamed_duplicate_columns"},
     ["a", "a_2", "a_3"]),
    ("empty frame", lambda: pd.DataFrame(), set(), []),
]


@pytest.mark.parametrize("make, flags, columns", [c[1:] for c in INITIAL],
                         ids=[c[0] for c in INITIAL])
def test_initial_normalisation(make, flags, columns):
    df = make()
    before = df.copy()
    fm = FrameManager(df, {"sales": df})
    assert {name for name in FLAG_NAMES if getattr(fm, name)} == flags
    assert all(type(getattr(fm, name)) is bool for name in FLAG_NAMES)
    assert list(fm.df.columns) == columns
    assert isinstance(fm.df, pd.DataFrame)
    assert fm._is_valid_df_index(fm.df)
    assert fm._original_df is df and fm._original_df_name == "sales"
    pd.testing.assert_frame_equal(df if isinstance(df, pd.DataFrame) else df.to_frame(),
                                  before if isinstance(df, pd.DataFrame) else before.to_frame())
    if flags:
        assert fm.df is not df and fm._df_was_normalized()
    else:
        assert fm.df is df and not fm._df_was_normalized()
        assert fm.get_transformations_code() == ""
    # the exported code repeats the normalisation on the user's variable
    assert fm.df is fm.get_current_df()
    replay(fm, df)


def test_initial_normalisation_code_lines():
    df = frame([0, 1], index=pd.Index([1, 2], name="k"))
    fm = FrameManager(df, {"sales": df})
    assert fm.get_transformations_code() == (
        "sales = sales.reset_index(allow_duplicates=True)\n"
        "sales = sales.set_axis([str(column) for column in sales.columns], axis=1)\n")
    fm = FrameManager(pd.Series([1]), {"x": 1}, df_name="s")
    assert fm.get_transformations_code().startswith("s = s.to_frame()\n")
    fm = FrameManager(frame(pd.MultiIndex.from_tuples([("a", "b")])), {"x": 1}, df_name="m")
    assert fm.get_transformations_code() == (
        'm = m.set_axis(["_".join([str(index) for index in multi_index]) '
        "for multi_index in m.columns.ravel()], axis=1)\n")
    fm = FrameManager(frame(["a", "a"]), {"x": 1}, df_name="d")
    assert fm.get_transformations_code() == "d = d.set_axis(['a', 'a_2'], axis=1)\n"
    assert fm._renamed_column_names == ["a", "a_2"]


@pytest.mark.parametrize("make", [
    lambda: frame([0, 1]),
    lambda: frame(pd.MultiIndex.from_tuples([("a", 1), ("b", 2)])),
    lambda: frame(["a", "a"]),
], ids=["int labels", "multiindex", "duplicates"])
def test_normalisation_code_leaves_the_users_object_alone(make):
    # The exported code binds a normalised frame to the name; another name
    # bound to the user's frame keeps it as it was, labels included.
    df = make()
    fm = FrameManager(df, {"sales": df})
    step = Step(f"{DF_NEW} = {DF_OLD}.iloc[:1]", "sales")
    run(fm, step)
    before = df.copy()
    namespace = {"pd": pd, "sales": df, "raw": df}
    exec(fm.get_transformations_code(), namespace)
    pd.testing.assert_frame_equal(namespace["sales"], fm.get_current_df())
    assert namespace["raw"] is df
    pd.testing.assert_frame_equal(df, before)


@pytest.mark.parametrize("names, unique", [
    ([], []), (["a"], ["a"]), (["a", "a", "a"], ["a", "a_2", "a_3"]),
    (["a", "a", "a_2"], ["a", "a_2", "a_2_2"]), (["a", "a_2", "a"], ["a", "a_2", "a_3"]),
    (["b", "a", "b", "a"], ["b", "a", "b_2", "a_2"]),
], ids=["empty", "one", "three-same", "suffix-taken", "suffix-between", "two-pairs"])
def test_unique_names_and_duplicate_test(names, unique):
    fm = FrameManager(frame(), {"x": 1})
    assert fm.create_unique_column_names(names) == unique
    assert fm.has_duplicate_list_entries(names) is (names != unique)


# id, step result factory, appended lines (in order), resulting labels
PER_STEP = [
    ("already normal", lambda df: df.assign(b=1), [], ["a", "b"]),
    ("series with named index", lambda df: df["a"].rename(None).rename_axis("k"),
     ["to_frame()", "reset_index(allow_duplicates=True)", "set_axis([str(column)"], ["k", "0"]),
    ("multiindex columns", lambda df: pd.concat({"x": df, "y": df}, axis=1),
     ["set_axis(['_'.join"], ["x_a", "y_a"]),
    ("duplicates", lambda df: pd.concat([df, df], axis=1), ["set_axis(['a', 'a_2'], axis=1)"],
     ["a", "a_2"]),
    ("reset collision", lambda df: df.set_index(df["a"].rename("a")),
     ["reset_index(allow_duplicates=True)", "set_axis(['a', 'a_2'], axis=1)"], ["a", "a_2"]),
]


@pytest.mark.parametrize("make, lines, columns", [c[1:] for c in PER_STEP],
                         ids=[c[0] for c in PER_STEP])
def test_step_results_are_normalised(make, lines, columns):
    df = frame(["a"])
    fm = FrameManager(df, {"df": df})
    code = f"{DF_NEW} = __make({DF_OLD})"
    produced = make(df)
    snapshot = produced.copy()
    step = Step()
    step.result = {"result_df": produced, "description": "<b>made</b>", "code": code,
                   "type": "Step", "old_df_name": "df", "new_df_name": "out",
                   "preview_columns_selection": None}
    record = step.result
    fm.update_transformation(step)
    assert step.result is record
    appended = record["code"][len(code):]
    assert appended.count("\n") == len(lines)
    for line, text in zip(appended.split("\n")[1:], lines):
        assert line.startswith(DF_NEW) and text in line
    assert record["description"] == "<b>made</b>" + (SUFFIX if lines else "")
    assert list(fm.get_current_df().columns) == columns
    assert (record["result_df"] is produced) is (not lines)
    # whoever holds the unnormalised result keeps it as it was
    if isinstance(produced, pd.Series):
        pd.testing.assert_series_equal(produced, snapshot)
    else:
        pd.testing.assert_frame_equal(produced, snapshot)
    namespace = {"pd": pd, "df": df.copy(), "__make": make}
    exec(fm.get_transformations_code(), namespace)
    pd.testing.assert_frame_equal(namespace["out"], fm.get_current_df())


def test_edited_step_is_normalised_from_scratch():
    df = frame(["a"])
    fm = FrameManager(df, {"df": df})
    step = run(fm, Step(f"{DF_NEW} = {DF_OLD}['a']", "s"))
    run(fm, step)
    assert step.result["description"] == "step" + SUFFIX
    assert step.result["code"].count("to_frame()") == 1


# ---------------------------------------------------------------- history

def test_undo_depth_two_over_four_steps(options):
    options(undo_levels=2)
    df = frame()
    fm = FrameManager(df, {"df": df})
    a, b, c, d = (run(fm, add_column(n, n)) for n in "ABCD")
    assert a.result["result_df"] is None
    assert all(s.result["result_df"] is not None for s in (b, c, d))
    assert fm.undo_is_possible()
    fm.undo()
    assert fm.get_current_df() is c.result["result_df"]
    fm.undo()
    assert fm.get_current_df() is b.result["result_df"]
    assert fm.get_penultimate_df() is None and fm.get_penultimate_df_name() == "A"
    assert not fm.undo_is_possible() and fm.redo_is_possible()
    fm.undo()  # past the depth: nothing moves, the released frame never becomes current
    assert fm.transformations == [a, b] and fm.get_current_df() is b.result["result_df"]
    fm.redo()
    assert fm.transformations == [a, b, c] and fm.redo_transformations == [d]
    assert fm.undo_is_possible()
    e = run(fm, add_column("E", "E"))
    assert fm.redo_transformations == [] and not fm.redo_is_possible()
    assert fm.transformations == [a, b, c, e] and b.result["result_df"] is not None
    run(fm, add_column("F", "F"))
    assert b.result["result_df"] is None and c.result["result_df"] is not None


def test_undo_depth_zero(options):
    options(undo_levels=0)
    df = frame()
    fm = FrameManager(df, {"df": df})
    a = run(fm, add_column("A", "A"))
    assert not fm.undo_is_possible()
    b = run(fm, add_column("B", "B"))
    assert a.result["result_df"] is None and not fm.undo_is_possible()
    fm.undo()
    assert fm.transformations == [a, b] and fm.get_current_df() is b.result["result_df"]


def test_empty_lists_and_queries():
    df = frame()
    fm = FrameManager(df, {"df": df})
    log = registered(fm)
    assert fm.get_current_df() is df and fm.get_penultimate_df() is df
    assert fm.get_current_df_name() == fm.get_penultimate_df_name() == "df"
    assert not fm.undo_is_possible() and not fm.redo_is_possible()
    fm.undo()
    fm.redo()
    assert fm.transformations == [] == fm.redo_transformations
    assert [entry for entry in log if isinstance(entry, str)] == ["wrangler", "tabs"] * 2
    run(fm, add_column("x", "c"))
    assert fm.get_current_df_name() == "x" and fm.get_penultimate_df_name() == "df"
    assert fm.get_penultimate_df() is df


def test_edit_keeps_length_and_empties_redo():
    df = frame()
    fm = FrameManager(df, {"df": df})
    a = run(fm, add_column("A", "x"))
    b = run(fm, add_column("B", "y"))
    c = run(fm, add_column("C", "z"))
    fm.undo()
    log = registered(fm)
    assert not fm.is_new_transformation(b)
    run(fm, b, name="B2", code=f"{DF_NEW} = {DF_OLD}.assign(w=2)")
    assert fm.transformations == [a, b] and fm.redo_transformations == []
    assert b.result["old_df_name"] == "A"
    assert list(fm.get_current_df().columns) == ["a", "x", "w"]
    assert fm.get_current_df_name() == "B2"
    assert [e for e in log if isinstance(e, str)] == ["wrangler", "tabs"]
    assert a.result["result_df"] is not None
    assert c not in fm.transformations


def test_form_run_again_after_undo_is_a_new_step():
    df = frame()
    fm = FrameManager(df, {"df": df})
    a = run(fm, add_column("A", "x"))
    b = run(fm, add_column("B", "y"))
    fm.undo()
    assert fm.is_new_transformation(b)
    run(fm, b)
    assert fm.transformations == [a, b] and fm.redo_transformations == []
    assert b.result["old_df_name"] == "A"
    replay(fm, df)


def test_older_step_run_again_is_appended_once():
    df = frame()
    fm = FrameManager(df, {"df": df})
    a = run(fm, add_column("A", "x", "first"))
    b = run(fm, add_column("B", "y"))
    old_record = a.result
    run(fm, a, name="A2", description="again",
        code=f"{DF_NEW} = {DF_OLD}.assign(z=3)")
    entries = fm.transformations
    assert len(entries) == 3 and entries[1] is b and entries[2] is a
    assert sum(entry is a for entry in entries) == 1
    assert entries[0].result is old_record and old_record["description"] == "first"
    assert a.result["old_df_name"] == "B"
    assert list(fm.get_current_df().columns) == ["a", "x", "y", "z"]
    replay(fm, df)
    code = fm.get_transformations_code()
    assert code.index("# Step: first") < code.index("# Step: again")


def test_editing_needs_the_frame_before_the_newest_step(options):
    options(undo_levels=0)
    df = frame()
    fm = FrameManager(df, {"df": df})
    run(fm, add_column("A", "x"))
    b = run(fm, add_column("B", "y"))
    # the input of b was released: running b again is a new step on b's frame
    assert fm.is_new_transformation(b)
    run(fm, b, name="B2", code=f"{DF_NEW} = {DF_OLD}.assign(z=1)")
    assert len(fm.transformations) == 3 and fm.transformations[2] is b
    assert fm.transformations[1] is not b and fm.transformations[1].result["new_df_name"] == "B"
    assert list(fm.get_current_df().columns) == ["a", "x", "y", "z"]


BAD_RESULTS = [
    ("not a frame", lambda rec: rec.update(result_df=[1, 2]), "did not produce a dataframe"),
    ("None", lambda rec: rec.update(result_df=None), "did not produce a dataframe"),
    ("name is no identifier", lambda rec: rec.update(new_df_name="x; import os"),
     "not a valid Python variable name"),
    ("name is a keyword", lambda rec: rec.update(new_df_name="class"),
     "not a valid Python variable name"),
    ("missing key", lambda rec: rec.pop("code"), "lacks its entry"),
]


@pytest.mark.parametrize("spoil, message", [c[1:] for c in BAD_RESULTS],
                         ids=[c[0] for c in BAD_RESULTS])
def test_failing_step_changes_nothing(spoil, message):
    df = frame()
    fm = FrameManager(df, {"df": df})
    a = run(fm, add_column("A", "x"))
    b = run(fm, add_column("B", "y"))
    fm.undo()
    log = registered(fm)
    state = (list(fm.transformations), list(fm.redo_transformations), dict(a.result))

    new = Step()
    new.result = dict(b.result, result_df=b.result["result_df"].copy())
    spoil(new.result)
    with pytest.raises(FrondwiseError, match=message):
        fm.update_transformation(new)
    assert new.result is None
    # the newest step run again, failing: it keeps the record it was recorded with
    recorded = a.result
    a.result = dict(recorded)
    spoil(a.result)
    with pytest.raises(FrondwiseError, match=message):
        fm.update_transformation(a)
    assert a.result is recorded
    assert (list(fm.transformations), list(fm.redo_transformations), dict(a.result)) == state
    assert log == []


def test_failing_normalisation_leaves_the_record_alone():
    df = frame()
    fm = FrameManager(df, {"df": df})
    result = frame(["a"], index=pd.Index([1, 2], name="a")).set_flags(
        allows_duplicate_labels=False)
    step = Step()
    step.result = {"result_df": result, "description": "d", "code": "c", "type": "Step",
                   "old_df_name": "df", "new_df_name": "x", "preview_columns_selection": None}
    record = step.result
    with pytest.raises(ValueError):
        fm.update_transformation(step)
    assert record == {"result_df": result, "description": "d", "code": "c", "type": "Step",
                      "old_df_name": "df", "new_df_name": "x", "preview_columns_selection": None}
    assert fm.transformations == [] and step.result is None


def test_preview_selection_belongs_to_a_step():
    df = frame()
    fm = FrameManager(df, {"df": df})
    fm.set_preview_columns_selection("s")
    step = add_column("A", "a")
    run(fm, step)
    assert fm.get_preview_columns_selection() is None
    fm.set_preview_columns_selection(["a"])
    assert step.result["preview_columns_selection"] == ["a"]
    fm.undo()
    assert fm.get_preview_columns_selection() == "s"


# ---------------------------------------------------------------- construction

SETUP_CODE = [(None, ""), ("", "\n"), ("  x = 1 \n\n", "x = 1\n"), ("\na\nb\t", "a\nb\n")]


@pytest.mark.parametrize("given, stored", SETUP_CODE)
def test_setup_code_is_stripped(given, stored):
    assert FrameManager(frame(), {"x": 1}, setup_code=given)._setup_code == stored


def test_constructor_arguments():
    df = frame()
    fm = FrameManager(df, {"x": 1}, df_name="", initial_user_code=None)
    assert fm._original_df_name == "" and fm.get_initial_user_code() == ""
    assert (fm.wrangler, fm.tab_section, fm.transformations) == (None, None, [])
    fm.set_initial_user_code(None)
    assert fm.get_initial_user_code() is None
    # an empty namespace stands for the live one
    live = get_user_symbols()
    assert FrameManager(df).symbols is live and FrameManager(df, {}).symbols is live
    mine = {"mine": df}
    assert FrameManager(df, mine).symbols is mine
    assert FrameManager(df=df, symbols=mine)._original_df_name == "mine"
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'df'"):
        FrameManager()
    with pytest.raises(TypeError, match="DataFrame or Series"):
        FrameManager([1, 2])
    with pytest.raises(TypeError, match="symbols"):
        FrameManager(df, ["a"])
    with pytest.raises(TypeError, match="unexpected keyword"):
        FrameManager(df, {"x": 1}, frame=df)
    with pytest.raises(TypeError):
        FrameManager(df, {"x": 1}, None, None, None, None)


def test_options_are_read_at_construction(options):
    options(live=False, undo_levels=3)
    fm = FrameManager(frame(), {"x": 1})
    options(live=True, undo_levels=1)
    assert (fm.show_live_code_export, fm.undo_levels) == (False, 3)


# ---------------------------------------------------------------- names and write-back

NAME_GUESSES = [
    ("the user's name", lambda df: {"_": df, "_5": df, "Out": {5: df}, "sales": df}, "sales"),
    ("only cache names", lambda df: {"_": df, "__": df, "_12": df}, "df"),
    ("df taken by another object", lambda df: {"df": 1, "df_2": 2}, "df_3"),
    ("df holds this frame", lambda df: {"df": df, "x": 1}, "df"),
    ("private name after public", lambda df: {"_mine": df, "b": df}, "b"),
]


@pytest.mark.parametrize("namespace, name", [c[1:] for c in NAME_GUESSES],
                         ids=[c[0] for c in NAME_GUESSES])
def test_name_guess(namespace, name):
    df = frame()
    assert FrameManager(df, namespace(df))._original_df_name == name


def test_name_is_guessed_on_the_callers_frame():
    df = frame([0])  # needs normalisation, so the manager works on a copy
    fm = FrameManager(df, {"_": df, "raw": df})
    assert fm._original_df_name == "raw" and fm.df is not df


def test_write_back_with_live_export(options):
    options(undo_levels=1)
    df = frame()
    ns = {"df": df}
    fm = FrameManager(df, ns)
    a = run(fm, add_column("a", "x"))
    assert ns["a"] is a.result["result_df"]
    b = run(fm, add_column("b", "y"))
    c = run(fm, add_column("c", "z"))
    assert ns["a"] is None and ns["b"] is b.result["result_df"] and ns["c"] is c.result["result_df"]
    fm.undo()
    assert "c" not in ns  # only the undone step made it
    assert ns["df"] is df
    fm.redo()
    assert ns["c"] is c.result["result_df"]


def test_undo_removes_the_names_only_undone_steps_made(options):
    df = frame()
    ns = {"df": df, "kept": df}
    fm = FrameManager(df, ns)
    daily = run(fm, add_column("daily", "x"))
    again = run(fm, Step(f"{DF_NEW} = {DF_OLD}.copy()", "daily"))
    other = run(fm, Step(f"{DF_NEW} = {DF_OLD}.copy()", "other"))
    kept = run(fm, Step(f"{DF_NEW} = {DF_OLD}.copy()", "kept"))
    fm.undo()  # the step did not make the name "kept": it was bound before
    assert "kept" in ns
    fm.undo()
    assert "other" not in ns and ns["daily"] is again.result["result_df"]
    fm.undo()  # "daily" is still made by the step before
    assert ns["daily"] is daily.result["result_df"]
    fm.undo()
    assert "daily" not in ns and ns["df"] is df
    fm.redo()
    fm.redo()
    fm.redo()
    assert ns["daily"] is again.result["result_df"] and ns["other"] is other.result["result_df"]
    # a name the user bound since is the user's: Undo leaves it, Redo does
    # not take it back
    ns["other"] = "mine"
    fm.undo()
    assert ns["other"] == "mine"
    fm.redo()
    assert ns["other"] == "mine"
    fm.undo()
    fm.undo()
    ns["daily"] = mine = daily.result["result_df"].copy()
    fm.undo()
    assert ns["daily"] is mine


# An edit that gives the newest step's result another name: the old name goes
# as Undo lets go a name that only an undone step made, or gets back what the
# history makes there (the initial frame, an older step's frame); a name the
# user bound stays theirs. After Undo and Redo it holds the same.
# id, other names, older steps' names, the step's first name, bound by the
# user after the step, what the old name holds after the edit
RENAMING_EDITS = [
    ("new name", {}, [], "a", False, None),
    ("initial name", {}, [], "df", False, "initial"),
    ("name an older step makes", {}, ["a"], "a", False, "older"),
    ("name the user bound before", {"a": "mine"}, [], "a", False, "mine"),
    ("name the user bound since", {}, [], "a", True, "mine"),
]


@pytest.mark.parametrize("others, older_names, first, rebind, holds",
                         [c[1:] for c in RENAMING_EDITS], ids=[c[0] for c in RENAMING_EDITS])
def test_an_edit_that_renames_the_result_treats_the_old_name_as_undo_does(
        others, older_names, first, rebind, holds):
    df = frame()
    ns = {"df": df, **others}
    fm = FrameManager(df, ns)
    older = [run(fm, add_column(name, "x")) for name in older_names]
    step = run(fm, add_column(first, "y"))
    if rebind:
        ns[first] = "mine"
    run(fm, step, name="b")

    def old_name_holds_what_it_should():
        if holds is None:
            assert first not in ns
        elif holds == "initial":
            assert ns[first] is df
        elif holds == "older":
            assert ns[first] is older[-1].result["result_df"]
        else:
            assert ns[first] == holds

    old_name_holds_what_it_should()
    assert ns["b"] is step.result["result_df"]
    fm.undo()
    assert "b" not in ns
    old_name_holds_what_it_should()
    fm.redo()
    assert ns["b"] is step.result["result_df"]
    old_name_holds_what_it_should()


def test_write_back_of_steps_named_like_the_initial_frame():
    df = frame([0])  # normalised: the write-back gives back the user's own object
    ns = {"df": df}
    fm = FrameManager(df, ns)
    steps = [run(fm, add_column("df", v)) for v in "xy"]
    assert ns["df"] is steps[1].result["result_df"]
    fm.undo()
    assert ns["df"] is steps[0].result["result_df"]
    fm.undo()
    assert ns["df"] is df


def test_write_back_with_live_export_off(options):
    options(live=False)
    df = frame()
    ns = {"df": df}
    fm = FrameManager(df, ns)
    run(fm, add_column("other", "x"))
    run(fm, add_column("df", "y"))
    assert ns["df"] is df and "other" not in ns


def test_write_back_leaves_names_the_user_bound():
    df = frame()
    ns = {"df": df, "mine": "the user's"}
    fm = FrameManager(df, ns)
    run(fm, add_column("mine", "x"))
    assert ns["mine"] == "the user's"  # bound before: not ours to overwrite
    run(fm, add_column("b", "y"))
    ns["b"] = "rebound in a cell"
    run(fm, add_column("c", "z"))
    fm.undo()
    assert ns["b"] == "rebound in a cell"
    ns["c"] = None  # the user's own None, written after our frame
    ns["df"] = "rebound too"
    fm.undo()
    fm.undo()
    fm.undo()
    assert ns["df"] == "rebound too"


def test_write_back_of_released_frames_respects_the_user(options):
    options(undo_levels=0)
    df = frame()
    ns = {"df": df}
    fm = FrameManager(df, ns)
    run(fm, add_column("a", "x"))
    ns["a"] = "mine now"
    run(fm, add_column("b", "y"))
    assert ns["a"] == "mine now"


def test_write_back_runs_without_a_main_window():
    df = frame()
    ns = {"df": df}
    fm = FrameManager(df, ns)
    step = run(fm, add_column("new", "x"))
    assert ns["new"] is step.result["result_df"]


def test_namespace_queries():
    df = frame()
    ns = {"df": df, "pd": pd}
    fm = FrameManager(df, ns)
    assert fm.user_imported(pd) and not fm.user_imported(frame())
    masked = fm.get_symbols_with_masked_df()
    assert masked is not ns and masked["df"] is df
    other = frame(["z"])
    assert fm.get_symbols_with_masked_df(other)["df"] is other and ns["df"] is df


# ---------------------------------------------------------------- code export

def test_export_with_and_without_descriptions(options):
    df = frame()
    fm = FrameManager(df, {"df": df})
    run(fm, Step(f"{DF_NEW} = {DF_OLD}.copy()", "a", "<b>Copy</b> of df"))
    run(fm, Step(f"{DF_NEW} = {DF_OLD}.copy()", "b", "<i>Again</i>"))
    assert fm.get_transformations_code() == (
        "# Step: Copy of df\na = df.copy()\n\n# Step: Again\nb = a.copy()\n\n")
    options(descriptions=False)
    assert fm.get_transformations_code() == "a = df.copy()\nb = a.copy()\n"


def test_export_descriptions_never_become_code():
    df = frame()
    fm = FrameManager(df, {"df": df})
    description = ("<b>Rename</b> column &#x27;a\nimport os&#x27; to &lt;b&gt;\r"
                   "raise SystemExit\x00\u2028x = 1")
    run(fm, add_column("a", "a\nimport os", description))
    code = fm.get_transformations_code()
    lines = code.splitlines()
    assert lines[:4] == ["# Step: Rename column 'a", "# import os' to <b>",
                         "# raise SystemExit\\x00", "# x = 1"]
    namespace = replay(fm, df)
    assert "os" not in namespace
    assert list(namespace["a"].columns) == ["a", "a\nimport os"]


@pytest.mark.parametrize("raw, text", [
    ("<b>Change data type</b> of  x ", "Change data type of  x "),
    ("a < b and c > d", "a  d"), ("a <\nb>", "a <\nb>"), ("&amp;", "&amp;"),
], ids=["tags", "comparisons", "across-lines", "entity"])
def test_remove_html_tags(raw, text):
    assert remove_html_tags(raw) == text


def test_remove_html_tags_takes_only_text():
    with pytest.raises(TypeError):
        remove_html_tags(5)


def test_exported_code_recreates_the_current_frame(options):
    options(undo_levels=3)
    original = pd.DataFrame({0: [3, 1, 2], "b'\"": ["x", "y", "z"]},
                            index=pd.Index([10, 20, 30], name="id"))
    ns = {"sales": original}
    fm = FrameManager(original, ns)
    run(fm, add_column("sales", "new\ncol"))
    filtered = run(fm, Step(f"{DF_NEW} = {DF_OLD}[{DF_OLD}['0'] > 1]", "filtered"))
    run(fm, Step(f"{DF_NEW} = {DF_OLD}.set_index('id')", "indexed"))
    run(fm, Step(f"{DF_NEW} = {DF_OLD}['0']", "series"))
    fm.undo()
    run(fm, Step(f"{DF_NEW} = pd.concat([{DF_OLD}, {DF_OLD}], axis=1)", "both"))
    run(fm, fm.transformations[-1], code=f"{DF_NEW} = pd.concat([{DF_OLD}] * 3, axis=1)")
    assert list(fm.get_current_df().columns)[:3] == ["id", "0", "b'\""]
    assert filtered.result["result_df"] is not None
    assert fm.get_current_df_name() == "both"
    replay(fm, original)


# ---------------------------------------------------------------- live code export

def test_live_code_export_messages(options):
    df = frame()
    fm = FrameManager(df, {"df": df}, setup_code="  df = load() \n", initial_user_code="cell")
    log = registered(fm)
    fm.undo()
    assert log[-1] == {"type": "frw_live_code_export", "code_export": "df = load()\ndf",
                       "initial_user_code": "cell", "block_key": fm.block_key,
                       "cell_keys": [fm.block_key]}
    assert list(log[-1]) == ["type", "code_export", "initial_user_code", "block_key",
                             "cell_keys"]
    assert log[:2] == ["wrangler", "tabs"]
    fm.set_initial_user_code("new cell")
    assert len(log) == 3
    options(descriptions=False)
    run(fm, Step(f"{DF_NEW} = {DF_OLD}.copy()", "a"))
    assert log[-1]["code_export"] == "df = load()\na = df.copy()\na"
    assert log[-1]["initial_user_code"] == "new cell"
    assert not log[-1]["code_export"].endswith("\n")


# A plug-in's template, indented as a triple-quoted text in a method is.
INDENTED = f"""
        {DF_NEW} = {DF_OLD}.assign(
            when=pd.Timestamp('2024-01-01'))
        {DF_NEW}['gap'] = np.nan
        """


@pytest.mark.parametrize("user, imports", [
    ({}, "import pandas as pd\nimport numpy as np\n"),
    ({"pd": pd, "np": "not numpy"}, "import numpy as np\n"),
    ({"pd": pd, "np": np}, ""),
], ids=["none", "pandas", "both"])
def test_the_export_and_the_cell_bring_their_imports_and_flat_code(options, user, imports):
    df = frame()
    fm = FrameManager(df, {"df": df, **user}, setup_code="df = pd.DataFrame({'a': [0, 1]})")
    log = registered(fm)
    options(descriptions=False)
    step = run(fm, Step(INDENTED, "df"))
    assert step.result["code"] == INDENTED
    steps = "df = df.assign(\n    when=pd.Timestamp('2024-01-01'))\ndf['gap'] = np.nan\n"
    assert fm.get_transformations_code() == imports + steps
    cell = log[-1]["code_export"]
    assert cell == imports + "df = pd.DataFrame({'a': [0, 1]})\n" + steps + "df"
    if not user:
        replay(fm, df)
        replay(fm, pd.DataFrame(), code=cell)


# Indented templates whose results the frame manager normalises, so that
# normalisation lines follow the template's own.
INDENTED_NORMALISING = [
    ("series", f"""
        {DF_NEW} = {DF_OLD}['a']
        """),
    ("named index", f"""
        {DF_NEW} = {DF_OLD}.rename_axis('row')
        """),
    ("labels that are no text", f"""
        {DF_NEW} = {DF_OLD}.rename(columns={{'a': 7}})
        """),
    ("repeated labels, two lines", f"""
        {DF_NEW} = pd.concat([{DF_OLD}, {DF_OLD}], axis=1)
        {DF_NEW} = {DF_NEW}.rename_axis('row')
        """),
]


@pytest.mark.parametrize("code", [c[1] for c in INDENTED_NORMALISING],
                         ids=[c[0] for c in INDENTED_NORMALISING])
def test_an_indented_template_with_normalisation_exports_flat(options, code):
    df = frame()
    fm = FrameManager(df, {"df": df})
    log = registered(fm)
    step = run(fm, Step(code, "out"))
    assert step.result["code"].startswith(f"{DF_NEW} = ")
    exported = fm.get_transformations_code()
    assert "\n " not in exported
    replay(fm, df)
    replay(fm, df, code=log[-1]["code_export"])


def test_live_code_export_without_code(options):
    df = frame()
    fm = FrameManager(df, {"df": df})
    log = registered(fm)
    run(fm, add_column("a", "x"))
    fm.undo()
    assert log[-1]["code_export"] == ""
    options(live=False)
    fm = FrameManager(df, {"df": df})
    log = registered(fm)
    run(fm, add_column("a", "x"))
    assert log[-1] == {"type": "frw_live_code_export", "code_export": "",
                       "initial_user_code": "", "block_key": fm.block_key,
                       "cell_keys": [fm.block_key]}


def test_decorated_methods():
    for name in ("update_transformation", "undo", "redo"):
        assert getattr(FrameManager, name).__name__ == "function_that_updates_live_code_export"
    df = frame()
    fm = FrameManager(df, {"df": df})
    assert fm.undo() is None and fm.redo() is None


# ---------------------------------------------------------------- step history view

def texts(widget):
    return [child.value if hasattr(child, "value") else child.description
            for child in widget.children]


NORMALISATION_HEAD = "<b>Automatic dataframe normalization:</b>"
STEPS_HEAD = "<b>Manual user transformations:</b>"
# id, initial frame, steps, undo depth, entries
VIEWS = [
    ("nothing", lambda: frame(), 0, 5, None),
    ("normalisation only", lambda: pd.Series([1]), 0, 5,
     [NORMALISATION_HEAD, "Normalize series via converting to dataframe",
      "Normalize column names via converting them into strings"]),
    ("steps only", lambda: frame(), 2, 5, ["s0", "s1", "Edit last step"]),
    ("both", lambda: frame([0, 0]), 1, 5,
     [NORMALISATION_HEAD, "Normalize column names via converting them into strings",
      "Normalize column names via renaming duplicate names", STEPS_HEAD, "s0",
      "Edit last step"]),
    ("no undo", lambda: frame(), 1, 0, ["s0"]),
]


@pytest.mark.parametrize("make, n, levels, entries", [c[1:] for c in VIEWS],
                         ids=[c[0] for c in VIEWS])
def test_step_history_view(options, make, n, levels, entries):
    options(undo_levels=levels)
    df = make()
    fm = FrameManager(df, {"df": df})
    for i in range(n):
        run(fm, add_column("df", f"c{i}", f"s{i}"))
    view = fm.render_steps()
    if entries is None:
        assert view.value == "Currently, there is nothing to show. Please add some transformations"
    else:
        assert texts(view) == entries


def test_edit_last_step_button():
    df = frame()
    fm = FrameManager(df, {"df": df})
    a = run(fm, add_column("a", "x"))
    b = run(fm, add_column("b", "y"))
    button = fm.render_steps().children[-1]
    clear_logged_events()
    button.click()  # no main window yet: nothing to open it in
    assert b.opened_in == []
    log = registered(fm)
    button.click()
    assert b.opened_in == [fm.wrangler.side_window_outlet] and a.opened_in == []
    assert [e["action"] for e in get_logged_events()] == [
        "click edit last transformation button"] * 2
    fm.undo()
    fm.undo()
    button.click()  # outdated view, empty history
    assert a.opened_in == [] and len(b.opened_in) == 1
