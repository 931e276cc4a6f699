#!/usr/bin/env bash
# Installs the libraries that tavo-bench compares against: zlib, libdeflate,
# lz4 and zstd, from Debian's own -dev packages.  The library and its tests
# never need them; only the benchmark links them.
set -euo pipefail

packages=(zlib1g-dev libdeflate-dev liblz4-dev libzstd-dev pkg-config time)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
