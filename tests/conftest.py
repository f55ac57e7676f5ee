"""What the kernel-side and the browser suites share: under scripts/test.sh
(scripts/stage.py), each test is noted in the stage's progress file as it
starts and as it ends, so that the run tells a suite that stopped moving from
a slow one, and names the tests it had reached. With pytest-xdist the
controller notes them, as the workers report them."""

from __future__ import annotations

import os

_PROGRESS = os.environ.get("FRW_STAGE_PROGRESS")
_noting = False


def pytest_configure(config):
    global _noting
    _noting = bool(_PROGRESS) and not hasattr(config, "workerinput")


def _note(event: str, nodeid: str) -> None:
    if _noting:
        with open(_PROGRESS, "a", encoding="utf-8", errors="backslashreplace") as progress:
            progress.write(f"{event} {nodeid}\n")


def pytest_runtest_logstart(nodeid, location):
    _note("start", nodeid)


def pytest_runtest_logfinish(nodeid, location):
    _note("end", nodeid)
