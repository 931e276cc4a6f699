// The package beside pako and fflate (deflate level 1, inflate of their
// default level) and beside the native library's one-shot calls
// (native_timer), in one run, in interleaved rounds so that a change in the
// machine's load touches all of them alike.  Prints the best time of each
// over the rounds and the ratios the package is judged by.
//   node bench/bench.mjs [--rounds N] [--json] [--native PATH]
// run_bench.sh builds what it needs; pin it with taskset on a busy machine.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import * as fflate from 'fflate';
import pako from 'pako';

import { compressSync, decompressSync, prepareThreads } from '../src/node.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const rounds = Number(option('--rounds', 5));
const asJson = args.includes('--json');
const repository = fileURLToPath(new URL('../../', import.meta.url));
const native = option('--native', `${repository}build-js/native_timer`);

function joined(groups) {
  const parts = [];
  for (const group of groups) {
    for (const name of readdirSync(`${repository}corpus/${group}`).sort()) {
      parts.push(readFileSync(`${repository}corpus/${group}/${name}`));
    }
  }
  return new Uint8Array(Buffer.concat(parts));
}

const inputs = [
  { name: 'Canterbury+Calgary', data: joined(['canterbury', 'calgary']) },
  { name: 'whole corpus', data: joined(['artificial', 'calgary', 'canterbury', 'large', 'misc']) },
];

const threads = 4;
// Calls of each codec per round, the best counted.
const NATIVE_CALLS = 3;
const ready = await prepareThreads(threads);
if (ready !== threads) throw new Error(`only ${ready} threads`);

function time(run) {
  const start = performance.now();
  const out = run();
  return { seconds: (performance.now() - start) / 1000, out };
}

const results = [];
const scratch = mkdtempSync(join(tmpdir(), 'tavo-bench-'));
try {
  for (const { name, data } of inputs) {
    const file = join(scratch, 'input');
    writeFileSync(file, data);
    const packed = {
      binary: compressSync(data),
      ascii: compressSync(data, { ascii: true }),
      pako: pako.deflate(data),
      fflate: fflate.deflateSync(data),
    };
    const cases = {
      'tavo-js compress binary': () => compressSync(data),
      'tavo-js compress ascii': () => compressSync(data, { ascii: true }),
      [`tavo-js compress binary ${threads}T`]: () => compressSync(data, { threads }),
      [`tavo-js compress ascii ${threads}T`]: () => compressSync(data, { ascii: true, threads }),
      'tavo-js extract binary': () => decompressSync(packed.binary),
      'tavo-js extract ascii': () => decompressSync(packed.ascii),
      'pako deflate level 1': () => pako.deflate(data, { level: 1 }),
      'pako inflate': () => pako.inflate(packed.pako),
      'fflate deflate level 1': () => fflate.deflateSync(data, { level: 1 }),
      'fflate inflate': () => fflate.inflateSync(packed.fflate),
    };
    const best = {};
    const sizes = {};
    // Warm-up: the engines reach their optimized code before any timing.
    for (const run of Object.values(cases)) run();
    for (let round = 0; round < rounds; round++) {
      const measured = JSON.parse(execFileSync(native, [file, String(NATIVE_CALLS)], { encoding: 'utf8' }));
      for (const [key, seconds] of Object.entries(measured)) {
        if (key.startsWith('compress_') || key.startsWith('extract_')) {
          const label = `native ${key.replace(/_/g, ' ').replace(/ t(\d+)$/, (m, n) => (n === '1' ? '' : ` ${n}T`))}`;
          best[label] = Math.min(best[label] ?? Infinity, seconds);
        }
      }
      // As many calls of each as the native timer makes in a round.
      for (const [label, run] of Object.entries(cases)) {
        for (let call = 0; call < NATIVE_CALLS; call++) {
          const { seconds, out } = time(run);
          best[label] = Math.min(best[label] ?? Infinity, seconds);
          sizes[label] = out.length;
        }
      }
    }
    const speed = (label) => data.length / 1e6 / best[label];
    const ratio = (a, b) => speed(a) / speed(b);
    results.push({
      input: name,
      bytes: data.length,
      speeds: Object.fromEntries(Object.keys(best).map((label) => [label, speed(label)])),
      sizes,
      ratios: {
        'extract binary / native': ratio('tavo-js extract binary', 'native extract binary'),
        'extract ascii / native': ratio('tavo-js extract ascii', 'native extract ascii'),
        'extract binary / pako inflate': ratio('tavo-js extract binary', 'pako inflate'),
        'extract binary / fflate inflate': ratio('tavo-js extract binary', 'fflate inflate'),
        'extract ascii / pako inflate': ratio('tavo-js extract ascii', 'pako inflate'),
        'extract ascii / fflate inflate': ratio('tavo-js extract ascii', 'fflate inflate'),
        'compress binary 1T / native': ratio('tavo-js compress binary', 'native compress binary'),
        'compress ascii 1T / native': ratio('tavo-js compress ascii', 'native compress ascii'),
        [`compress binary ${threads}T / pako level 1`]: ratio(`tavo-js compress binary ${threads}T`, 'pako deflate level 1'),
        [`compress binary ${threads}T / fflate level 1`]: ratio(`tavo-js compress binary ${threads}T`, 'fflate deflate level 1'),
      },
    });
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}

if (asJson) {
  console.log(JSON.stringify({ rounds, node: process.version, results }, null, 2));
} else {
  console.log(`Node ${process.version}, best of ${rounds} interleaved rounds of ${NATIVE_CALLS} calls each, MB/s of uncompressed data`);
  for (const result of results) {
    console.log(`\n${result.input} (${(result.bytes / 1e6).toFixed(1)} MB)`);
    for (const [label, value] of Object.entries(result.speeds)) {
      const size = result.sizes[label] !== undefined && label.includes('compress') || label.includes('deflate')
        ? `  ratio ${(result.bytes / result.sizes[label]).toFixed(3)}` : '';
      console.log(`  ${label.padEnd(32)} ${value.toFixed(1).padStart(8)}${size}`);
    }
    console.log('  ratios:');
    for (const [label, value] of Object.entries(result.ratios)) console.log(`    ${label.padEnd(36)} ${value.toFixed(2)}`);
  }
}
process.exit(0);
