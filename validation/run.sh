#!/usr/bin/env bash
# Simulates the measured cases of validation/data/ and writes validation/out/report.md.
#   bash validation/run.sh [--quick] [-j N] [--build DIR] [--ions N] [--set 'KEYWORD VALUE'] ...
# Results are cached per case in validation/out/cache/: a rerun simulates only what changed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# The distribution's interpreter first: it has the packages of tools/install-deps.sh.
for py in /usr/bin/python3 python3; do
    if command -v "$py" >/dev/null 2>&1; then exec "$py" "$here/validate.py" "$@"; fi
done
echo "validation: no python3 found (bash tools/install-deps.sh installs it)" >&2
exit 1
