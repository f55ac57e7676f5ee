#!/usr/bin/env bash
# Sets up the machine and runs every test: the frontend's lint (Prettier,
# ESLint) and unit tests (node's test runner), C++ unit tests (ctest), the
# kernel-side suite (pytest) on pandas 3 and on pandas 2.2, and the browser
# suite (a real JupyterLab on localhost, Chromium driven by Playwright).
#
# Nothing hangs: each stage runs under a bound of its own (in minutes,
# below), past which it is stopped and the run fails, naming the stage. On
# two busy cores each kernel-side suite takes some 11 to 12 minutes and the
# browser suite some 25; a stage that hangs ends, after the usual time of
# those before it, within the hour that CI gives a run. Within a stage, a
# kernel or browser test that hangs fails with its name (pytest-timeout, 300 s:
# pyproject.toml and tests/browser/conftest.py), and so does a frontend test
# file that does not end (node's --test-timeout, 60 s: frontend/package.json).
set -euo pipefail
cd "$(dirname "$0")/.."

# stage NAME MINUTES COMMAND...: runs COMMAND as the stage NAME, bounded.
# Past MINUTES the stage is interrupted (SIGINT: pytest reports where it
# stood and tears its servers down), and killed a minute later if it still
# runs. The stage runs in a process group of its own, which the bound ends
# whole; a ^C of this script is passed on to it.
stage() {
  local name=$1 minutes=$2 status=0 interrupted=0
  shift 2
  echo "== $name"
  timeout --signal=INT --kill-after=60 "${minutes}m" "$@" &
  local pid=$!
  trap 'interrupted=1; kill -INT "$pid" 2>/dev/null' INT TERM
  # A trapped signal ends the wait early: wait again until the stage ends.
  while :; do
    status=0
    wait "$pid" || status=$?
    kill -0 "$pid" 2>/dev/null || break
  done
  trap - INT TERM
  if [ "$status" = 124 ] || [ "$status" = 137 ] || [ "$interrupted" = 1 ]; then
    # What of the stage still runs (a process that ignored the interrupt) goes too.
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  if [ "$interrupted" = 1 ]; then
    echo "== $name: interrupted" >&2
    exit 130
  fi
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "== $name: stopped, as it had not ended within $minutes minutes" >&2
  fi
  return "$status"
}

stage "set-up: the packages, the C++ modules and the JupyterLab extension" 20 \
  env FRW_PANDAS22=1 FRW_CPP_TESTS=1 bash scripts/setup.sh

# The build installs the npm packages; a checkout built otherwise may lack them.
stage "frontend lint and unit tests" 5 bash -ec '
  cd frontend
  [ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
  npm run --silent lint:check
  npm run --silent test'

# Built with the package, in its build folder build/<wheel tag>.
wheel=$(basename build/wheel/frondwise-*.whl .whl)
stage "C++ unit tests" 3 ctest --test-dir "build/${wheel#frondwise-*-}" --output-on-failure

pandas_of() { "$1" -c 'import pandas; print(pandas.__version__)'; }

stage "kernel-side tests, pandas $(pandas_of .venv/bin/python)" 20 \
  .venv/bin/pytest -q -n 2 tests/python

stage "kernel-side tests, pandas $(pandas_of .venv-pandas22/bin/python)" 20 \
  .venv-pandas22/bin/pytest -q -n 2 -p no:cacheprovider tests/python

stage "browser tests" 30 env FRW_REQUIRE_BROWSER=1 .venv/bin/pytest -q tests/browser
