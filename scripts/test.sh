#!/usr/bin/env bash
# Sets up the machine and runs every test: the frontend's lint (Prettier,
# ESLint) and unit tests (node's test runner), C++ unit tests (ctest), the
# kernel-side suite (pytest) on pandas 3 and on pandas 2.2, and the browser
# suite (a real JupyterLab on localhost, Chromium driven by Playwright).
set -euo pipefail
cd "$(dirname "$0")/.."
FRW_PANDAS22=1 FRW_CPP_TESTS=1 bash scripts/setup.sh

echo "== frontend lint and unit tests"
# The build installs the npm packages; a checkout built otherwise may lack them.
[ -d frontend/node_modules ] || (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
(cd frontend && npm run --silent lint:check && npm run --silent test)

echo "== C++ unit tests"
# Built with the package, in its build folder build/<wheel tag>.
wheel=$(basename build/wheel/frondwise-*.whl .whl)
ctest --test-dir "build/${wheel#frondwise-*-}" --output-on-failure

echo "== kernel-side tests, pandas $(.venv/bin/python -c 'import pandas; print(pandas.__version__)')"
.venv/bin/pytest -q -n 2 tests/python

echo "== kernel-side tests, pandas $(.venv-pandas22/bin/python -c 'import pandas; print(pandas.__version__)')"
.venv-pandas22/bin/pytest -q -n 2 -p no:cacheprovider tests/python

echo "== browser tests"
FRW_REQUIRE_BROWSER=1 .venv/bin/pytest -q tests/browser
