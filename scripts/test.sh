#!/usr/bin/env bash
# Installs everything, then runs every test: the C++ unit tests (built with
# AddressSanitizer and UndefinedBehaviorSanitizer) and the Python tests of the
# installed module.
#
# bash scripts/test.sh --sanitize-module installs everything, then builds the
# extension module itself with both sanitizers (in build/asan-module) and runs the
# Python tests against it instead: the interpreter is not instrumented, so the
# sanitizer runtime is preloaded, and Python allocates with malloc so that its
# objects are checked too. It takes several minutes and is not part of the CI run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install.sh

if [ "${1:-}" = "--sanitize-module" ]; then
  cmake -S . -B build/asan-module -G Ninja -DCORVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/asan-module -j 2
  LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libstdc++.so)" \
    ASAN_OPTIONS=detect_leaks=0 PYTHONMALLOC=malloc PYTHONPATH="build/asan-module:python" \
    python3 -m pytest -q tests/python
  exit
fi

cmake -S . -B build/tests -G Ninja -DCORVEX_BUILD_TESTS=ON -DCORVEX_BUILD_MODULE=OFF \
  -DCORVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/tests -j 2
ctest --test-dir build/tests --output-on-failure -j 2

python3 -m pytest -q tests/python
