// The package's bytes are tavo's: every corpus file in all six headers, as
// tavo's file (the trailer) and as the bare stream; and they extract back.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { compressSync, decompressSync } from '../src/node.mjs';
import { corpusFiles, equalBytes, headers, tavoCompress } from './support.mjs';

for (const checksum of [true, false]) {
  test(`corpus, six headers, ${checksum ? 'files with the trailer' : 'bare streams'}: tavo's bytes`, () => {
    for (const file of corpusFiles()) {
      const data = new Uint8Array(readFileSync(file.path));
      for (const header of headers) {
        const options = { ...header, checksum };
        const ours = compressSync(data, options);
        const label = `${file.name} ${JSON.stringify(options)}`;
        assert.ok(equalBytes(ours, tavoCompress(file.path, options)), `${label}: differs from tavo's`);
        assert.ok(equalBytes(decompressSync(ours), data), `${label}: does not extract back`);
      }
    }
  });
}

test('an empty input gives the library\'s 4-byte stream, and its trailer', () => {
  const bare = compressSync(new Uint8Array(0), { checksum: false });
  assert.equal(bare.length, 4);
  const file = compressSync(new Uint8Array(0));
  assert.equal(file.length, 4 + 20);
  assert.deepEqual([...file.subarray(4, 8)], [0x54, 0x56, 0x43, 0x4b]);
  assert.equal(decompressSync(file).length, 0);
  assert.equal(decompressSync(bare).length, 0);
});

test('every input form is taken: Buffer, Uint8Array views, other views, ArrayBuffer', () => {
  const data = new TextEncoder().encode('some text, some text, some more text '.repeat(50));
  const expected = compressSync(data);
  const padded = new Uint8Array(data.length + 7);
  padded.set(data, 3);
  const forms = [Buffer.from(data), padded.subarray(3, 3 + data.length), new DataView(data.buffer), data.buffer];
  for (const form of forms) assert.ok(equalBytes(compressSync(form), expected), form.constructor.name);
  assert.ok(decompressSync(Buffer.from(expected)) instanceof Uint8Array);
  assert.throws(() => compressSync('text'), TypeError);
  assert.throws(() => compressSync(data, { dictionary: 3000 }), RangeError);
  assert.throws(() => compressSync(data, { threads: -1 }), RangeError);
  assert.throws(() => compressSync(data, { threads: 257 }), RangeError);
  assert.throws(() => compressSync(data, { threads: 1.5 }), RangeError);
});
