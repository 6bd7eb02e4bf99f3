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
python3 -m pip install -q --disable-pip-version-check cmake ninja 'nanobind>=3,<4' 'scikit-build-core>=0.10'
# Every optional group: the tests cover the extent (clarabel, scipy), the cluster
# runs (dask, distributed), the plots (matplotlib), the progress bar (tqdm), the
# pages under docs/ (mkdocs), the circuit conversions (qiskit, cirq, stim) and the
# tutorial notebook (nbclient) and the verifier of decompositions (mpmath) as well. The build tools are those just installed, and
# the build folder (build/<wheel tag>) is kept, so a second install rebuilds only what
# changed.
python3 -m pip install -q --disable-pip-version-check --no-build-isolation \
  ".[test,extent,distributed,plots,progress,docs,qiskit,cirq,stim,notebook,verify]"
