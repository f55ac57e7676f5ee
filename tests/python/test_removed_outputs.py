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
from conftest import execute_filter

pytestmark = pytest.mark.usefixtures("inline")

REMOVED = {"type": "output_removed"}


def open_widgets():
    gc.collect()
    return list(ipywidgets.widgets.widget._instances.values())


def interfaces(before=()):
    """The open interfaces, less those open `before`."""
    return [w for w in open_widgets() if isinstance(w, TabSection) and w not in before]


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
def notebook(leaves_no_shell):
    """A shell whose cells run as a notebook's do, with an interface shown as
    a cell's value; returns the shell and the interface's section."""
    from IPython.core.interactiveshell import InteractiveShell
    shell = InteractiveShell.instance()
    shell.user_ns["df"] = pd.DataFrame({"n": [1, 2, 3], "t": ["a", "b", "a"]})
    shell.run_cell("from frondwise.wrangler import create_dataframe_ui\n"
                   "create_dataframe_ui(df, symbols=globals(), df_name='df')")
    section = interfaces()[-1]
    yield shell, section
    shell.user_ns.pop("section", None)


@pytest.mark.parametrize("keep, rebind", KEPT_BY, ids=["section", "frame manager", "in a list"])
def test_what_a_variable_kept_goes_once_the_variable_holds_something_else(notebook, keep, rebind):
    shell, section = notebook
    main = section.tab_windows[0].viewable
    shell.user_ns["section"] = section
    shell.run_cell(keep)
    del shell.user_ns["section"]
    before = len(open_widgets())
    section._handle_custom_msg(REMOVED, [])
    assert len(open_widgets()) == before
    shell.run_cell("other = 1")  # a cell that leaves the variable as it is
    assert len(open_widgets()) == before
    shell.run_cell(rebind)
    # All of it goes, though IPython's output cache holds it as a cell's value.
    assert section not in interfaces()
    assert main.grid.comm is None and main.step_menu.comm is None


def test_an_interface_shown_again_is_not_released_with_its_first_output(notebook):
    shell, section = notebook
    shell.user_ns["ui"] = section
    section._handle_custom_msg(REMOVED, [])
    shell.run_cell("ui")  # displayed again: a new output shows it
    shell.run_cell("ui = None")
    assert section.comm is not None and section in interfaces()
    # Its new output leaves: nothing keeps it now.
    section._handle_custom_msg(REMOVED, [])
    assert section.comm is None
