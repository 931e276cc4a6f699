// What the tests share: the corpus of the repository, the native tavo of
// this tree (js/run_tests.sh builds it; TAVO_CLI names another), a seeded
// random source, and chunking.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const repository = fileURLToPath(new URL('../../', import.meta.url));
export const tavo = process.env.TAVO_CLI || `${repository}build-js-native/tavo`;
if (!existsSync(tavo)) throw new Error(`${tavo} is missing: js/run_tests.sh builds it (or set TAVO_CLI)`);

export function corpusFiles() {
  const files = [];
  for (const group of ['artificial', 'calgary', 'canterbury', 'large', 'misc']) {
    for (const name of readdirSync(`${repository}corpus/${group}`).sort()) {
      files.push({ name: `${group}/${name}`, path: `${repository}corpus/${group}/${name}` });
    }
  }
  return files;
}

export const readCorpus = (name) => new Uint8Array(readFileSync(`${repository}corpus/${name}`));

// tavo's output for a file and options as the package takes them.
export function tavoCompress(path, { ascii = false, dictionary = 4096, checksum = true } = {}) {
  const args = ['-c'];
  if (ascii) args.push('--ascii');
  args.push(`--dict=${dictionary}`);
  if (!checksum) args.push('--no-check');
  args.push(path);
  return new Uint8Array(execFileSync(tavo, args, { maxBuffer: 1 << 30 }));
}

// The six headers: binary and ASCII literals, three dictionaries.
export const headers = [false, true].flatMap((ascii) =>
  [1024, 2048, 4096].map((dictionary) => ({ ascii, dictionary })));

// A small deterministic generator (xorshift32), so a failure repeats.
export function random(seed) {
  let x = seed >>> 0 || 1;
  return (limit) => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x % limit;
  };
}

// Cuts bytes into pieces of random sizes from 0 to most bytes; zero-length
// pieces are kept, as a stream may be handed them.
export function chunks(bytes, seed, most = 70000) {
  const next = random(seed);
  const pieces = [];
  for (let at = 0; at < bytes.length;) {
    const size = next(4) === 0 ? next(16) : next(most + 1);
    pieces.push(bytes.subarray(at, at + size));
    at += size;
  }
  return pieces;
}

export function join(pieces) {
  const size = pieces.reduce((sum, piece) => sum + piece.length, 0);
  const out = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    out.set(piece, at);
    at += piece.length;
  }
  return out;
}

export function equalBytes(a, b) {
  return a.length === b.length && Buffer.compare(Buffer.from(a.buffer, a.byteOffset, a.length),
    Buffer.from(b.buffer, b.byteOffset, b.length)) === 0;
}
