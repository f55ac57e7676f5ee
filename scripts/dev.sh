#!/usr/bin/env bash
# Development build without installing: builds every module that compiles
# into build/dev-NAME/stage (the package layout, Python files included) and
# runs the given command with that stage first on PYTHONPATH.
#   scripts/dev.sh NAME                       build only
#   scripts/dev.sh NAME pytest -q tests/python/test_x.py
# Several developers can work at once, each with their own NAME.
set -uo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: scripts/dev.sh NAME [command ...]}
shift
build="build/dev-$name"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DPython_EXECUTABLE="$PWD/.venv/bin/python" \
    -DFRW_BUILD_FRONTEND=OFF >/dev/null || exit 1
fi
cmake --build "$build" -- -k 0 2>&1 | grep -E "error|FAILED" | head -40
# Python files of the package, copied over the built modules.
(cd frondwise && find . -name '*.py' -o -name '*.csv' -o -name '*.png' | while read -r f; do
  mkdir -p "../$build/stage/frondwise/$(dirname "$f")"
  cp -p "$f" "../$build/stage/frondwise/$f"
done)
[ $# -eq 0 ] && exit 0
PYTHONSAFEPATH=1 PATH="$PWD/.venv/bin:$PATH" PYTHONPATH="$PWD/$build/stage${PYTHONPATH:+:$PYTHONPATH}" "$@"
