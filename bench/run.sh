#!/usr/bin/env bash
# Builds the benchmarks (optimised) and runs them all; each figure is one "name: value unit"
# line. The physics tables are cached in ZORBEX_CACHE (default ~/.cache/zorbex) like the run
# command's, so only the first run computes them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash tools/install-deps.sh
bash tools/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DZORBEX_TESTS=OFF >/dev/null

source tools/table-cache.sh

for b in build-bench/bench/bench_*; do
    [ -x "$b" ] && "$b"
done

# The engine again, built for this processor (ZORBEX_NATIVE: the same results bit for bit).
bash tools/build.sh build-bench-native -DZORBEX_NATIVE=ON -DZORBEX_TESTS=OFF >/dev/null
build-bench-native/bench/bench_run | sed 's/^\([a-z0-9_]*\):/\1_native:/'

# Whole runs over PVM: B 10 keV into <100> Si at 7 degrees, 2000 ions, master + 1 and + 2
# slaves on this host (the master starts and halts its own PVM daemon).
[ "$(id -u)" -eq 0 ] && export PVM_ALLOW_ROOT=${PVM_ALLOW_ROOT:-yes}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/pvm.in" <<'IN'
Atom B 5 11.0 519.0 Atom Si 14 28.086 519.0 Projectiles 1 0 ENERGY 10000 Tha 7 Phi 30
NumberOfImplants 2000 Dose 1e13 LatticeParameter 5.431 5.431 5.431
XTal 2 6 0 0 0 15 XTal 2 6 0.25 0.25 0.25 15 REThreshold 1000000 Verbose On
IN
for slaves in 1 2; do
    (
        cd "$work"
        echo ". $slaves" > load
        start=$(date +%s.%N)
        "$root/build-bench/zorbex" pvm.in > out.$slaves 2>&1
        end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" -v n="$slaves" \
            'BEGIN { printf "ions_per_second_master_%d_slaves: %.0f ions/s\n", n, 2000 / (e - s) }'
        if [ "$slaves" = 1 ]; then
            bytes=$(grep -a 'bytes exchanged per ion' out.1 | awk '{print $3}')
            echo "bytes_exchanged_per_ion: ${bytes} bytes"
        fi
        # The same with local workers (zorbex -j N: forked processes and local sockets).
        start=$(date +%s.%N)
        "$root/build-bench/zorbex" -j "$slaves" pvm.in > local.$slaves 2>&1
        end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" -v n="$slaves" \
            'BEGIN { printf "ions_per_second_local_%d_workers: %.0f ions/s\n", n, 2000 / (e - s) }'
        if [ "$slaves" = 1 ]; then
            bytes=$(grep -a 'bytes exchanged per ion' local.1 | awk '{print $3}')
            echo "bytes_exchanged_per_ion_local: ${bytes} bytes"
        fi
    )
done
