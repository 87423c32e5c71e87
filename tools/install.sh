#!/usr/bin/env bash
# The install command: installs what is missing, builds the program (not the tests) and installs
# it with its radial densities under PREFIX (default /usr/local as root, ~/.local otherwise):
# PREFIX/bin/zorbex and PREFIX/share/zorbex/radial/, where the program finds them.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then default=/usr/local; else default=$HOME/.local; fi
prefix=${1:-$default}
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target zorbex
cmake --install build --prefix "$prefix" >/dev/null
echo "# Installed $prefix/bin/zorbex (radial densities in $prefix/share/zorbex/radial/)"
case ":$PATH:" in
*":$prefix/bin:"*) echo "# zorbex is on your path: zorbex --help" ;;
*) echo "# Put it on your path: export PATH=$prefix/bin:\$PATH" ;;
esac
