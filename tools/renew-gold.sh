#!/usr/bin/env bash
# Renews the gold digests (tests/gold/digests.txt, master_digests.txt) and the traces beside them
# (tests/gold/traces/: which quantity of which particle moved first) from the current code. Only for a change that
# is meant to change the numbers: say why in the commit that carries the new digests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh build
ZORBEX_GOLD_RENEW=1 build/tests/zorbex_tests --gtest_filter='Examples/GoldTest.*'
# The master with one slave (PVM: as root, PVM_ALLOW_ROOT must be set).
ZORBEX_GOLD_RENEW=1 build/tests/zorbex_integration_tests --gtest_filter='Examples/GoldMasterTest.*'
git diff --stat tests/gold/
