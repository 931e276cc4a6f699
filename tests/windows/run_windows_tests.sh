#!/bin/sh
# Builds TavoCompress.dll, tavo.exe and their tests for 32-bit and for
# 64-bit Windows with the mingw-w64 cross compilers and runs the tests of
# each under Wine, every time both; tavo.exe is compared with the Linux tool,
# built here too (in TAVO_LINUX_BUILD, default build).  Exits nonzero when any test fails and when a cross
# compiler or Wine is missing: the tests are never skipped.
#
#   tests/windows/run_windows_tests.sh [32-bit build dir [64-bit build dir]]
#
# The defaults are build-win32 and build-win64.  Debian:
#   dpkg --add-architecture i386 && apt-get update &&
#   apt-get install g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
build32=${1:-$root/build-win32}
build64=${2:-$root/build-win64}

have_compiler() {  # target triple
  command -v "$1-g++-posix" >/dev/null 2>&1 || command -v "$1-g++" >/dev/null 2>&1
}

missing=""
have_compiler i686-w64-mingw32 || missing="$missing i686-w64-mingw32-g++ (g++-mingw-w64-i686)"
have_compiler x86_64-w64-mingw32 || missing="$missing x86_64-w64-mingw32-g++ (g++-mingw-w64-x86-64)"
command -v wine >/dev/null 2>&1 || missing="$missing wine (wine)"
command -v wineserver >/dev/null 2>&1 || missing="$missing wineserver (wine)"
# Debian's wine starts the loader of the program's width from /usr/lib/wine.
[ -x /usr/lib/wine/wine ] || command -v wine32 >/dev/null 2>&1 ||
  missing="$missing the 32-bit loader (wine32:i386)"
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1 ||
  missing="$missing the 64-bit loader (wine64)"
if [ -n "$missing" ]; then
  echo "run_windows_tests: missing:$missing" >&2
  exit 2
fi

WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG WINEDLLOVERRIDES

# The Linux tool, whose streams tavo.exe must give byte for byte; the normal
# build directory is reused when it is there.
linux_build=${TAVO_LINUX_BUILD:-$root/build}
[ -f "$linux_build/CMakeCache.txt" ] || cmake -S "$root" -B "$linux_build" || exit 1
cmake --build "$linux_build" -j "$(nproc 2>/dev/null || echo 2)" --target tavo || exit 1
linux_tool=$linux_build/tavo

run_architecture() {  # toolchain file, build dir, wine arch
  toolchain=$1 build=$2 arch=$3
  echo "== Windows $arch: $build"
  # A cache from a build with another compiler (the thread model's choice
  # is made once, at configure time) would keep that compiler: start anew.
  local triple=${toolchain#mingw-}; triple=${triple%.cmake}-w64-mingw32
  if [ -f "$build/CMakeCache.txt" ] && command -v "$triple-g++-posix" >/dev/null 2>&1 &&
     ! grep -qs -- "-g++-posix" "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
    rm -rf "$build"
  fi
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" \
    -DTAVO_LINUX_TOOL="$linux_tool" || return 1
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" || return 1

  # A private prefix in the build directory, the one the tests use.  One of
  # the other kind (left by an older build) is made again: Wine refuses to
  # run in it.
  WINEPREFIX="$build/wineprefix"
  WINEARCH=$arch
  export WINEPREFIX WINEARCH
  if [ -f "$WINEPREFIX/system.reg" ] && ! grep -q "^#arch=$arch\$" "$WINEPREFIX/system.reg"; then
    rm -rf "$WINEPREFIX"
  fi
  # Set the prefix up once, before tests start Wine side by side.
  if ! wine cmd /c exit >/dev/null 2>&1; then
    echo "run_windows_tests: wine does not start in a $arch prefix" >&2
    wineserver -k 2>/dev/null
    return 1
  fi
  ctest --test-dir "$build" --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"
  status=$?
  wineserver -w
  return $status
}

run_architecture mingw-i686.cmake "$build32" win32
status32=$?
run_architecture mingw-x86_64.cmake "$build64" win64
status64=$?
[ $status32 -eq 0 ] || echo "run_windows_tests: the 32-bit tests failed" >&2
[ $status64 -eq 0 ] || echo "run_windows_tests: the 64-bit tests failed" >&2
[ $status32 -eq 0 ] && [ $status64 -eq 0 ]
