#!/usr/bin/env bash
# The run command: installs what is missing, builds, and runs an example simulation
# (default examples/B10keV_Si100_tilt7.in) as a master with slaves over PVM on this host.
# The results stay in out/D<example>/.
#
# Physics tables are caches: EDTDIR holds the radial densities shipped in data/radial (linked
# there) and the 3-D density tables computed from them; TABLES3DDIR holds the nuclear and
# electronic stopping tables. Both live under ZORBEX_CACHE (default ~/.cache/zorbex) unless
# EDTDIR / TABLES3DDIR are already set. The first run computes the tables it needs (seconds).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
example=${1:-examples/B10keV_Si100_tilt7.in}
bash tools/install-deps.sh
bash tools/build.sh build

source tools/table-cache.sh
echo "# EDTDIR=$EDTDIR"
echo "# TABLES3DDIR=$TABLES3DDIR"
if [ "$(id -u)" -eq 0 ] && [ -z "${PVM_ALLOW_ROOT:-}" ]; then
    export PVM_ALLOW_ROOT=yes
    echo "# Running as root: PVM_ALLOW_ROOT=yes is set for this run (PVM refuses root otherwise)"
fi

mkdir -p out
cd out
# The slaves: as many as this host has cores, unless out/load says otherwise.
[ -f load ] || echo ". $(nproc)" > load
"$root/build/zorbex" "$root/$example"
name=$(basename "$example")
echo "# Results in $root/out/D$name (Total_time in $root/out)"
