#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian machine (system packages
# with apt-get, Python packages with pip), then builds and installs the module.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for package in g++ libeigen3-dev libgtest-dev ccache; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

source scripts/ccache_env.sh
source scripts/python_packages.sh
# Every Python package at the version of constraints.txt, the one the tests passed with,
# whatever has been released since (scripts/refresh_constraints.sh moves the pins).
python3 -m pip install -q --disable-pip-version-check -c "$constraints" "${build_tools[@]}"
# The build tools are those just installed, and the build folder (build/<wheel tag>) is
# kept, so a second install rebuilds only what changed.
python3 -m pip install -q --disable-pip-version-check --no-build-isolation -c "$constraints" \
  "$project_with_extras"
