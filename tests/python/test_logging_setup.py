"""The error log file. Set-up happens at import, so most cases import the
package in a fresh interpreter with a temporary home (FRONDWISE_HOME)."""

import os
import re
import subprocess
import sys
import textwrap

import pytest

from frondwise.setup import logging_setup

ENTRY = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} (\w+) (.*)$")


def run_python(code, home):
    env = dict(os.environ, FRONDWISE_HOME=str(home))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True, timeout=120)


def log_file(home):
    return home / ".frondwise" / "ERROR_LOGS"


LOG_ONE_ERROR = """
    import logging
    import frondwise.setup.logging_setup as ls
    import frondwise.setup.logging_setup
    logger = logging.getLogger("frondwise.logging_setup")
    assert logger is ls.logging_setup and logger.level == logging.DEBUG
    assert len(logger.handlers) == 1 and logger.handlers[0] is ls.handler
    assert ls.handler.formatter is ls.formatter
    assert ls.formatter._fmt == "%(asctime)s %(levelname)s %(message)s"
    try:
        1 / 0
    except ZeroDivisionError:
        logger.exception({message!r})
"""


def test_log_file_is_created_and_appended_across_kernels(tmp_path):
    home = tmp_path / "not" / "yet" / "there"
    first = run_python(LOG_ONE_ERROR.format(message="first: Größe ✓"), home)
    assert first.returncode == 0, first.stderr
    second = run_python(LOG_ONE_ERROR.format(message="second"), home)
    assert second.returncode == 0, second.stderr

    lines = log_file(home).read_bytes().decode("utf-8").splitlines()
    entries = [(i, ENTRY.match(line)) for i, line in enumerate(lines) if ENTRY.match(line)]
    assert [(m.group(1), m.group(2)) for _, m in entries] == [
        ("ERROR", "first: Größe ✓"), ("ERROR", "second")]
    # Each entry is followed by its traceback.
    first_traceback = lines[entries[0][0] + 1:entries[1][0]]
    assert first_traceback[0] == "Traceback (most recent call last):"
    assert first_traceback[-1] == "ZeroDivisionError: division by zero"


def test_import_creates_an_empty_log(tmp_path):
    result = run_python("import frondwise", tmp_path)
    assert result.returncode == 0, result.stderr
    assert log_file(tmp_path).read_bytes() == b""


def file_as_home(tmp_path):
    home = tmp_path / "home"
    home.write_text("a file, not a folder")
    return home


def folder_as_log(tmp_path):
    log_file(tmp_path).mkdir(parents=True)
    return tmp_path


def read_only_home(tmp_path):
    tmp_path.chmod(0o500)
    return tmp_path / "home"


DENY_MKDIR = """
    import pathlib
    def deny(*args, **kwargs):
        raise PermissionError(13, "Permission denied")
    pathlib.Path.mkdir = deny
"""

# Load frondwise.config without the package initialisation, so that the
# option can be switched off before the error log is set up.
LOG_ERRORS_OFF = """
    import importlib.util, sys, types
    spec = importlib.util.find_spec("frondwise")
    package = types.ModuleType("frondwise")
    package.__path__ = list(spec.submodule_search_locations)
    package.__file__ = spec.origin
    sys.modules["frondwise"] = package
    from frondwise.config import set_option
    set_option("global.log_errors", False)
"""

IMPORT_AND_CHECK = """
    import logging
    import frondwise.setup.logging_setup as ls
    assert not hasattr(ls, "handler")
    assert logging.getLogger("frondwise.logging_setup").handlers == []
    print("imported")
"""

# home, code run before the import, error class reported (None: silent)
UNUSABLE = [
    pytest.param(file_as_home, "", "NotADirectoryError", id="home is a file"),
    pytest.param(folder_as_log, "", "IsADirectoryError", id="log is a folder"),
    pytest.param(lambda p: p, DENY_MKDIR, "PermissionError", id="no rights"),
    pytest.param(lambda p: p, DENY_MKDIR + LOG_ERRORS_OFF, None, id="no rights, log_errors off"),
    pytest.param(file_as_home, LOG_ERRORS_OFF, None, id="home is a file, log_errors off"),
    pytest.param(read_only_home, "", "PermissionError", id="read-only home",
                 marks=pytest.mark.skipif(os.geteuid() == 0, reason="root writes anyway")),
]


@pytest.mark.parametrize("make_home, before, reported", UNUSABLE)
def test_unusable_home_never_fails_the_import(tmp_path, make_home, before, reported):
    home = make_home(tmp_path)
    try:
        result = run_python(textwrap.dedent(before) + textwrap.dedent(IMPORT_AND_CHECK), home)
        assert result.returncode == 0, result.stderr
        assert result.stdout.splitlines() == ["imported"]
        if reported is None:
            assert result.stderr == ""
        else:
            message = reported + " when trying to set the FileHandler for the logging_setupp"
            assert message in result.stderr
            assert "Traceback (most recent call last):" in result.stderr
    finally:
        tmp_path.chmod(0o700)


def test_whole_package_imports_with_an_unusable_home(tmp_path):
    result = run_python("import frondwise; print(frondwise.enable)", file_as_home(tmp_path))
    assert result.returncode == 0, result.stderr


def test_print_log_contents(tmp_path, monkeypatch, capsys):
    log = tmp_path / "ERROR_LOGS"
    log.write_bytes("2024-01-01 10:00:00,000 ERROR Größe\nline 2\n".encode("utf-8"))
    monkeypatch.setattr(logging_setup, "ERROR_LOG_FILE", log)
    assert logging_setup.print_log_contents() is None
    assert capsys.readouterr().out == "2024-01-01 10:00:00,000 ERROR Größe\nline 2\n\n"

    monkeypatch.setattr(logging_setup, "ERROR_LOG_FILE", tmp_path / "missing")
    with pytest.raises(FileNotFoundError):
        logging_setup.print_log_contents()
    assert capsys.readouterr().out == ""
