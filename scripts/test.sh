#!/usr/bin/env bash
# Installs everything, then runs every test: the C++ unit tests (built with
# AddressSanitizer and UndefinedBehaviorSanitizer) and the Python tests of the
# installed module.
#
# bash scripts/test.sh --sanitize-module installs everything, then builds the
# extension module itself with both sanitizers, in the same folder as the sanitized
# C++ tests (build/asan, so the sanitized core is compiled once for both), and runs
# the Python tests against it instead: the interpreter is not instrumented, so the
# sanitizer runtime is preloaded, and Python allocates with malloc so that its
# objects are checked too. It takes several minutes more and is not part of the CI run.
#
# bash scripts/test.sh --one-cpu runs the same tests pinned to a single CPU (the first
# this process may use), as on a machine with one core: the CI run does both.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

bash scripts/install.sh

source scripts/ccache_env.sh
sanitize_module=OFF
pin=()
case "${1:-}" in
  --sanitize-module) sanitize_module=ON ;;
  --one-cpu) pin=(taskset -c "$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')") ;;
  "") ;;
  *) echo "usage: bash scripts/test.sh [--sanitize-module | --one-cpu]" >&2; exit 2 ;;
esac
cmake -S . -B build/asan -G Ninja -DCORVEX_BUILD_TESTS=ON -DCORVEX_BUILD_MODULE=$sanitize_module \
  -DCORVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# A sanitized compile takes up to 2 GB: at most 6 at once.
jobs=$(nproc); if [ "$jobs" -gt 6 ]; then jobs=6; fi
cmake --build build/asan -j "$jobs"

if [ "$sanitize_module" = ON ]; then
  LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libstdc++.so)" \
    ASAN_OPTIONS=detect_leaks=0 PYTHONMALLOC=malloc PYTHONPATH="build/asan:python" \
    python3 -m pytest -q tests/python
else
  "${pin[@]}" ctest --test-dir build/asan --output-on-failure -j "$("${pin[@]}" nproc)"
  "${pin[@]}" python3 -m pytest -q tests/python
fi
echo "scripts/test.sh: $((SECONDS - start)) s"
