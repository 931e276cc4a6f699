#!/usr/bin/env node
// A small static server for the page and the tests: the package folder on
// 127.0.0.1 only, with the headers that make the page cross-origin isolated
// (so that its worker may use threads).  node web/serve.mjs [PORT]; port 0
// takes a free one; --no-isolation leaves those headers out, as a plain
// static host would (the page then runs on one thread).  It prints the
// page's address on its first line.
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

const words = process.argv.slice(2);
const isolated = !words.includes('--no-isolation');
const isolation = {
  ...(isolated ? {
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
    'Cross-Origin-Resource-Policy': 'same-origin',
  } : {}),
  'X-Content-Type-Options': 'nosniff',
  'Cache-Control': 'no-cache',
};

function fileOf(url) {
  let path;
  try {
    path = decodeURIComponent(new URL(url, 'http://x').pathname);
  } catch {
    return null;
  }
  if (path === '/') return null;
  if (path.endsWith('/')) path += 'index.html';
  const full = normalize(join(root, path));
  // Nothing outside the package folder, nothing hidden, no installed modules.
  if (!full.startsWith(root) || full.split(sep).some((part) => part.startsWith('.') || part === 'node_modules')) {
    return undefined;
  }
  return full;
}

const server = createServer((request, response) => {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405, { Allow: 'GET, HEAD', ...isolation }).end();
    return;
  }
  const file = fileOf(request.url);
  if (file === null) {
    response.writeHead(302, { Location: '/web/', ...isolation }).end();
    return;
  }
  let stat;
  try {
    stat = file && statSync(file);
  } catch {
    stat = null;
  }
  if (!stat || !stat.isFile()) {
    response.writeHead(404, { 'Content-Type': 'text/plain', ...isolation }).end('not found\n');
    return;
  }
  response.writeHead(200, {
    'Content-Type': types[extname(file)] || 'application/octet-stream',
    'Content-Length': stat.size,
    ...isolation,
  });
  if (request.method === 'HEAD') response.end();
  else createReadStream(file).pipe(response);
});

const port = Number(words.find((word) => !word.startsWith('--')) ?? process.env.PORT ?? 8080);
server.listen(port, '127.0.0.1', () => {
  console.log(`http://127.0.0.1:${server.address().port}/web/`);
});
