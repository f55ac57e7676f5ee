"""A process that ends right after an interface opened ends cleanly: the
threads of the package (the background worker, the import of plotly's
widget class that a chart view starts) are done before the interpreter
finalizes, a script exits 0 and a kernel shut down right after such a cell
exits 0 too."""

import textwrap

import pytest

from conftest import printed_in_a_fresh_interpreter

FRAME = "pd.DataFrame({'a': [1, 2, 3], 'big': [1_300_000_000 + i for i in range(3)]})"

# What a cell or a script runs, as the user writes it. Each leaves work of
# the package running as the process ends: the chart builders the import of
# plotly's widget class, the Exploration tab its drawing on the worker.
OPENED = {
    "chart builder": f"""
        import pandas as pd
        from frondwise.views.plot_creator import PlotCreator
        PlotCreator(df={FRAME})
        """,
    "main interface with a chart tab": f"""
        import pandas as pd
        from frondwise.wrangler import create_dataframe_ui
        df = {FRAME}
        ui = create_dataframe_ui(df, symbols={{'df': df}}, df_name='df')
        ui.tab_windows[0].viewable.open_chart_builder()
        """,
    "exploration tab": f"""
        import pandas as pd
        from frondwise.wrangler import create_dataframe_ui
        df = {FRAME}
        ui = create_dataframe_ui(df, symbols={{'df': df}}, df_name='df')
        ui.activate_tab(ui.tab_windows[1])
        """,
}


@pytest.mark.parametrize("opened", list(OPENED))
def test_a_script_that_ends_right_after_an_interface_opened_exits_0(opened):
    printed_in_a_fresh_interpreter(textwrap.dedent(OPENED[opened]))


def test_work_handed_to_the_package_as_the_interpreter_ends_starts_no_thread():
    # A hook registered before the package loads runs after the package's
    # own exit hook: what it hands on is dropped, no thread starts then.
    code = textwrap.dedent("""
        import atexit

        def late():
            from frondwise.helper.executor import execute_asynchronously, start_thread
            execute_asynchronously(print, "job ran")
            start_thread(lambda: print("thread ran"), "late")
            import threading
            print(sorted(t.name for t in threading.enumerate()))

        atexit.register(late)
        from frondwise.helper.executor import start_thread
        start_thread(lambda: print("thread ran"), "early")
        """)
    assert printed_in_a_fresh_interpreter(code) == ["thread ran", "['MainThread']"]


def test_an_import_on_a_thread_of_the_package_stops_as_the_interpreter_ends():
    # Loading a module ahead is cut short at the next module it imports: the
    # exit of a kernel waits for no seconds of imports (a page kills a kernel
    # whose shutdown takes half of its wait).
    code = textwrap.dedent("""
        import sys, time
        from frondwise.helper import executor

        def load_ahead():
            while not executor._stopping:
                time.sleep(0.01)
            try:
                import xml.dom.minidom
            except SystemExit:
                print("stopped", "xml.dom.minidom" in sys.modules)

        executor.start_thread(load_ahead, "ahead")
        """)
    assert printed_in_a_fresh_interpreter(code) == ["stopped False"]


@pytest.mark.parametrize("opened", list(OPENED))
def test_a_kernel_shut_down_right_after_an_interface_opened_exits_0(kernel, opened):
    kernel.run(textwrap.dedent(OPENED[opened]))
    assert kernel.shut_down() == 0
