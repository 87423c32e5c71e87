#!/usr/bin/env bash
# Builds the benchmarks (optimised) and runs them all; each prints "name: value unit" lines.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DZORBEX_TESTS=OFF >/dev/null
for b in build-bench/bench/bench_*; do
    [ -x "$b" ] && "$b"
done
