"""Failures that the set-up code passes by on purpose (so that the notebook keeps
working) still leave a trace: a record in the error log, or, when the error log
itself cannot be written, a report to sys.unraisablehook."""

import logging
import os
import sys
import types

import ipywidgets as widgets
import pytest

from frondwise import helper
from frondwise.setup import import_
from frondwise.setup import notebook_display as nd
from frondwise.widgets import Multiselect

LOGGER = "frondwise.logging_setup"


def disk_full(*args, **kwargs):
    raise OSError(28, "No space left on device")


@pytest.fixture
def startup_folder(tmp_path, monkeypatch):
    folder = tmp_path / "startup"
    folder.mkdir()
    monkeypatch.setattr(import_, "IPYTHON_STARTUP_FOLDER", folder)
    monkeypatch.setattr(import_, "STARTUP_FILE", folder / "frondwise_autoimport.py")
    return folder


def update_startup_file(monkeypatch, capsys):
    monkeypatch.setattr(os, "replace", disk_full)
    assert import_._update_startup_file() is False
    return capsys.readouterr().out


def add_startup_file(monkeypatch, capsys):
    monkeypatch.setattr(os, "replace", disk_full)
    import_._maybe_add_autostartup_file()
    return capsys.readouterr().out


def error_notification(monkeypatch, capsys):
    def no_notification(*args, **kwargs):
        raise RuntimeError("notification broken")

    monkeypatch.setattr(helper, "notification", no_notification, raising=False)
    shown = nd._get_build_error_widget(ValueError("build failed"))
    assert isinstance(shown, widgets.HTML)
    return shown.value


# what fails, what the user still sees, what the error log says, the error logged
CASES = [
    ("start-up file update", update_startup_file,
     "error when updating the startup file", "The IPython startup file could not be updated",
     OSError),
    ("start-up file creation", add_startup_file,
     "unable to add autostartup file", "The IPython startup file could not be added", OSError),
    ("error notification", error_notification,
     "ValueError: build failed", "The error notification could not be built", RuntimeError),
]


@pytest.mark.parametrize("fail, shown, message, error", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_passed_by_failure_is_in_the_error_log(startup_folder, monkeypatch, capsys, caplog,
                                               fail, shown, message, error):
    with caplog.at_level("ERROR", logger=LOGGER):
        assert shown in fail(monkeypatch, capsys)
    records = [r for r in caplog.records if r.name == LOGGER and r.getMessage() == message]
    assert len(records) == 1 and records[0].exc_info[0] is error


@pytest.mark.parametrize("fail, shown, message, error", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_an_error_log_that_fails_is_reported_as_unraisable(startup_folder, monkeypatch, capsys,
                                                           fail, shown, message, error):
    def log_down(*args, **kwargs):
        raise PermissionError("log file gone")

    monkeypatch.setattr(logging.getLogger(LOGGER), "error", log_down)
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", reports.append)
    assert shown in fail(monkeypatch, capsys)
    assert message in [r.object for r in reports]
    assert {(type(r.exc_value), str(r.exc_value)) for r in reports} == {
        (PermissionError, "log file gone")}


class JsonUtilWithoutDefault(types.ModuleType):
    def __getattr__(self, name):
        raise RuntimeError("broken jupyter_client")


def test_dropdown_labels_without_jupyter_client_use_plain_json(monkeypatch):
    monkeypatch.setitem(sys.modules, "jupyter_client.jsonutil", None)
    dropdown = Multiselect(options=[("one", 1), ("two", 2)], value=[2])
    assert dropdown.value == [2] and dropdown.itemsDropdownSelectOldJSON == '["two"]'


def test_dropdown_does_not_hide_a_broken_jupyter_client(monkeypatch):
    monkeypatch.setitem(sys.modules, "jupyter_client.jsonutil",
                        JsonUtilWithoutDefault("jupyter_client.jsonutil"))
    with pytest.raises(RuntimeError, match="broken jupyter_client"):
        Multiselect(options=["a", "b"])
