#!/usr/bin/env bash
# Renews the gold digests (tests/gold/digests.txt) from the current code. Only for a change that
# is meant to change the numbers: say why in the commit that carries the new digests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh build
ZORBEX_GOLD_RENEW=1 build/tests/zorbex_tests --gtest_filter='Examples/GoldTest.*'
git diff --stat tests/gold/digests.txt
