#!/usr/bin/env bash
# Builds what the benchmark needs (the native library in build-js-native/,
# its timer, the WebAssembly modules, the npm packages from the lock file)
# and runs js/bench/bench.mjs with the arguments given.  On a busy machine
# pin it: taskset -c 2-7 js/bench/run_bench.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-js-native -DCMAKE_BUILD_TYPE=Release -DTAVO_BUILD_TESTS=OFF >/dev/null
cmake --build build-js-native -j4 --target TavoCompressStatic >/dev/null
mkdir -p build-js
g++ -O2 -x c js/bench/native_timer.c -Iinclude -x none build-js-native/libTavoCompressStatic.a -lpthread \
  -o build-js/native_timer
[ -e js/dist/tavo-plain.wasm ] || js/build.sh >/dev/null
[ -d js/node_modules/pako ] || (cd js && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
cd js && exec node bench/bench.mjs "$@"
