import importlib

from frondwise import _environment as env


def test_switches_start_off_and_keep_runtime_values():
    assert env.this is env
    assert (env.DEACTIVATE_ASYNC_CALLS, env.SHOW_RAW_EXCEPTIONS, env.LOG_USER_BEHAVIOR) == (
        False, False, False)
    try:
        env.DEACTIVATE_ASYNC_CALLS = True
        again = importlib.import_module("frondwise._environment")
        assert again is env and again.DEACTIVATE_ASYNC_CALLS is True
    finally:
        env.DEACTIVATE_ASYNC_CALLS = False
