#!/usr/bin/env bash
# The test command: installs what is missing, checks the formatting, then builds and runs the
# whole suite twice, in the normal build and in the AddressSanitizer + UndefinedBehaviorSanitizer
# build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/check-format.sh

bash tools/build.sh build
(cd build && ctest --output-on-failure -j "$(nproc)")
# Mutants of the examples through the reader, --check and a master with a worker (a bounded
# number; tools/fuzz-input.py --mutants N runs more).
python3 tools/fuzz-input.py --mutants 100 --seed 1 --build build
# Ranges against the measured data, a quick subset: a report (validation/out/report.md), not a
# verdict; its figures are not thresholds.
bash validation/run.sh --quick --build build || echo "# validation: the report could not be made"

# The statistical checks (channeling, 17 000 ions; the window of numbered ions, 12 000) run in
# the normal build only: under the sanitizers they would take a large part of the time, and
# every path they take is run there by the other trajectory and master-slave tests.
bash tools/build.sh build-sanitize -DZORBEX_SANITIZE=ON -DZORBEX_BENCH=OFF
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$(pwd)/../tools/lsan.supp" \
    ctest --output-on-failure -j "$(nproc)" -E 'TrajectoryTest.ChannelingAlongTheAxis|TheWindowChangesAHighDoseRun')
