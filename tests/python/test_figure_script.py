"""plotly's script and the interface's figure widgets: each figure widget
that the interface draws (the chart builder's, the time-series charts',
the live histogram's) is a plotly FigureWidget whose page loads plotly's
script once for all of them. The message that opens one carries its figure
and a small module that names the script it needs, not plotly's 5 MB
script; a page that asks the kernel for that script gets the one of the
kernel's own plotly, under the name the widget gives. plotly's widget class
loads ahead, as a chart view opens, on a thread of its own."""

import json

import comm
import numpy as np
import pandas as pd
import plotly
import plotly.graph_objs as go
import pytest
from ipywidgets.widgets.widget import _remove_buffers

from frondwise.helper import figure_widget
from frondwise.views.plot_creator import PlotCreator
from conftest import manager_of, printed_in_a_fresh_interpreter

pytestmark = pytest.mark.usefixtures("inline")


@pytest.fixture
def sales():
    """Dates, repeated shops and prices."""
    return pd.DataFrame({
        "date": pd.date_range("2020-01-01", periods=40, freq="D"),
        "price": np.arange(40.0),
        "shop": list("ab") * 20,
    })


def chart_builder_figure(frame):
    pc = PlotCreator(frame_manager=manager_of(frame))
    x, y = pc.configs[:2]
    x.singleselect.value, y.singleselect.value = "date", "price"
    return pc.result.result_outlet.children[0]


def time_series_figure(frame):
    from frondwise.vistas.time_series_chart import BivariateTimeSeriesChart
    chart = BivariateTimeSeriesChart(frame, frame_manager=manager_of(frame),
                                     datetime_column="date", target_column="price")
    return chart.figure_outlet.children[0]


def histogram_figure(frame):
    from frondwise.vistas.live_histogram import LiveHistogram
    return LiveHistogram(frame, frame_manager=manager_of(frame), column="price").fig_widget


def opening_message(widget):
    """The state that opens the widget in a page, and its size in bytes (its
    JSON and its binary buffers)."""
    state, _, buffers = _remove_buffers(widget.get_state())
    return state, len(json.dumps(state, default=str)) + sum(len(b) for b in buffers)


@pytest.mark.parametrize("make", [chart_builder_figure, time_series_figure, histogram_figure],
                         ids=["chart builder", "time series", "live histogram"])
def test_a_new_figure_widget_sends_its_figure_without_plotly(sales, make):
    figure = make(sales)
    assert isinstance(figure, figure_widget.FigureWidget) and isinstance(figure, go.FigureWidget)
    state, size = opening_message(figure)
    script = str(go.FigureWidget._esm)
    assert len(script) > 1_000_000 and script not in state["_esm"]
    assert size < 100_000, size
    # The module names the script of the kernel's plotly.
    assert json.dumps(figure_widget.SCRIPT_KEY) in state["_esm"]
    assert figure_widget.SCRIPT_KEY.startswith(f"plotly {plotly.__version__} ")


class PageComm:
    """The kernel's side of a comm that a page opened: what it sent, and
    whether it closed."""

    def __init__(self):
        self.sent, self.closed = [], False

    def send(self, data=None, metadata=None, buffers=None):
        self.sent.append((data, buffers))

    def close(self, *args, **kwargs):
        self.closed = True


def test_a_page_that_asks_gets_the_script_of_the_kernel_s_plotly(sales):
    """The page asks over a comm of the target that the kernel puts in
    place with its first figure widget; the answer is the script that
    plotly's own widget would send, read from the kernel's plotly (never a
    copy made when frondwise was built). The page closes the comm: a close
    from the kernel would reach every other page on the kernel, which holds
    no such comm."""
    chart_builder_figure(sales)
    target = comm.get_comm_manager().targets[figure_widget.SCRIPT_TARGET]
    page = PageComm()
    target(page, {"content": {"data": {"key": figure_widget.SCRIPT_KEY}}})
    [(data, buffers)] = page.sent
    assert data == {"key": figure_widget.SCRIPT_KEY} and not page.closed
    assert bytes(buffers[0]) == str(go.FigureWidget._esm).encode("utf-8")



def test_a_chart_view_loads_plotly_s_widget_class_on_a_thread_of_its_own():
    """plotly's widget class, whose first use imports nbformat and
    jsonschema (seconds), loads on a thread of its own as a chart view
    opens, not on the kernel's thread that takes the user's picks: an x
    chosen alone (a note in the result area) imports none of it."""
    code = (
        "import sys, threading, pandas as pd\n"
        "importers, held = [], []\n"
        "class Watch:\n"
        "    def find_spec(self, name, path=None, target=None):\n"
        "        if name == 'plotly.basewidget':\n"
        "            importers.append(threading.current_thread().name)\n"
        "sys.meta_path.insert(0, Watch())\n"
        "Real = threading.Thread\n"
        "class Thread(Real):\n"
        "    def start(self):\n"  # the import held back until the pick is made
        "        held.append(self) if self.name == 'frondwise-figure-import' else Real.start(self)\n"
        "threading.Thread = Thread\n"
        "from frondwise import _environment as env\n"
        "env.DEACTIVATE_ASYNC_CALLS = True\n"
        "from frondwise.frame_manager import FrameManager\n"
        "from frondwise.views.plot_creator import PlotCreator\n"
        "frame = pd.DataFrame({'a': [1.0, 2.0], 'b': [3.0, 4.0]})\n"
        "pc = PlotCreator(frame_manager=FrameManager(frame, symbols={'df': frame}, df_name='df'))\n"
        "pc.configs[0].singleselect.value = 'a'\n"
        "print(importers, 'Please choose' in pc.result.result_outlet.children[0].value)\n"
        "[Real.start(thread) for thread in held]\n"
        "[thread.join() for thread in held]\n"
        "print(importers, 'frondwise.helper.figure_widget' in sys.modules)\n"
    )
    assert printed_in_a_fresh_interpreter(code)[-2:] == [
        "[] True", "['frondwise-figure-import'] True"]
