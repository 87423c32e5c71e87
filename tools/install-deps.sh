#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Zorbex need, when missing.
set -euo pipefail

packages=(g++ make cmake libgtest-dev pvm pvm-dev gnuplot-nox clang-format openmpi-bin libopenmpi-dev
          python3 python3-numpy python3-matplotlib python3-pandas python3-scipy python3-pytest
          python3-setuptools python3-pip)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "# Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
