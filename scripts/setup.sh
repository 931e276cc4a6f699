#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the project:
# the compilers, CMake, GoogleTest, xxHash (header-only, for the integrity
# trailer), clang's sanitizer and fuzzer runtimes, the 32-bit and 64-bit
# mingw-w64 cross compilers with the Wine of each width for the Windows
# builds, and what the Python package builds and tests with.  Given package
# names, it installs those instead (bench/setup.sh does that).
set -euo pipefail

packages=(cmake g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libxxhash-dev
          python3 g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 file
          python3-dev python3-setuptools python3-wheel python3-pip python3-pytest python3-hypothesis python3-mypy)
[ $# -eq 0 ] || packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
