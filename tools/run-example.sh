#!/usr/bin/env bash
# The run command: installs what is missing, builds, and runs an example simulation
# (default examples/B10keV_Si100_tilt7.in) in out/, where its results stay.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
example=${1:-examples/B10keV_Si100_tilt7.in}
bash tools/install-deps.sh
bash tools/build.sh build

mkdir -p out
cd out
"$root/build/zorbex" "$root/$example"
