"""Keyed background jobs: a job queued under a key replaces the job of that
key still waiting, and never one that already runs."""

import threading

import pytest

from frondwise.helper import execute_asynchronously, execute_latest, wait_for_background_jobs


@pytest.fixture
def held_worker(background):
    """The worker busy with a job that waits until the test lets it go, so
    that the jobs the test queues meanwhile are still waiting."""
    started, release = threading.Event(), threading.Event()
    execute_asynchronously(lambda: (started.set(), release.wait(10)))
    assert started.wait(10)
    yield release.set
    release.set()


def queue(seen, submissions):
    for key, value in submissions:
        if key is None:
            execute_asynchronously(seen.append, value)
        else:
            execute_latest(key, seen.append, value)


@pytest.mark.parametrize("submissions, ran", [
    ([("a", 1), ("a", 2), ("a", 3)], [3]),
    ([("a", 1), ("b", 2), ("a", 3)], [2, 3]),
    ([("a", 1), (None, 2), ("a", 3), (None, 4)], [2, 3, 4]),
    ([(("panel", 1), 1), (("panel", 2), 2)], [1, 2]),
], ids=["newest of a key", "keys apart", "plain jobs untouched", "equal keys only"])
def test_a_waiting_job_is_replaced_by_a_newer_one_of_its_key(held_worker, submissions, ran):
    seen = []
    queue(seen, submissions)
    held_worker()
    wait_for_background_jobs()
    assert seen == ran


def test_a_running_job_finishes_and_the_next_one_of_its_key_runs_after_it(background):
    seen, started, release = [], threading.Event(), threading.Event()

    def first():
        started.set()
        release.wait(10)
        seen.append("first")

    execute_latest("k", first)
    assert started.wait(10)
    execute_latest("k", seen.append, "second")
    release.set()
    wait_for_background_jobs()
    assert seen == ["first", "second"]
    # Once run, a key holds nothing back: the next job of it runs too.
    execute_latest("k", seen.append, "third")
    wait_for_background_jobs()
    assert seen == ["first", "second", "third"]


def test_keyed_jobs_take_keywords_and_report_failures(held_worker, capsys):
    seen = []
    execute_latest(key="k", function=lambda **kw: seen.append(kw), x=1)
    execute_latest("boom", lambda: 1 / 0)
    execute_latest("k", lambda **kw: seen.append(kw), x=2)
    held_worker()
    wait_for_background_jobs()
    assert seen == [{"x": 2}]
    assert "ZeroDivisionError" in capsys.readouterr().err
    with pytest.raises(TypeError):
        execute_latest("k")
    with pytest.raises(TypeError, match="unhashable"):
        execute_latest(["a list"], seen.append, "never")


def test_keyed_jobs_run_at_once_when_background_calls_are_off(inline):
    seen = []
    execute_latest("k", seen.append, threading.current_thread())
    assert seen == [threading.current_thread()]
    with pytest.raises(ZeroDivisionError):
        execute_latest("k", lambda: 1 / 0)
