// What the end-to-end benchmarks share: files served from 127.0.0.1 as a web server sends them
// (with pages of a benchmark's own), a free port, a GET that fails on anything but 200 (from
// another loopback address if asked), the proxy's start-up and the median.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');

const types = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.svg': 'image/svg+xml',
  '.png': 'image/png', '.woff': 'font/woff', '.woff2': 'font/woff2', '.ttf': 'font/ttf', '.json': 'application/json' };

// Serves the files below `root`; `own(url, res)` may answer a request itself and return true.
function serveFiles(root, own = () => false) {
  root = path.resolve(root);
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (own(url, res)) return;
    const file = path.resolve(root, '.' + decodeURIComponent(url.pathname));
    if (!file.startsWith(root + path.sep)) { res.writeHead(403); return res.end(); }
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(404); return res.end(); }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function freePort() {
  return new Promise((resolve) => {
    const s = http.createServer();
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

async function get(url, from) {
  if (from) return getFrom(url, from);
  const res = await fetch(url, { signal: AbortSignal.timeout(120000) });
  const body = Buffer.from(await res.arrayBuffer());
  if (res.status !== 200) throw new Error(`${url}: status ${res.status}`);
  return body;
}

// The same from the local address `from` (127.0.0.2, ...): every loopback address is this
// machine, and the proxy takes each for a user of its own.
function getFrom(url, from) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, { localAddress: from, agent: false, timeout: 120000 }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => res.statusCode === 200 ? resolve(Buffer.concat(parts)) : reject(new Error(`${url}: status ${res.statusCode}`)));
    });
    req.on('error', reject);
    req.on('timeout', () => req.destroy(new Error(`${url}: timed out`)));
  });
}

// Starts the proxy `rvlBin` on `port` with Debian's Chromium, nothing fetched from outside, the
// flags `args` and the environment variables `env` beside ours, logging into `dir/rvl.log`; waits
// until it answers and returns the process.
async function startRvl(rvlBin, port, dir, args, env = {}) {
  const log = fs.openSync(path.join(dir, 'rvl.log'), 'w');
  const child = spawn(path.resolve(rvlBin), ['-l', `127.0.0.1:${port}`, '-b', '/usr/bin/chromium', '-ua=', '-block=none',
    '-se=http://127.0.0.1:9/search?q=', ...args], { cwd: dir, stdio: ['ignore', log, log], env: { ...process.env, ...env } });
  for (let i = 0; i < 200; i++) {
    try { await get(`http://127.0.0.1:${port}/`); return child; } catch { await new Promise((r) => setTimeout(r, 50)); }
  }
  child.kill('SIGTERM');
  throw new Error('the proxy did not start');
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };

module.exports = { serveFiles, freePort, get, startRvl, median };
