"""Step overhead: the time of one step through Transformation.execute (name
check, validation, code generation, run on a copy of the namespace, step
record, frame manager with normalisation, history, grid refresh, live code
export and namespace write-back) over the time of the step's generated code,
on a 1,000,000 x 20 frame. Goal: at most 1.10.

Two figures per step:
- "code in step": the generated code times itself while the step runs, so
  both times come from the same run and the same memory state;
- "code alone": the generated code run by itself, alternating with the
  steps (on a shared machine, large allocations vary a lot from run to run).

"inline" runs with DEACTIVATE_ASYNC_CALLS set: everything, the main window's
column overview counts included, runs inside execute. "background" is what
a user gets: the step runs on the worker thread and is done when its job
ends; the column overview's counts follow in a job of their own.

    python bench/step_overhead.py [--rows N] [--repeat R]
"""

import argparse
import gc
import statistics
import time

import ipywidgets
import numpy as np
import pandas as pd

from frondwise import _environment as env
from frondwise.helper import DF_NEW, DF_OLD, wait_for_background_jobs
from frondwise.plugins import TransformationPlugin
from frondwise.wrangler import create_dataframe_ui

STEPS = {
    "drop column": f"{DF_NEW} = {DF_OLD}.drop(columns=['c5'])",
    "add column": f"{DF_NEW} = {DF_OLD}.assign(total={DF_OLD}['c0'] * 2 + {DF_OLD}['c1'])",
    "sort rows": f"{DF_NEW} = {DF_OLD}.sort_values('c3')",
    "filter rows": f"{DF_NEW} = {DF_OLD}.loc[{DF_OLD}['c2'] > 0.5]",
}


class TimedStep(TransformationPlugin):
    """A step whose code measures its own run time into `__timings`."""

    core = ""

    def render(self):
        self.set_title("Timed step")
        self.set_content(self.rename_df_group)

    def get_description(self):
        return "Timed step"

    def get_code(self):
        return ("__t0 = __clock()\n" + self.core + "\n"
                "__timings.append(__clock() - __t0)")


def frame(rows):
    rng = np.random.default_rng(0)
    return pd.DataFrame(rng.random((rows, 20)), columns=[f"c{i}" for i in range(20)])


def measure(core, rows, repeat, background):
    df = frame(rows)
    timings = []
    ns = {"df": df, "__clock": time.perf_counter, "__timings": timings}
    ui = create_dataframe_ui(df, symbols=ns, df_name="df")
    fm = ui.frame_manager
    main = ui.tab_windows[0].viewable
    step_class = type("Step", (TimedStep,), {"core": core})
    alone_code = compile(core.replace(DF_NEW, "df").replace(DF_OLD, "df"), "<step>", "exec")

    def code_alone():
        run = {"df": fm.get_current_df(), "pd": pd, "np": np}
        start = time.perf_counter()
        exec(alone_code, run)
        return time.perf_counter() - start

    def through_execute():
        step = step_class(frame_manager=fm)
        main.display_transformation(step)
        wait_for_background_jobs()          # nothing else queued before the step
        start = time.perf_counter()
        step.execute()
        # The step is done when its own job ends (the column overview's
        # counts follow in a job of their own).
        while getattr(step, "_frw_is_running", False):
            time.sleep(0.0002)
        elapsed = time.perf_counter() - start
        wait_for_background_jobs()
        assert step.result is not None, "the step did not run"
        fm.undo()
        return elapsed, timings[-1]

    env.DEACTIVATE_ASYNC_CALLS = not background
    through_execute()          # warm-up
    code_alone()
    alone, inside, total = [], [], []
    for _ in range(repeat):
        alone.append(code_alone())
        t, c = through_execute()
        total.append(t)
        inside.append(c)
    env.DEACTIVATE_ASYNC_CALLS = False
    # Widgets live until they are closed: free this interface and its frames.
    ipywidgets.Widget.close_all()
    del ui, fm, main, df, ns
    gc.collect()
    med = statistics.median
    ratios = [t / c for t, c in zip(total, inside)]
    return med(alone), med(inside), med(total), med(ratios)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=11)
    args = parser.parse_args()
    print(f"pandas {pd.__version__}, frame {args.rows:,} x 20 float64, median of {args.repeat}")
    print(f"{'step':<13}{'mode':<12}{'code alone':>11}{'code in step':>14}{'execute':>10}"
          f"{'overhead':>10}{'ratio':>7}")
    for label, core in STEPS.items():
        for background in (False, True):
            alone, inside, total, ratio = measure(core, args.rows, args.repeat, background)
            mode = "background" if background else "inline"
            print(f"{label:<13}{mode:<12}{alone * 1e3:>9.1f}ms{inside * 1e3:>12.1f}ms"
                  f"{total * 1e3:>8.1f}ms{(total - inside) * 1e3:>8.1f}ms{ratio:>7.2f}")


if __name__ == "__main__":
    main()
