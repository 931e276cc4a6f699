// Compression on several workers gives the one-thread bytes, for every
// count, header and way of handing the input in; before the workers are
// ready a sync call runs on one thread, with the same bytes.
import assert from 'node:assert/strict';
import { availableParallelism } from 'node:os';
import { Readable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { test } from 'node:test';

import { compress, compressSync, createCompress, decompressSync, prepareThreads } from '../src/node.mjs';
import { chunks, equalBytes, join, readCorpus } from './support.mjs';

// Large enough for many segments per worker.
const data = join([readCorpus('large/E.coli'), readCorpus('large/world192.txt'), readCorpus('calgary/pic')]);

test('threads give the one-thread bytes: counts 2, 3, 4 and 0 (every processor)', async () => {
  for (const options of [{}, { ascii: true, dictionary: 1024 }, { checksum: false, dictionary: 2048 }]) {
    const one = compressSync(data, options);
    // Not prepared yet at the first round: one thread, silently.
    assert.ok(equalBytes(compressSync(data, { ...options, threads: 4 }), one));
    for (const threads of [2, 3, 4, 0]) {
      const got = await prepareThreads(threads);
      assert.equal(got, threads === 0 ? availableParallelism() : threads);
      const label = `${JSON.stringify(options)} threads ${threads}`;
      assert.ok(equalBytes(compressSync(data, { ...options, threads }), one), `${label}: sync`);
      assert.ok(equalBytes(await compress(data, { ...options, threads }), one), `${label}: promise`);
    }
    assert.ok(equalBytes(decompressSync(one), data));
  }
});

test('threads through a stream in random pieces give the one-thread bytes', async () => {
  const one = compressSync(data);
  for (const [threads, seed] of [[2, 5], [4, 6]]) {
    const out = [];
    await pipeline(Readable.from(chunks(data, seed, 300000)), createCompress({ threads }), async function* (source) {
      for await (const piece of source) out.push(new Uint8Array(piece));
    });
    assert.ok(equalBytes(join(out), one), `threads ${threads}`);
  }
});

test('small inputs on many threads', async () => {
  await prepareThreads(4);
  for (const size of [0, 1, 100, 4096, 70000]) {
    const piece = data.subarray(0, size);
    assert.ok(equalBytes(compressSync(piece, { threads: 4 }), compressSync(piece)), `size ${size}`);
  }
});
