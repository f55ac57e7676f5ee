#!/usr/bin/env bash
# Sets up the machine and runs every test: the frontend's lint (Prettier,
# ESLint) and unit tests (node's test runner), C++ unit tests (ctest), the
# kernel-side suite (pytest) on pandas 3 and on pandas 2.2, and the browser
# suite (a real JupyterLab on localhost, Chromium driven by Playwright).
#
# Nothing hangs, and nothing fails for being slow: each stage runs under
# scripts/stage.py, which stops a stage only once it has stopped moving (no
# output and no test started or ended for 10 minutes), naming the stage, the
# last line it printed and the tests it had reached; the run then fails. A
# slow stage that moves runs to its end. Within a stage, a kernel or browser
# test that hangs fails with its name (pytest-timeout, 300 s: pyproject.toml
# and tests/browser/conftest.py), and so does a frontend test file that does
# not end (node's --test-timeout, 60 s: frontend/package.json). Each stage
# closes with its wall and CPU time.
set -euo pipefail
cd "$(dirname "$0")/.."

# stage NAME COMMAND...: runs COMMAND as the stage NAME (scripts/stage.py),
# in a process group of its own; a ^C of this script is passed on to it.
stage() {
  local name=$1 status=0 interrupted=0
  shift
  echo "== $name"
  python3 scripts/stage.py "$name" "$@" &
  local pid=$!
  trap 'interrupted=1; kill -INT "$pid" 2>/dev/null' INT TERM
  # A trapped signal ends the wait early: wait again until the stage ends.
  while :; do
    status=0
    wait "$pid" || status=$?
    kill -0 "$pid" 2>/dev/null || break
  done
  trap - INT TERM
  if [ "$interrupted" = 1 ]; then
    echo "== $name: interrupted" >&2
    exit 130
  fi
  return "$status"
}

stage "set-up: the packages, the C++ modules and the JupyterLab extension" \
  env FRW_PANDAS22=1 FRW_CPP_TESTS=1 bash scripts/setup.sh

# The build installs the npm packages; a checkout built otherwise may lack them.
stage "frontend lint and unit tests" bash -ec '
  cd frontend
  [ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
  npm run --silent lint:check
  npm run --silent test'

# Built with the package, in its build folder build/<wheel tag>.
wheel=$(basename build/wheel/frondwise-*.whl .whl)
stage "C++ unit tests" ctest --test-dir "build/${wheel#frondwise-*-}" --output-on-failure

pandas_of() { "$1" -c 'import pandas; print(pandas.__version__)'; }

stage "kernel-side tests, pandas $(pandas_of .venv/bin/python)" \
  .venv/bin/pytest -q -n 2 tests/python

stage "kernel-side tests, pandas $(pandas_of .venv-pandas22/bin/python)" \
  .venv-pandas22/bin/pytest -q -n 2 -p no:cacheprovider tests/python

# Two workers, each with a JupyterLab server and a Chromium of its own, a
# test file each at a time (a file's tests may share a session): a browser
# test mostly waits on the page, the server and the kernel in turn.
stage "browser tests" env FRW_REQUIRE_BROWSER=1 .venv/bin/pytest -q -n 2 --dist loadfile tests/browser
