#!/usr/bin/env bash
# Installs everything, then runs every test: the C++ unit tests (built with
# AddressSanitizer and UndefinedBehaviorSanitizer) and the Python tests of the
# installed module.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install.sh

cmake -S . -B build/tests -G Ninja -DCORVEX_BUILD_TESTS=ON -DCORVEX_BUILD_MODULE=OFF \
  -DCORVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/tests -j 2
ctest --test-dir build/tests --output-on-failure -j 2

python3 -m pytest -q tests/python
