#!/bin/sh
# Builds TavoCompress.dll and its tests with the mingw-w64 i686 cross
# compiler and runs the tests under Wine.  Exits nonzero when any test fails
# and when the cross compiler or Wine is missing: the tests are never skipped.
#
#   tests/windows/run_windows_tests.sh [build directory, default build-win32]
#
# Debian: dpkg --add-architecture i386 && apt-get update &&
#         apt-get install g++-mingw-w64-i686 wine wine32:i386
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-win32}

missing=""
command -v i686-w64-mingw32-g++-win32 >/dev/null 2>&1 ||
  command -v i686-w64-mingw32-g++ >/dev/null 2>&1 || missing="$missing i686-w64-mingw32-g++ (g++-mingw-w64-i686)"
command -v wine >/dev/null 2>&1 || missing="$missing wine (wine, wine32:i386)"
command -v wineserver >/dev/null 2>&1 || missing="$missing wineserver (wine)"
if [ -n "$missing" ]; then
  echo "run_windows_tests: missing:$missing" >&2
  exit 2
fi

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" || exit 1
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" || exit 1

# A private prefix in the build directory; the tests use the same one.
WINEPREFIX="$build/wineprefix"
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

# Set the prefix up once, before tests start Wine side by side.
if ! wine cmd /c exit >/dev/null 2>&1; then
  echo "run_windows_tests: wine does not start (is wine32:i386 installed?)" >&2
  wineserver -k 2>/dev/null
  exit 1
fi

ctest --test-dir "$build" --output-on-failure
status=$?
wineserver -w
exit $status
