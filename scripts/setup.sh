#!/usr/bin/env bash
# Sets up this checkout on a fresh machine: Debian's Chromium for the browser
# tests, a virtual environment in .venv with everything the package, its
# build and its tests need, then builds and installs the package (C++ modules
# and the JupyterLab extension) into it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -x /usr/bin/chromium ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium >/dev/null
  else
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium >/dev/null
  fi
fi

PYTHON=${PYTHON:-python3}
[ -x .venv/bin/python ] || "$PYTHON" -m venv .venv
.venv/bin/python -m pip install -q --upgrade pip
.venv/bin/python -m pip install -q -r requirements-dev.txt

# --no-build-isolation: build with the tools installed above and keep the
# CMake build folder (build/) so that later builds only redo what changed.
.venv/bin/python -m pip install -q --no-build-isolation --no-deps .
