#!/usr/bin/env bash
# Whole runs of one parameter file (B 10 keV into <100> Si at 7 degrees, IONS ions, default
# 6000), interleaved round by round on this machine: one process, local workers -j 1 and -j 2
# by default (numbered ions, W from the block's size) and in the fixed rotation, and -j 2 in
# arrival order. Prints the median wall time of each and the medians of the per-round ratios,
# as "name: value unit" lines:
#   one_worker_speed_vs_one_process[_rotation]  one process's time / -j 1's (target >= 0.95)
#   two_workers_speed_vs_one[_rotation]         -j 1's time / -j 2's, by default and in the
#                                               rotation (target >= 1.9)
#   two_workers_speed_vs_one_arrival_order      -j 1 --ordered's time / -j 2 --arrival-order's
#                                               (one worker is served alike in both)
#   two_workers_rate_vs_one[_rotation]          the same pairs by the rate the master reports
#                                               once the first ion is in (Verbose: ions/s after
#                                               it): the simulation's speed without the run's
#                                               fixed start (processes, tables) and end (files,
#                                               plots), about 0.3 s whatever the ions
#   two_processes_side_by_side_vs_one           what this machine itself gives two processes:
#                                               two one-process runs started together ("pair",
#                                               each in its own folder), ions/s of both summed,
#                                               against one process alone. The two virtual
#                                               processors of a shared host need not run at the
#                                               same speed, nor at one speed for long
#   two_workers_vs_two_processes_side_by_side   -j 2's ions/s against the pair's: how much of the
#                                               machine's two-process capacity two workers use
# Usage: bash bench/scaling.sh [ROUNDS, default 5]   (IONS=... to change the run's length;
#        ONLY="j1 j2" runs only those commands, for longer series of one comparison; the
#        commands: one_process j1 j2 j1_rotation j2_rotation j2_arrival pair)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-5}
ions=${IONS:-6000}
bash tools/install-deps.sh
bash tools/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DZORBEX_TESTS=OFF >/dev/null
source tools/table-cache.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > s.in <<IN
Atom B 5 11.0 519.0 Atom Si 14 28.086 519.0 Projectiles 1 0 ENERGY 10000 Tha 7 Phi 30
NumberOfImplants $ions Dose 1e13 LatticeParameter 5.431 5.431 5.431
XTal 2 6 0 0 0 15 XTal 2 6 0.25 0.25 0.25 15 REThreshold 1000000 Verbose On
IN
zorbex=$root/build-bench/zorbex
declare -A command=(
    [one_process]="$root/build-bench/bench/zorbex_one_process s.in"
    [j1]="$zorbex -j 1 s.in"
    [j2]="$zorbex -j 2 s.in"
    [j1_rotation]="$zorbex -j 1 --ordered s.in"
    [j2_rotation]="$zorbex -j 2 --ordered s.in"
    [j2_arrival]="$zorbex -j 2 --arrival-order s.in"
    [pair]="$root/build-bench/bench/zorbex_one_process s.in" # two at once, in a/ and b/
)
order=(one_process j1 j2 j1_rotation j2_rotation j2_arrival pair)
if [[ -n ${ONLY:-} ]]; then
    read -ra order <<< "$ONLY"
    for name in "${order[@]}"; do
        [[ -n ${command[$name]:-} ]] || { echo "# ONLY: no command $name (${!command[*]})"; exit 2; }
    done
fi
$zorbex -j 1 s.in > /dev/null 2>&1 # tables read once into the page cache
mkdir a b
cp s.in a/
cp s.in b/
for ((r = 0; r < rounds; ++r)); do
    for name in "${order[@]}"; do
        if [[ $name == pair ]]; then
            start=$(date +%s.%N)
            (cd a && ${command[pair]} > out 2>&1 && date +%s.%N > end) &
            (cd b && ${command[pair]} > out 2>&1 && date +%s.%N > end) &
            wait -n && wait -n || { echo "# pair failed:"; tail -3 a/out b/out; exit 1; }
            echo "$r pair_a $start $(cat a/end) 0" >> times
            echo "$r pair_b $start $(cat b/end) 0" >> times
            continue
        fi
        start=$(date +%s.%N)
        ${command[$name]} > out 2>&1 || { echo "# $name failed:"; tail -3 out; exit 1; }
        end=$(date +%s.%N)
        # "# Slaves: first ion accounted after S s, then R ions/s" (runs with slaves only).
        rate=$(sed -n 's/^# Slaves: first ion accounted after .* s, then \([0-9.e+]*\) ions\/s$/\1/p' out)
        echo "$r $name $start $end ${rate:-0}" >> times
    done
done
# Medians (awk: no other tool than the build's) of each command's wall time and of the ratios
# of the pairs of one round.
awk -v ions="$ions" '
function median(values, n,    i, j, v) {
    for (i = 2; i <= n; ++i) { # insertion sort of values[1..n]
        v = values[i]
        for (j = i - 1; j >= 1 && values[j] > v; --j) values[j + 1] = values[j]
        values[j + 1] = v
    }
    return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
}
function ratio(label, a, b,    r, n, values) {
    if (!(a in seen) || !(b in seen)) return
    n = 0
    for (r = 0; r < rounds; ++r) values[++n] = t[a, r] / t[b, r]
    printf "%s: %.3f x (%d rounds, %d ions)\n", label, median(values, n), rounds, ions
}
function pairRate(r) { # ions/s of the pair in units of the run (of one run: 1/t)
    return 1 / t["pair_a", r] + 1 / t["pair_b", r]
}
function rateRatio(label, a, b,    r, n, values) {
    n = 0
    for (r = 0; r < rounds; ++r) if (rate[a, r] > 0 && rate[b, r] > 0) values[++n] = rate[b, r] / rate[a, r]
    if (n > 0) printf "%s: %.3f x (%d rounds, %d ions)\n", label, median(values, n), n, ions
}
{
    t[$2, $1] = $4 - $3
    rate[$2, $1] = $5
    if (!($2 in seen)) { seen[$2] = 1; names[++count] = $2 }
    if ($1 + 1 > rounds) rounds = $1 + 1
}
END {
    for (k = 1; k <= count; ++k) {
        n = 0
        delete values
        for (r = 0; r < rounds; ++r) values[++n] = t[names[k], r]
        printf "wall_seconds_%s: %.3f s\n", names[k], median(values, n)
    }
    ratio("one_worker_speed_vs_one_process", "one_process", "j1")
    ratio("one_worker_speed_vs_one_process_rotation", "one_process", "j1_rotation")
    ratio("two_workers_speed_vs_one", "j1", "j2")
    ratio("two_workers_speed_vs_one_rotation", "j1_rotation", "j2_rotation")
    ratio("two_workers_speed_vs_one_arrival_order", "j1_rotation", "j2_arrival")
    rateRatio("two_workers_rate_vs_one", "j1", "j2")
    rateRatio("two_workers_rate_vs_one_rotation", "j1_rotation", "j2_rotation")
    if ("pair_a" in seen) {
        if ("one_process" in seen) {
            n = 0
            for (r = 0; r < rounds; ++r)
                values[++n] = pairRate(r) * t["one_process", r]
            printf "two_processes_side_by_side_vs_one: %.3f x (%d rounds, %d ions)\n", \
                median(values, n), rounds, ions
        }
        if ("j2" in seen) {
            n = 0
            for (r = 0; r < rounds; ++r)
                values[++n] = (1 / t["j2", r]) / pairRate(r)
            printf "two_workers_vs_two_processes_side_by_side: %.3f x (%d rounds, %d ions)\n", \
                median(values, n), rounds, ions
        }
    }
}' times
