#!/usr/bin/env bash
# Builds the WebAssembly modules of the JavaScript package with Debian's
# emscripten, from the library's own sources through its CMake, into
# build-js/wasm-plain and build-js/wasm-threads, and lays them out in
# js/dist/ beside the package's JavaScript.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v emcmake >/dev/null || { echo "js/build.sh: emscripten is missing (apt-get install emscripten)" >&2; exit 1; }
# Debian's emscripten runs its JavaScript optimizer with the system's node,
# which finds Debian's acorn only through NODE_PATH.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
jobs=${TAVO_JS_JOBS:-4}

for variant in plain threads; do
  dir=build-js/wasm-$variant
  threads=OFF; [ $variant = threads ] && threads=ON
  emcmake cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTAVO_JS_THREADS=$threads >/dev/null
  cmake --build "$dir" -j"$jobs" --target tavo_js_module
done

# The factories are classic scripts: Node loads them with require (the
# package is not "type": "module", so .js is CommonJS), browsers' workers
# with importScripts.  The browser's ES module entry needs them as modules:
# the same script with an export at its end.
mkdir -p js/dist
for variant in plain threads; do
  dir=build-js/wasm-$variant
  cp "$dir/js/tavo-$variant.js" "$dir/js/tavo-$variant.wasm" js/dist/
  { cat "$dir/js/tavo-$variant.js"; echo; echo 'export default createTavoModule;'; } > js/dist/tavo-$variant.mjs
done
cp build-js/wasm-threads/js/tavo-threads.worker.js js/dist/
ls -l js/dist/tavo-*
