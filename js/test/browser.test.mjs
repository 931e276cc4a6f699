// The page in Debian's headless Chromium, served from 127.0.0.1 by
// web/serve.mjs: a corpus file uploaded, compressed, downloaded and
// compared with tavo's file; the download extracted back; a damaged and a
// foreign file show what is wrong.  A screenshot of the page is kept in
// build-js/screenshot.png.  TAVO_JS_LARGE=0 skips the 100 MB round trip.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createWriteStream, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join as joinPath } from 'node:path';
import { after, before, test } from 'node:test';
import { once } from 'node:events';

import { launchChromium } from './browser_launch.mjs';
import { equalBytes, readCorpus, repository, tavoCompress } from './support.mjs';

const work = mkdtempSync(joinPath(tmpdir(), 'tavo-page-'));
const downloads = joinPath(work, 'downloads');
mkdirSync(downloads);
let server;
let url;
let chromium;
let page;

before(async () => {
  server = spawn(process.execPath, [new URL('../web/serve.mjs', import.meta.url).pathname, '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const [line] = await once(server.stdout, 'data');
  url = line.toString().trim();
  chromium = await launchChromium();
  page = await chromium.browser.newPage();
  await page.setViewport({ width: 1100, height: 760 });
  page.on('pageerror', (error) => console.error('page error:', error.message));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="1"]', { timeout: 20000 });
});

after(async () => {
  await chromium?.close();
  server?.kill();
  rmSync(work, { recursive: true, force: true });
});

// Runs one file through the page and waits for its row to be done.
async function run(path, button, threads = '1') {
  await page.select('#threads', threads);
  const rows = await page.$$eval('#rows tr', (list) => list.length);
  const input = await page.$('#files');
  await input.uploadFile(path);
  await page.click(button);
  await page.waitForFunction((n) => {
    const row = document.querySelectorAll('#rows tr')[n];
    return row && (row.dataset.state === 'done' || row.dataset.state === 'error');
  }, { timeout: 120000, polling: 50 }, rows);
  return page.evaluate((n) => {
    const row = document.querySelectorAll('#rows tr')[n];
    return { state: row.dataset.state, text: row.cells[1].textContent, cells: [...row.cells].map((c) => c.textContent) };
  }, rows);
}

// Clicks the last row's download link and waits for the whole file.
async function download(name) {
  const target = joinPath(downloads, name);
  rmSync(target, { force: true });
  await page.$$eval('#rows tr a', (links) => links[links.length - 1].click());
  for (let waited = 0; waited < 60000; waited += 50) {
    const partial = readdirSync(downloads).some((file) => file.endsWith('.crdownload'));
    if (existsSync(target) && !partial) return new Uint8Array(readFileSync(target));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no download of ${name}`);
}

test('the page is cross-origin isolated and offers threads', async () => {
  assert.equal(await page.evaluate(() => globalThis.crossOriginIsolated), true);
  const counts = await page.$$eval('#threads option', (options) => options.map((o) => o.value));
  assert.ok(counts.includes('2'), counts.join());
});

test('compress a corpus file, download it: tavo\'s bytes; extract the download: the original', async () => {
  const source = `${repository}corpus/canterbury/alice29.txt`;
  for (const threads of ['1', '2']) {
    const done = await run(source, '#compress', threads);
    assert.equal(done.state, 'done', done.text);
    const file = await download('alice29.txt.tvc');
    assert.ok(equalBytes(file, tavoCompress(source)), `threads ${threads}: differs from tavo's file`);
  }
  const back = await run(joinPath(downloads, 'alice29.txt.tvc'), '#extract');
  assert.equal(back.state, 'done', back.text);
  assert.ok(equalBytes(await download('alice29.txt'), readCorpus('canterbury/alice29.txt')));
});

test('the package on the page\'s main thread: threads give tavo\'s bytes, quietly', async () => {
  const source = `${repository}corpus/large/world192.txt`;
  const warnings = [];
  const listen = (message) => {
    if (['warn', 'warning', 'error'].includes(message.type())) warnings.push(message.text());
  };
  page.on('console', listen);
  const result = await page.evaluate(async (bytes) => {
    const tavo = await import('/src/browser.mjs');
    const threads = await tavo.prepareThreads(4);
    return { threads, packed: [...tavo.compressSync(new Uint8Array(bytes), { threads: 4 })] };
  }, [...readCorpus('large/world192.txt')]);
  page.off('console', listen);
  assert.equal(result.threads, 4);
  assert.ok(equalBytes(Uint8Array.from(result.packed), tavoCompress(source)));
  assert.deepEqual(warnings, []);
});

test('a damaged file and a foreign file say what is wrong', async () => {
  const file = tavoCompress(`${repository}corpus/canterbury/fields.c`);
  file[file.length - 3] ^= 1;
  writeFileSync(joinPath(work, 'fields.c.tvc'), file);
  const damaged = await run(joinPath(work, 'fields.c.tvc'), '#extract');
  assert.equal(damaged.state, 'error');
  assert.match(damaged.text, /damaged.*checksum.*result 25/);
  const foreign = await run(`${repository}corpus/canterbury/xargs.1`, '#extract');
  assert.equal(foreign.state, 'error');
  assert.match(foreign.text, /not a \.tvc file.*result 24/);
  mkdirSync(`${repository}build-js`, { recursive: true });
  await page.screenshot({ path: `${repository}build-js/screenshot.png`, fullPage: true });
});

test('without cross-origin isolation: one thread, the same bytes', async () => {
  const plain = spawn(process.execPath, [new URL('../web/serve.mjs', import.meta.url).pathname, '0', '--no-isolation'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  try {
    const [line] = await once(plain.stdout, 'data');
    const other = await chromium.browser.newPage();
    await other.goto(line.toString().trim());
    await other.waitForSelector('body[data-ready="1"]', { timeout: 20000 });
    assert.equal(await other.evaluate(() => globalThis.crossOriginIsolated), false);
    assert.deepEqual(await other.$$eval('#threads option', (options) => options.map((o) => o.value)), ['1']);
    // The package itself, asked for threads on such a page: one, silently.
    const text = readCorpus('canterbury/alice29.txt');
    const result = await other.evaluate(async (bytes) => {
      const tavo = await import('/src/browser.mjs');
      const data = new Uint8Array(bytes);
      const threads = await tavo.prepareThreads(4);
      const packed = tavo.compressSync(data, { threads: 4 });
      const streamed = [];
      const stream = new Blob([data]).stream().pipeThrough(new tavo.TavoCompressionStream({ threads: 4 }));
      for await (const piece of stream) streamed.push(...piece);
      return { threads, packed: [...packed], streamed };
    }, [...text]);
    assert.equal(result.threads, 1);
    const expected = tavoCompress(`${repository}corpus/canterbury/alice29.txt`);
    assert.ok(equalBytes(Uint8Array.from(result.packed), expected));
    assert.ok(equalBytes(Uint8Array.from(result.streamed), expected));
    await other.close();
  } finally {
    plain.kill();
  }
});

// Resident memory from /proc of the browser's processes: all of them, and
// the renderers alone (the tab, its worker with it).
function chromiumResident(rootPid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const total = { all: 0, renderers: 0 };
  const pending = [rootPid];
  while (pending.length) {
    const pid = pending.pop();
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const bytes = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) * 1024;
      total.all += bytes;
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) total.renderers += bytes;
    } catch {
      // gone meanwhile
    }
    pending.push(...(children.get(pid) ?? []));
  }
  return total;
}

test('100 MB: compressed and extracted, the progress bar moves, the page answers, the memory stays bounded',
  { skip: process.env.TAVO_JS_LARGE === '0' }, async () => {
    const size = 100 * 1000 * 1000;
    const big = joinPath(work, 'large.bin');
    const out = createWriteStream(big);
    const pieces = ['large/bible.txt', 'large/E.coli', 'calgary/pic', 'calgary/obj2'].map(readCorpus);
    for (let written = 0, i = 0; written < size; i++) {
      const piece = pieces[i % pieces.length].subarray(0, size - written);
      if (!out.write(piece)) await once(out, 'drain');
      written += piece.length;
    }
    out.end();
    await once(out, 'finish');
    const browserPid = chromium.browser.process().pid;
    for (const [path, button, name] of [[big, '#compress', 'large.bin.tvc'], [null, '#extract', 'large.bin']]) {
      const baseline = chromiumResident(browserPid);
      const file = path ?? joinPath(downloads, 'large.bin.tvc');
      const rows = await page.$$eval('#rows tr', (list) => list.length);
      const input = await page.$('#files');
      await input.uploadFile(file);
      await page.select('#threads', '2');
      await page.click(button);
      // While it runs: the page's main thread answers within a frame or
      // so, and the bar takes several values on its way.
      const seen = new Set();
      let slowest = 0;
      const peak = { all: 0, renderers: 0 };
      for (;;) {
        const asked = performance.now();
        const state = await page.evaluate((n) => {
          const row = document.querySelectorAll('#rows tr')[n];
          const bar = row?.querySelector('progress');
          return { state: row?.dataset.state, value: bar ? bar.value : null };
        }, rows);
        slowest = Math.max(slowest, performance.now() - asked);
        const now = chromiumResident(browserPid);
        peak.all = Math.max(peak.all, now.all);
        peak.renderers = Math.max(peak.renderers, now.renderers);
        if (state.value !== null) seen.add(Number(state.value.toFixed(2)));
        if (state.state) break;
        await new Promise((resolve) => setTimeout(resolve, 40));
      }
      const row = await page.evaluate((n) => document.querySelectorAll('#rows tr')[n].cells[1].textContent, rows);
      // At least one value on the way, between empty and full.
      const between = [...seen].filter((value) => value > 0 && value < 1);
      assert.ok(between.length >= 1, `${button}: the bar took only ${[...seen]}`);
      assert.ok(slowest < 1000, `${button}: the page took ${slowest.toFixed(0)} ms to answer`);
      const tab = peak.renderers - baseline.renderers;
      const all = peak.all - baseline.all;
      console.log(`${button}: ${seen.size} bar values, slowest answer ${slowest.toFixed(0)} ms, ` +
        `the tab's memory grew by ${(tab / 1e6).toFixed(0)} MB, the whole browser's by ` +
        `${(all / 1e6).toFixed(0)} MB, for a ${size / 1e6} MB file`);
      assert.ok(tab < 3 * size, `${button}: the tab grew by ${tab} bytes`);
      assert.ok(all < 5 * size, `${button}: the browser grew by ${all} bytes`);
      assert.match(row, /download/);
      const result = await download(name);
      if (button === '#extract') {
        assert.equal(result.length, size);
        assert.ok(equalBytes(result, new Uint8Array(readFileSync(big))));
      }
    }
  });
