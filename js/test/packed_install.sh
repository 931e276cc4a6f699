#!/usr/bin/env bash
# The tarball of npm pack, installed into an empty folder and used as a
# user would: imported by its name, from an ES module and through the
# declared types' entry, with nothing from this tree on the path.
set -euo pipefail
js=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: packed_install.sh OUTPUT_FOLDER}
mkdir -p "$out"
out=$(cd "$out" && pwd)
tarball=$(cd "$js" && npm pack --silent --pack-destination "$out")
user=$(mktemp -d)
trap 'rm -rf "$user"' EXIT
cd "$user"
npm init -y >/dev/null
npm install --no-audit --no-fund --offline --silent "$out/$tarball"
# What the tarball holds, and nothing of the tests or the page.
tar -tzf "$out/$tarball" | sort > "$out/tarball-contents.txt"
! grep -E 'test/|web/|node_modules/|bench/' "$out/tarball-contents.txt"
cat > use.mjs <<'JS'
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import * as tavo from 'tavocompress';

const text = new TextEncoder().encode('a user of the package compresses this, and this, and this again. '.repeat(200));
const file = tavo.compressSync(text);
assert.deepEqual(tavo.decompressSync(file), text);
assert.deepEqual(await tavo.decompress(await tavo.compress(text, { threads: 2, ascii: true })), text);
assert.throws(() => tavo.decompressSync(file.subarray(0, 40)), tavo.TavoError);
const chunks = [];
for await (const piece of new Blob([file]).stream().pipeThrough(new tavo.TavoDecompressionStream())) chunks.push(piece);
assert.equal(Buffer.concat(chunks).length, text.length);
const require = createRequire(import.meta.url);
const manifest = require('tavocompress/package.json');
assert.equal(manifest.name, 'tavocompress');
assert.deepEqual(Object.keys(manifest.dependencies ?? {}), []);
const types = require('node:fs').readFileSync(require.resolve('tavocompress/package.json').replace('package.json', 'index.d.ts'), 'utf8');
assert.match(types, /export function compressSync/);
console.log(`installed ${manifest.name} ${manifest.version}: ${text.length} bytes -> ${file.length} and back`);
JS
node use.mjs
