#!/usr/bin/env bash
# Sets up the machine and opens JupyterLab on the example notebook.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec .venv/bin/jupyter lab examples/getting_started.ipynb "$@"
