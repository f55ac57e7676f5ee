"""Chart builder on a large frame (1,000,000 rows x 20 columns, row limit
100,000): how long a figure update holds the calling thread, how long until
the figure shows, and how many bytes the figure carries, with the sampling
and after "Remove sampling".

Run: bash scripts/dev.sh NAME python bench/chart_sampling.py
"""
import time

import numpy as np
import pandas as pd

from frondwise import _environment as env
from frondwise import config
from frondwise.frame_manager import FrameManager
from frondwise.helper import wait_for_background_jobs
from frondwise.views.plot_creator import PlotCreator

ROWS, COLUMNS, LIMIT = 1_000_000, 20, 100_000


def shown(pc):
    return pc.result.result_outlet.children[0]


def until_shown(pc, started):
    wait_for_background_jobs()
    figure = shown(pc)
    assert type(figure).__name__ == "FigureWidget", figure
    return time.perf_counter() - started, len(figure.to_json())


def main():
    env.DEACTIVATE_ASYNC_CALLS = False
    config.set_option("plotly.row_limit", LIMIT)
    rng = np.random.default_rng(0)
    df = pd.DataFrame(rng.random((ROWS, COLUMNS)), columns=[f"c{i}" for i in range(COLUMNS)])
    pc = PlotCreator(frame_manager=FrameManager(df, symbols={"df": df}, df_name="df"))
    wait_for_background_jobs()
    x, y = pc.configs
    x.singleselect.value, y.singleselect.value = "c0", "c1"
    wait_for_background_jobs()

    started = time.perf_counter()
    pc.request_figure_update()
    calling = time.perf_counter() - started
    sampled_time, sampled_bytes = until_shown(pc, started)

    started = time.perf_counter()
    pc.sampling.children[0].children[0].children[0].children[1].click()  # "Remove sampling"
    removed_calling = time.perf_counter() - started
    full_time, full_bytes = until_shown(pc, started)

    print(f"frame: {ROWS:,} rows x {COLUMNS} columns, plotly.row_limit {LIMIT:,}")
    print(f"request_figure_update on the calling thread: {calling * 1000:.1f} ms "
          f"(after Remove sampling: {removed_calling * 1000:.1f} ms)")
    print(f"figure shown, sampled:            {sampled_time:.2f} s, {sampled_bytes:,} bytes")
    print(f"figure shown, sampling removed:   {full_time:.2f} s, {full_bytes:,} bytes")
    print(f"ratio removed / sampled: time {full_time / sampled_time:.1f}x, "
          f"bytes {full_bytes / sampled_bytes:.1f}x")


if __name__ == "__main__":
    main()
