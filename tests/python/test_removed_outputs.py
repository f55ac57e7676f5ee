"""An interface whose output left the notebook (its cell ran again, its
outputs were cleared, the cell was deleted) gives its widgets back: the page
says so to the output's own widget, and the kernel closes every widget of the
interface, its forms and its history's among them, unless something else
keeps them: a variable of the user's, a piece a module shares, another
interface that is open."""

import gc
import weakref

import ipywidgets
import pandas as pd
import pytest

from frondwise.setup import notebook_display as nd
from frondwise.setup import user_symbols
from frondwise.helper import TabSection
from conftest import execute_filter, unreadable

pytestmark = pytest.mark.usefixtures("inline", "own_gc")

REMOVED = {"type": "output_removed"}


def open_widgets():
    gc.collect()
    return list(ipywidgets.widgets.widget._instances.values())


def interfaces(before=()):
    """The open interfaces, less those open `before`."""
    return [w for w in open_widgets() if isinstance(w, TabSection) and w not in before]


def shown_parts(widget):
    """`widget` and the widgets its state shows, at any depth."""
    found, seen, pending = [], set(), [widget]
    while pending:
        part = pending.pop()
        if id(part) in seen:
            continue
        seen.add(id(part))
        found.append(part)
        for name in part.keys:
            value = getattr(part, name, None)
            for item in value if isinstance(value, (list, tuple)) else [value]:
                if isinstance(item, ipywidgets.Widget):
                    pending.append(item)
    return found


def closed_parts(widget):
    """The closed widgets among `widget` and what its state shows."""
    return [part for part in shown_parts(widget) if part.comm is None]


@pytest.fixture
def namespace(monkeypatch):
    symbols = {"df": pd.DataFrame({"n": [1, 2, 3], "t": ["a", "b", "c"]})}
    monkeypatch.setattr(user_symbols, "get_user_symbols", lambda: symbols)
    return symbols


@pytest.fixture
def show(namespace, monkeypatch):
    """Shows a frame as a notebook cell does (the display hook, with the
    interface built at once); returns the widget of the output."""
    outputs = []

    def display(bundle, raw=False, metadata=None):
        if metadata and "frondwise" in metadata:
            outputs.append(bundle["application/vnd.jupyter.widget-view+json"]["model_id"])

    monkeypatch.setattr(nd, "display", display)

    def show_frame(df):
        nd.frondwise_display_df(df)
        return ipywidgets.widgets.widget._instances[outputs[-1]]

    return show_frame


def main_window(output):
    toggle_row = output.children[0]
    return toggle_row.frondwise_ui.tab_windows[0].viewable


def test_a_frame_shown_again_keeps_one_interface(namespace, show):
    before, earlier = len(open_widgets()), interfaces()
    output = show(namespace["df"])
    # The history holds an executed step, and a form is open.
    execute_filter(main_window(output))
    main_window(output).open_step("Rename column")
    one = len(open_widgets())
    for _ in range(4):
        # The cell runs again: a new output, and the page says that the old
        # one left the notebook.
        shown = show(namespace["df"])
        released = weakref.ref(main_window(output).frame_manager)
        output._handle_custom_msg(REMOVED, [])
        assert interfaces(earlier) == [shown.children[0].frondwise_ui]
        assert len(open_widgets()) <= one
        # ... and nothing holds it any more.
        output = shown
        gc.collect()
        assert released() is None
    # The interface shown last works.
    execute_filter(main_window(output))
    assert len(main_window(output).frame_manager.get_current_df()) == 2
    # Its outputs cleared, nothing of it is left.
    output._handle_custom_msg(REMOVED, [])
    assert interfaces(earlier) == []
    assert len(open_widgets()) == before


def test_an_interface_built_after_its_output_left_goes_too(namespace, show, monkeypatch):
    from frondwise import helper
    builds = []
    monkeypatch.setattr(helper, "execute_asynchronously", builds.append)
    before, earlier = len(open_widgets()), interfaces()
    output = show(namespace["df"])
    output._handle_custom_msg(REMOVED, [])
    (build,) = builds
    build()
    assert interfaces(earlier) == []
    assert len(open_widgets()) == before


def test_an_interface_shown_as_a_section_goes_with_its_output(namespace):
    from frondwise.wrangler import create_dataframe_ui
    before, earlier = len(open_widgets()), interfaces()
    section = create_dataframe_ui(namespace["df"], symbols=namespace, df_name="df")
    section._handle_custom_msg(REMOVED, [])
    assert interfaces(earlier) == []
    assert len(open_widgets()) == before


# What keeps a removed output's interface, or a part of it, open.
def held_by_a_variable(namespace, main, other):
    namespace["main"] = main
    return list(main.side_window_outlet.content_box.children)


def held_by_a_variable_where_the_interface_reads_other_names(namespace, main, other):
    main.frame_manager.symbols = {"df": namespace["df"]}
    namespace["main"] = main
    return list(main.side_window_outlet.content_box.children)


def frame_manager_held_by_a_variable(namespace, main, other):
    namespace["fm"] = main.frame_manager
    return [main.grid, main.step_menu]


def users_widget_in_a_form(namespace, main, other):
    namespace["shared"] = shared = ipywidgets.HTML("the user's own")
    step = main.side_window_outlet.current_view()
    step.set_content(shared, step.execute_button)
    return [shared]


def step_shown_by_another_interface(namespace, main, other):
    step = main.frame_manager.transformations[-1]
    other.display_transformation(step)
    return [step.execute_button, *other.side_window_outlet.content_box.children]


@pytest.mark.parametrize("keep", [held_by_a_variable,
                                  held_by_a_variable_where_the_interface_reads_other_names,
                                  frame_manager_held_by_a_variable,
                                  users_widget_in_a_form, step_shown_by_another_interface])
def test_what_something_else_keeps_stays_open(namespace, show, keep):
    output, other_output = show(namespace["df"]), show(namespace["df"])
    main, other = main_window(output), main_window(other_output)
    execute_filter(main)
    main.open_step("Rename column")
    kept = keep(namespace, main, other)
    output._handle_custom_msg(REMOVED, [])
    assert kept and all(w.comm is not None for w in kept)
    # The other interface is left as it was.
    assert all(w.comm is not None for w in [other_output, other.grid, other.step_menu])
    assert other_output.children[0].frondwise_ui in interfaces()


def test_other_messages_close_nothing(namespace, show):
    output = show(namespace["df"])
    count = len(open_widgets())
    for content in ({"type": "output_shown"}, {"type": 3}, {}):
        output._handle_custom_msg(content, [])
    assert len(open_widgets()) == count


# What keeps an interface after its output left, in a notebook's namespace,
# and the cell after which it no longer does.
KEPT_BY = [
    ("ui = section", "ui = None"),
    ("fm = section.frame_manager", "del fm"),
    ("parts = [1, section.tab_windows[0].viewable]", "parts = []"),
]


@pytest.fixture
def notebook(cells):
    """Cells run as a notebook's are, with an interface shown as a cell's
    value; returns the runner (`cells`) and the interface's section."""
    cells("create_dataframe_ui(df, symbols=globals(), df_name='df')")
    yield cells, cells.made[-1]
    cells.shell.user_ns.pop("section", None)


@pytest.mark.parametrize("cache_first", [False, True],
                         ids=["variable dropped first", "output cache dropped first"])
@pytest.mark.parametrize("keep, rebind", KEPT_BY, ids=["section", "frame manager", "in a list"])
def test_what_a_variable_kept_goes_once_the_variable_holds_something_else(
        notebook, keep, rebind, cache_first):
    run, section = notebook
    main = section.tab_windows[0].viewable
    run.shell.user_ns["section"] = section
    run(keep)
    del run.shell.user_ns["section"]
    before = len(open_widgets())
    section._handle_custom_msg(REMOVED, [])
    assert len(open_widgets()) == before
    run("other = 1")  # a cell that leaves the variable as it is
    assert len(open_widgets()) == before
    # IPython's output cache holds the interface as a cell's value: it keeps
    # all of it as the variable does, and each alone keeps it whole.
    drops = ["%reset -f out", rebind] if cache_first else [rebind, "%reset -f out"]
    run(drops[0])
    assert len(open_widgets()) == before and closed_parts(section) == []
    assert unreadable() == []
    run(drops[1])
    # All of it goes once neither holds it.
    assert section not in interfaces()
    assert main.grid.comm is None and main.step_menu.comm is None
    assert unreadable() == []


def test_an_interface_shown_again_is_not_released_with_its_first_output(notebook):
    run, section = notebook
    run.shell.user_ns["ui"] = section
    section._handle_custom_msg(REMOVED, [])
    run("ui")  # displayed again: a new output shows it
    run("ui = None")
    assert section.comm is not None and section in interfaces()
    # Its new output leaves: the output cache still holds it as the value of
    # both cells.
    section._handle_custom_msg(REMOVED, [])
    assert section.comm is not None and closed_parts(section) == []
    # Once the cache drops it, nothing keeps it.
    run("%reset -f out")
    assert section.comm is None


# ------------------------------------------------------------------ shared objects

# An edit in the interface `section` that shows `t`; returns the widget it
# drew into.
def runs_the_step(section):
    from conftest import click
    step = section.tab_windows[0].viewable.side_window_outlet.current_view()
    row = step.condition_section.get_selectors()[0]
    row.test_select_column("n")
    row.condition_dropdown.value = ">"
    row.condition.formula_input.value = "1"
    click(step.execute_button)
    assert section.frame_manager.get_current_df()["n"].tolist() == [3.0, 5.0]
    return section.tab_windows[0].viewable.grid


def draws_a_table(section):
    view = section.tab_windows[-1].viewable
    view.test_set_columns(["kind"])
    view.test_set_rows(["day"])
    assert view.pivot_outlet.children[0].outputs
    return view.pivot_outlet.children[0]


def draws_a_figure(section):
    import plotly.graph_objs as go
    view = section.tab_windows[-1].viewable
    x, y = view.configs[:2]
    x.singleselect.value = "day"
    y.singleselect.value = "n" if y.singleselect.value != "n" else "kind"
    figure = view.result.result_outlet.children[0]
    assert isinstance(figure, go.FigureWidget)
    return figure


def draws_a_column(section):
    window = section.tab_windows[-1]
    section.activate_tab(window)
    explored = window.content.children[0]
    chooser = explored.children[0].children[1]
    chooser.value = "n" if chooser.value != "n" else "kind"
    (chart,) = explored.children[1].children
    return chart


SETUP = """
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
from frondwise.transformations import RowFilter
from frondwise.views import PivotGrid, FrameVisualization
from frondwise.views.plot_creator import PlotCreator
df = pd.DataFrame({"day": pd.to_datetime(["2024-03-01", "2024-03-02", "2024-03-02",
                                          "2024-03-05"]),
                   "kind": ["a", "b", "a", "a"], "n": [1.0, 3.0, 1.0, 5.0]})
"""

# What `t` holds, how it is made, and the edit that draws in its interface.
SHARED = [
    ("a step held in a variable", "t = RowFilter(df=df, symbols=globals())", runs_the_step),
    ("a pivot table shown alone", "t = PivotGrid(df=df)", draws_a_table),
    ("a chart shown alone", "t = PlotCreator(df=df)", draws_a_figure),
    ("the exploration shown alone", "t = FrameVisualization(df=df)", draws_a_column),
]

# S: the cell that shows `t` runs again, and a second interface shows it; R:
# the page says that the first output left; B: the cell that makes `t` runs
# again.
ORDERS = ["SRB", "SBR", "RSB"]


@pytest.fixture
def cells(leaves_no_shell):
    """Runs code as the cells of a notebook: with `cell` the id the page
    sends with a cell's code, so that a cell run again replaces its outputs.
    Returns the runner; the interfaces of `t` are its `made`."""
    from IPython.core.interactiveshell import InteractiveShell
    shell = InteractiveShell.instance()

    def run(code, cell=None):
        before = interfaces()
        result = shell.run_cell(code, store_history=True, cell_id=cell)
        assert result.success, result.error_in_exec or result.error_before_exec
        run.made.extend(interfaces(before))

    run.made = []
    run.shell = shell
    run(SETUP)
    yield run
    shell.run_cell("t = None")


@pytest.mark.parametrize("with_ids", [True, False], ids=["cell ids", "no cell ids"])
@pytest.mark.parametrize("order", ORDERS)
@pytest.mark.parametrize("make, edit", [case[1:] for case in SHARED],
                         ids=[case[0] for case in SHARED])
def test_an_interface_an_output_shows_stays_open_when_another_is_released(
        cells, make, edit, order, with_ids):
    ids = {"make": "c1" if with_ids else None, "show": "c2" if with_ids else None}
    cells(make, ids["make"])
    cells("t", ids["show"])
    first = cells.made[0]
    if edit is not runs_the_step:
        edit(first)  # drawn once before it is shown again
    for event in order:
        if event == "S":
            cells("t", ids["show"])
        elif event == "R":
            first._handle_custom_msg(REMOVED, [])
        else:
            cells(make, ids["make"])
    shown = cells.made[1]
    assert shown.comm is not None and closed_parts(shown) == []
    assert unreadable() == []
    # The next edit draws, into open widgets.
    drawn = edit(shown)
    assert closed_parts(drawn) == [] and closed_parts(shown) == []
    # Its own output leaves too: IPython's output cache holds `t` as the value
    # of the cells that showed it, and keeps all it reaches open, whole.
    shown._handle_custom_msg(REMOVED, [])
    assert shown.comm is not None and closed_parts(shown) == []
    assert closed_parts(drawn) == [] and unreadable() == []
    # Once the cache drops it, nothing of either interface stays open, and
    # every open widget's state reads.
    cells("%reset -f out")
    assert first.comm is None and shown.comm is None and drawn.comm is None
    assert unreadable() == []


def shown_by(cell):
    """The interface that the output of `cell` shows."""
    (section,) = [w for w in interfaces() if cell in getattr(w, "_frw_outputs", [])]
    return section


def opens_a_pivot_table(section):
    section.tab_windows[0].viewable.show_pivot_grid()
    return draws_a_table(section)


# A cell's value that shows an interface: the interface itself, or a part
# that one shows (a step, a view); and an edit that draws in it.
VALUES = [("an interface", "create_dataframe_ui(df, symbols=globals(), df_name='df')",
           opens_a_pivot_table)] + [(name, make.split(" = ", 1)[1], edit)
                                    for name, make, edit in SHARED]


@pytest.mark.parametrize("value, edit", [case[1:] for case in VALUES],
                         ids=[case[0] for case in VALUES])
def test_a_cell_value_the_output_cache_keeps_stays_open_and_shows_again_live(
        cells, value, edit):
    # The cell runs again: its first output goes, but IPython's output cache
    # keeps its value, and all the value reaches stays open, whole.
    number = cells.shell.execution_count
    cells(value, "c1")
    first = shown_by("c1")
    if edit is not runs_the_step:
        edit(first)
    cells(value, "c1")
    assert shown_by("c1") is not first
    assert first.comm is not None and closed_parts(first) == []
    assert unreadable() == []
    # Shown again from the cache, it draws live (an output notes the
    # interface it shows only where it draws its widgets, not their text),
    # and so does its next edit.
    cells(f"Out[{number}]", "c2")
    shown = shown_by("c2")
    drawn = edit(shown)
    assert closed_parts(drawn) == [] and closed_parts(shown) == []
    assert unreadable() == []


# The ways IPython's output cache drops the value of a cell (whose number
# fills `{n}`) once that cell ran again: the cells run after it, a size of
# the cache set before them (or None), and whether the cache still keeps the
# value after them.
CACHE_DROPS = [
    ("culled past the cache's size", ["1", "2", "3"], 3, False),
    ("%reset out", ["%reset -f out"], None, False),
    ("%reset -f", ["%reset -f"], None, False),
    ("del Out[n] and _n, then _ moves on", ["del Out[{n}], _{n}", "1", "2", "3"], None, False),
    ("del Out[n] alone: _n keeps it", ["del Out[{n}]", "1", "2", "3"], None, True),
    ("_ moves on: Out[n] and _n keep it", ["1", "2", "3"], None, True),
]


@pytest.mark.filterwarnings("ignore:Output cache limit")
@pytest.mark.parametrize("value", [VALUES[0][1], VALUES[2][1]],
                         ids=["an interface", "a view shown alone"])
@pytest.mark.parametrize("drops, cache_size, stays", [case[1:] for case in CACHE_DROPS],
                         ids=[case[0] for case in CACHE_DROPS])
def test_what_the_output_cache_alone_keeps_goes_after_the_cell_that_drops_it(
        cells, monkeypatch, value, drops, cache_size, stays):
    cells("%reset -f out")  # the output history holds this test's values only
    number = cells.shell.execution_count
    cells(value, "c1")
    first = shown_by("c1")
    main = first.tab_windows[0].viewable
    cells(value, "c1")
    assert first.comm is not None and closed_parts(first) == []
    if cache_size:
        monkeypatch.setattr(cells.shell.displayhook, "cache_size", cache_size)
    for code in drops:
        cells(code.format(n=number))
    if stays:
        assert closed_parts(first) == []
    else:
        assert [part for part in shown_parts(first) if part.comm is not None] == []
        assert main.outlet.content.comm is None
    assert shown_by("c1").comm is not None
    assert unreadable() == []


# What holds the view of a tab the user closes: the cell that binds it and
# the cell that drops it.
TAB_HOLDERS = [
    ("a variable", "pv = ui.tab_windows[-1].viewable", "pv = None"),
    ("the output cache", "[ui.tab_windows[-1].viewable]", "%reset -f out"),
]


@pytest.mark.parametrize("hold, drop", [case[1:] for case in TAB_HOLDERS],
                         ids=[case[0] for case in TAB_HOLDERS])
def test_a_closed_tab_gives_back_its_view_once_nothing_holds_it(cells, hold, drop):
    cells(UI + "\nui", "c1")
    section = shown_by("c1")
    table = opens_a_pivot_table(section)
    window = section.tab_windows[-1]
    cells(hold, "c2")
    window.tab._handle_custom_msg({"type": "on_close"}, [])
    assert window not in section.tab_windows
    assert closed_parts(window.viewable.pivot_outlet) == [] and table.comm is not None
    assert unreadable() == []
    cells("1", "c3")
    assert table.comm is not None
    cells(drop, "c3")
    assert window.viewable.pivot_outlet.comm is None and table.comm is None
    assert unreadable() == []
    # The interface still works: a pivot table opened again draws.
    assert closed_parts(opens_a_pivot_table(section)) == []
    assert closed_parts(section) == []


# A cell's run replaces its outputs: the interfaces its earlier run showed go
# then, whether the page says so or not (a page reloaded within a second of
# the run never does). Each case runs (code, cell id) in turn after a frame
# and an interface `ui` are made, then tells which output widgets stay open:
# "first" and "last" are the first and last output widgets the cells made.
UI = "ui = create_dataframe_ui(df, symbols=globals(), df_name='df')"
RERUNS = [
    ("a frame's cell runs again", [("df", "c1"), ("df", "c1")], {"first": False, "last": True}),
    ("its run shows the same interface again",
     [("ui", "c1"), ("ui", "c1")], {"first": True, "last": True}),
    ("another cell still shows it", [("ui", "c1"), ("ui", "c2"), ("1", "c1")],
     {"first": True, "last": True}),
    ("no cell shows it, no variable holds it, the output cache does",
     [("ui", "c1"), ("ui", "c2"), ("1", "c1"), ("ui = None", "c2")],
     {"first": True, "last": True}),
    ("no cell shows it, nothing holds it",
     [("ui", "c1"), ("ui", "c2"), ("1", "c1"), ("ui = None", "c2"), ("%reset -f out", "c3")],
     {"first": False, "last": False}),
    ("shown by append_display_data in an Output that another cell shows",
     [("out = ipywidgets.Output()\nout", "c0"), ("out.append_display_data(ui)\nui = None", "c1"),
      ("1", "c1")], {"first": True, "last": True}),
    ("a cell without an id (a console)", [("df", None), ("df", None)],
     {"first": True, "last": True}),
]


def outputs_shown(run, code, cell, shown):
    """Runs a cell; adds the output widgets it showed first to `shown`."""
    run(code, cell)
    for widget in list(ipywidgets.widgets.widget._instances.values()):
        if hasattr(widget, "_frw_outputs") and not any(w is widget for w in shown):
            shown.append(widget)


@pytest.mark.parametrize("runs, stays", [case[1:] for case in RERUNS],
                         ids=[case[0] for case in RERUNS])
def test_a_cell_run_again_releases_what_its_earlier_outputs_alone_showed(cells, runs, stays):
    cells("import ipywidgets\nfrom frondwise.wrangler import create_dataframe_ui\n" + UI)
    shown = []
    for code, cell in runs:
        outputs_shown(cells, code, cell, shown)
    first, last = shown[0], shown[-1]
    assert {"first": first.comm is not None, "last": last.comm is not None} == stays
    assert unreadable() == []


def test_a_frame_cell_run_again_and_again_keeps_the_widget_count_flat(cells):
    # The cache keeps each run's frame, which reaches no interface.
    cells("df", "c1")
    counts = []
    for _ in range(10):
        cells("df", "c1")
        counts.append(len(open_widgets()))
        assert unreadable() == []
    assert counts == counts[:1] * 10
    assert len(interfaces()) == 1


@pytest.mark.parametrize("into_output", [True, False], ids=["with out:", "elsewhere"])
def test_what_a_cell_displays_into_an_output_widget_stays_after_its_next_run(
        cells, monkeypatch, into_output):
    # In a kernel, inside `with out:` the page puts what the request displays
    # into `out`, which the output of another cell shows.
    cells("import ipywidgets\nfrom frondwise.wrangler import create_dataframe_ui\n" + UI +
          "\nout = ipywidgets.Output()")
    cells.shell.user_ns["out"].msg_id = "request-2" if into_output else ""
    monkeypatch.setattr(cells.shell, "get_parent",
                        lambda: {"header": {"msg_id": "request-2"}}, raising=False)
    section = cells.shell.user_ns["ui"]
    cells("display(ui)\nui = None", "c2")
    cells("1", "c2")
    assert (section.comm is not None) is into_output
    assert unreadable() == []
