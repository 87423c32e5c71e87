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
# One run: its block's rate (ions/s, from the report line), bytes per ion and the master's
# processor time per ion (ms), as "name: value unit" lines with the given suffix.
report() {
    local out=$1 suffix=$2
    grep -a -m1 '^# Block 1:' "$out" | sed 's/.*(\([0-9.]*\) ions\/s).*/ions_per_second_'"$suffix"': \1 ions\/s/'
    grep -a -m1 'bytes exchanged per ion' "$out" | awk -v s="$suffix" '{print "bytes_exchanged_per_ion_" s ": " $3 " bytes"}'
    grep -a -m1 'ms of processor time per ion' "$out" | awk -v s="$suffix" '{print "master_ms_per_ion_" s ": " $3 " ms"}'
    # The rate after the slaves' first ion (the block's rate holds their start).
    grep -a -m1 '^# Slaves: first ion' "$out" | sed 's/.*after \([0-9.e-]*\) s, then \([0-9.]*\) ions.*/slaves_start_seconds_'"$suffix"': \1 s\nions_per_second_after_start_'"$suffix"': \2 ions\/s/'
}
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
for slaves in 1 2; do
    (
        cd "$work"
        echo ". $slaves" > load
        "$root/build-bench/zorbex" pvm.in > pvm.$slaves 2>&1
        report pvm.$slaves "pvm_${slaves}_slaves"
        # Local workers (zorbex -j N: processes of this host and local sockets), by default
        # with numbered ions: a worker gets its next ion ahead and never waits for the master.
        "$root/build-bench/zorbex" -j "$slaves" pvm.in > local.$slaves 2>&1
        report local.$slaves "local_${slaves}_workers"
        # The other ways of serving them: the fixed rotation (one worker: as one PVM slave) and,
        # for two, arrival order.
        "$root/build-bench/zorbex" -j "$slaves" --ordered pvm.in > rotation.$slaves 2>&1
        report rotation.$slaves "local_${slaves}_workers_rotation"
        if [ "$slaves" = 2 ]; then
            "$root/build-bench/zorbex" -j 2 --arrival-order pvm.in > arrival.2 2>&1
            report arrival.2 "local_2_workers_arrival_order"
        fi
        # The whole-grid layout of the exchange, for comparison (one slave served in turn).
        if [ "$slaves" = 1 ]; then
            "$root/build-bench/zorbex" --full-exchange -j 1 --ordered pvm.in > full.1 2>&1
            report full.1 "full_exchange_1_worker"
        fi
        # MPI, when the build has it.
        if command -v mpirun >/dev/null && ldd "$root/build-bench/zorbex" | grep -q libmpi; then
            mpirun --oversubscribe -np $((slaves + 1)) "$root/build-bench/zorbex" pvm.in > mpi.$slaves 2>&1
            report mpi.$slaves "mpi_${slaves}_slaves"
        fi
    )
done
