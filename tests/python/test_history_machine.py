"""A state machine over the three steps (formula column, type change, row
filter), Undo, Redo, editing and forms left open: after every action the
history, the cell's code, the grid and the user's variable agree, and the
exported code replayed on the input gives the current frame. A run that fails
changes nothing; a run of a form edits its step exactly when the form says it
does.

Every action's code is replayed in this process with only pd and np bound;
the final code of every example is replayed once more, all examples together,
in a fresh interpreter at the end."""

import os
import pickle
import subprocess
import sys
import tempfile

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, settings, strategies as st
from hypothesis.stateful import (
    Bundle, RuleBasedStateMachine, initialize, invariant, precondition, rule,
    run_state_machine_as_test,
)

from frondwise import wrangler as wr
from frondwise.transformations import FormulaColumn, RowFilter, TypeConverter

pytestmark = pytest.mark.usefixtures("inline")


def penguins():
    return pd.DataFrame({
        "bill": [39.1, 39.5, np.nan, 36.7, 41.0],
        "year": [2007, 2007, 2008, 2009, 2009],
        "island": pd.Series(["Torgersen", "Biscoe", None, "Dream", "Biscoe"], dtype=object),
    })


# A form is filled from the columns of the frame it runs on (the penultimate
# frame when it edits its step); `pick` is a number drawn by Hypothesis that
# chooses among them, so one drawn plan fits whatever the frame is then.
def fill_formula(step, pick):
    columns = list(step.get_df().columns)
    step.new_column_input.value = ["a", "b"][pick % 2]
    source = columns[pick % len(columns)]
    step.formula_input.value = f"{source} * 2" if pick % 3 else f"{source} + {source}"


TARGETS = ["string", "float64", "int64", "category"]


def fill_type_change(step, pick):
    columns = list(step.get_df().columns)
    step.test_set_column_name(columns[pick % len(columns)])
    step.test_set_target_dtype(TARGETS[pick % len(TARGETS)])


def fill_filter(step, pick):
    """A condition on the first column from `pick` on that offers a number
    comparison or "starts with" (a column of mixed values shows a warning
    instead)."""
    frame = step.get_df()
    columns = list(frame.columns)
    row = list(step.condition_section.get_selectors())[0]
    for offset in range(len(columns)):
        column = columns[(pick + offset) % len(columns)]
        row.test_select_column(column)
        if isinstance(row.dropdown_options, str):  # a warning instead of conditions
            continue
        kinds = [option["value"] for option in row.condition_dropdown.options]
        if ">" in kinds:
            row.condition_dropdown.value = ">"
            if hasattr(row.condition, "formula_input"):  # not a datetime column
                row.condition.formula_input.value = "2007" if column == "year" else "38"
                return
        if "starts with" in kinds:
            row.test_filter(starts_with="B")
            return


KINDS = {
    "formula": (FormulaColumn, fill_formula),
    "type change": (TypeConverter, fill_type_change),
    "filter": (RowFilter, fill_filter),
}


class Form:
    def __init__(self, kind, step):
        self.kind, self.step = kind, step

    def __repr__(self):
        return f"Form({self.kind})"


def state_of(main, namespace):
    fm = main.frame_manager
    return ([id(s) for s in fm.transformations], [id(s) for s in fm.redo_transformations],
            fm.get_transformations_code(), fm.get_current_df(), namespace.get("df"),
            main.grid.columns)


class History(RuleBasedStateMachine):
    forms = Bundle("forms")
    finished = None  # (code, expected frame, current name) of each example, set by the test

    @initialize()
    def open_the_main_window(self):
        self.original = penguins()
        self.namespace = {"df": self.original}
        ui = wr.create_dataframe_ui(self.original, symbols=self.namespace, df_name="df")
        self.main = ui.tab_windows[0].viewable
        self.fm = self.main.frame_manager
        self.cell = []
        send = self.main.grid.send

        def record(message, *args, **kwargs):
            if isinstance(message, dict) and message.get("type") == "frw_live_code_export":
                self.cell.append(message["code_export"])
            return send(message, *args, **kwargs)

        self.main.grid.send = record

    def open_form(self, kind, pick):
        cls, fill = KINDS[kind]
        step = cls(frame_manager=self.fm)
        self.main.display_transformation(step)
        fill(step, pick)
        return Form(kind, step)

    @rule(target=forms, kind=st.sampled_from(sorted(KINDS)), pick=st.integers(0, 11))
    def open_a_form(self, kind, pick):
        return self.open_form(kind, pick)

    @rule(target=forms, kind=st.sampled_from(sorted(KINDS)), pick=st.integers(0, 11))
    def open_a_form_and_execute_it(self, kind, pick):
        form = self.open_form(kind, pick)
        self.execute(form)
        return form

    @rule(form=forms, pick=st.integers(0, 11))
    def edit_the_form(self, form, pick):
        try:
            KINDS[form.kind][1](form.step, pick)
        except Exception:
            # A form filled for another frame may not take every choice on
            # this one (a column it lacks); the form stays as it was.
            pass

    @rule(form=forms)
    def execute(self, form):
        before = state_of(self.main, self.namespace)
        edits = form.step.execute_button.description == "Update step"
        try:
            form.step.execute()
        except Exception:
            after = state_of(self.main, self.namespace)
            assert after[:3] == before[:3] and after[5] == before[5]
            assert after[3] is before[3] and after[4] is before[4]
            return
        history = self.fm.transformations
        assert history[-1] is form.step
        assert len(history) == len(before[0]) + (0 if edits else 1)
        assert self.fm.redo_transformations == []
        assert form.step.execute_button.description == "Update step"

    @precondition(lambda self: self.fm.undo_is_possible())
    @rule()
    def undo(self):
        self.main.undo_button.click()

    @precondition(lambda self: self.fm.redo_is_possible())
    @rule()
    def redo(self):
        self.main.redo_button.click()

    @precondition(lambda self: self.fm.transformations)
    @rule()
    def edit_last_step(self):
        self.main.show_history()
        self.fm._open_edit_last_transformation()

    @invariant()
    def history_code_grid_and_variable_agree(self):
        if not hasattr(self, "main"):
            return
        fm = self.fm
        current, name = fm.get_current_df(), fm.get_current_df_name()
        code = fm.get_transformations_code()
        assert (self.cell or [""])[-1] == (code + name if fm.transformations else "")
        assert code.count("# Step: ") == len(fm.transformations)
        replayed = {"pd": pd, "np": np, "df": self.original.copy()}
        exec(code, replayed)
        pd.testing.assert_frame_equal(replayed[name], current)
        assert self.namespace[name] is current
        assert self.main.grid.columns == [str(c) for c in current.columns]
        assert self.main.grid.row_count == len(current)
        for form in fm.transformations[:-1]:
            assert getattr(form, "execute_button", None) is None or \
                form.execute_button.description == "Add new step"

    def teardown(self):
        if hasattr(self, "main") and self.fm.transformations:
            History.finished.append((self.fm.get_transformations_code(),
                                     self.fm.get_current_df(), self.fm.get_current_df_name()))


# Replays each example's code on the input in one fresh interpreter, with
# only pd, np and the input bound, every warning an error.
REPLAY_ALL = r"""
import pickle, sys, warnings
import numpy as np
import pandas as pd
with open(sys.argv[1], "rb") as jobs_file:
    original, codes = pickle.load(jobs_file)
warnings.simplefilter("error")
results = []
for code, name in codes:
    namespace = {"pd": pd, "np": np, "df": original.copy()}
    exec(compile(code, "<exported code>", "exec"), namespace)
    results.append(namespace[name])
with open(sys.argv[2], "wb") as out:
    pickle.dump(results, out)
"""


def replay_in_a_fresh_interpreter(original, finished):
    with tempfile.TemporaryDirectory(prefix="frondwise-replay-") as folder:
        jobs, out = os.path.join(folder, "jobs.pickle"), os.path.join(folder, "out.pickle")
        with open(jobs, "wb") as jobs_file:
            pickle.dump((original, [(code, name) for code, _, name in finished]), jobs_file)
        done = subprocess.run([sys.executable, "-c", REPLAY_ALL, jobs, out], cwd=folder,
                              env=dict(os.environ, PYTHONSAFEPATH="1"), capture_output=True,
                              text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        with open(out, "rb") as out_file:
            results = pickle.load(out_file)
    for (code, expected, _), result in zip(finished, results):
        try:
            pd.testing.assert_frame_equal(result, expected)
        except AssertionError as error:
            raise AssertionError(f"{error}\nin the code:\n{code}") from None


def test_history_code_grid_and_variable_agree_through_any_sequence():
    History.finished = []
    run_state_machine_as_test(History, settings=settings(
        max_examples=50, stateful_step_count=20, deadline=None, database=None,
        suppress_health_check=[HealthCheck.too_slow]))
    assert History.finished
    replay_in_a_fresh_interpreter(penguins(), History.finished)
