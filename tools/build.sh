#!/usr/bin/env bash
# Configures and builds Zorbex in the given directory (default build/); extra arguments go to
# cmake, e.g. -DZORBEX_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
