#!/usr/bin/env bash
# Installs everything, then runs the short demonstration of the `corvex` command.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install.sh
# The command lands beside the interpreter that installed it, which a version
# manager's shims may hide from PATH until they are refreshed.
"$(python3 -c 'import sysconfig; print(sysconfig.get_path("scripts"))')/corvex"
