// Damaged, cut and foreign inputs throw a TavoError with the library's
// result and message, on every form, and never give output silently.
import assert from 'node:assert/strict';
import { Readable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { test } from 'node:test';

import {
  compressSync, constants as C, createDecompress, decompress, decompressSync, TavoDecompressionStream, TavoError,
} from '../src/node.mjs';
import { join, readCorpus } from './support.mjs';

const data = readCorpus('canterbury/alice29.txt');
const file = compressSync(data);
const bare = compressSync(data, { checksum: false });
const trailerAt = file.length - C.TAVO_TRAILER_SIZE;

function changed(bytes, at, value) {
  const copy = bytes.slice();
  copy[at] = value === undefined ? copy[at] ^ 0x40 : value;
  return copy;
}

const cases = [
  ['an empty input', new Uint8Array(0), C.TAVO_TRUNCATED],
  ['one byte', Uint8Array.of(0), C.TAVO_TRUNCATED],
  ['a foreign file (a zip header)', Uint8Array.of(0x50, 0x4b, 0x03, 0x04, 10, 0, 0, 0), C.TAVO_UNKNOWN_FORMAT],
  ['a foreign file (text)', new TextEncoder().encode('plain words, no stream'), C.TAVO_UNKNOWN_FORMAT],
  // A header the format does not know begins no stream: tavo says "not a
  // compressed stream" first, "trailing garbage" after a member.
  ['a header with no dictionary code', Uint8Array.of(0, 7, 0, 0, 0, 0), C.TAVO_UNKNOWN_FORMAT],
  ['a file cut inside its stream', file.subarray(0, 30000), C.TAVO_TRUNCATED],
  ['a file cut inside its trailer', file.subarray(0, file.length - 5), C.TAVO_TRUNCATED],
  ['a bare stream cut short', bare.subarray(0, bare.length - 3), C.TAVO_TRUNCATED],
  ['a trailer whose checksum differs', changed(file, file.length - 1), C.TAVO_BAD_CHECKSUM],
  ['a trailer whose size differs', changed(file, trailerAt + 4), C.TAVO_BAD_SIZE],
  // A forged size must neither be believed nor make room for 2 GB.
  ['a trailer announcing 2 GB', changed(file, trailerAt + 7, 0x7f), C.TAVO_BAD_SIZE],
  ['bytes after the last member', join([file, new TextEncoder().encode('junk')]), C.TAVO_TRAILING_DATA],
  ['bytes after a bare stream', join([bare, Uint8Array.of(0x99)]), C.TAVO_TRAILING_DATA],
  ['a second member with no dictionary code', join([file, Uint8Array.of(1, 9, 0, 0)]), C.TAVO_TRAILING_DATA],
];

function assertTavoError(error, result, label) {
  assert.ok(error instanceof TavoError, `${label}: ${error}`);
  assert.ok(error instanceof Error);
  assert.equal(error.name, 'TavoError');
  assert.equal(error.result, result, `${label}: result ${error.result} (${error.message})`);
  assert.ok(error.message.length > 0);
}

test('damaged, cut and foreign inputs throw the library\'s result: decompressSync', () => {
  for (const [label, input, result] of cases) {
    assert.throws(() => decompressSync(input), (error) => {
      assertTavoError(error, result, label);
      return true;
    });
  }
});

test('the same from decompress(), the Node stream and the WHATWG stream', async () => {
  for (const [label, input, result] of cases) {
    await assert.rejects(decompress(input), (error) => (assertTavoError(error, result, label), true));
    const out = [];
    await assert.rejects(pipeline(Readable.from([input]), createDecompress(), async function* (source) {
      for await (const piece of source) out.push(piece);
    }), (error) => (assertTavoError(error, result, `${label} (Node stream)`), true));
    const stream = new Blob([input]).stream().pipeThrough(new TavoDecompressionStream());
    await assert.rejects((async () => {
      for await (const piece of stream) out.push(piece);
    })(), (error) => (assertTavoError(error, result, `${label} (WHATWG stream)`), true));
  }
});

test('a byte changed anywhere in a file\'s stream never extracts silently', () => {
  // Without the trailer most of these would give other data; with it every
  // one must fail.
  const small = compressSync(readCorpus('canterbury/grammar.lsp'));
  for (let at = 0; at < small.length - C.TAVO_TRAILER_SIZE; at += 7) {
    assert.throws(() => decompressSync(changed(small, at)), TavoError, `byte ${at}`);
  }
});

test('the message is the library\'s own text for the result', () => {
  assert.throws(() => decompressSync(changed(file, file.length - 1)), (error) => {
    assert.match(error.message, /checksum/);
    return true;
  });
  assert.throws(() => decompressSync(Uint8Array.of(0x50, 0x4b, 3, 4)), (error) => {
    assert.match(error.message, /not a TavoCompress file/);
    return true;
  });
});
