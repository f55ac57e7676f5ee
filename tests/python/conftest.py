import os

import pytest

# Interpreters started by tests run from the repository root, where the
# source folder frondwise/ would shadow the installed package: keep the
# current folder off their module path.
os.environ["PYTHONSAFEPATH"] = "1"


class Sent:
    """Records the custom messages a widget sends to the browser."""

    def __init__(self, widget):
        self.messages = []
        original = widget.comm.send

        def send(data=None, buffers=None, **kwargs):
            if isinstance(data, dict) and data.get("method") == "custom":
                self.messages.append((data["content"], buffers))
            return original(data=data, buffers=buffers, **kwargs)

        widget.comm.send = send


@pytest.fixture
def sent():
    return Sent


@pytest.fixture
def inline():
    """Steps run on the calling thread while the test runs."""
    from frondwise import _environment as env
    previous = env.DEACTIVATE_ASYNC_CALLS
    env.DEACTIVATE_ASYNC_CALLS = True
    yield
    env.DEACTIVATE_ASYNC_CALLS = previous


def manager_of(frame, name="df"):
    """A frame manager of `frame`, bound to `name` in a namespace of its own."""
    from frondwise.frame_manager import FrameManager
    return FrameManager(frame, symbols={name: frame}, df_name=name)


def browser_message(widget, content, buffers=None):
    """Feeds a custom message from the browser to the widget, as the comm does."""
    widget._handle_custom_msg(content, buffers)


# Importing frondwise writes its error log and may add the IPython start-up
# file under the home folder: every test session gets a fresh home of its own,
# set before any test module imports the package.
import atexit as _atexit
import os as _os
import shutil as _shutil
import tempfile as _tempfile

_os.environ["FRONDWISE_HOME"] = _tempfile.mkdtemp(prefix="frondwise-test-home-")
_atexit.register(_shutil.rmtree, _os.environ["FRONDWISE_HOME"], True)
