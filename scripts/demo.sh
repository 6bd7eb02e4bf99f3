#!/usr/bin/env bash
# Installs everything, then runs a short demonstration of the module.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install.sh
python3 examples/demo.py
