"""What an interface gives back to the kernel: a tab closed gives back the
widgets it alone holds, an interface whose output left gives back all of
its own, and a background job that finishes for either builds nothing or
closes what it built. Opening and closing a tab, however often, leaves the
kernel's widget count where it was. No release ever leaves an open widget
that names a closed one: a page that loads asks the kernel for the state
of every open widget, and one state that cannot be read keeps the whole
page from its widgets."""

import gc
import inspect

import ipywidgets
import pandas as pd
import plotly.graph_objs as go
import pytest

from frondwise import wrangler
from frondwise.setup import user_symbols
from frondwise.views import frame_visualization, pivot_grid
from frondwise.views import plot_creator_settings as chart_settings
from frondwise.helper import wait_for_background_jobs
from conftest import execute_filter, unreadable

pytestmark = pytest.mark.usefixtures("inline", "own_gc", "leaves_no_shell")

REMOVED = {"type": "output_removed"}


def open_widgets():
    gc.collect()
    return list(ipywidgets.widgets.widget._instances.values())


def named_by(widget):
    """The widgets that the state of `widget` names."""
    named, pending = [], [widget._trait_values.get(key) for key in widget.keys]
    while pending:
        value = pending.pop()
        if isinstance(value, (list, tuple)):
            pending.extend(value)
        elif isinstance(value, dict):
            pending.extend(value.values())
        elif isinstance(value, ipywidgets.Widget):
            named.append(value)
    return named


@pytest.fixture
def closed_while_named(monkeypatch):
    """The widgets closed while an open widget's state named them: a page
    that asked for the states at that moment (a reload) would get none."""
    noted = []
    close = ipywidgets.Widget.close

    def noting_close(self):
        if self.comm is not None and any(
                any(part is self for part in named_by(widget))
                for widget in list(ipywidgets.widgets.widget._instances.values())
                if widget is not self):
            noted.append(self)
        close(self)

    monkeypatch.setattr(ipywidgets.Widget, "close", noting_close)
    return noted


@pytest.fixture
def namespace(monkeypatch):
    # Dates with a repeated day, repeated labels and values.
    frame = pd.DataFrame({"day": pd.to_datetime(["2024-03-01", "2024-03-02", "2024-03-02",
                                                 "2024-03-05"]),
                          "kind": ["a", "b", "a", "a"], "n": [1.0, 3.0, 1.0, 5.0]})
    symbols = {"df": frame}
    monkeypatch.setattr(user_symbols, "get_user_symbols", lambda: symbols)
    return symbols


def new_interface(namespace):
    ui = wrangler.create_dataframe_ui(namespace["df"], symbols=namespace, df_name="df")
    return ui, ui.tab_windows[0].viewable


def close(window):
    """A click on the tab's close control."""
    window.tab._handle_custom_msg({"type": "on_close"}, [])


def exploration_window(ui):
    return next(w for w in ui.tab_windows if w.tab.title == "Exploration")


# ------------------------------------------------------------------ the tabs

def chart(ui, main, settle=lambda: None):
    """A Chart tab with a figure drawn, a property added and removed again;
    `settle` runs the jobs held back."""
    main.open_chart_builder()
    window = ui.tab_windows[-1]
    creator = window.viewable
    x, y = creator.configs[:2]
    x.singleselect.value, y.singleselect.value = "day", "n"
    creator.config_got_selected(chart_settings.FigureTitle)
    creator.remove_config(creator.configs[-1])
    settle()
    assert isinstance(creator.result.result_outlet.children[0], go.FigureWidget)
    return window


def pivot(ui, main, settle=lambda: None):
    """A Pivot Table tab with a table."""
    main.show_pivot_grid()
    window = ui.tab_windows[-1]
    window.viewable.test_set_columns(["kind"])
    window.viewable.test_set_rows(["day"])
    settle()
    assert window.viewable.pivot_outlet.children[0].outputs
    return window


def loaded(ui, main):
    """A loaded frame's tab, with a form open in its side window."""
    main.open_loader("Load dummy data")
    loader = main.side_window_outlet.current_view()
    loader.new_df_name_input.value = "data"
    loader.execute()
    window = ui.tab_windows[-1]
    window.viewable.open_step("Rename column")
    return window


def exploration(ui, main):
    """The Exploration tab drawn with a column's chart, then the frame
    changes, so that the tab draws anew when it is next selected."""
    window = exploration_window(ui)
    ui.activate_tab(window)
    explored = window.content.children[0]
    explored.children[0].children[1].value = "n"
    assert explored.children[1].children
    ui.activate_tab(ui.tab_windows[0])
    fm = main.frame_manager
    fm.undo() if fm.undo_is_possible() else fm.redo()


def summary(ui, main):
    """The Summary in the side window, closed again."""
    main.show_summary()
    main.side_window_outlet.close_views()


# ------------------------------------------------------------------ releases

def every_tab_open(namespace):
    """An interface with a step, each of its tabs and a form open: the
    Summary in the main window's side window, a step's form in the loaded
    frame's."""
    ui, main = new_interface(namespace)
    execute_filter(main)
    for open_tab in (chart, pivot, loaded, exploration):
        open_tab(ui, main)
    main.show_summary()
    return ui


def test_a_released_interface_gives_back_all_and_leaves_every_open_widget_readable(
        namespace, closed_while_named):
    # The first round makes what the package's modules share.
    every_tab_open(namespace)._handle_custom_msg(REMOVED, [])
    before = len(open_widgets())
    ui = every_tab_open(namespace)
    ui._handle_custom_msg(REMOVED, [])
    assert unreadable() == []
    assert len(open_widgets()) == before
    assert closed_while_named == []


# An open box outside the interface that shows a part of it.
def the_grid(ui, main):
    return main.grid


def a_chart_input(ui, main):
    return chart(ui, main).viewable.configs[0].singleselect


@pytest.mark.parametrize("part", [the_grid, a_chart_input])
def test_a_part_that_an_open_widget_outside_shows_stays_open_whole(namespace, part):
    ui, main = new_interface(namespace)
    shown = part(ui, main)
    outside = ipywidgets.VBox([ipywidgets.HBox([shown])])
    ui._handle_custom_msg(REMOVED, [])
    assert unreadable() == []
    assert shown.comm is not None and outside.get_state()["children"]
    # The rest of the interface is closed.
    assert ui.comm is None and main.step_menu.comm is None


# ------------------------------------------------------------------ closed tabs

@pytest.mark.parametrize("cycle", [chart, pivot, loaded, exploration, summary])
def test_tabs_opened_and_closed_again_and_again_keep_the_count_flat(namespace, cycle,
                                                                   closed_while_named):
    ui, main = new_interface(namespace)
    execute_filter(main)

    def once(behind):
        window = cycle(ui, main)
        if window is not None:
            # Closed while shown, or from behind the main window.
            if behind:
                ui.activate_tab(ui.tab_windows[0])
            close(window)

    once(False)  # the modules load, the pieces they share are made
    counts = []
    for behind in (True, False, True, False):
        once(behind)
        counts.append(len(open_widgets()))
    assert counts == counts[:1] * 4
    assert unreadable() == [] and closed_while_named == []
    # The interface still works: the page of a closed tab is free again, a
    # chart draws in it.
    window = chart(ui, main)
    assert window.outlet is ui.main_outlet.outlets[2]
    assert len(ui.tab_windows) == 3 and ui.tab_windows[-1] is window
    close(window)
    after = len(open_widgets())
    close(window)  # a second click changes nothing
    assert len(open_widgets()) == after


# ------------------------------------------------------------------ jobs

class Jobs:
    """The background jobs of the chart, pivot and exploration modules,
    held until the test runs them."""

    def __init__(self, monkeypatch):
        self.queued = []
        for module in (chart_settings, pivot_grid, frame_visualization):
            monkeypatch.setattr(module, "execute_asynchronously",
                                lambda fn, *args: self.queued.append((fn, args)))

    def run(self):
        while self.queued:
            fn, args = self.queued.pop(0)
            fn(*args)


# Each starts a job of its tab, and names what the job calls while it builds.
def chart_job(ui, main, jobs):
    window = chart(ui, main, jobs.run)
    window.viewable.configs[1].singleselect.value = "kind"
    return window, (chart_settings, "exec_code")


def pivot_job(ui, main, jobs):
    window = pivot(ui, main, jobs.run)
    window.viewable.update_output()
    return window, (pivot_grid, "_refuse_tables_beyond_memory")


def exploration_job(ui, main, jobs):
    window = exploration_window(ui)
    ui.activate_tab(window)
    return window, (frame_visualization, "plot")


def release_interface(ui, window):
    ui._handle_custom_msg(REMOVED, [])


def close_tab(ui, window):
    close(window)


@pytest.mark.parametrize("start, release", [
    (chart_job, release_interface), (chart_job, close_tab),
    (pivot_job, release_interface), (pivot_job, close_tab),
    (exploration_job, release_interface),
])
@pytest.mark.parametrize("when", ["before it runs", "while it builds"])
def test_a_job_that_finishes_after_the_release_leaves_nothing_open(namespace, monkeypatch,
                                                                  start, release, when):
    jobs = Jobs(monkeypatch)
    # What the package shares is made by a first round of the same.
    ui, main = new_interface(namespace)
    start(ui, main, jobs)
    jobs.run()
    ui._handle_custom_msg(REMOVED, [])
    before = len(open_widgets())

    ui, main = new_interface(namespace)
    if release is close_tab:
        # The same tab once more in this interface: closed, it shows the tab
        # beside it, which draws.
        window, _ = start(ui, main, jobs)
        jobs.run()
        close(window)
        jobs.run()
        before = len(open_widgets())
    window, (module, called) = start(ui, main, jobs)
    assert jobs.queued
    if when == "before it runs":
        release(ui, window)
    else:
        original = getattr(module, called)

        def released_meanwhile(*args, **kwargs):
            release(ui, window)
            return original(*args, **kwargs)

        monkeypatch.setattr(module, called, released_meanwhile)
    jobs.run()
    assert len(open_widgets()) == before
    assert unreadable() == []


# ------------------------------------------------------------------ parts drawn anew

# A column of each kind the Exploration tab draws: a histogram (as a figure
# for small numbers, as a static image with a loading line for a range above
# a billion), the time-series charts, and a note for the other kinds.
EXPLORED = pd.DataFrame({
    "small": [1, 2, 3, 4], "large": pd.array([0, 1_300_000_000, 5, 7], dtype="int64"),
    "fraction": [0.5, 1.5, 2.0, 9.0], "day": pd.date_range("2024-01-01", periods=4),
    "text": list("abca"), "flag": [True, False, True, True],
    "kind": pd.Categorical(list("xyzx")),
})


@pytest.mark.parametrize("column", list(EXPLORED))
def test_exploring_a_column_again_and_again_keeps_the_count_flat(column):
    ui = wrangler.create_dataframe_ui(EXPLORED, symbols={"df": EXPLORED}, df_name="df")
    window = exploration_window(ui)
    ui.activate_tab(window)
    view = window.content.children[0]
    dropdown, outlet = view.children[0].children[1], view.children[1]
    other = "text" if column != "text" else "flag"

    def switch():
        dropdown.value = column
        dropdown.value = other
        return len(open_widgets())

    switch()  # the chart modules load, the pieces they share are made
    assert [switch() for _ in range(10)] == [switch()] * 10
    dropdown.value = column
    assert unreadable() == []
    if column == "large":
        # The image is drawn; its loading line is gone.
        chart = outlet.children[0]
        assert chart.loader_outlet.children == () and chart.fig_widget.outputs


def filled_filter(step, edit):
    row = step.condition_section.get_selectors()[0]
    row.test_select_column("n")
    row.condition_dropdown.value = ">"
    row.condition.formula_input.value = str(edit)


def filled_formula(step, edit):
    step.new_column_input.value = "m"
    step.formula_input.value = f"n * {edit + 2}"


def filled_type_change(step, edit):
    # Text to numbers, some values lost: the step shows how many.
    step.test_set_column_name("t")
    step.test_set_target_dtype("Float")
    step.new_column_name_input.value = f"t{edit}"


def filled_rename(step, edit):
    step.column_dropdown.value = "n"
    step.new_name_input.value = f"n{edit}"


# Forms whose summary under the form (what was removed, lost, nothing) is
# drawn anew by each Execute.
EXECUTED_AGAIN = {
    "Filter rows": filled_filter,
    "New column from formula": filled_formula,
    "Change data type": filled_type_change,
    "Rename column": filled_rename,
}


@pytest.mark.parametrize("label", list(EXECUTED_AGAIN))
def test_a_step_executed_again_and_again_keeps_the_count_flat(label):
    frame = pd.DataFrame({"n": [1, 2, 3, 4], "t": ["1", "x", "3", "y"]})
    ui = wrangler.create_dataframe_ui(frame, symbols={"df": frame}, df_name="df")
    main = ui.tab_windows[0].viewable
    main.open_step(label)
    step = main.side_window_outlet.current_view()
    counts = []
    for edit in range(6):
        EXECUTED_AGAIN[label](step, edit)
        step.execute_button.click()
        counts.append(len(open_widgets()))
    assert counts[1:] == counts[1:2] * 5
    # One step, edited; the summary shown is the last run's.
    assert len(main.frame_manager.transformations) == 1
    [summary] = step._frw_transformation_insight_outlet.children
    assert summary.comm is not None and unreadable() == []


# ------------------------------------------------------------------ closes of background jobs

class MessageLoop:
    """The loop of the kernel's message thread, as a background job hands
    it work: held until the test runs it on its own thread, which stands
    for the kernel's."""

    def __init__(self):
        self.callbacks = []

    def add_callback(self, callback, *args):
        self.callbacks.append((callback, args))

    def run(self):
        while self.callbacks:
            callback, args = self.callbacks.pop(0)
            callback(*args)


@pytest.fixture
def message_loop(monkeypatch):
    from types import SimpleNamespace
    from IPython.core.interactiveshell import InteractiveShell
    loop = MessageLoop()
    monkeypatch.setattr(InteractiveShell.instance(), "kernel", SimpleNamespace(io_loop=loop),
                        raising=False)
    return loop


@pytest.fixture
def closed_off_the_message_thread(monkeypatch):
    import threading
    noted = []
    close = ipywidgets.Widget.close

    def noting_close(self):
        if self.comm is not None and threading.current_thread() is not threading.main_thread():
            noted.append(self)
        close(self)

    monkeypatch.setattr(ipywidgets.Widget, "close", noting_close)
    return noted


# Each draws a part of an interface anew in the background, in place of the
# part it drew before; called again, it draws it anew once more.
def chart_drawn_again(namespace):
    ui, main = new_interface(namespace)
    main.open_chart_builder()
    x, y = ui.tab_windows[-1].viewable.configs[:2]
    x.singleselect.value = "day"
    return lambda: setattr(y.singleselect, "value", "kind" if y.singleselect.value == "n" else "n")


def step_executed_again(namespace):
    ui, main = new_interface(namespace)
    step = execute_filter(main)
    row = step.condition_section.get_selectors()[0]

    def again():
        row.condition.formula_input.value = "3" if row.condition.formula_input.value == "1" else "1"
        step.execute_button.click()

    return again


def static_image_drawn_again(namespace):
    namespace["df"] = namespace["df"].assign(large=[0, 1_300_000_000, 5, 7])
    ui, main = new_interface(namespace)
    window = exploration_window(ui)
    ui.activate_tab(window)
    wait_for_background_jobs()
    dropdown = window.content.children[0].children[0].children[1]
    return lambda: setattr(dropdown, "value", "large" if dropdown.value != "large" else "n")


@pytest.mark.parametrize("start", [chart_drawn_again, step_executed_again,
                                   static_image_drawn_again])
def test_what_a_background_job_replaces_closes_on_the_kernels_message_thread(
        namespace, background, message_loop, closed_off_the_message_thread, start):
    # A page or a cell that asks for the states of the open widgets is
    # served on the kernel's message thread: a close on another thread
    # meanwhile leaves it a box read as open whose part closes before it is
    # written ("'NoneType' object has no attribute 'comm_id'").
    again = start(namespace)
    for _ in range(2):  # the modules load, the pieces they share are made
        again()
        wait_for_background_jobs()
        message_loop.run()
    before = len(open_widgets())
    for _ in range(2):  # there and back
        again()
        wait_for_background_jobs()
    assert closed_off_the_message_thread == []
    assert message_loop.callbacks
    message_loop.run()
    assert len(open_widgets()) == before
    assert unreadable() == []


KERNEL_CELL = r'''
import threading, time
import ipywidgets
import pandas as pd
from frondwise.helper import wait_for_background_jobs
from frondwise.wrangler import create_dataframe_ui

closes = []
_close = ipywidgets.Widget.close

def _noting_close(self):
    if self.comm is not None:
        closes.append(threading.current_thread() is threading.main_thread())
    _close(self)

ipywidgets.Widget.close = _noting_close
df = pd.DataFrame({"day": pd.date_range("2024-01-01", periods=4), "kind": list("abab"),
                   "n": [1, 2, 3, 4], "large": [0, 1_300_000_000, 5, 7]})
ui = create_dataframe_ui(df, symbols=globals(), df_name="df")
ui.tab_windows[0].viewable.open_chart_builder()
x, y = ui.tab_windows[-1].viewable.configs[:2]
x.singleselect.value = "day"
for column in ("n", "kind", "n"):
    y.singleselect.value = column
    wait_for_background_jobs()
explore = ui.tab_windows[1]
ui.activate_tab(explore)
wait_for_background_jobs()
dropdown = explore.content.children[0].children[0].children[1]
for column in ("large", "n", "large"):
    dropdown.value = column
    wait_for_background_jobs()
print(closes.count(False))
'''


def test_a_kernel_closes_what_background_jobs_replace_on_its_message_thread(kernel):
    # While a cell runs, what the jobs replaced stays open; the kernel's
    # message thread closes it right after.
    assert kernel.run(KERNEL_CELL).split() == ["0"]
    closes = "print(len(closes), closes.count(False), len(unreadable()))"
    kernel.run("import gc\n" + inspect.getsource(unreadable))
    closed, off_the_thread, unreadable_states = map(int, kernel.run(closes).split())
    assert closed > 0 and off_the_thread == 0 and unreadable_states == 0
    assert kernel.shut_down() == 0
