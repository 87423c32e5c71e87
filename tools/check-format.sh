#!/usr/bin/env bash
# Checks that every C++ file of the repository is formatted as .clang-format says; with --fix,
# formats them in place. The test command runs it first.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -co --exclude-standard '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/dev/null; then
    echo "# Error: these files are not formatted as .clang-format says (bash tools/check-format.sh --fix formats them):" >&2
    for f in "${files[@]}"; do
        clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "#   $f" >&2
    done
    exit 1
fi
echo "# Formatting: ${#files[@]} files as .clang-format says"
