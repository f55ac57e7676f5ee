#!/usr/bin/env bash
# Sets up the machine and runs every test: C++ unit tests (ctest), the
# kernel-side suite (pytest) and the browser suite (JupyterLab + Chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

echo "== C++ unit tests"
cmake -S . -B build/cpp-tests -G Ninja -DPython_EXECUTABLE="$PWD/.venv/bin/python" \
  -DFRW_BUILD_TESTS=ON -DFRW_BUILD_FRONTEND=OFF >/dev/null
cmake --build build/cpp-tests --target frw_core_tests
ctest --test-dir build/cpp-tests --output-on-failure

echo "== kernel-side tests"
.venv/bin/pytest -q -n 2 tests/python

echo "== browser tests"
FRW_REQUIRE_BROWSER=1 .venv/bin/pytest -q tests/browser
