#!/usr/bin/env bash
# Moves the pins of constraints.txt forward: pip resolves the install of
# scripts/install.sh afresh, to the newest releases that the ranges of pyproject.toml
# and of the build tools admit, the file is rewritten from that resolution, and then
# every test runs against it (bash scripts/test.sh, which installs the new pins). It is
# not part of the test run, which installs the pinned versions whatever is released
# since: a maintainer runs it to take new releases knowingly, and commits
# constraints.txt once the tests pass.
#
# bash scripts/refresh_constraints.sh --installed writes the resolution of the same
# install at the versions installed on this machine instead (those its last test run
# used), and runs no test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/python_packages.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
installed=()
if [ "${1:-}" = "--installed" ]; then
  python3 -m pip list --disable-pip-version-check --format=freeze --exclude corvex_core >"$work/installed.txt"
  installed=(-c "$work/installed.txt")
fi
# Only the package index, not releases that lie on this machine's disk alone, which
# another machine could not install; --isolated drops pip's configuration, so the
# certificate it names is passed on. --ignore-installed: what a fresh machine would get.
index_only=(--isolated)
if [ -n "${PIP_CERT:-}" ]; then index_only+=(--cert "$PIP_CERT"); fi
python3 -m pip install -q --disable-pip-version-check "${index_only[@]}" --dry-run --ignore-installed \
  --report "$work/report.json" "${installed[@]}" "${build_tools[@]}" "$project_with_extras"
python3 - "$work/report.json" >"$work/constraints.txt" <<'PY'
import json
import re
import sys

report = json.load(open(sys.argv[1]))
environment = report["environment"]
# Every package of the resolution but the project itself (a local directory).
pins = sorted((re.sub(r"[-_.]+", "-", entry["metadata"]["name"]).lower(), entry["metadata"]["version"])
              for entry in report["install"] if "dir_info" not in entry["download_info"])
print("# The version of every Python package that scripts/install.sh installs (the build tools,")
print("# the project's dependencies and those of all its optional groups), the versions the tests")
print(f"# passed with; resolved by pip for Python {environment['python_full_version']} on "
      f"{environment['sys_platform']} {environment['platform_machine']}.")
print("# Written by scripts/refresh_constraints.sh: change the ranges in pyproject.toml, not this file.")
for name, version in pins:
    print(f"{name}=={version}")
PY
mv "$work/constraints.txt" "$constraints"
echo "scripts/refresh_constraints.sh: $(grep -c '==' "$constraints") packages pinned in $constraints"

if [ ${#installed[@]} -eq 0 ]; then
  if ! bash scripts/test.sh; then
    echo "scripts/refresh_constraints.sh: the tests fail with the new pins;" \
      "git diff $constraints shows what moved, git checkout $constraints restores the tested ones" >&2
    exit 1
  fi
fi
