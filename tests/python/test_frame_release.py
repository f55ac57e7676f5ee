"""Frames past the undo bound are released: neither the history nor the step
objects (which live on, their forms may still be open) keep them reachable,
and a step whose input frame was released runs again as a new step on the
current frame. Real steps, counted with weak references."""

import gc
import weakref

import pandas as pd
import pytest

from frondwise import config
from conftest import manager_of
from test_formula_column import replay as replays, step as formula_step

pytestmark = pytest.mark.usefixtures("inline")


@pytest.fixture
def manager_with():
    """A frame manager of a small frame, with the given undo depth."""
    saved = config.get_option("global.undo_levels")

    def make(levels):
        config.set_option("global.undo_levels", levels)
        return manager_of(pd.DataFrame({"a": [1.0, 2.0]}))

    yield make
    config.set_option("global.undo_levels", saved)


def plain_steps(fm, i, step):
    pass


def undo_every_other(fm, i, step):
    # The undone step is pushed out of the redo list by the next step.
    if i % 2:
        fm.undo()


def edit_each(fm, i, step):
    step.formula_input.value = f"a * {i + 2}"
    step.execute()


def undo_twice_then_redo(fm, i, step):
    if i % 3 == 2:
        fm.undo()
        fm.undo()
        fm.redo()


PATTERNS = [plain_steps, undo_every_other, edit_each, undo_twice_then_redo]


@pytest.mark.parametrize("levels", [0, 1, 5])
@pytest.mark.parametrize("pattern", PATTERNS, ids=[p.__name__ for p in PATTERNS])
def test_reachable_frames_stay_within_the_undo_bound(manager_with, levels, pattern, own_gc):
    fm = manager_with(levels)
    original = fm.get_current_df()
    frames = [weakref.ref(original)]
    steps = []
    for i in range(12):
        step = formula_step(fm, f"c{i}", "a + 1")
        step.execute()
        frames.append(weakref.ref(fm.get_current_df()))
        pattern(fm, i, step)
        frames.append(weakref.ref(fm.get_current_df()))
        steps.append(step)      # the forms stay open, as in a notebook
    copy = original.copy()
    del original
    gc.collect()
    reachable = {id(ref()) for ref in frames if ref() is not None}
    assert len(reachable) <= levels + 2
    replays(fm, copy)


def test_an_undone_step_pushed_out_of_the_redo_list_lets_go_of_its_frame(manager_with, own_gc):
    fm = manager_with(5)
    original = fm.get_current_df()
    formula_step(fm, "x", "a + 1").execute()
    undone = formula_step(fm, "y", "a * 2")
    undone.execute()
    frame = weakref.ref(undone.result["result_df"])
    fm.undo()
    assert undone.result["result_df"] is frame()        # redo can still bring it back
    formula_step(fm, "z", "a - 1").execute()
    gc.collect()
    assert frame() is None and undone.result["result_df"] is None
    assert list(fm.get_current_df().columns) == ["a", "x", "z"]


# id, undo depth, the step run again, its new formula, the frame its form sees,
# history length after, the column it makes and its values
RUNS_AGAIN = [
    ("newest step edits its entry", 1, "y", "a * 3", "get_penultimate_df", 2, [3.0, 6.0]),
    # On its released input it would fail; it is a new step on the current frame.
    ("newest step whose input was released", 0, "y", "a * 3", "get_current_df", 3,
     [3.0, 6.0]),
    # On the frame before the newest step its result would lack y.
    ("older step", 5, "x", "a + 10", "get_current_df", 3, [11.0, 12.0]),
]


@pytest.mark.parametrize("levels, again, formula, sees, length, values",
                         [c[1:] for c in RUNS_AGAIN], ids=[c[0] for c in RUNS_AGAIN])
def test_a_step_run_again_edits_only_while_its_input_is_held(manager_with, levels, again,
                                                             formula, sees, length, values):
    fm = manager_with(levels)
    original = fm.get_current_df()
    steps = {column: formula_step(fm, column, "a * 2") for column in ("x", "y")}
    for step in steps.values():
        step.execute()
    assert steps[again].get_df() is getattr(fm, sees)()
    steps[again].formula_input.value = formula
    steps[again].execute()
    assert len(fm.transformations) == length
    assert list(fm.get_current_df().columns) == ["a", "x", "y"]
    assert fm.get_current_df()[again].tolist() == values
    replays(fm, original)
