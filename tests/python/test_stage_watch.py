"""scripts/stage.py stops a stage of the test command only once it stopped
moving: a stage that prints or notes tests, however slowly, runs on; one that
goes quiet is interrupted, killed with what it started if it ignores that,
and named with the last line it printed and the tests it had reached."""

import os
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

STAGE = Path(__file__).resolve().parents[2] / "scripts" / "stage.py"
# The bound of the fake stages, in seconds: well above the start of an
# interpreter on two busy cores, which counts as no move.
IDLE = 2.5


def start(code, idle=IDLE, grace=2.0, name="fake stage"):
    """The watcher running `code` (Python) as the stage `name`."""
    return subprocess.Popen(
        [sys.executable, str(STAGE), "--idle", str(idle), "--grace", str(grace), name,
         sys.executable, "-c", textwrap.dedent(code)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish(watcher):
    out, err = watcher.communicate(timeout=60)
    return watcher.returncode, out, err


def gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().split(") ")[1].startswith("Z")
    except FileNotFoundError:
        return True


STALLS = """
    import os, signal, subprocess, sys, time
    if {ignore}:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
    helper = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(600)"],
                              start_new_session={own_session})
    with open(os.environ["FRW_STAGE_PROGRESS"], "a") as progress:
        progress.write("start t.py::first\\nend t.py::first\\nstart t.py::second\\n")
    print("pids", os.getpid(), helper.pid)
    print("the last words", flush=True)
    time.sleep(600)
"""


@pytest.mark.parametrize("ignores_interrupt", [False, True], ids=["obeys", "ignores"])
def test_a_stage_that_stopped_moving_is_stopped_and_named(ignores_interrupt):
    watcher = start(STALLS.format(ignore=ignores_interrupt, own_session=False))
    status, out, err = finish(watcher)
    assert status == 124, err
    assert "the last words" in out
    assert f"== fake stage: stopped, as nothing moved for {IDLE:g} s" in err
    assert "== fake stage: the last line it printed: the last words" in err
    assert "== fake stage: the last test that ended: t.py::first" in err
    assert "== fake stage: still running: t.py::second" in err
    # The stage and what it started are gone, the interrupt ignored or not.
    pids = next(line for line in out.splitlines() if line.startswith("pids")).split()[1:]
    assert all(gone(int(pid)) for pid in pids)


@pytest.mark.parametrize("moves", [
    # a dot a step, no line end: characters count, not lines
    "sys.stdout.write('.'); sys.stdout.flush()",
    # nothing printed, but a test noted
    "open(os.environ['FRW_STAGE_PROGRESS'], 'a').write(f'end t.py::test_{step}\\n')",
], ids=["prints", "notes tests"])
def test_a_slow_stage_that_moves_runs_to_its_end(moves):
    # Two and a half times the bound in all, never a sixteenth of it without
    # a move.
    watcher = start(f"""
        import os, sys, time
        for step in range(40):
            {moves}
            time.sleep(0.15)
        print("done")
        sys.exit(3)
    """)
    status, out, err = finish(watcher)
    assert status == 3, err
    assert out.endswith("done\n")
    assert "stopped" not in err
    assert "== fake stage: " in err and "CPU" in err


def test_an_interrupt_is_passed_on_to_the_stage():
    watcher = start("""
        import signal, sys, time
        def interrupted(*_):
            print("interrupted", flush=True)
            sys.exit(1)
        signal.signal(signal.SIGINT, interrupted)
        print("ready", flush=True)
        time.sleep(600)
    """, idle=600.0)
    assert watcher.stdout.readline() == "ready\n"
    watcher.send_signal(signal.SIGINT)
    status, out, err = finish(watcher)
    assert status == 130, err
    assert out == "interrupted\n"
    assert "stopped" not in err
