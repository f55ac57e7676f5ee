"""A page that loads (a notebook opened or reloaded) asks the kernel for the
state of every open widget through ipywidgets' control comm, and the kernel
answers on its message thread while the background worker may be making
widgets. ipywidgets loops over its live table of open widgets there: a
widget opened meanwhile stopped the answer ("dictionary changed size during
iteration"), and the page got nothing. The answer is read from a copy of the
table taken at once; it lists every widget that was open when the page
asked, and is ipywidgets' own answer otherwise. It goes back on the
control comm the request came on, where ipywidgets sent it on the one
opened last: of two pages of one kernel (two tabs, a reloaded page whose old
connection lingers), the first never heard its answer. Embedding
(get_manager_state) reads the same copy."""

import collections
import inspect
import json
import queue
import time
import uuid

import comm
import comm.base_comm
import ipywidgets
import pytest
from ipywidgets import Widget
from ipywidgets.widgets import widget as widget_module

import frondwise.helper  # noqa: F401  (puts the answers in place)
from conftest import printed_in_a_fresh_interpreter

REQUEST = {"content": {"data": {"method": "request_states"}}}


def ipywidgets_own(name):
    """ipywidgets' own function that the package's answer `name` stands for."""
    function = Widget.__dict__[name].__func__.args[0]
    assert function.__module__ == "ipywidgets.widgets.widget"
    return function


class ControlComm:
    """The control comm of a page, as the kernel answers on it: each answer's
    data and its buffers as bytes."""

    def __init__(self):
        self.answers = []

    def send(self, data=None, buffers=None, **kwargs):
        self.answers.append((data, [bytes(buffer) for buffer in buffers or []]))


@pytest.fixture
def control_comm(monkeypatch):
    comm = ControlComm()
    monkeypatch.setattr(Widget, "_control_comm", comm)
    return comm


class Meddler(ipywidgets.Widget):
    """A widget whose state, read once it is set to, first runs `meddle`:
    what the worker does to the table of open widgets between two reads of
    the answer's loop."""

    meddle = None

    def get_state(self, key=None, drop_defaults=False):
        meddle, self.meddle = self.meddle, None
        if meddle is not None:
            meddle()
        return super().get_state(key=key, drop_defaults=drop_defaults)


def a_widget_opens(made):
    meddler = Meddler()
    meddler.meddle = lambda: made.append(ipywidgets.Label("late"))
    return set(widget_module._instances)


def a_widget_closes(made):
    meddler = Meddler()
    closing = ipywidgets.Label("closing")
    meddler.meddle = closing.close
    return set(widget_module._instances) - {closing.model_id}


def page_request(comm):
    Widget._handle_control_comm_msg(REQUEST)
    [(data, buffers)] = comm.answers
    assert data["method"] == "update_states"
    return data["states"]


def embedding(comm):
    return Widget.get_manager_state()["state"]


@pytest.mark.parametrize("meanwhile", [a_widget_opens, a_widget_closes])
@pytest.mark.parametrize("request_states", [page_request, embedding])
def test_the_states_are_those_of_the_widgets_open_when_asked(control_comm, meanwhile,
                                                              request_states):
    made = []
    asked = meanwhile(made)
    states = request_states(control_comm)
    assert set(states) == asked
    # A widget opened meanwhile reaches the page by its own comm_open.
    assert all(widget.comm is not None for widget in made)


def test_the_answer_is_ipywidgets_own_where_nothing_changes(control_comm):
    png = bytes.fromhex("89504e470d0a1a0a0000000d49484452")
    ipywidgets.VBox([ipywidgets.Image(value=png), ipywidgets.Label("x")])
    Widget._handle_control_comm_msg(REQUEST)
    ipywidgets_own("_handle_control_comm_msg")(Widget, REQUEST)
    ours, own = control_comm.answers
    assert ours == own
    # The image went as a buffer, as ipywidgets sends it.
    assert png in ours[1] and any(path[-1] == "value" for path in ours[0]["buffer_paths"])
    for drop_defaults in (False, True):
        assert (Widget.get_manager_state(drop_defaults)
                == ipywidgets_own("get_manager_state")(drop_defaults))
    label = ipywidgets.Label("given")
    assert (Widget.get_manager_state(widgets=[label])
            == ipywidgets_own("get_manager_state")(widgets=[label]))


def refusal(call):
    try:
        call()
    except Exception as error:  # the refusal compared, whatever it is
        return type(error), str(error)
    return None


@pytest.mark.parametrize("comm, message", [
    (ControlComm(), {"content": {"data": {"method": "request_nothing"}}}),
    (ControlComm(), {"content": {"data": {}}}),
    (None, REQUEST),
], ids=["unknown method", "no method", "no control comm"])
def test_a_message_ipywidgets_refuses_is_refused_as_ipywidgets_refuses_it(monkeypatch, comm,
                                                                         message):
    monkeypatch.setattr(Widget, "_control_comm", comm)
    ours = refusal(lambda: Widget._handle_control_comm_msg(message))
    assert ours is not None
    assert ours == refusal(lambda: ipywidgets_own("_handle_control_comm_msg")(Widget, message))


def test_a_table_of_open_widgets_that_is_no_dict_is_read_by_ipywidgets(monkeypatch,
                                                                        control_comm):
    table = collections.OrderedDict(widget_module._instances)
    monkeypatch.setattr(widget_module, "_instances", table)
    ipywidgets.Label("in the table")
    states = page_request(control_comm)
    assert set(states) == set(table) == set(embedding(control_comm))


class PageComm(comm.base_comm.BaseComm):
    """A page's control comm as the kernel holds it: what the kernel sends on
    it is in `sent`."""

    def __init__(self, **kwargs):
        self.sent = []
        super().__init__(**kwargs)

    def publish_msg(self, msg_type, data=None, metadata=None, buffers=None, **keys):
        self.sent.append((msg_type, data))


class Pages:
    """Pages of one kernel, whose messages go through the process's comm
    manager (as ipywidgets reaches it) as a kernel passes them on: `open`,
    `ask` (request_states) and `close` a page's control comm; `answers(page)`
    lists the states sent to it."""

    def __init__(self, monkeypatch):
        self.monkeypatch = monkeypatch
        self.manager = comm.get_comm_manager()
        monkeypatch.setitem(self.manager.targets, "jupyter.widget.control",
                            Widget.handle_control_comm_opened)
        monkeypatch.setattr(Widget, "_control_comm", None)
        self.comms = {}

    def open(self, page):
        with self.monkeypatch.context() as patch:
            patch.setattr(comm, "create_comm", PageComm)
            self.manager.comm_open(None, None, {
                "content": {"comm_id": page, "target_name": "jupyter.widget.control",
                            "data": {}},
                "metadata": {"version": "1.0.0"}})
        self.comms[page] = self.manager.comms[page]

    def ask(self, page):
        self.manager.comm_msg(None, None, {
            "content": {"comm_id": page, "data": {"method": "request_states"}}})

    def close(self, page):
        self.manager.comm_close(None, None, {"content": {"comm_id": page, "data": {}}})

    def ask_as_it_closes(self, page):
        """The page asks, and its comm closes while the answer is read."""
        Meddler().meddle = lambda: self.close(page)
        self.ask(page)

    def answers(self, page):
        return [data["states"] for kind, data in self.comms[page].sent
                if kind == "comm_msg" and data["method"] == "update_states"]


@pytest.fixture
def pages(monkeypatch):
    opened = Pages(monkeypatch)
    yield opened
    for page in opened.comms:
        opened.manager.comms.pop(page, None)


@pytest.mark.parametrize("steps, answered", [
    ("open a, open b, ask a, ask b", {"a": 1, "b": 1}),
    ("open a, open b, ask b, ask a, ask a", {"a": 2, "b": 1}),
    ("open a, open b, close b, ask a", {"a": 1, "b": 0}),
    ("open a, open b, ask_as_it_closes a", {"a": 0, "b": 0}),
    ("open a, open b, ask_as_it_closes b, ask a", {"a": 1, "b": 0}),
], ids=["each page asks", "the first page asks twice", "the page opened last has gone",
        "the page leaves while answered", "the page opened last leaves while answered"])
def test_each_page_hears_its_own_answer(pages, caplog, steps, answered):
    ipywidgets.Label("shown")
    with caplog.at_level("WARNING"):
        for step in steps.split(", "):
            action, page = step.split()
            getattr(pages, action)(page)
    assert {page: len(pages.answers(page)) for page in answered} == answered
    # Every answer holds every widget open; nothing went wrong on the way.
    for page in answered:
        assert all(set(states) == set(widget_module._instances) for states in pages.answers(page))
    assert caplog.records == []


@pytest.mark.parametrize("manager", [None, object()], ids=["no manager", "a manager of no comms"])
def test_where_the_comms_cannot_be_read_the_answer_goes_where_ipywidgets_sends_it(
        pages, monkeypatch, manager):
    pages.open("a")
    pages.open("b")
    ask = pages.comms["a"]._msg_callback
    with monkeypatch.context() as patch:
        patch.setattr(comm, "get_comm_manager", lambda: manager)
        ask({"content": {"comm_id": "a", "data": {"method": "request_states"}}})
    assert (len(pages.answers("a")), len(pages.answers("b"))) == (0, 1)


# What a fresh interpreter has in place of ipywidgets' two methods once
# frondwise loads, after `before` ran: the module of each function.
INSTALLED = """
import collections, ipywidgets
from ipywidgets.widgets import widget
{before}
import frondwise
for name in ("_handle_control_comm_msg", "get_manager_state"):
    function = ipywidgets.Widget.__dict__[name].__func__
    print(getattr(function, "func", function).__module__)
"""


@pytest.mark.parametrize("before, modules", [
    ("", ["frondwise.helper.executor"] * 2),
    ("ipywidgets.Widget._handle_control_comm_msg = classmethod(lambda cls, msg: None)",
     ["__main__", "frondwise.helper.executor"]),
    ("widget.__control_protocol_version__ = '2.0.0'", ["ipywidgets.widgets.widget"] * 2),
    ("widget._instances = collections.OrderedDict()", ["ipywidgets.widgets.widget"] * 2),
], ids=["ipywidgets as installed", "a handler of someone else", "another control protocol",
        "a table that is no dict"])
def test_ipywidgets_keeps_its_own_answers_where_it_is_not_as_expected(before, modules):
    assert printed_in_a_fresh_interpreter(INSTALLED.format(before=before)) == modules


# ------------------------------------------------------------------ in a kernel

class Page:
    """A page's side of a kernel's comms: it sends widgets the messages a
    page sends, and asks for every widget's state as a page that loads
    does (a control comm opened, request_states sent on it, the comm closed
    once answered). The ids of the widgets whose comm_open it hears are in
    `opened`."""

    def __init__(self, client):
        self.client = client
        self.opened = set()

    def send(self, comm_id, data):
        self.client.shell_channel.send(self.client.session.msg(
            "comm_msg", {"comm_id": comm_id, "data": data}))

    def open_control_comm(self):
        comm_id = uuid.uuid4().hex
        self.client.shell_channel.send(self.client.session.msg(
            "comm_open", {"comm_id": comm_id, "target_name": "jupyter.widget.control",
                          "data": {}}, metadata={"version": "1.0.0"}))
        return comm_id

    def ask(self, comm_id):
        self.send(comm_id, {"method": "request_states"})

    def close(self, comm_id):
        self.client.shell_channel.send(self.client.session.msg(
            "comm_close", {"comm_id": comm_id, "data": {}}))

    def answers(self, comm_ids, timeout=30):
        """The states that each of the control comms `comm_ids` hears, heard
        until each has heard one or `timeout` seconds passed."""
        heard = {comm_id: [] for comm_id in comm_ids}
        deadline = time.monotonic() + timeout
        while not all(heard.values()) and time.monotonic() < deadline:
            try:
                message = self.client.get_iopub_msg(timeout=0.5)
            except queue.Empty:
                continue
            content = message["content"]
            if message["msg_type"] == "comm_open" and content["target_name"] == "jupyter.widget":
                self.opened.add(content["comm_id"])
            elif (message["msg_type"] == "comm_msg" and content["comm_id"] in heard
                  and content["data"].get("method") == "update_states"):
                heard[content["comm_id"]].append(content["data"]["states"])
        return heard

    def request_states(self, requests=1, timeout=30):
        """Sends `requests` requests at once, each on a control comm of its
        own; returns each one's states, or None for one that got no answer
        within `timeout` seconds."""
        comm_ids = []
        for _ in range(requests):
            comm_ids.append(self.open_control_comm())
            self.ask(comm_ids[-1])
        heard = self.answers(comm_ids, timeout)
        for comm_id in comm_ids:
            self.close(comm_id)
        return [states[0] if states else None for states in heard.values()]


# A Meddler in a kernel, whose state's first read opens a widget.
MEDDLER = """
import json
import ipywidgets
from ipywidgets.widgets import widget
import frondwise

made = []
Meddler().meddle = lambda: made.append(ipywidgets.Label("late"))
print(json.dumps(sorted(widget._instances)))
"""


def test_a_kernel_answers_a_page_with_the_widgets_open_when_it_asked(kernel):
    # A widget opens while the kernel reads the states (the worker's, as the
    # answer's loop sees it): the answer comes, and the widget reaches the
    # page by its own comm_open.
    kernel.run("import ipywidgets\n" + inspect.getsource(Meddler))
    asked = json.loads(kernel.run(MEDDLER))
    page = Page(kernel.client)
    [states] = page.request_states()
    assert states is not None and sorted(states) == asked
    [late] = json.loads(kernel.run("print(json.dumps([w.model_id for w in made]))"))
    assert late in page.opened and late not in states
    assert kernel.shut_down() == 0


def test_a_kernel_answers_each_page_on_its_own_control_comm(kernel):
    # Two pages of one kernel (two tabs, a reloaded page whose old
    # connection lingers) open their control comms, then each asks; then the
    # page opened last goes and the first asks again.
    label = json.loads(kernel.run(
        "import json, ipywidgets, frondwise\n"
        "label = ipywidgets.Label('shown')\n"
        "print(json.dumps(label.model_id))"))
    page = Page(kernel.client)
    first, second = page.open_control_comm(), page.open_control_comm()
    page.ask(first)
    page.ask(second)
    heard = page.answers([first, second])
    assert [len(heard[first]), len(heard[second])] == [1, 1]
    assert all(label in states for states in heard[first] + heard[second])
    page.close(second)
    page.ask(first)
    [states] = page.answers([first])[first]
    assert label in states
    assert kernel.shut_down() == 0


INTERFACE = '''
import json
import pandas as pd
from frondwise.helper import wait_for_background_jobs
from frondwise.wrangler import create_dataframe_ui

df = pd.DataFrame({"day": pd.date_range("2024-01-01", periods=60),
                   "kind": list("abc") * 20, "n": range(60), "m": [0.5, 1.5] * 30})
ui = create_dataframe_ui(df, symbols=globals(), df_name="df")
main = ui.tab_windows[0].viewable
main.open_chart_builder()
chart = ui.tab_windows[-1].viewable
chart.configs[0].singleselect.value, chart.configs[1].singleselect.value = "day", "n"
explore = next(w for w in ui.tab_windows if w.tab.title == "Exploration")
ui.activate_tab(explore)
wait_for_background_jobs()
print(json.dumps([ui.model_id, chart.configs[1].singleselect.model_id,
                  explore.content.children[0].children[0].children[1].model_id]))
'''


def test_a_kernel_answers_every_page_that_loads_while_the_worker_draws(kernel):
    # The page changes the chart's y column and the explored column, and
    # loads again at once, twice, while the worker draws the new chart and
    # exploration: each time every request is answered with the interface.
    ui, y_column, explored = json.loads(kernel.run(INTERFACE))
    page = Page(kernel.client)
    for round_ in range(12):
        column = ["m", "n"][round_ % 2]
        for dropdown in (y_column, explored):
            page.send(dropdown, {"method": "custom",
                                 "content": {"type": "on_change", "itemsDropdownSelect": [column]}})
        answers = page.request_states(requests=2)
        assert all(states is not None and ui in states for states in answers), round_
        kernel.run("wait_for_background_jobs()")
    assert kernel.shut_down() == 0
