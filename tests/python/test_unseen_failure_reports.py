"""Failures that no caller sees are reported, never dropped: a background job
whose report fails, the interface failing to follow a rolled-back step, and
the history moving a step between undo and redo."""

import sys

import pandas as pd
import pytest

from frondwise.helper import execute_asynchronously, wait_for_background_jobs
from frondwise import _environment as env
from conftest import manager_of
from test_formula_column import step as formula_step


class BrokenStream:
    def write(self, text):
        raise OSError("stream closed")

    def flush(self):
        pass


def test_a_background_job_whose_report_fails_reaches_the_unraisable_hook(monkeypatch):
    monkeypatch.setattr(env, "DEACTIVATE_ASYNC_CALLS", False)
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    monkeypatch.setattr(sys, "stderr", BrokenStream())
    execute_asynchronously(lambda: 1 / 0)
    wait_for_background_jobs()
    monkeypatch.undo()
    assert [type(u.exc_value) for u in unraisable] == [OSError]
    assert "background job failed" in str(unraisable[0].err_msg or unraisable[0].object)


class FailingMainWindow:
    def df_did_change(self):
        raise RuntimeError("main window failed")


def test_a_rolled_back_step_reports_what_the_interface_failed_to_follow(inline, capsys):
    fm = manager_of(pd.DataFrame({"a": [1.0]}))
    fm.register_wrangler(FailingMainWindow())
    with pytest.raises(RuntimeError, match="main window failed"):
        formula_step(fm, "x", "a + 1").execute()
    assert fm.transformations == []
    # The same failure again while the interface follows the rollback: reported.
    err = capsys.readouterr().err
    assert "RuntimeError: main window failed" in err


class RefusingList(list):
    def append(self, item):
        raise RuntimeError("full")


def test_moving_a_step_between_undo_and_redo_loses_nothing_on_failure(inline):
    fm = manager_of(pd.DataFrame({"a": [1.0]}))
    formula_step(fm, "x", "a + 1").execute()
    history = list(fm.transformations)
    fm.redo_transformations = RefusingList()
    with pytest.raises(RuntimeError, match="full"):
        fm.undo()
    assert fm.transformations == history
