#!/usr/bin/env python3
"""Runs one stage of scripts/test.sh, and stops it only once it has stopped
moving, never for being slow.

    python3 scripts/stage.py [--idle SECONDS] [--grace SECONDS] NAME COMMAND...

The stage runs in a process group of its own; what it prints (its output and
errors, as one stream) passes through as it comes. The stage moves while it
prints (any character counts: pytest -q prints a dot a test, a build a line a
step) or while its progress file grows: the file named to the stage as
FRW_STAGE_PROGRESS, where the test suites note each test as it starts and
ends (tests/conftest.py). When neither has moved for --idle seconds (600), the
run names the stage, the last line it printed and the tests it had reached,
and the stage is interrupted (SIGINT: pytest reports where it stood and tears
its servers down), then killed --grace seconds (60) later if it still runs.

Exit status: the stage's own; 124 for a stage stopped as it no longer moved;
130 for a stage interrupted by a SIGINT or SIGTERM to this script (a ^C),
which it passes on. What of the stage still runs once it ended goes too. Its
wall and CPU time (user + system of the processes it waited for) close it.
Needs nothing but Python's standard library: it runs before the set-up.
"""

from __future__ import annotations

import argparse
import os
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time

STALLED, INTERRUPTED = 124, 130


def last_line(text: bytes) -> str:
    """The last line of `text` that holds more than blanks."""
    for line in reversed(text.replace(b"\r", b"\n").split(b"\n")):
        if line.strip():
            return line.decode("utf-8", "backslashreplace").strip()
    return ""


def tests_reached(progress: str) -> tuple[str, list[str]]:
    """The last test that ended and the tests started but not ended, as the
    progress file `progress` ("start NODEID" / "end NODEID" lines) tells."""
    last, running = "", {}
    try:
        with open(progress, encoding="utf-8", errors="backslashreplace") as lines:
            for line in lines:
                event, _, nodeid = line.rstrip("\n").partition(" ")
                if event == "start":
                    running[nodeid] = None
                elif event == "end":
                    running.pop(nodeid, None)
                    last = nodeid
    except OSError:
        pass
    return last, list(running)


def signal_group(pgid: int, sig: int) -> None:
    try:
        os.killpg(pgid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def minutes(seconds: float) -> str:
    return f"{seconds / 60:.1f} min"


def run(name: str, command: list[str], idle: float, grace: float, out=None, err=None) -> int:
    out = out or sys.stdout.buffer
    err = err or sys.stderr
    interrupted = []
    for sig in (signal.SIGINT, signal.SIGTERM):
        # A ^C reaches this script both from the terminal and from test.sh:
        # each one interrupts the stage, which then has its grace time.
        signal.signal(sig, lambda *_: interrupted.append(True))

    def say(text: str) -> None:
        err.write(f"== {name}: {text}\n")
        err.flush()

    folder = tempfile.mkdtemp(prefix="frondwise-stage-")
    progress = os.path.join(folder, "progress")
    open(progress, "w").close()
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, start_new_session=True,
                               env=dict(os.environ, FRW_STAGE_PROGRESS=progress))
    pipe = process.stdout.fileno()
    tail = b""
    moved = time.monotonic()
    progress_size = 0
    stopping_since = None  # when the stage was interrupted
    status = None
    ended_at = None
    poll = min(1.0, idle / 4)
    try:
        while True:
            ready, _, _ = select.select([pipe], [], [], poll)
            now = time.monotonic()
            if ready:
                data = os.read(pipe, 65536)
                if not data:
                    break
                out.write(data)
                out.flush()
                tail = (tail + data)[-4096:]
                moved = now
            size = os.stat(progress).st_size
            if size != progress_size:
                progress_size, moved = size, now
            if process.poll() is not None:
                # The stage ended; what it left running may hold the pipe:
                # what comes within a moment still passes through.
                ended_at = ended_at or now
                if not ready or now - ended_at > 5:
                    break
            if stopping_since is None and interrupted:
                status = INTERRUPTED
                stopping_since = now
                signal_group(process.pid, signal.SIGINT)
            if stopping_since is None and now - moved >= idle:
                status = STALLED
                stopping_since = now
                last, running = tests_reached(progress)
                say(f"stopped, as nothing moved for {idle:g} s (no output, no test started "
                    "or ended)")
                say(f"the last line it printed: {last_line(tail) or '(none)'}")
                if last:
                    say(f"the last test that ended: {last}")
                for nodeid in running:
                    say(f"still running: {nodeid}")
                signal_group(process.pid, signal.SIGINT)
            if stopping_since is not None and now - stopping_since >= grace:
                break
    finally:
        signal_group(process.pid, signal.SIGKILL)
        code = process.wait()
        process.stdout.close()
        os.unlink(progress)
        os.rmdir(folder)
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    say(f"{minutes(time.monotonic() - started)}, CPU {minutes(used.ru_utime + used.ru_stime)}")
    if status is not None:
        return status
    return code if code >= 0 else 128 - code


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--idle", type=float, default=600.0,
                        help="seconds without output or test progress before the stage stops")
    parser.add_argument("--grace", type=float, default=60.0,
                        help="seconds from the interrupt to the kill")
    parser.add_argument("name")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    if not args.command:
        parser.error("no command given")
    return run(args.name, args.command, args.idle, args.grace)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
