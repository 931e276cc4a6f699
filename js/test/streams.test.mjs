// Streaming in pieces of random sizes gives the one-shot bytes, on every
// form: Node Transforms, WHATWG TransformStreams, the promise forms; joined
// files extract to their contents joined; memory stays flat.
import assert from 'node:assert/strict';
import { Readable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { test } from 'node:test';

import {
  compress, compressSync, createCompress, createDecompress, decompress, decompressSync, moduleMemory,
  TavoCompressionStream, TavoDecompressionStream,
} from '../src/node.mjs';
import { chunks, equalBytes, join, readCorpus } from './support.mjs';

const inputs = ['canterbury/alice29.txt', 'calgary/pic', 'artificial/aaa.txt', 'canterbury/grammar.lsp']
  .map((name) => ({ name, data: readCorpus(name) }));
const settings = [{}, { ascii: true, dictionary: 1024 }, { checksum: false, dictionary: 2048 }];

async function throughNode(transform, pieces) {
  const out = [];
  await pipeline(Readable.from(pieces, { objectMode: false }), transform, async function* (source) {
    for await (const piece of source) out.push(new Uint8Array(piece));
  });
  return join(out);
}

async function throughWeb(stream, pieces) {
  const source = new ReadableStream({
    start(controller) {
      for (const piece of pieces) controller.enqueue(piece);
      controller.close();
    },
  });
  const out = [];
  for await (const piece of source.pipeThrough(stream)) out.push(piece);
  return join(out);
}

test('Node Transform streams in random pieces give the one-shot bytes, and extract back', async () => {
  let seed = 1;
  for (const { name, data } of inputs) {
    for (const options of settings) {
      const expected = compressSync(data, options);
      const label = `${name} ${JSON.stringify(options)}`;
      const ours = await throughNode(createCompress(options), chunks(data, seed++));
      assert.ok(equalBytes(ours, expected), `${label}: compressed in pieces`);
      const back = await throughNode(createDecompress(), chunks(expected, seed++, 5000));
      assert.ok(equalBytes(back, data), `${label}: extracted in pieces`);
    }
  }
});

test('WHATWG TransformStreams in random pieces give the one-shot bytes, and extract back', async () => {
  let seed = 100;
  for (const { name, data } of inputs) {
    for (const options of settings) {
      const expected = compressSync(data, options);
      const label = `${name} ${JSON.stringify(options)}`;
      const ours = await throughWeb(new TavoCompressionStream(options), chunks(data, seed++));
      assert.ok(equalBytes(ours, expected), `${label}: compressed in pieces`);
      const back = await throughWeb(new TavoDecompressionStream(), chunks(expected, seed++, 3000));
      assert.ok(equalBytes(back, data), `${label}: extracted in pieces`);
    }
  }
});

test('a piece of one byte at a time through the reader', async () => {
  const data = readCorpus('canterbury/grammar.lsp');
  const file = compressSync(data);
  const pieces = [...file].map((byte) => Uint8Array.of(byte));
  assert.ok(equalBytes(await throughWeb(new TavoDecompressionStream(), pieces), data));
});

test('the promise forms give the sync bytes', async () => {
  for (const { data } of inputs) {
    const expected = compressSync(data, { ascii: true });
    assert.ok(equalBytes(await compress(data, { ascii: true }), expected));
    assert.ok(equalBytes(await decompress(expected), data));
  }
});

test('joined files, with and without trailers, extract to their contents joined', async () => {
  const [a, b, c] = inputs.map((input) => input.data);
  const joined = join([compressSync(a), compressSync(b, { checksum: false, ascii: true }), compressSync(c)]);
  const expected = join([a, b, c]);
  assert.ok(equalBytes(decompressSync(joined), expected));
  assert.ok(equalBytes(await decompress(joined), expected));
  assert.ok(equalBytes(await throughWeb(new TavoDecompressionStream(), chunks(joined, 7, 9000)), expected));
  // Zero bytes after the last member are padding, as gzip treats them.
  assert.ok(equalBytes(decompressSync(join([compressSync(a), new Uint8Array(10)])), a));
});

test('memory: a 48 MiB stream and a hundred calls leave the module\'s memory where it was', async () => {
  compressSync(readCorpus('calgary/book1'));
  decompressSync(compressSync(readCorpus('calgary/book1')));
  const before = moduleMemory().plain;
  // 48 MiB of text-like data, made piece by piece, never held whole.
  const piece = readCorpus('calgary/book2');
  const pieces = function* () {
    for (let made = 0; made < 48 << 20; made += piece.length) yield piece;
  };
  let compressed = 0;
  const outputs = [];
  await pipeline(Readable.from(pieces()), createCompress(), async function* (source) {
    for await (const out of source) {
      compressed += out.length;
      if (outputs.length < 4) outputs.push(out);
    }
  });
  assert.ok(compressed > 0);
  for (let i = 0; i < 100; i++) decompressSync(compressSync(inputs[i % inputs.length].data));
  assert.equal(moduleMemory().plain, before);
  assert.ok(before <= 32 << 20, `module memory ${before}`);
});
