#!/usr/bin/env bash
# Installs the libraries that tavo-bench compares against: zlib, libdeflate,
# lz4 and zstd, from Debian's own -dev packages.  The library and its tests
# never need them; only the benchmark links them.
set -euo pipefail

exec "$(dirname "$0")/../scripts/setup.sh" zlib1g-dev libdeflate-dev liblz4-dev libzstd-dev pkg-config time
