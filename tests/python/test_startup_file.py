"""enable, disable and the IPython start-up file, in a temporary home."""

import os
import subprocess
import sys
import textwrap

import pandas as pd
import pytest

import frondwise
from frondwise import helper
from frondwise.setup import import_
from frondwise.setup import notebook_display as nd

HEAD = (
    "\n"
    "# HOW TO DEACTIVATE AUTO-IMPORT:\n"
    "# if you dont want to auto-import frondwise, you have two options:\n"
    "# 0) if you want to disable the auto-import but sometimes keep using frondwise\n"
    "#    you can uncomment the import statement below\n"
    "# 1) if you never want to use frondwise again, you can delete this file\n"
    "\n"
    "try:\n"
)
TAIL = "    pass\nexcept:\n    pass\n"
INERT = HEAD + "    # import frondwise as frw\n    # frw._enable_rich_pandas_df()\n" + TAIL
ENABLED = HEAD + "    # import frondwise as frw\n    frw._enable_rich_pandas_df()\n" + TAIL

SUCCESS = ("Success: the frondwise extension was enabled successfully. You can disable it via "
           "'frw.disable()'. You will now see a magic frondwise button when you display your "
           "dataframes, for example via 'df'")
DISABLED_START = ("The frondwise extension was disabled. You can enable it again via "
                  "'frw.enable()'. In case that frondwise was not helpful to you, we are sorry "
                  "and would like to fix this.")
UPDATE_ERROR = "frondwise error: there was an error when updating the startup file"
ADD_ERROR = "frondwise error: unable to add autostartup file"


class Home:
    def __init__(self, root, monkeypatch):
        self.folder = root / ".ipython" / "profile_default" / "startup"
        self.file = self.folder / "frondwise_autoimport.py"
        self.events = []
        monkeypatch.setattr(import_, "IPYTHON_STARTUP_FOLDER", self.folder)
        monkeypatch.setattr(import_, "STARTUP_FILE", self.file)
        for name in ("log_setup", "log_jupyter_action"):
            monkeypatch.setattr(helper, name, self._logger(name), raising=False)
        monkeypatch.setattr(pd.DataFrame, "_ipython_display_",
                            getattr(pd.DataFrame, "_ipython_display_", None), raising=False)

    def _logger(self, name):
        return lambda *args: self.events.append((name, *args))

    def folder_error(self):
        return "Error: Could not find the default IPython startup folder at " + str(self.folder)

    def text(self):
        return self.file.read_bytes().decode()

    def leftovers(self):
        return sorted(p.name for p in self.folder.iterdir() if p != self.file)


@pytest.fixture
def home(tmp_path, monkeypatch):
    h = Home(tmp_path, monkeypatch)
    h.folder.mkdir(parents=True)
    return h


@pytest.fixture
def no_folder(tmp_path, monkeypatch):
    return Home(tmp_path, monkeypatch)


def printed(capsys):
    return capsys.readouterr().out.splitlines()


# call, file text afterwards, lines printed, display installed, usage event
WRITERS = [
    ("enable", lambda: import_.enable(), ENABLED, [SUCCESS], "frondwise_display_df",
     ("log_setup", "other", "JupyterCell", "frw.enable()")),
    ("enable quietly", lambda: import_.enable(print_messages=False), ENABLED, [],
     "frondwise_display_df", ("log_setup", "other", "JupyterCell", "frw.enable()")),
    ("disable", lambda: import_.disable(), INERT, [DISABLED_START], "pandas_display_df",
     ("log_setup", "other", "JupyterCell", "frw.disable()")),
    ("disable quietly", lambda: import_.disable(print_messages=0), INERT, [],
     "pandas_display_df", ("log_setup", "other", "JupyterCell", "frw.disable()")),
]


@pytest.mark.parametrize("call, text, lines, display, event", [w[1:] for w in WRITERS],
                         ids=[w[0] for w in WRITERS])
def test_enable_and_disable_write_the_file_byte_exact(home, capsys, call, text, lines,
                                                      display, event):
    home.file.write_text("# edited by the user\nimport os\n")
    assert call() is None
    assert home.text() == text
    out = printed(capsys)
    assert len(out) == len(lines) and all(o.startswith(l) for o, l in zip(out, lines))
    assert pd.DataFrame._ipython_display_ is getattr(nd, display)
    assert home.events == [event]
    assert home.leftovers() == []
    assert home.file.stat().st_mode & 0o777 == 0o644


def test_first_creation_is_inert_and_leaves_existing_files_alone(home, capsys):
    import_._maybe_add_autostartup_file()
    assert home.text() == INERT
    home.file.write_text("user content")
    import_._maybe_add_autostartup_file()
    assert home.text() == "user content"
    assert printed(capsys) == [] and home.events == []


def test_missing_folder(no_folder, capsys):
    assert import_.enable(print_messages=False) is None
    assert printed(capsys) == [no_folder.folder_error()]
    import_.enable()
    assert printed(capsys) == [no_folder.folder_error(), SUCCESS]
    assert pd.DataFrame._ipython_display_ is nd.frondwise_display_df
    assert import_._update_startup_file() is False
    import_._maybe_add_autostartup_file()
    assert printed(capsys) == [no_folder.folder_error()]
    assert not no_folder.folder.exists()


def test_folder_in_the_file_place(home, capsys):
    home.file.mkdir()
    import_.enable()
    assert printed(capsys) == [UPDATE_ERROR, SUCCESS]
    assert home.file.is_dir() and home.leftovers() == []
    assert import_._update_startup_file(extend_pandas_df=True) is False
    import_._maybe_add_autostartup_file()  # something is there already: nothing to add
    assert printed(capsys) == [UPDATE_ERROR]


@pytest.mark.parametrize("failing", ["fsync", "replace"])
def test_failed_write_keeps_the_old_file(home, capsys, monkeypatch, failing):
    home.file.write_text(ENABLED)

    def fail(*args, **kwargs):
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(os, failing, fail)
    assert import_._update_startup_file() is False
    assert printed(capsys) == [UPDATE_ERROR]
    assert home.text() == ENABLED and home.leftovers() == []


def test_failed_first_creation_reports_and_leaves_nothing(home, capsys, monkeypatch):
    def fail(*args, **kwargs):
        raise OSError(13, "Permission denied")

    monkeypatch.setattr(os, "replace", fail)
    import_._maybe_add_autostartup_file()
    assert printed(capsys) == [ADD_ERROR]
    assert not home.file.exists() and home.leftovers() == []


def test_an_interrupt_while_writing_is_not_swallowed(home, monkeypatch):
    home.file.write_text(INERT)

    def interrupt(*args):
        raise KeyboardInterrupt

    monkeypatch.setattr(os, "fsync", interrupt)
    with pytest.raises(KeyboardInterrupt):
        import_._update_startup_file(extend_pandas_df=True)
    assert home.text() == INERT and home.leftovers() == []


def test_rewrite_keeps_the_file_permissions(home):
    home.file.write_text(INERT)
    home.file.chmod(0o600)
    assert import_._update_startup_file(extend_pandas_df=True) is True
    assert home.text() == ENABLED and home.file.stat().st_mode & 0o777 == 0o600


def test_failing_usage_log_stops_enable(home, capsys, monkeypatch):
    def broken(*args):
        raise RuntimeError("log down")

    monkeypatch.setattr(helper, "log_setup", broken)
    with pytest.raises(RuntimeError):
        import_.enable()
    assert not home.file.exists() and printed(capsys) == []


@pytest.mark.parametrize("flag, shown", [
    (False, False), (0, False), (None, False), ("", False),
    (True, True), (1, True), ("yes", True)])
def test_maybe_print(capsys, flag, shown):
    import_.maybe_print("hello", flag)
    assert printed(capsys) == (["hello"] if shown else [])


def test_reset_empties_the_file(home):
    home.file.write_text(ENABLED)
    import_._create_or_reset_startup_file()
    assert home.text() == ""


def test_running_the_written_file(home):
    import_.enable(print_messages=False)
    namespace = {}
    exec(compile(home.text(), str(home.file), "exec"), namespace)
    assert "frw" not in namespace and home.events == [
        ("log_setup", "other", "JupyterCell", "frw.enable()")]

    uncommented = home.text().replace("# import frondwise", "import frondwise")
    exec(compile(uncommented, str(home.file), "exec"), namespace)
    assert namespace["frw"] is frondwise
    assert home.events[-1] == ("log_jupyter_action", "other", "ipython startup",
                               "auto_import frondwise")


# ------------------------------------------------------------------ package import


def run_python(code, home, **env):
    environment = dict(os.environ)
    environment.pop("FRONDWISE_ANALYTICS_WRITE_KEY", None)
    environment.update(FRONDWISE_HOME=str(home), **env)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=environment,
                          capture_output=True, text=True, timeout=120)


IMPORT_CHECK = """
    import logging
    import pandas as pd
    import frondwise as frw
    from frondwise.setup import import_, notebook_display
    assert pd.DataFrame._ipython_display_ is notebook_display.frondwise_display_df
    assert frw.enable is import_.enable and frw.disable is import_.disable
    assert frw._enable_rich_pandas_df is import_._enable_rich_pandas_df
    assert logging.getLogger("segment").level == logging.CRITICAL
    print(repr(frw.analytics.write_key))
    print(import_.STARTUP_FILE)
"""


def test_package_import_adds_the_inert_file_under_the_home(tmp_path):
    folder = tmp_path / ".ipython" / "profile_default" / "startup"
    folder.mkdir(parents=True)
    result = run_python(IMPORT_CHECK, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["''", str(folder / "frondwise_autoimport.py")]
    assert (folder / "frondwise_autoimport.py").read_text() == INERT


def test_package_import_without_startup_folder_creates_nothing(tmp_path):
    result = run_python(IMPORT_CHECK, tmp_path, FRONDWISE_ANALYTICS_WRITE_KEY="from-setting")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[0] == "'from-setting'"
    assert not (tmp_path / ".ipython").exists()


PATHS = """
    import frondwise as frw
    from frondwise import _path
    from frondwise.setup import import_
    print(_path.HOME_PATH)
    print(_path.FRONDWISE_LIBRARY_CONFIG_PATH)
    print(import_.IPYTHON_STARTUP_FOLDER)
    print(_path.FRONDWISE_LIBRARY_ROOT_PATH == __import__("pathlib").Path(frw.__file__).parent)
"""


@pytest.mark.parametrize("setting, home", [
    (None, "user"), ("", "user"), ("~/sandbox", "user/sandbox"), ("{tmp}/elsewhere", "elsewhere")])
def test_home_folder_setting(tmp_path, setting, home):
    environment = dict(os.environ, HOME=str(tmp_path / "user"))
    environment.pop("FRONDWISE_HOME", None)
    if setting is not None:
        environment["FRONDWISE_HOME"] = setting.format(tmp=tmp_path)
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(PATHS)], env=environment,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    expected = tmp_path / home
    assert result.stdout.splitlines() == [
        str(expected), str(expected / ".frondwise"),
        str(expected / ".ipython" / "profile_default" / "startup"), "True"]


def test_analytics_records_locally_and_never_connects(monkeypatch):
    import socket

    from frondwise import analytics

    def no_network(*args, **kwargs):
        raise AssertionError("the analytics client opened a connection")

    monkeypatch.setattr(socket, "socket", no_network)
    monkeypatch.setattr(socket, "create_connection", no_network)
    analytics.clear()
    properties = {"rows": 3}
    analytics.track("user", "display", properties, context="cell")
    analytics.identify("user", {"plan": "free"})
    properties["rows"] = 4
    analytics.flush()
    track, identify = analytics.recorded_events()
    assert (track["type"], track["user_id"], track["event"], track["properties"],
            track["context"]) == ("track", "user", "display", {"rows": 3}, "cell")
    assert (identify["type"], identify["traits"]) == ("identify", {"plan": "free"})

    for i in range(analytics.MAX_EVENTS + 5):
        analytics.track(None, f"event {i}")
    events = analytics.recorded_events()
    assert len(events) == analytics.MAX_EVENTS
    assert events[-1]["event"] == f"event {analytics.MAX_EVENTS + 4}"
    analytics.clear()
    assert analytics.recorded_events() == []


def test_package_imports_without_a_home(tmp_path):
    code = """
        import pathlib
        def no_home(cls):
            raise RuntimeError("Could not determine home directory.")
        pathlib.Path.home = classmethod(no_home)
        import frondwise as frw
        home = frw._path.HOME_PATH
        assert home.name.startswith("frondwise-home-") and home.is_dir()
        assert (home / ".frondwise" / "ERROR_LOGS").is_file()
        print("imported")
    """
    environment = dict(os.environ, TMPDIR=str(tmp_path))
    environment.pop("FRONDWISE_HOME", None)
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=environment,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["imported"]
    assert [p.name[:15] for p in tmp_path.iterdir()] == ["frondwise-home-"]
