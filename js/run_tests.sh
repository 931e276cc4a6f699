#!/usr/bin/env bash
# Every test of the JavaScript package: builds the native tavo of this tree
# (build-js-native/, to compare with) and the WebAssembly modules
# (js/build.sh), installs the test-only npm packages from package-lock.json
# (npm ci: puppeteer-core, which drives Debian's Chromium and downloads no
# browser, and pako and fflate for the benchmark), then runs the node --test
# files (the page's in headless Chromium among them) and installs the
# tarball of npm pack into an empty folder.  Output, the tarball and the
# page's screenshot land in build-js/.
# Needs: emscripten, chromium, libxxhash-dev, cmake, g++ (Debian) and Node 20.
# TAVO_JS_LARGE=0 skips the page's 100 MB round trip.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

echo "-- native tavo (build-js-native)"
cmake -S . -B build-js-native -DCMAKE_BUILD_TYPE=Release -DTAVO_BUILD_TESTS=OFF >/dev/null
cmake --build build-js-native -j"$jobs" --target tavo >/dev/null
export TAVO_CLI=$PWD/build-js-native/tavo

echo "-- WebAssembly modules"
TAVO_JS_JOBS=$jobs js/build.sh >/dev/null

echo "-- test-only npm packages"
(cd js && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)

echo "-- node --test"
mkdir -p build-js
(cd js && node --test --test-reporter=tap test/*.test.mjs) 2>&1 | tee build-js/node-test.log
[ "${PIPESTATUS[0]}" -eq 0 ]

echo "-- the packed tarball, installed as a user would"
js/test/packed_install.sh build-js/pack
echo "screenshot of the page: build-js/screenshot.png"
