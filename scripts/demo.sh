#!/usr/bin/env bash
# Installs everything, then runs the short demonstration of the `corvex` command.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install.sh
corvex
