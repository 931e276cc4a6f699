// The page's worker: reads a File as a stream, runs it through the package's
// TransformStreams and hands back a Blob, so that the page stays responsive
// and the memory is that of the output, not of the input.
import { TavoCompressionStream, TavoDecompressionStream, prepareThreads, TavoError } from '../src/browser.mjs';

// Output pieces are gathered into Blobs of about this size, which the
// browser may keep out of the worker's memory.
const BLOB_GROUP = 16 * 1024 * 1024;

let threadsReady = 1;

async function run({ id, op, file, options }) {
  const started = performance.now();
  const total = file.size;
  let read = 0;
  let lastReport = 0;
  const counter = new TransformStream({
    transform(chunk, controller) {
      read += chunk.byteLength;
      const now = performance.now();
      if (now - lastReport > 100) {
        lastReport = now;
        postMessage({ id, progress: total ? read / total : 1 });
      }
      controller.enqueue(chunk);
    },
  });
  const codec = op === 'compress'
    ? new TavoCompressionStream({ ...options, threads: Math.min(options.threads, threadsReady) })
    : new TavoDecompressionStream();
  const reader = file.stream().pipeThrough(counter).pipeThrough(codec).getReader();
  const blobs = [];
  let group = [];
  let groupSize = 0;
  let outSize = 0;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    group.push(value);
    groupSize += value.byteLength;
    outSize += value.byteLength;
    if (groupSize >= BLOB_GROUP) {
      blobs.push(new Blob(group));
      group = [];
      groupSize = 0;
    }
  }
  blobs.push(new Blob(group));
  const seconds = (performance.now() - started) / 1000;
  postMessage({ id, done: true, blob: new Blob(blobs, { type: 'application/octet-stream' }), inSize: total, outSize, seconds });
}

onmessage = async ({ data }) => {
  if (data.op === 'threads') {
    threadsReady = await prepareThreads(data.threads).catch(() => 1);
    postMessage({ id: data.id, threads: threadsReady });
    return;
  }
  try {
    await run(data);
  } catch (error) {
    const known = error instanceof TavoError;
    postMessage({
      id: data.id,
      error: { known, result: known ? error.result : 0, message: String(error && error.message || error) },
    });
  }
};
postMessage({ ready: true, isolated: globalThis.crossOriginIsolated === true, processors: navigator.hardwareConcurrency || 1 });
