import atexit
import gc
import os
import pickle
import shutil
import signal
import subprocess
import sys
import tempfile

import pytest

# Interpreters started by tests run from the repository root, where the
# source folder frondwise/ would shadow the installed package: keep the
# current folder off their module path.
os.environ["PYTHONSAFEPATH"] = "1"

# Importing frondwise writes its error log and may add the IPython start-up
# file under the home folder: every test session gets a fresh home of its own,
# set before any test module (or this file, below) imports the package.
os.environ["FRONDWISE_HOME"] = tempfile.mkdtemp(prefix="frondwise-test-home-")
atexit.register(shutil.rmtree, os.environ["FRONDWISE_HOME"], True)


class Sent:
    """Records the custom messages a widget sends to the browser, and the
    names of the synced traits each of its state updates carries."""

    def __init__(self, widget):
        self.messages = []
        self.updates = []
        original = widget.comm.send

        def send(data=None, buffers=None, **kwargs):
            method = data.get("method") if isinstance(data, dict) else None
            if method == "custom":
                self.messages.append((data["content"], buffers))
            elif method == "update":
                self.updates.append(set(data["state"]))
            return original(data=data, buffers=buffers, **kwargs)

        widget.comm.send = send


@pytest.fixture
def sent():
    return Sent


def synced(figure, name):
    """A plotly figure widget's synced copy of its layout ("_widget_layout")
    or traces ("_widget_data") as the browser gets it: what a page that loads
    the widget anew (a reload) draws."""
    from plotly.serializers import custom_serializers
    return custom_serializers["from_json"](figure.get_state()[name], None)


# How _package_widgets treats a value, by its type: a widget, a container
# searched, or nothing to search (a method, a trait type, a str, ...).
_WIDGET, _SEQUENCE, _MAPPING, _PLAIN = range(4)
_kinds = {}


def _kind_of(value):
    cls = type(value)
    kind = _kinds.get(cls)
    if kind is None:
        from ipywidgets import Widget
        kind = (_WIDGET if issubclass(cls, Widget) else
                _SEQUENCE if issubclass(cls, (list, tuple, set, frozenset)) else
                _MAPPING if issubclass(cls, dict) else _PLAIN)
        _kinds[cls] = kind
    return kind


def _package_widgets():
    """The ids of the widgets that the package's modules and their classes
    hold, and of all those widgets hold: pieces that every interface shares,
    some of them made at their first use, as a release spares them. Each
    test's teardown walks them: the kind of each type is looked up once."""
    held, seen = set(), set()
    pending = []
    for name, module in list(sys.modules.items()):
        if name == "frondwise" or name.startswith("frondwise."):
            for value in list(vars(module).values()):
                pending.append(value)
                if isinstance(value, type) and value.__module__ == name:
                    pending.extend(list(vars(value).values()))
    while pending:
        value = pending.pop()
        kind = _kind_of(value)
        if kind == _PLAIN or id(value) in seen:
            continue
        if kind == _WIDGET:
            seen.add(id(value))
            held.add(id(value))
            pending.append(vars(value))
        elif kind == _SEQUENCE and len(value) <= 1000:
            seen.add(id(value))
            pending.extend(value)
        elif kind == _MAPPING and len(value) <= 1000 and "__builtins__" not in value:
            seen.add(id(value))
            pending.extend(list(value.values()))
    return held


@pytest.fixture(autouse=True)
def _closes_the_widgets_it_opened():
    """Each test closes the widgets it left open, as a user's released
    interfaces are: a part the kernel closes is first looked for in the
    state of every open widget, so a worker that kept the widgets of
    thousands of tests would make each later test slower. What the
    package's modules hold stays open for the tests after it."""
    from ipywidgets.widgets.widget import _instances
    before = set(_instances)
    yield
    made = [key for key in list(_instances) if key not in before]
    if not made:
        return
    shared = _package_widgets()
    for key in made:
        widget = _instances.get(key)
        if widget is not None and id(widget) not in shared:
            widget.close()


@pytest.fixture
def inline():
    """Steps run on the calling thread while the test runs."""
    from frondwise import _environment as env
    previous = env.DEACTIVATE_ASYNC_CALLS
    env.DEACTIVATE_ASYNC_CALLS = True
    yield
    env.DEACTIVATE_ASYNC_CALLS = previous


@pytest.fixture
def background():
    """Jobs run on the background worker while the test runs; all done after."""
    from frondwise import _environment as env
    from frondwise.helper import wait_for_background_jobs
    previous = env.DEACTIVATE_ASYNC_CALLS
    env.DEACTIVATE_ASYNC_CALLS = False
    yield
    wait_for_background_jobs()
    env.DEACTIVATE_ASYNC_CALLS = previous


class AsyncMode:
    """How a test's steps run: truthy when inline, falsy when in the
    background; calling it waits until the background jobs are done."""

    def __init__(self, inline):
        self.inline = inline

    def __bool__(self):
        return self.inline

    def __call__(self):
        from frondwise.helper import wait_for_background_jobs
        wait_for_background_jobs()

    def __repr__(self):
        return "inline" if self.inline else "background"


@pytest.fixture(params=[True, False], ids=["inline", "background"])
def async_mode(request):
    """Runs a test twice: steps executed inline and in the background."""
    from frondwise import _environment as env
    mode = AsyncMode(request.param)
    previous = env.DEACTIVATE_ASYNC_CALLS
    env.DEACTIVATE_ASYNC_CALLS = request.param
    yield mode
    mode()
    env.DEACTIVATE_ASYNC_CALLS = previous


@pytest.fixture
def own_gc():
    """gc.collect() in the test looks only at the objects made since the test
    began: what earlier tests of the process left (their widgets stay in
    ipywidgets' registry) is set aside with gc.freeze() until the test ends,
    so that a collection takes the time of what the test made, not of all
    the process holds. Whether the test's objects are unreachable is decided
    as without it: an object set aside that refers to one keeps it."""
    gc.freeze()
    yield
    gc.unfreeze()


@pytest.fixture
def leaves_no_shell():
    """IPython's display formatter (ipywidgets' Output.append_display_data)
    makes the InteractiveShell singleton; a test that had none leaves none, so
    that later tests still see no IPython."""
    from IPython.core.interactiveshell import InteractiveShell
    had_one = InteractiveShell.initialized()
    yield
    if not had_one and InteractiveShell.initialized():
        InteractiveShell.clear_instance()
        # What the shell's names and output cache kept, noted to be released
        # once they drop it, goes with the shell.
        ui_framework = sys.modules.get("frondwise.helper.ui_framework")
        if ui_framework is not None:
            ui_framework._held_interfaces.records.clear()


class HeldOnWorker:
    """Wraps `function` so that its first call on the background worker waits
    until release(): a job held there while the test changes a form."""

    def __init__(self, function):
        import threading
        self.function = function
        self.entered, self.released = threading.Event(), threading.Event()
        self.held_once = False

    def __call__(self, *args, **kwargs):
        import threading
        if not self.held_once and threading.current_thread().name == "frondwise-background":
            self.held_once = True
            self.entered.set()
            assert self.released.wait(30), "the held job was never released"
        return self.function(*args, **kwargs)

    def hold(self):
        """Waits until the job is held."""
        assert self.entered.wait(30), "no job reached the held call"

    def release(self):
        self.released.set()


def printed_in_a_fresh_interpreter(code):
    """The lines that `code` prints when an interpreter of its own runs it,
    whose imports start from none; its failure fails the test."""
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip().splitlines()


class Kernel:
    """A kernel of this interpreter (the kernel's "python" is this
    executable, its environment the test's, the package's build first),
    started for a test: `run(code)` runs a cell and returns what it printed,
    failing the test where the cell fails; `shut_down()` ends it as a page
    does and returns its exit status."""

    def __init__(self):
        from jupyter_client import KernelManager
        self.manager = KernelManager(kernel_name="python3")
        self.manager.start_kernel(env=dict(os.environ))
        self.process = self.manager.provisioner.process
        self.client = self.manager.client()
        self.client.start_channels()
        self.client.wait_for_ready(timeout=120)

    def run(self, code):
        printed, failed = [], []

        def hear(message):
            if message["msg_type"] == "stream":
                printed.append(message["content"]["text"])
            elif message["msg_type"] == "error":
                failed.append("\n".join(message["content"]["traceback"]))

        reply = self.client.execute_interactive(code, timeout=120, output_hook=hear)
        assert reply["content"]["status"] == "ok" and not failed, "".join(failed)
        return "".join(printed)

    def shut_down(self):
        self.client.stop_channels()
        # A loaded machine takes a while for what the kernel waits for at its
        # exit: the shutdown is not hurried into a kill.
        self.manager.shutdown_wait_time = 60
        self.manager.shutdown_kernel(now=False)
        return self.process.wait(60)


@pytest.fixture
def kernel():
    """A kernel (Kernel) for the test; one the test left running is killed."""
    started = Kernel()
    yield started
    if started.manager.has_kernel:
        started.client.stop_channels()
        started.manager.shutdown_kernel(now=True)


def manager_of(frame, name="df"):
    """A frame manager of `frame`, bound to `name` in a namespace of its own."""
    from frondwise.frame_manager import FrameManager
    return FrameManager(frame, symbols={name: frame}, df_name=name)


def main_window_of(frame, name="df"):
    """The main window of `frame`'s interface, bound to `name`, and the user's
    namespace."""
    from frondwise import wrangler
    namespace = {name: frame}
    ui = wrangler.create_dataframe_ui(frame, symbols=namespace, df_name=name)
    return ui.tab_windows[0].viewable, namespace


def click(button):
    """Clicks `button` and waits until the background jobs it started are done."""
    from frondwise.helper import wait_for_background_jobs
    button.click()
    wait_for_background_jobs()


def execute_filter(main, column="n"):
    """Executes "Filter rows" (`column` > 1) in the main window `main`;
    returns the step."""
    main.open_step("Filter rows")
    step = main.side_window_outlet.current_view()
    row = step.condition_section.get_selectors()[0]
    row.test_select_column(column)
    row.condition_dropdown.value = ">"
    row.condition.formula_input.value = "1"
    click(step.execute_button)
    return step


def unreadable():
    """The open widgets whose state cannot be read: a page that loads asks
    the kernel for the state of every open widget."""
    import ipywidgets
    gc.collect()
    failing = []
    for widget in list(ipywidgets.widgets.widget._instances.values()):
        try:
            widget.get_state()
        except Exception:  # the fault looked for: any failure counts
            failing.append(widget)
    return failing


def browser_message(widget, content, buffers=None):
    """Feeds a custom message from the browser to the widget, as the comm does."""
    widget._handle_custom_msg(content, buffers)


# ------------------------------------------------------------------ replay

# Runs in a fresh interpreter: only the given frames are bound, and every
# warning raised by the exported code is an error (a SettingWithCopyWarning or
# FutureWarning in exported code is a fault the user would see). The modules
# the code imports are left out of what comes back.
_REPLAY_JOB = r"""
import pickle, sys, types, warnings

def replay_job(job_path, out_path):
    with open(job_path, "rb") as job_file:
        code, frames = pickle.load(job_file)
    namespace = dict(frames)
    warnings.simplefilter("error")
    try:
        exec(compile(code, "<exported code>", "exec"), namespace)
    finally:
        warnings.resetwarnings()
    values = {}
    for key, value in namespace.items():
        # Python's own record of the warnings a module's code passed is no
        # name the code made.
        if key in ("__builtins__", "__warningregistry__") or isinstance(value, types.ModuleType):
            continue
        try:
            values[key] = pickle.dumps(value)
        except Exception:  # a value that cannot travel is named, not lost
            values[key] = None
    with open(out_path, "wb") as out:
        pickle.dump(values, out)
"""

# The replaying interpreter. A fresh interpreter that loads a job imports
# pandas (unpickling the frames does); this one imports it once, then forks a
# child per job: each child starts from that state, as a fresh interpreter
# would, without paying for a start and the import of pandas every time. It
# reads lines "<job file>\t<out file>\t<log file>", runs the job in a child
# (in the job's folder, its output written to the log file) and answers the
# child's exit status, as a number on a line.
_REPLAY_SERVER = _REPLAY_JOB + r"""
import os, traceback
import pandas

for line in sys.stdin:
    job_path, out_path, log_path = line.rstrip("\n").split("\t")
    child = os.fork()
    if child == 0:
        status = 1
        try:
            os.chdir(os.path.dirname(job_path))
            log = os.open(log_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            os.dup2(log, 1)
            os.dup2(log, 2)
            replay_job(job_path, out_path)
            status = 0
        except BaseException:
            traceback.print_exc()
        finally:
            sys.stdout.flush()
            sys.stderr.flush()
            os._exit(status)
    _, wait_status = os.waitpid(child, 0)
    sys.stdout.write(f"{os.waitstatus_to_exitcode(wait_status)}\n")
    sys.stdout.flush()
"""


class Replayer:
    """The replaying interpreter (see _REPLAY_SERVER): started at the first
    replay, started again after it ended, ended by close()."""

    def __init__(self, timeout=120):
        self.timeout = timeout
        self.process = None

    def run(self, job, out):
        """Replays the job file `job` into `out` in a fresh child: None, or
        what went wrong as (exit status, what the child printed)."""
        import select
        log = out + ".log"
        if self.process is None or self.process.poll() is not None:
            # A session of its own: ending it on a timeout ends the child too.
            self.process = subprocess.Popen(
                [sys.executable, "-c", _REPLAY_SERVER], stdin=subprocess.PIPE,
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                encoding="utf-8", errors="backslashreplace",
                env=dict(os.environ, PYTHONSAFEPATH="1"), cwd=tempfile.gettempdir(),
                start_new_session=True)
        try:
            self.process.stdin.write(f"{job}\t{out}\t{log}\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            pass
        ready, _, _ = select.select([self.process.stdout], [], [], self.timeout)
        answer = self.process.stdout.readline() if ready else ""
        if not answer:
            self.close()
            return ("(the replaying interpreter ended or did not answer "
                    f"within {self.timeout}s)", "")
        if answer == "0\n":
            return None
        with open(log, encoding="utf-8", errors="backslashreplace") as printed:
            return f"(exit status {answer.strip()})", printed.read()

    def close(self):
        if self.process is not None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()
            self.process = None


_replayer = Replayer()
atexit.register(_replayer.close)


def printable(text):
    """`text` with what UTF-8 cannot carry (a lone surrogate) escaped: test
    reports travel as UTF-8 between parallel workers."""
    return text.encode("utf-8", "backslashreplace").decode("utf-8")


def replay(manager, original, name=None, *, frames=None, code=None, replayer=None):
    """Runs the exported code of `manager`'s history (or `code`) in a fresh
    interpreter with only `original` bound as `name` (the manager's original
    frame name by default) and the `frames` given by name: no pd, no np, so
    the code must import what it uses. Checks that the frame it makes equals
    the manager's current frame, dtypes included, and that the exported code
    leaves no name but the frames and the modules it imported. Returns the
    namespace the code left, modules left out (values that cannot be pickled
    come back as None). The fresh interpreter is a child of the test
    process's replaying interpreter, or of `replayer` (Replayer) when given."""
    import pandas as pd
    name = name or manager._original_df_name
    exported = code is None
    code = manager.get_transformations_code() if exported else code
    bound = {name: original.copy(), **(frames or {})}
    with tempfile.TemporaryDirectory(prefix="frondwise-replay-") as folder:
        job, out = os.path.join(folder, "job.pickle"), os.path.join(folder, "out.pickle")
        with open(job, "wb") as job_file:
            pickle.dump((code, bound), job_file)
        failure = (replayer or _replayer).run(job, out)
        if failure is not None:
            reason, printed = failure
            pytest.fail(printable(f"the exported code failed in a fresh interpreter {reason}:"
                                  f"\n{code}\n{printed}"), pytrace=False)
        with open(out, "rb") as out_file:
            values = pickle.load(out_file)
    namespace = {key: None if blob is None else pickle.loads(blob)
                 for key, blob in values.items()}
    if exported:
        frame_names = {name, *(frames or {}), manager.get_current_df_name()}
        for step in manager.transformations:
            frame_names.update((step.result["old_df_name"], step.result["new_df_name"]))
        helpers = set(namespace) - frame_names
        assert not helpers, printable(f"the exported code left {sorted(helpers)}:\n{code}")
    pd.testing.assert_frame_equal(namespace[manager.get_current_df_name()],
                                  manager.get_current_df())
    return namespace


def _stacked(frames):
    """pd.concat of `frames` below each other, every warning an error."""
    import warnings
    import pandas as pd
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        return pd.concat(frames, ignore_index=True)


def pandas_stacks(frames):
    """pandas' own stacking of `frames` below each other (pd.concat with
    ignore_index=True), every warning an error. Where pandas 2.2 warns
    instead that a later version stops leaving a frame that misses every
    value of a column, or has no rows, out of the column's data type, the
    columns are stacked one by one: one that warns so as pandas 2.2 stacks it
    once it leaves out no such frame (its own rule for that version: only a
    frame without the column misses it), the others as pandas stacks them."""
    import warnings
    import pandas as pd
    try:
        return _stacked(frames)
    except FutureWarning:
        pass
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        whole = pd.concat(frames, ignore_index=True)
    rows = object()  # a label no frame holds: a frame without rows stays one

    def column_of(frame, label):
        column = frame[[label] if label in frame.columns else []].copy()
        column[rows] = 0
        return column

    columns = {}
    for label in whole.columns:
        alone = [column_of(frame, label) for frame in frames if frame.shape != (0, 0)]
        try:
            columns[label] = _stacked(alone)[label]
        except FutureWarning:
            from pandas.core.internals.concat import JoinUnit
            rule = JoinUnit.__dict__["is_na"]
            JoinUnit.is_na = property(lambda unit: unit.block.dtype.kind == "V")
            try:
                columns[label] = _stacked(alone)[label]
            finally:
                JoinUnit.is_na = rule
    return pd.DataFrame(columns)


def assert_stacked_as(stacked, expected):
    """The frame `stacked` equals `expected`, and each value of a column of
    Python objects is of the same type (True is no 1.0 there, though they
    compare equal), a missing value matching any other: pandas 2.2 writes
    NaN (None where the column's first value is None) for every value of a
    frame's column of Python objects that misses all of them as it stacks it
    beside others'."""
    import pandas as pd

    def same_missing(frame):
        frame = frame.copy()
        for label in frame.columns[frame.dtypes == object]:
            values = frame[label].to_numpy(copy=True)
            values[frame[label].isna().to_numpy()] = None
            frame[label] = pd.Series(values, index=frame.index, dtype=object)
        return frame

    stacked, expected = same_missing(stacked), same_missing(expected)
    pd.testing.assert_frame_equal(stacked, expected)
    for label in stacked.columns[stacked.dtypes == object]:
        assert list(stacked[label].map(type)) == list(expected[label].map(type)), label


def run_as_cell(code, namespace):
    """Runs `code` in `namespace` as a notebook cell runs it: returns the value
    of its last statement when that is an expression, else None."""
    import ast
    tree = ast.parse(code)
    last = tree.body.pop() if tree.body and isinstance(tree.body[-1], ast.Expr) else None
    exec(compile(tree, "<cell>", "exec"), namespace)
    if last is None:
        return None
    return eval(compile(ast.Expression(last.value), "<cell>", "eval"), namespace)


# ------------------------------------------------------------------ a plug-in step

import html  # noqa: E402

from frondwise.helper import DF_NEW, DF_OLD, FrondwiseError  # noqa: E402
from frondwise.plugins import TransformationPlugin  # noqa: E402


class DropColumn(TransformationPlugin):
    """Test step: drops the column given with set_column."""

    def render(self):
        self.set_title("Drop column")
        self.set_content(self.rename_df_group)

    def get_description(self):
        return f"Drop column <b>{html.escape(str(self.column))}</b>"

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.drop(columns=[{self.column!r}])"

    def is_valid_transformation(self):
        if getattr(self, "column", None) is None:
            raise FrondwiseError("Please choose a column")
        return True
