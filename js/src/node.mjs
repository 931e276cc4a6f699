// The package in Node: the modules are read from beside this file (no
// fetch), threads are Node's worker threads, and the stream forms include
// Node's own Transform streams.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { availableParallelism } from 'node:os';
import { Transform } from 'node:stream';
import { fileURLToPath } from 'node:url';

import { makeApi, TavoError, constants } from './core.mjs';

const require = createRequire(import.meta.url);
const dist = (name) => fileURLToPath(new URL(`../dist/${name}`, import.meta.url));

function load(variant, extra) {
  const factory = require(dist(`tavo-${variant}.js`));
  return factory({
    wasmBinary: readFileSync(dist(`tavo-${variant}.wasm`)),
    locateFile: (name) => dist(name),
    ...extra,
  });
}

async function loadThreads(workers) {
  // The memory is made here so that the package keeps a handle on it as it
  // grows; the module's settings are those of its link (16 MiB to 2 GiB).
  const memory = new WebAssembly.Memory({ initial: 256, maximum: 32768, shared: true });
  const mod = await load('threads', {
    wasmMemory: memory,
    tavoMemory: memory,
    tavoWorkers: workers,
    mainScriptUrlOrBlob: dist('tavo-threads.js'),
  });
  // Idle workers must not keep the process alive.
  for (const worker of mod.PThread?.unusedWorkers ?? []) worker.unref?.();
  return mod;
}

const api = makeApi({
  plain: await load('plain', {}),
  loadThreads,
  processors: () => availableParallelism(),
  threadsPossible: true,
  yieldTurn: () => new Promise((resolve) => setImmediate(resolve)),
});

function nodeTransform(kind, options) {
  const engine = api.streamEngine(kind, options);
  const started = engine.start();
  return new Transform({
    transform(chunk, encoding, done) {
      started.then(() => {
        engine.push(chunk, (piece) => this.push(piece));
        done();
      }).catch((error) => {
        engine.free();
        done(error);
      });
    },
    flush(done) {
      started.then(() => {
        engine.finish((piece) => this.push(piece));
        done();
      }).catch((error) => {
        engine.free();
        done(error);
      });
    },
    destroy(error, done) {
      engine.free();
      done(error);
    },
  });
}

export const {
  compressSync, decompressSync, compress, decompress, prepareThreads, moduleMemory,
  TavoCompressionStream, TavoDecompressionStream,
} = api;
export { TavoError, constants };
export const createCompress = (options) => nodeTransform('writer', options);
export const createDecompress = () => nodeTransform('reader', null);
