// A stream keeps the workers it runs on when a call for more threads
// replaces the module meanwhile (a file of its own: the first module of the
// process must be the small one).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { compressSync, createCompress, moduleMemory, prepareThreads } from '../src/node.mjs';
import { chunks, equalBytes, join, readCorpus } from './support.mjs';

const data = join([readCorpus('large/E.coli'), readCorpus('large/world192.txt')]);

test('a stream keeps its workers when more threads are prepared meanwhile', async () => {
  const one = compressSync(data);
  await prepareThreads(2);
  const stream = createCompress({ threads: 2 });
  const out = [];
  stream.on('data', (piece) => out.push(new Uint8Array(piece)));
  const ended = new Promise((resolve, reject) => stream.on('end', resolve).on('error', reject));
  const pieces = chunks(data, 9, 400000);
  const half = pieces.length >> 1;
  for (const piece of pieces.slice(0, half)) stream.write(piece);
  // A larger module replaces the one the stream runs on.
  assert.equal(await prepareThreads(6), 6);
  assert.ok(moduleMemory().threads > 0);
  for (const piece of pieces.slice(half)) stream.write(piece);
  stream.end();
  await ended;
  assert.ok(equalBytes(join(out), one));
  assert.ok(equalBytes(compressSync(data, { threads: 6 }), one));
});
