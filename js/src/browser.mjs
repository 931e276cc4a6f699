// The package in browsers (and workers): the modules are fetched from
// beside this file.  Threads need shared memory, which a browser gives only
// to a cross-origin isolated page (COOP/COEP headers); elsewhere every call
// runs on one thread, with the same bytes.
import createPlain from '../dist/tavo-plain.mjs';
import { makeApi, TavoError, constants } from './core.mjs';

const here = (name) => new URL(`../dist/${name}`, import.meta.url).href;

async function wasmBytes(name) {
  const response = await fetch(here(name));
  if (!response.ok) throw new Error(`tavocompress: ${here(name)}: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}

async function loadThreads(workers) {
  const { default: createThreads } = await import('../dist/tavo-threads.mjs');
  const memory = new WebAssembly.Memory({ initial: 256, maximum: 32768, shared: true });
  return createThreads({
    wasmBinary: await wasmBytes('tavo-threads.wasm'),
    wasmMemory: memory,
    tavoMemory: memory,
    tavoWorkers: workers,
    locateFile: (name) => here(name),
    // Workers load the classic form of the script (importScripts).
    mainScriptUrlOrBlob: here('tavo-threads.js'),
    // A call with threads on a page's main thread waits for its workers
    // there, which emscripten warns of on the console at the first wait;
    // that wait is the call's own work (the README says to prefer a
    // worker), so the warning is left out and everything else kept.
    printErr: (text) => {
      if (!String(text).startsWith('Blocking on the main thread')) console.warn(text);
    },
  });
}

const api = makeApi({
  plain: await createPlain({ wasmBinary: await wasmBytes('tavo-plain.wasm'), locateFile: (name) => here(name) }),
  loadThreads,
  processors: () => globalThis.navigator?.hardwareConcurrency || 1,
  threadsPossible: typeof SharedArrayBuffer !== 'undefined' && globalThis.crossOriginIsolated === true &&
    typeof Worker !== 'undefined',
  yieldTurn: () => new Promise((resolve) => setTimeout(resolve, 0)),
});

export const {
  compressSync, decompressSync, compress, decompress, prepareThreads, moduleMemory,
  TavoCompressionStream, TavoDecompressionStream,
} = api;
export { TavoError, constants };

function nodeOnly(name) {
  return () => {
    throw new TypeError(`tavocompress: ${name} makes a Node stream; in a browser use TavoCompressionStream ` +
      'or TavoDecompressionStream');
  };
}
export const createCompress = nodeOnly('createCompress');
export const createDecompress = nodeOnly('createDecompress');
