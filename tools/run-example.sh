#!/usr/bin/env bash
# The run command: installs what is missing, builds, and runs an example simulation
# (default examples/B10keV_Si100_tilt7.in) as a master with one slave process per core of this
# host (zorbex -j N: no PVM daemon needed).
# The results stay in out/D<example>/.
#
# Physics tables are caches: EDTDIR holds the 3-D density tables computed from the radial
# densities shipped in data/radial; TABLES3DDIR holds the nuclear and electronic stopping
# tables. Both live under ZORBEX_CACHE (default ~/.cache/zorbex, where the program puts them
# when they are not set) unless EDTDIR / TABLES3DDIR are already set. The first run computes the
# tables it needs (seconds).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
example=${1:-examples/B10keV_Si100_tilt7.in}
bash tools/install-deps.sh
# The program alone (the tests are the test command's).
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target zorbex

source tools/table-cache.sh
echo "# EDTDIR=$EDTDIR"
echo "# TABLES3DDIR=$TABLES3DDIR"
mkdir -p out
cd out
# The slaves: as many as this host has cores.
"$root/build/zorbex" -j "$(nproc)" "$root/$example"
name=$(basename "$example")
echo "# Results in $root/out/D$name (Total_time in $root/out)"
