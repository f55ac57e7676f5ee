"""Browser test harness: one JupyterLab server, one headless Chromium and one
page of JupyterLab per session (per worker under pytest-xdist, as
scripts/test.sh runs the suite), a fresh notebook and kernel per test (see
_SharedLabPage). Tests that ask for the ``notebook7`` fixture get a Jupyter
Notebook 7 server as well, and a page of their own.

Requirements: Debian's /usr/bin/chromium (or FRW_CHROMIUM) and the Python
package ``playwright`` (its own browser download is never used). When either
is missing the suite is skipped, unless FRW_REQUIRE_BROWSER=1, which turns the
skip into a failure (CI sets it).

The frondwise labextension must be installed where JupyterLab finds it
(``<sys.prefix>/share/jupyter/labextensions/frondwise``). To test a build
that is not installed, set FRW_LABEXTENSION_DIR to the built directory (for
example ``frondwise/labextension``); it is then exposed to this server only,
through a temporary JUPYTER_PATH entry.

Screenshots and browser logs of every test go to tests/browser/artifacts/.
"""

from __future__ import annotations

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request
from contextlib import contextmanager
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Iterable

import pytest

HERE = Path(__file__).resolve().parent
ARTIFACTS = HERE / "artifacts"
CHROMIUM = os.environ.get("FRW_CHROMIUM", "/usr/bin/chromium")
CHROMIUM_ARGS = [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
]
REQUIRE_BROWSER = os.environ.get("FRW_REQUIRE_BROWSER") == "1"
SERVER_START_TIMEOUT = 90.0
DEFAULT_TIMEOUT_MS = 30_000
# A browser test that hangs fails with its name after this many seconds
# (pytest-timeout), set-up included: the slowest takes about two minutes,
# with the session it builds, on two busy cores.
TEST_TIMEOUT = 300

# Messages the ipywidgets manager puts in an output when a model or view
# cannot be created (missing labextension, wrong class name or version ...).
WIDGET_ERROR_MARKERS = (
    "Error displaying widget",
    "Failed to load model class",
    "Failed to load view class",
    "Could not create a model",
    "Could not create a view",
)


# --------------------------------------------------------------- requirements


def _missing_requirements() -> list[str]:
    missing = []
    if not (os.path.isfile(CHROMIUM) and os.access(CHROMIUM, os.X_OK)):
        missing.append(f"Chromium executable {CHROMIUM}")
    try:
        import playwright.sync_api  # noqa: F401
    except ImportError:
        missing.append("the Python package 'playwright'")
    return missing


@pytest.fixture(scope="session", autouse=True)
def _browser_requirements() -> None:
    missing = _missing_requirements()
    if missing:
        message = "browser tests need " + " and ".join(missing)
        if REQUIRE_BROWSER:
            pytest.fail(message + " (FRW_REQUIRE_BROWSER=1)", pytrace=False)
        pytest.skip(message + "; set FRW_REQUIRE_BROWSER=1 to fail instead")


# ------------------------------------------------------------ jupyter server


def _free_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def _descendants(pid: int) -> list[int]:
    """Process ids below ``pid`` (children, grandchildren ...), from /proc."""
    children: dict[int, list[int]] = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # Field 4 is the parent pid; the command name (field 2) may hold spaces.
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry.name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def _kill_pids(pids: Iterable[int], sig: int) -> None:
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


def _stop_server(proc: subprocess.Popen) -> None:
    """Stop the server and every process it started (kernels included)."""
    below = _descendants(proc.pid)
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=15)
    # Kernels run in sessions of their own: end any still alive, by pid.
    _kill_pids(below, signal.SIGTERM)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and any(
        Path(f"/proc/{pid}").exists() for pid in below
    ):
        time.sleep(0.1)
    _kill_pids(below, signal.SIGKILL)


def _die_with_parent() -> None:
    """In the server process: get SIGTERM when the test process dies, so a
    killed test run (CI timeout, ^C twice) leaves no server behind. Kernels
    end by themselves once their server is gone."""
    try:
        import ctypes

        PR_SET_PDEATHSIG = 1
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def _installed_labextension(env: dict[str, str]) -> Path | None:
    """The frondwise labextension directory the server will load, if any."""
    code = (
        "import json, os\n"
        "from jupyter_core.paths import jupyter_path\n"
        "hits = [p for p in jupyter_path('labextensions')\n"
        "        if os.path.isfile(os.path.join(p, 'frondwise', 'package.json'))]\n"
        "print(json.dumps(hits))\n"
    )
    out = subprocess.run(
        [sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True
    ).stdout
    hits = json.loads(out)
    return Path(hits[0]) / "frondwise" if hits else None


def _write_lab_settings(settings_dir: Path) -> None:
    """User settings that keep JupyterLab quiet and deterministic."""
    settings = {
        "@jupyterlab/apputils-extension/notification.jupyterlab-settings": {
            "fetchNews": "false",
            "checkForUpdates": False,
        },
        # Keep every cell and output in the DOM so tests can find them.
        "@jupyterlab/notebook-extension/tracker.jupyterlab-settings": {
            "windowingMode": "none",
        },
        "@jupyterlab/docmanager-extension/plugin.jupyterlab-settings": {
            "autosave": False,
        },
    }
    for name, value in settings.items():
        path = settings_dir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps(value))


@dataclass
class JupyterServer:
    url: str
    root_dir: Path
    log_path: Path
    labextension: Path
    proc: subprocess.Popen = field(repr=False)
    # "lab" (JupyterLab) or "notebook" (Jupyter Notebook 7): the two
    # applications load the same prebuilt extension but open documents at
    # different addresses.
    app: str = "lab"

    def document_url(self, path: str) -> str:
        if self.app == "notebook":
            return f"/notebooks/{path}"
        return f"/lab/tree/{path}?reset"


# The command line of each application; both get the same options.
_APPLICATIONS = {
    "lab": [
        "jupyterlab",
        "--LabApp.news_url=None",
        "--LabApp.check_for_updates_class=jupyterlab.NeverCheckForUpdate",
        # window.jupyterapp lets the harness drive notebooks through commands.
        "--LabApp.expose_app_in_browser=True",
        # No PyPI queries from the extension manager panel.
        "--LabApp.extension_manager=readonly",
    ],
    "notebook": [
        "notebook",
        "--JupyterNotebookApp.expose_app_in_browser=True",
    ],
}


def _start_server(base: Path, app: str):
    """Starts a Jupyter server of ``app`` (see _APPLICATIONS) in ``base``;
    yields it and stops it with everything it started."""
    root = base / "notebooks"
    dirs = {
        "HOME": base / "home",
        "JUPYTER_CONFIG_DIR": base / "config",
        "JUPYTER_DATA_DIR": base / "data",
        "JUPYTER_RUNTIME_DIR": base / "runtime",
        "IPYTHONDIR": base / "ipython",
        "JUPYTERLAB_SETTINGS_DIR": base / "lab-settings",
        "JUPYTERLAB_WORKSPACES_DIR": base / "lab-workspaces",
        "XDG_CONFIG_HOME": base / "xdg-config",
        "XDG_CACHE_HOME": base / "xdg-cache",
        "XDG_DATA_HOME": base / "xdg-data",
        "MPLCONFIGDIR": base / "mpl",
    }
    for path in [root, *dirs.values()]:
        path.mkdir(parents=True, exist_ok=True)
    _write_lab_settings(dirs["JUPYTERLAB_SETTINGS_DIR"])

    env = dict(os.environ)
    env.update({key: str(value) for key, value in dirs.items()})
    env["JUPYTER_PLATFORM_DIRS"] = "1"
    env["PYTHONUNBUFFERED"] = "1"
    # sys.prefix/share/jupyter stays on the search path (it always is), so
    # the installed labextension and the python3 kernel spec are found.
    override = os.environ.get("FRW_LABEXTENSION_DIR")
    if override:
        built = Path(override).resolve()
        if not (built / "package.json").is_file():
            pytest.fail(f"FRW_LABEXTENSION_DIR={override} has no package.json", pytrace=False)
        extra = base / "extra-jupyter-path"
        (extra / "labextensions").mkdir(parents=True)
        (extra / "labextensions" / "frondwise").symlink_to(built)
        env["JUPYTER_PATH"] = os.pathsep.join(
            [str(extra), *filter(None, [os.environ.get("JUPYTER_PATH")])]
        )
    labextension = _installed_labextension(env)
    if labextension is None:
        pytest.fail(
            "the frondwise labextension is not installed for "
            f"{sys.executable}; build and install the package, or set "
            "FRW_LABEXTENSION_DIR to a built frondwise/labextension",
            pytrace=False,
        )

    port = _free_port()
    module, *app_options = _APPLICATIONS[app]
    cmd = [
        sys.executable,
        "-m",
        module,
        "--no-browser",
        "--ServerApp.token=",
        "--ServerApp.password=",
        "--ServerApp.disable_check_xsrf=True",
        f"--port={port}",
        "--ServerApp.port_retries=0",
        "--ServerApp.ip=127.0.0.1",
        f"--ServerApp.root_dir={root}",
        *app_options,
        "--ServerApp.open_browser=False",
        "--ServerApp.allow_root=True",
        "--ServerApp.log_level=WARN",
        "--KernelSpecManager.ensure_native_kernel=True",
    ]
    ARTIFACTS.mkdir(exist_ok=True)
    log_path = base / "server.log"
    log = open(log_path, "wb")
    proc = subprocess.Popen(
        cmd,
        cwd=root,
        env=env,
        stdout=log,
        stderr=subprocess.STDOUT,
        stdin=subprocess.DEVNULL,
        preexec_fn=_die_with_parent if sys.platform.startswith("linux") else None,
    )
    url = f"http://127.0.0.1:{port}"
    try:
        deadline = time.monotonic() + SERVER_START_TIMEOUT
        while True:
            if proc.poll() is not None:
                raise RuntimeError(
                    f"{module} exited with {proc.returncode}:\n{log_path.read_text()[-4000:]}"
                )
            try:
                with urllib.request.urlopen(f"{url}/api/status", timeout=2) as resp:
                    if resp.status == 200:
                        break
            except (urllib.error.URLError, ConnectionError, TimeoutError):
                pass
            if time.monotonic() > deadline:
                raise RuntimeError(f"{module} did not start:\n{log_path.read_text()[-4000:]}")
            time.sleep(0.25)
        yield JupyterServer(url, root, log_path, labextension, proc, app)
    finally:
        _stop_server(proc)
        log.close()
        shutil.copyfile(log_path, ARTIFACTS / f"jupyter-server-{app}.log")


@contextmanager
def bench_lab(width: int, height: int):
    """For a benchmark run outside pytest: a JupyterLab server of its own in a
    temporary folder and a page of headless Chromium on it, `width` x
    `height` px, as a Lab; both stop when the block ends."""
    import tempfile

    from playwright.sync_api import sync_playwright
    with tempfile.TemporaryDirectory(prefix="frondwise-bench-") as base:
        servers = _start_server(Path(base), "lab")
        server = next(servers)
        try:
            with sync_playwright() as pw:
                browser = pw.chromium.launch(executable_path=CHROMIUM, headless=True,
                                             args=CHROMIUM_ARGS)
                context = browser.new_context(viewport={"width": width, "height": height},
                                              base_url=server.url)
                context.set_default_timeout(120_000)
                yield Lab(context.new_page(), server)
                browser.close()
        finally:
            servers.close()


@pytest.fixture(scope="session")
def jupyter_server(tmp_path_factory, _browser_requirements) -> JupyterServer:
    yield from _start_server(tmp_path_factory.mktemp("jupyterlab"), "lab")


@pytest.fixture(scope="session")
def notebook_server(tmp_path_factory, _browser_requirements) -> JupyterServer:
    """A Jupyter Notebook 7 server, started only by tests that ask for it."""
    yield from _start_server(tmp_path_factory.mktemp("notebook"), "notebook")


# -------------------------------------------------------------------- browser


@pytest.fixture(scope="session")
def browser(_browser_requirements):
    from playwright.sync_api import sync_playwright

    # Playwright gives every launch a fresh temporary user-data-dir and
    # deletes it on close.
    with sync_playwright() as pw:
        chromium = pw.chromium.launch(
            executable_path=CHROMIUM, headless=True, args=CHROMIUM_ARGS
        )
        try:
            yield chromium
        finally:
            chromium.close()


def _artifact_name(nodeid: str) -> str:
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", nodeid.split("::", 1)[-1]).strip("_")


def _new_page(browser, server: JupyterServer):
    """A page in a fresh browser context on ``server``, with clipboard access
    granted; what the page logs goes to its list ``frw_logs``."""
    context = browser.new_context(
        viewport={"width": 1280, "height": 900},
        base_url=server.url,
    )
    context.grant_permissions(["clipboard-read", "clipboard-write"], origin=server.url)
    context.set_default_timeout(DEFAULT_TIMEOUT_MS)
    page = context.new_page()
    page.frw_logs = []
    page.on("console", lambda msg: page.frw_logs.append(f"[{msg.type}] {msg.text}"))
    page.on("pageerror", lambda err: page.frw_logs.append(f"[pageerror] {err}"))
    page.on(
        "response",
        lambda resp: page.frw_logs.append(f"[http {resp.status}] {resp.url}")
        if resp.status >= 400 else None,
    )
    return page


def _keep_artifacts(page, request) -> None:
    """The screenshot and the browser log of the test of ``request``."""
    name = _artifact_name(request.node.nodeid)
    ARTIFACTS.mkdir(exist_ok=True)
    try:
        # JupyterLab scrolls inside the notebook, not the page: bring the
        # first widget output into view before taking the picture.
        page.evaluate(
            "() => { const el = document.querySelector("
            "'.jp-OutputArea-output .jupyter-widgets');"
            " if (el) el.scrollIntoView({block: 'start'}); }"
        )
        page.screenshot(path=str(ARTIFACTS / f"{name}.png"), full_page=True)
    except Exception as exc:  # the page may be gone after a failure
        page.frw_logs.append(f"[harness] screenshot failed: {exc}")
    (ARTIFACTS / f"{name}.log").write_text("\n".join(page.frw_logs) + "\n")


def _open_page(browser, server: JupyterServer, request):
    """A page in a fresh browser context on ``server`` (see _new_page);
    screenshot and browser log kept after the test."""
    page = _new_page(browser, server)
    yield page
    _keep_artifacts(page, request)
    page.context.close()


def _session_ids(server: JupyterServer) -> set[str]:
    """The ids of the server's sessions (a notebook and its kernel each)."""
    try:
        with urllib.request.urlopen(f"{server.url}/api/sessions", timeout=10) as resp:
            return {session["id"] for session in json.load(resp)}
    except (urllib.error.URLError, OSError):
        return set()


def _end_sessions(server: JupyterServer, ids: Iterable[str]) -> None:
    """Ends the sessions ``ids`` and their kernels."""
    for session in ids:
        request = urllib.request.Request(f"{server.url}/api/sessions/{session}", method="DELETE")
        try:
            urllib.request.urlopen(request, timeout=60).close()
        except (urllib.error.URLError, OSError):
            pass


# Closes every document of the main area, unsaved changes dropped, and the
# side bars; false where the page holds no JupyterLab or shows a dialog.
_CLOSE_DOCUMENTS = """async () => {
  const app = window.jupyterapp;
  if (!app || document.querySelector('.jp-Dialog')) return false;
  await app.restored;
  for (const widget of Array.from(app.shell.widgets('main'))) {
    if (widget.context && widget.context.model) widget.context.model.dirty = false;
    widget.close();
  }
  app.shell.collapseLeft();
  app.shell.collapseRight();
  return true;
}"""

_NO_DOCUMENTS = "() => !Array.from(window.jupyterapp.shell.widgets('main')).some(w => w.context)"


def _close_documents(page) -> bool:
    """Closes every document of the JupyterLab on ``page`` and its side bars
    (see _CLOSE_DOCUMENTS); returns once they are gone, false where it
    cannot close them."""
    if not page.evaluate(_CLOSE_DOCUMENTS):
        return False
    page.wait_for_function(_NO_DOCUMENTS, timeout=10_000, polling=100)
    return True


class _SharedLabPage:
    """The JupyterLab page that the tests of a session share: loading
    JupyterLab takes seconds, opening a notebook in it (Lab.open_notebook)
    a fraction of one. Each test gets it with no document open, the side bars
    collapsed, 1,280 x 900 px and a log of its own; after the test its
    screenshot and log are kept, and the sessions it started end with their
    kernels. After a test that failed, or one that left the page without
    JupyterLab or with a dialog open, the next test gets a new page."""

    def __init__(self, browser, server: JupyterServer):
        self.browser = browser
        self.server = server
        self.page = None

    def lend(self, request):
        if self.page is None or self.page.is_closed():
            self.page = _new_page(self.browser, self.server)
        page = self.page
        page.frw_logs = []
        before = _session_ids(self.server)
        try:
            yield page
        finally:
            _keep_artifacts(page, request)
            if getattr(request.node, "frw_failed", False) or not self._reset(page):
                self.close()
            _end_sessions(self.server, _session_ids(self.server) - before)

    def _reset(self, page) -> bool:
        """Brings the page back to the state a test gets; false where it
        cannot."""
        try:
            if page.is_closed() or not _close_documents(page):
                return False
            page.set_viewport_size({"width": 1280, "height": 900})
            return True
        except Exception:  # a page that crashed or hangs is not lent again
            return False

    def close(self) -> None:
        if self.page is not None:
            self.page.context.close()
            self.page = None


def pytest_collection_modifyitems(config, items):
    """The bound of a browser test (TEST_TIMEOUT), unless one is given on the
    command line or the test sets its own."""
    if not config.pluginmanager.hasplugin("timeout") or config.getoption("timeout") is not None:
        return
    for item in items:
        if item.path.is_relative_to(HERE) and item.get_closest_marker("timeout") is None:
            item.add_marker(pytest.mark.timeout(TEST_TIMEOUT))


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """Marks a test whose set-up, call or teardown failed (``frw_failed``)."""
    outcome = yield
    if outcome.get_result().failed:
        item.frw_failed = True


@pytest.fixture(scope="session")
def _shared_lab_page(browser, jupyter_server):
    shared = _SharedLabPage(browser, jupyter_server)
    yield shared
    shared.close()


@pytest.fixture
def page(_shared_lab_page, request):
    """The JupyterLab page, lent to the test (see _SharedLabPage)."""
    yield from _shared_lab_page.lend(request)


@pytest.fixture
def notebook_page(browser, notebook_server, request):
    """A page on the Jupyter Notebook 7 server."""
    yield from _open_page(browser, notebook_server, request)


# ------------------------------------------------------------- lab / notebook

# Installed into every page; all functions look up the notebook by path.
_JS_HELPERS = r"""
window.__frw = {
  app() { return window.jupyterapp || null; },
  panel(path) {
    const app = this.app();
    if (!app || !app.shell) return null;
    for (const w of app.shell.widgets('main')) {
      if (w.context && w.context.path === path && w.content && w.content.model) return w;
    }
    return null;
  },
  // Synchronous on purpose: wait_for_function treats a Promise as truthy.
  ready(path) {
    const p = this.panel(path);
    if (!p || !p.context.isReady || !p.sessionContext.isReady) return false;
    const kernel = p.sessionContext.session && p.sessionContext.session.kernel;
    return !!kernel && kernel.status === 'idle' && kernel.connectionStatus === 'connected';
  },
  async runAll(path) {
    const app = this.app();
    const p = this.panel(path);
    app.shell.activateById(p.id);
    await app.commands.execute('notebook:run-all-cells');
  },
  async runCell(path, code) {
    const app = this.app();
    const p = this.panel(path);
    app.shell.activateById(p.id);
    const nb = p.content;
    const index = nb.model.cells.length;
    nb.model.sharedModel.insertCell(index, { cell_type: 'code', source: code });
    nb.activeCellIndex = index;
    nb.deselectAll();
    await app.commands.execute('notebook:run-cell');
    return index;
  },
  outputs(path) {
    const p = this.panel(path);
    const cells = p.content.model.cells;
    const result = [];
    for (let i = 0; i < cells.length; i++) {
      const cell = cells.get(i);
      result.push({
        type: cell.type,
        execution_count: cell.type === 'code' ? cell.executionCount : null,
        outputs: cell.type === 'code' ? cell.outputs.toJSON() : [],
      });
    }
    return result;
  },
  async kernelExec(path, code) {
    const kernel = this.panel(path).sessionContext.session.kernel;
    const future = kernel.requestExecute({ code, silent: false, store_history: false });
    let text = '';
    let error = null;
    future.onIOPub = (msg) => {
      const t = msg.header.msg_type;
      if (t === 'stream') text += msg.content.text;
      else if (t === 'execute_result') text += (msg.content.data['text/plain'] || '') + '\n';
      else if (t === 'error') error = msg.content.ename + ': ' + msg.content.evalue + '\n' +
          (msg.content.traceback || []).join('\n');
    };
    await future.done;
    return { text, error };
  },
};
"""


def output_text(outputs: list[dict]) -> str:
    """The text a person would read in a cell's outputs (stream + plain results)."""
    parts = []
    for out in outputs:
        kind = out.get("output_type")
        if kind == "stream":
            text = out.get("text", "")
            parts.append("".join(text) if isinstance(text, list) else text)
        elif kind in ("execute_result", "display_data"):
            data = out.get("data", {})
            if "application/vnd.jupyter.widget-view+json" not in data:
                plain = data.get("text/plain", "")
                parts.append(("".join(plain) if isinstance(plain, list) else plain) + "\n")
        elif kind == "error":
            parts.append(f"{out.get('ename')}: {out.get('evalue')}\n")
    return "".join(parts)


def _errors_in(outputs: list[dict]) -> list[str]:
    found = []
    for out in outputs:
        if out.get("output_type") == "error":
            tb = "\n".join(out.get("traceback", []))
            found.append(re.sub(r"\x1b\[[0-9;]*m", "", tb) or f"{out.get('ename')}: {out.get('evalue')}")
        if out.get("output_type") == "stream" and out.get("name") == "stderr":
            text = out.get("text", "")
            text = "".join(text) if isinstance(text, list) else text
            if "Traceback" in text or "Error" in text:
                found.append(text)
    return found


class KernelError(AssertionError):
    pass


def eventually(read: Callable[[], object], predicate: Callable[[object], bool],
               timeout: float = 5.0, interval: float = 0.05, what: str = ""):
    """Call ``read`` until ``predicate`` holds for its value; return the value.

    Widget state travels asynchronously between browser and kernel, so a
    check made once right after an action would race with it."""
    deadline = time.monotonic() + timeout
    while True:
        value = read()
        if predicate(value):
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"still {value!r} after {timeout}s {what}".rstrip())
        time.sleep(interval)


# Kernel code that registers a small plug-in step, "Drop test column": its form
# is a text input for the column's name, and Enter in it executes the step.
DROP_COLUMN_STEP = r'''
import html as _html
from frondwise.plugins import TransformationPlugin
from frondwise.helper import DF_OLD, DF_NEW
from frondwise.widgets import Text
from frondwise.wrangler import register_transformation

class DropTestColumn(TransformationPlugin):
    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.column_input = Text(description="Column to drop", execute=self, width="lg",
                                 on_change=self._maybe_update_code_preview)

    def render(self):
        self.set_title("Drop a column")
        self.set_content(self.column_input, self.rename_df_group)

    def get_description(self):
        return f"Drop column <b>{_html.escape(self.column_input.value)}</b>"

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.drop(columns=[{self.column_input.value!r}])"

register_transformation("Drop test column", DropTestColumn)
'''


def wait_for(read: Callable[[], object], predicate: Callable[[object], bool], what: str,
             timeout: float = 20.0):
    """``eventually`` with the patience a step needs: a round trip through the
    kernel, a redraw of the grid and of the cell."""
    return eventually(read, predicate, timeout, 0.1, f"({what})")


_CELL_SOURCE = (
    "([path, i]) => window.__frw.panel(path).content.model.cells.get(i).sharedModel.getSource()"
)


def cell_source(lab: "Lab", index: int) -> str:
    """The source of cell ``index`` as the notebook model holds it."""
    return lab.page.evaluate(_CELL_SOURCE, [lab.path, index])


def wait_for_source(lab: "Lab", index: int, predicate: Callable[[str], bool], what: str,
                    timeout: float = 20.0) -> str:
    """Waits until the source of cell ``index`` satisfies ``predicate``."""
    return wait_for(lambda: cell_source(lab, index), predicate, f"cell {index} {what}", timeout)


def column_names(grid) -> list[str]:
    """The column names a frondwise grid shows in its header."""
    return grid.locator("thead .frondwise-grid-column-name").all_inner_texts()


def widgets_of(type_name: str) -> str:
    """Kernel-side expression of the list of live widgets whose class is
    named ``type_name``, oldest first."""
    return ("[w for w in list(__import__('ipywidgets').widgets.widget._instances.values()) "
            f"if type(w).__name__ == {type_name!r}]")


# Kernel-side expression of the frame manager of the notebook's first
# interface, for tests that read or replay its history.
FRAME_MANAGER = widgets_of("TabSection") + "[0].frame_manager"

# Kernel-side expression of the view that the side window of that interface
# shows (a step's form).
SHOWN_STEP = FRAME_MANAGER + ".wrangler.side_window_outlet.current_view()"


def open_interface(lab: "Lab", name: str, cells: list[str]):
    """Opens notebook ``name`` with ``cells``, runs them and waits until the
    grid of the main window that the second cell draws shows its table;
    returns that cell and the grid."""
    lab.open_notebook(name, cells)
    out = lab.page.locator(".jp-Notebook .jp-Cell").nth(1)
    grid = out.locator(".frondwise-grid")
    grid.locator("table").wait_for()
    return out, grid


CHART_RENDERER = widgets_of("ResultRenderer") + "[0]"


def open_chart(lab: "Lab", name: str, cells: list[str]):
    """Opens the interface that the last cell shows and its "Chart" tab;
    returns the tab's content."""
    out, _ = open_interface(lab, name, cells)
    out.locator(".frondwise-chart-button").click()
    chart = out.locator(".frondwise-min-height-for-tab-viewables").filter(has_text="Add property")
    chart.wait_for()
    return chart


def add_property(chart, name):
    """Adds the chart property `name` through the "Add property" search;
    returns the row of its block."""
    selector = chart.locator(".frondwise-dropdown-select").last
    selector.locator(".frondwise-dropdown-control").click()
    selector.locator("input.frondwise-dropdown-search").fill(name)
    exact = re.compile("^" + re.escape(name) + "$")
    selector.locator(".frondwise-dropdown-option").filter(
        has=chart.page.locator(".frondwise-dropdown-option-text", has_text=exact)).first.click()
    return chart_block(chart, name)


def chart_block(chart, name):
    """The row of the block whose name label reads `name`."""
    label = chart.page.get_by_text(name, exact=True)
    row = chart.locator(".widget-hbox").filter(has=label).last
    row.wait_for()
    return row


def add_pivot_property(pivot, name):
    """Adds the property `name` through the search of the Pivot Table tab
    `pivot`; returns the new row."""
    search = pivot.locator(".frondwise-dropdown-select").last
    search.locator(".frondwise-dropdown-control").click()
    exact = re.compile("^" + re.escape(name) + "$")
    search.locator(".frondwise-dropdown-option").filter(has_text=exact).first.click()
    label = re.compile("^" + re.escape(name) + ":$")
    row = pivot.locator(".widget-hbox", has=pivot.page.locator(".widget-html", has_text=label))
    row.last.wait_for()
    return row.last


# Marks what the side windows under a root show now, and tells whether one
# of them shows a form that came after the marks: its title, and a content
# of which nothing was marked (the window shows a form's title only with the
# form).
_MARK_SHOWN_FORMS = """root => root.querySelectorAll(
  '.frondwise-side-window > .frondwise-window-content > *').forEach(el => {
    el.dataset.frwShownBefore = '';
  })"""
_NEW_FORM_SHOWN = """root => [...root.querySelectorAll('.frondwise-side-window')].some(side => {
  const title = side.querySelector('.frondwise-side-window-header .frondwise-window-title');
  const parts = [...side.querySelector(':scope > .frondwise-window-content').children];
  return side.getClientRects().length > 0 && title && title.getClientRects().length > 0
    && parts.length > 0 && parts.every(el => !('frwShownBefore' in el.dataset));
})"""


def open_step(out, item, search: str | None = None):
    """Opens the step ``item`` (a text or a pattern) from the step menu of the
    main window in ``out``, typing ``search`` into the menu's search field
    first when given, and waits until the side window shows its form in place
    of what it showed before; returns the side window. With several frames
    in tabs, the main window of the tab on screen."""
    out.evaluate(_MARK_SHOWN_FORMS)
    out.locator(".frondwise-add-step-button:visible").click()
    menu = out.locator(".frondwise-step-menu:visible")
    if search is not None:
        menu.locator(".frondwise-step-search input").fill(search)
    menu.locator(".frondwise-step-menu-item", has_text=item).first.click()
    wait_for(lambda: out.evaluate(_NEW_FORM_SHOWN), bool, f"the form of {item} shown")
    return out.locator(".frondwise-side-window:visible")


def open_fixed_interval_bins(out, column, width, low, high):
    """Opens "Bin column" and fills it: `column` in fixed-interval bins
    `width` wide from `low` to `high`, counted 1, 2, ...; returns the side
    window and its dropdowns."""
    side = open_step(out, re.compile(r"^Bin column$"))
    side.locator("text=into").first.wait_for()
    dropdowns = side.locator(".frondwise-dropdown-select")
    choose(dropdowns.nth(0), column, search=column)
    choose(dropdowns.nth(1), "Fixed-interval bins")
    side.locator("input[placeholder='Bin width, e.g. 10']").fill(width)
    side.locator("input[placeholder='Min value, optional']").fill(low)
    side.locator("input[placeholder='Max value, optional']").fill(high)
    choose(dropdowns.nth(2), "Ascending count, e.g. 1, 2, ...")
    # The "Start counting at" field takes the focus a frame after it shows:
    # what is typed next goes where it is meant to.
    side.locator("input[placeholder='Min count']").wait_for()
    after_frames(side)
    return side, dropdowns


def open_resample_to_means(out, frequency, search, name):
    """Opens "Change datetime frequency (resample)" and fills it: the means
    per `frequency` (found by typing `search`) into the new frame `name`;
    returns the side window and its dropdowns."""
    side = open_step(out, re.compile(r"^Change datetime frequency \(resample\)$"))
    side.locator("text=Change frequency of").wait_for()
    dropdowns = side.locator(".frondwise-dropdown-select")
    choose(dropdowns.nth(1), frequency, search=search)
    choose(dropdowns.nth(2), "Mean/Average (AGG)", search="Mean")
    side.locator("input[placeholder='New dataframe name']").fill(name)
    return side, dropdowns


def restart_and_run_all(lab: "Lab", bound: str) -> None:
    """JupyterLab's "Restart Kernel and Run All Cells", its confirmation
    accepted; returns when the fresh kernel has bound the name `bound` or a
    cell failed, and the kernel is idle."""
    lab.kernel("_frw_before_restart = True")
    lab.page.evaluate(
        "path => { window.jupyterapp.shell.activateById(window.__frw.panel(path).id);"
        " void window.jupyterapp.commands.execute('notebook:restart-run-all'); }",
        lab.path)
    lab.page.locator(".jp-Dialog button.jp-mod-accept").click()

    def ran():
        if any(o.get("output_type") == "error" for c in lab.cells() for o in c["outputs"]):
            return True
        try:
            return lab.kernel_value(f"['_frw_before_restart' in globals(), {bound!r} in globals()]")
        except (IndexError, KernelError):
            # A restarting kernel answers nothing.
            return None

    wait_for(ran, lambda v: v in (True, [False, True]), "the cells ran again", timeout=90)
    lab.wait_idle()


# Kernel-side state of every toggle row (a frame displayed by the notebook),
# oldest first.
TOGGLE_ROWS = """[
    {"loading": w.loading, "show": bool(w.show_frondwise_ui)}
    for w in list(__import__("ipywidgets").widgets.widget._instances.values())
    if type(w).__name__ == "ToggleRow"
]"""

# The toggle row's header button: "Show static HTML" or "Show frondwise UI".
HEADER = "button.frondwise-button-secondary-outline, button.frondwise-show-ui-button"


def cell(lab, index):
    """The notebook cell ``index`` (input and outputs)."""
    return lab.page.locator(".jp-Notebook .jp-Cell").nth(index)


def wait_until_built(lab, count):
    """Waits until ``count`` toggle rows exist and none is loading any more."""
    return lab.wait_for_kernel(
        TOGGLE_ROWS, lambda rows: len(rows) == count and not any(r["loading"] for r in rows),
        timeout=60, what="(the interface was not built)")


def fill_and_wait(lab, field, text, held):
    """Fills `field` with `text` and waits until the kernel expression `held`
    reads it. The field keeps what was typed also while a choice of operator
    redraws the row, so the text is typed once."""
    field.fill(text)
    return lab.wait_for_kernel(held, lambda v: v == text, timeout=10,
                               what="(the typed value reached the kernel)")


def fill_until_held(lab, field, text, held, attempts=3):
    """Types `text` into `field` until the kernel expression `held` reads it:
    a field of a chart property typed into while its block is still being
    shown may lose the text."""
    for attempt in range(attempts):
        field.fill(text)
        try:
            return lab.wait_for_kernel(held, lambda v: v == text, timeout=5,
                                       what="(the typed value reached the kernel)")
        except AssertionError:
            if attempt == attempts - 1:
                raise


def save(lab, path: str) -> None:
    """Saves the notebook at `path`, as autosave does."""
    lab.page.evaluate("path => window.__frw.panel(path).context.save()", path)


def reload_saved(lab) -> None:
    """Saves the notebook (as autosave would) and reloads the page; waits
    until the notebook is back on its kernel."""
    save(lab, lab.path)
    lab.page.reload()
    lab.wait_idle()


WAIT_FRAMES = """n => new Promise(done => {
  const next = left => left ? requestAnimationFrame(() => next(left - 1)) : done();
  next(n);
})"""


def after_frames(lab, n: int = 2) -> None:
    """Returns once the page (of a Lab or a locator) has drawn `n` more
    frames."""
    lab.page.evaluate(WAIT_FRAMES, n)


CHANGE_THEME = "theme => window.jupyterapp.commands.execute('apputils:change-theme', {theme})"


# Whether the page is drawn in the theme: JupyterLab marks the theme on the
# body before its stylesheet has loaded, and draws the shell anew (hidden,
# then shown a frame later, its splash gone) once it has. The menu bar's background tells the
# stylesheet in force.
THEME_DRAWN = """light => {
  const top = document.getElementById('jp-top-panel') ?? document.body;
  const [r, g, b] = getComputedStyle(top).backgroundColor.match(/\\d+/g).map(Number);
  return document.body.dataset.jpThemeLight === String(light)
    && (r + g + b) / 3 > 128 === light && !window.jupyterapp.shell.isHidden
    && !document.getElementById('jupyterlab-splash');
}"""


def change_theme(lab, theme):
    """Switches JupyterLab to ``theme`` and waits until the page is drawn in
    it."""
    lab.page.evaluate(CHANGE_THEME, theme)
    light = "Dark" not in theme
    eventually(lambda: lab.page.evaluate(THEME_DRAWN, light), bool, 20.0, 0.1,
               f"(the theme {theme})")
    after_frames(lab)


# Whether JupyterLab's file browser shows in the left side bar.
FILE_BROWSER_SHOWN = """() => {
  const panel = document.getElementById('filebrowser');
  return !!panel && panel.getClientRects().length > 0;
}"""


def set_sidebar(lab, open_: bool) -> None:
    """Opens JupyterLab's file browser beside the notebook, or closes the left
    side bar; returns once the page has been laid out anew around it."""
    if open_:
        lab.page.evaluate("() => window.jupyterapp.shell.activateById('filebrowser')")
    else:
        lab.page.evaluate("() => window.jupyterapp.shell.collapseLeft()")
    eventually(lambda: lab.page.evaluate(FILE_BROWSER_SHOWN), lambda shown: shown == open_,
               10.0, 0.05, f"(the file browser {'open' if open_ else 'closed'})")
    # The notebook takes its new width, and what watches its size follows.
    after_frames(lab)


def set_width(lab, width: int) -> None:
    """Makes the page ``width`` px wide (900 px high); returns once it is
    drawn at that size: JupyterLab lays its shell out anew in the frame after
    the resize, and what watches its size draws anew in the frame after that."""
    lab.page.set_viewport_size({"width": width, "height": 900})
    eventually(lambda: lab.page.evaluate("() => innerWidth"), lambda w: w == width, 10.0, 0.05,
               f"(the page {width} px wide)")
    after_frames(lab, 3)


def shoot_themes(lab, name, prepare=None, after=None):
    """Screenshots ``<name>-<width>-<theme>`` at 1,280 and 1,024 px wide, in the
    light and the dark theme; ``prepare()`` runs before each one (scroll into
    view, open a dropdown) and ``after()`` after it. Ends light, 1,280 px."""
    for theme, suffix in (("JupyterLab Light", "light"), ("JupyterLab Dark", "dark")):
        change_theme(lab, theme)
        for width in (1280, 1024):
            set_width(lab, width)
            if prepare is not None:
                prepare()
            lab.screenshot(f"{name}-{width}-{suffix}")
            if after is not None:
                after()
    change_theme(lab, "JupyterLab Light")
    set_width(lab, 1280)


# The plotly figures under a root against their boxes: the width each is
# drawn at, its box's, whether it takes its box's width, and what of it passes
# its box's or the output area's right edge.
FIGURES = """root => [...root.querySelectorAll('.js-plotly-plot')]
  .filter(figure => figure.getClientRects().length)
  .map(figure => {
    const drawn = figure.querySelector('svg.main-svg').getBoundingClientRect();
    const box = figure.parentElement.getBoundingClientRect();
    const output = figure.closest('.jp-OutputArea-output').getBoundingClientRect();
    return {drawn: Math.round(drawn.width), box: Math.round(box.width),
            fits: figure.classList.contains('frondwise-figure'),
            past: Math.round(drawn.right - Math.min(box.right, output.right))};
  })"""


# The main window's toolbar against its box: the buttons that pass its right
# edge, the title's width and its text's, how far its children overflow it,
# whether its buttons show their icons only, and their labels.
TOOLBAR = """bar => {
  const box = bar.getBoundingClientRect();
  const buttons = [...bar.querySelectorAll('.jupyter-button')].filter(b => b.getClientRects().length);
  const title = bar.querySelector('.frondwise-wrangler-title');
  const text = title.querySelector('.widget-html-content');
  return {past: buttons.filter(b => b.getBoundingClientRect().right > box.right + 0.5)
                       .map(b => b.textContent.trim() || b.title),
          title: title.getBoundingClientRect().width, titleText: text.scrollWidth,
          overflow: bar.scrollWidth - bar.clientWidth,
          compact: bar.classList.contains('frondwise-toolbar-compact'),
          labels: buttons.map(b => b.textContent.trim())};
}"""


def toolbar_fit(toolbar) -> dict:
    """TOOLBAR of the toolbar at the locator ``toolbar``."""
    return toolbar.evaluate(TOOLBAR)


# Words (runs without a space) of a listing that a line break cuts in two.
SPLIT_WORDS = """el => {
  const split = [];
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (const m of node.textContent.matchAll(/[^\\s]+/g)) {
      const range = document.createRange();
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      const tops = new Set([...range.getClientRects()].map(r => Math.round(r.top)));
      if (tops.size > 1) split.push(m[0]);
    }
  }
  return split;
}"""


def assert_figures_fit(lab, root, where: str) -> list[dict]:
    """Every figure under ``root`` is drawn inside its box and the output
    area, and one that takes its box's width fills it; plotly draws anew a
    moment after its box changed width."""
    def fit(figure):
        return figure["past"] <= 1 and (not figure["fits"] or abs(figure["drawn"] - figure["box"]) <= 1)
    return eventually(lambda: root.evaluate(FIGURES),
                      lambda figures: figures and all(map(fit, figures)),
                      10.0, 0.1, f"({where}: the figures fit)")


def open_dropdown(dropdown, part: str = ".frondwise-dropdown-control", show=None,
                  attempts: int = 3) -> None:
    """Opens `dropdown` for a screenshot: scrolls it into view, clicks its
    control (or `part`: the caret of a multiple choice, whose middle may be
    the cross of a chosen item) unless it is open, and waits for its first
    option; then scrolls `show` into view where given. A list that closed
    at once, as its field lost the focus (the page drawn anew in a new
    theme), is opened again."""
    from playwright.sync_api import TimeoutError as PlaywrightTimeout

    for attempt in range(attempts):
        dropdown.scroll_into_view_if_needed()
        if "frondwise-dropdown-open" not in (dropdown.get_attribute("class") or ""):
            dropdown.locator(part).click()
        try:
            dropdown.locator(".frondwise-dropdown-option").first.wait_for(timeout=10_000)
            break
        except PlaywrightTimeout:
            if attempt == attempts - 1:
                raise
    if show is not None:
        show.scroll_into_view_if_needed()


def selected(dropdown) -> list[str]:
    """The texts a frondwise dropdown shows as selected."""
    return dropdown.locator(".frondwise-dropdown-item-text").all_inner_texts()


def choose(dropdown, option: str, search: str | None = None, attempts: int = 3) -> list[str]:
    """Opens a frondwise dropdown (typing ``search`` into its search field when
    given), picks the option whose text is exactly ``option`` and waits until
    the dropdown shows it selected. The page shows a choice at once, before
    the kernel (the only writer of a selection) holds it: what the kernel
    makes of the choice is for the caller to wait for. A click that a redraw
    swallowed is tried again."""
    from playwright.sync_api import TimeoutError as PlaywrightTimeout

    exact = re.compile("^" + re.escape(option) + "$")
    for attempt in range(attempts):
        try:
            if option not in selected(dropdown):
                dropdown.locator(".frondwise-dropdown-control").click()
                if search is not None:
                    dropdown.locator("input.frondwise-dropdown-search").fill(search)
                # A list that another dropdown's focus closed at once is opened again.
                dropdown.locator(".frondwise-dropdown-option").filter(has_text=exact).first.click(
                    timeout=10_000)
            return wait_for(lambda: selected(dropdown), lambda v: option in v,
                            f"choose {option!r}", timeout=5.0)
        except (AssertionError, PlaywrightTimeout):
            if attempt == attempts - 1:
                raise
            dropdown.page.keyboard.press("Escape")


# Opens the document at a path in the JupyterLab of the page, in front.
_OPEN_DOCUMENT = """async path => {
  await window.jupyterapp.restored;
  await window.jupyterapp.commands.execute('docmanager:open', {path});
}"""


class Lab:
    """One notebook open in JupyterLab or Notebook 7, driven through
    ``window.jupyterapp``."""

    def __init__(self, page, server: JupyterServer):
        self.page = page
        self.server = server
        self.path: str | None = None
        # A page lent to test after test gets the helpers once.
        if not getattr(page, "frw_helpers", False):
            page.add_init_script(_JS_HELPERS)
            page.frw_helpers = True

    # ----- notebook lifecycle

    def open_notebook(self, name: str, cells: list[str], *, run: bool = True) -> None:
        """Write ``<name>.ipynb`` with the given code cells, open it, wait for
        an idle kernel and (by default) run all cells."""
        self.path = self.write_notebook(name, cells)
        # The notebook alone on the page, as loading its address shows it.
        if self.in_jupyterlab() and _close_documents(self.page):
            self.page.evaluate(_OPEN_DOCUMENT, self.path)
        else:
            self.page.goto(self.server.document_url(self.path))
        self.wait_ready(self.path)
        # More room for outputs in screenshots (Notebook 7 has no side bar).
        self.page.evaluate(
            "() => window.jupyterapp.shell.collapseLeft && window.jupyterapp.shell.collapseLeft()")
        if run:
            self.run_all()

    def in_jupyterlab(self) -> bool:
        """Whether the page shows JupyterLab of this server already, where a
        notebook opens without loading the page anew."""
        return (self.server.app == "lab" and self.page.url.startswith(self.server.url)
                and self.page.evaluate("() => !!(window.jupyterapp && window.__frw)"))

    def write_notebook(self, name: str, cells: list[str]) -> str:
        """Write ``<name>.ipynb`` with the given code cells into the server's
        folder; returns its path."""
        import nbformat

        nb = nbformat.v4.new_notebook()
        nb.metadata["kernelspec"] = {"name": "python3", "display_name": "Python 3", "language": "python"}
        nb.cells = [nbformat.v4.new_code_cell(src) for src in cells]
        path = f"{name}.ipynb"
        nbformat.write(nb, self.server.root_dir / path)
        return path

    def wait_ready(self, path: str) -> None:
        """Wait until the notebook at ``path`` is open on an idle kernel."""
        self.page.wait_for_function(
            "path => window.__frw && window.__frw.ready(path)",
            arg=path,
            timeout=60_000,
            polling=200,
        )

    def run_all(self) -> None:
        """Run every cell and wait until the last one has finished."""
        self.page.evaluate("path => window.__frw.runAll(path)", self.path)
        self.wait_idle()
        self.assert_no_errors()

    def wait_idle(self, timeout_ms: int = DEFAULT_TIMEOUT_MS) -> None:
        self.page.wait_for_function(
            "path => window.__frw.ready(path)", arg=self.path, timeout=timeout_ms, polling=100
        )

    # ----- cells

    def cells(self) -> list[dict]:
        """Type, execution count and outputs (nbformat JSON) of every cell."""
        return self.page.evaluate("path => window.__frw.outputs(path)", self.path)

    def run_cell(self, code: str) -> str:
        """Append a code cell, run it in the notebook, return its text output."""
        index = self.page.evaluate(
            "([path, code]) => window.__frw.runCell(path, code)", [self.path, code]
        )
        self.wait_idle()
        outputs = self.cells()[index]["outputs"]
        errors = _errors_in(outputs)
        if errors:
            raise KernelError("\n".join(errors))
        return output_text(outputs)

    def kernel(self, code: str) -> str:
        """Run ``code`` in the notebook's kernel without adding a cell; return
        what it printed. Raises KernelError on an exception."""
        result = self.page.evaluate(
            "([path, code]) => window.__frw.kernelExec(path, code)", [self.path, code]
        )
        if result["error"]:
            raise KernelError(re.sub(r"\x1b\[[0-9;]*m", "", result["error"]))
        return result["text"]

    def kernel_value(self, expr: str):
        """Evaluate ``expr`` in the kernel; return it decoded from JSON."""
        text = self.kernel(f"import json as _frw_json; print(_frw_json.dumps({expr}))")
        return json.loads(text.strip().splitlines()[-1])

    def wait_for_kernel(
        self,
        expr: str,
        predicate: Callable[[object], bool],
        timeout: float = 10.0,
        what: str = "",
    ):
        """Poll ``expr`` in the kernel until ``predicate(value)`` holds; return
        the value. Kernel callbacks run after the browser event that caused
        them, so tests wait instead of reading once."""
        return eventually(
            lambda: self.kernel_value(expr), predicate, timeout, 0.1,
            f"for kernel expression {expr!r} {what}",
        )

    eventually = staticmethod(eventually)

    # ----- checks

    def assert_no_errors(self) -> None:
        problems = []
        for i, cell in enumerate(self.cells()):
            for err in _errors_in(cell["outputs"]):
                problems.append(f"cell {i}:\n{err}")
        assert not problems, "\n\n".join(problems)

    def widget_errors(self) -> list[str]:
        """Widget load/render errors shown in the notebook's outputs."""
        text = self.page.locator(".jp-Notebook .jp-OutputArea").all_inner_texts()
        joined = "\n".join(text)
        return [m for m in WIDGET_ERROR_MARKERS if m in joined]

    def output(self, selector: str):
        """Locator for ``selector`` inside the notebook's output areas."""
        return self.page.locator(f".jp-Notebook .jp-OutputArea-output {selector}")

    def screenshot(self, name: str) -> Path:
        ARTIFACTS.mkdir(exist_ok=True)
        path = ARTIFACTS / f"{name}.png"
        self.page.screenshot(path=str(path), full_page=True)
        return path


@pytest.fixture
def lab(page, jupyter_server) -> Lab:
    return Lab(page, jupyter_server)


@pytest.fixture
def notebook7(notebook_page, notebook_server) -> Lab:
    """Like ``lab``, in Jupyter Notebook 7: one notebook open in its own page."""
    return Lab(notebook_page, notebook_server)
