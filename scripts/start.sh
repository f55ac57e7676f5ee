#!/usr/bin/env bash
# Sets up the machine and opens JupyterLab on the example notebook.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
args=()
[ "$(id -u)" = 0 ] && args+=(--allow-root)   # JupyterLab refuses root otherwise
exec .venv/bin/jupyter lab "${args[@]}" examples/getting_started.ipynb "$@"
