#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Python package into a fresh venv with the one documented
# command and runs its tests.
#   run_pytest.sh SOURCE_DIR WORK_DIR PCM_REFERENCE
# Exit status 77 (skipped) when no python3 with venv, pybind11, numpy,
# pytest and setuptools is found (scripts/setup.sh --tests installs them).
set -euo pipefail
root=$1 work=$2 reference=$3

python=""
for candidate in /usr/bin/python3 "$(command -v python3 || true)"; do
  if [[ -x $candidate ]] &&
     "$candidate" -c "import venv, ensurepip, pybind11, numpy, pytest, setuptools" 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [[ -z $python ]]; then
  echo "skipped: no python3 with venv, pybind11, numpy, pytest and setuptools" \
       "(python3-venv python3-pybind11 python3-numpy python3-pytest python3-setuptools)"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
cd "$root"
# Offline: pip may look at no package index.
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --no-build-isolation ./bindings/python

# The tests import the installed package, not the source folder.
cd "$work"
VELMO_TUNES=$root/tunes VELMO_PCM_REFERENCE=$reference VELMO_EXAMPLES=$root/bindings/python/examples \
  "$work/venv/bin/python" -m pytest -p no:cacheprovider -q "$root/tests/python"
