// The time of each user action in image-map mode (Go, a click on the picture, Bk), page plus
// picture, with the fixed delay (-s 2s, the default) against the wait for a quiet page (-s auto),
// two proxies side by side with rounds interleaved. Three pages: a chapter of the Rust book, a page
// whose content arrives 800 ms after its load, and a page that never stops animating. Each page
// has a link at the click position; the landed address of every answer is checked.
//
//   node actions.js RVL_BINARY BOOK_DIR PAGE ROUNDS
'use strict';
const fs = require('fs');
const path = require('path');
const os = require('os');
const { serveFiles, freePort, get, startRvl, median } = require('./common');

const [rvlBin, bookDir, bookPage, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 5);

// Our own pages: each is one big link (the click lands on it) to its second page.
const pages = {
  '/late.html': `<html><body style="margin:0"><a href="/late2.html" style="display:block;height:300px;background:#ccc">next</a>
<script>addEventListener('load', () => fetch('/late-data').then((r) => r.text()).then((t) => {
  const d = document.createElement('div'); d.textContent = t; d.style.cssText = 'height:200px;background:#f00';
  document.body.appendChild(d); }));</script></body></html>`,
  '/late2.html': '<html><body><h1>second</h1></body></html>',
  '/busy.html': `<html><head><style>@keyframes spin { to { transform: rotate(360deg); } }
#s { width: 50px; height: 50px; background: #00f; animation: spin 1s linear infinite; }</style></head>
<body style="margin:0"><a href="/busy2.html" style="display:block;height:300px;background:#ccc">next</a>
<div id="s"></div><div id="t"></div>
<script>setInterval(() => { document.getElementById('t').textContent = Date.now(); }, 50);</script></body></html>`,
  '/busy2.html': '<html><body><h1>second</h1></body></html>',
};

// The book's files and the pages above.
function serve() {
  return serveFiles(bookDir, (url, res) => {
    if (url.pathname === '/late-data') {
      setTimeout(() => { res.writeHead(200, { 'Content-Type': 'text/plain' }); res.end('late content'); }, 800);
      return true;
    }
    if (!pages[url.pathname]) return false;
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(pages[url.pathname]);
    return true;
  });
}

async function startProxy(delay, work) {
  const port = await freePort();
  const dir = fs.mkdtempSync(path.join(work, 'rvl-'));
  const child = await startRvl(rvlBin, port, dir, ['-s', delay]);
  return { port, child, dir, delay };
}

// One action: the answer, then the picture it links to; the time of both and where it landed.
async function trip(rvl, pathAndQuery) {
  const start = performance.now();
  const page = (await get(`http://127.0.0.1:${rvl.port}${pathAndQuery}`)).toString();
  const src = /SRC="(\/img\/[^"]+)"/.exec(page);
  const map = /NAME="(\/map\/[^"]+)"/.exec(page);
  if (!src || !map) throw new Error('no picture in the answer: ' + page.slice(0, 300));
  await get(`http://127.0.0.1:${rvl.port}${src[1]}`);
  const title = /<TITLE>RVL ([^<]*)</i.exec(page);
  return { ms: performance.now() - start, map: map[1], landed: title ? title[1] : '' };
}

// Go to `first`, click at (x, y) to reach `second`, and go back: the three times.
async function session(rvl, first, second, x, y) {
  const go = await trip(rvl, `/?url=${encodeURIComponent(first)}&w=1152&h=600`);
  const click = await trip(rvl, `${go.map}?${x},${y}`);
  if (!click.landed.startsWith(second) || click.landed === first) throw new Error(`the click landed on ${click.landed}, not ${second}`);
  const back = await trip(rvl, `/?url=${encodeURIComponent(click.landed)}&w=1152&h=600&Fn=Bk`);
  if (!back.landed.startsWith(first)) throw new Error(`Bk landed on ${back.landed}, not ${first}`);
  return { Go: go.ms, click: click.ms, Bk: back.ms };
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rvl-actions-'));
  const site = await serve();
  const base = `http://127.0.0.1:${site.address().port}`;
  // The click lands on the book's sidebar entry of the previous section (8.1). The sidebar shows
  // only in a window as wide as the picture: a first load in each proxy's fresh tab comes before.
  const cases = [
    { name: `Rust book ${bookPage}`, first: `${base}/${bookPage}`, second: `${base}/ch08-01`, x: 150, y: 232 },
    { name: 'content 800 ms after load', first: `${base}/late.html`, second: `${base}/late2.html`, x: 100, y: 100 },
    { name: 'never stops animating', first: `${base}/busy.html`, second: `${base}/busy2.html`, x: 100, y: 100 },
  ];
  const proxies = [];
  try {
    for (const delay of ['2s', 'auto']) proxies.push(await startProxy(delay, work));
    const times = cases.map(() => proxies.map(() => ({ Go: [], click: [], Bk: [] })));
    for (const rvl of proxies) await trip(rvl, `/?url=${encodeURIComponent(cases[0].first)}&w=1152&h=600`);
    for (const [c, k] of cases.entries()) for (const [p, rvl] of proxies.entries()) await session(rvl, k.first, k.second, k.x, k.y);
    for (let round = 0; round < rounds; round++) {
      for (const [c, k] of cases.entries()) {
        const order = round % 2 ? [1, 0] : [0, 1];
        for (const p of order) {
          const r = await session(proxies[p], k.first, k.second, k.x, k.y);
          for (const a of ['Go', 'click', 'Bk']) times[c][p][a].push(r[a]);
        }
      }
    }
    console.log(`\nPer action, page + picture, ${rounds} interleaved rounds; ms median (min); ratio = auto / 2s`);
    for (const [c, k] of cases.entries()) {
      console.log(`  ${k.name}`);
      for (const a of ['Go', 'click', 'Bk']) {
        const fixed = times[c][0][a], auto = times[c][1][a];
        console.log(`    ${a.padEnd(5)} -s 2s ${median(fixed).toFixed(0).padStart(5)} (${Math.min(...fixed).toFixed(0)})` +
          ` | -s auto ${median(auto).toFixed(0).padStart(5)} (${Math.min(...auto).toFixed(0)})` +
          ` | ratio ${(median(auto) / median(fixed)).toFixed(2)}x`);
      }
    }
  } catch (e) {
    for (const rvl of proxies) {
      const log = path.join(rvl.dir, 'rvl.log');
      if (fs.existsSync(log)) console.error(fs.readFileSync(log, 'utf8').split('\n').slice(-15).join('\n'));
    }
    throw e;
  } finally {
    for (const rvl of proxies) {
      if (rvl.child.exitCode === null && rvl.child.signalCode === null) {
        const exited = new Promise((r) => rvl.child.once('exit', r));
        rvl.child.kill('SIGTERM');
        await exited;
      }
    }
    site.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error('actions bench:', e.message); process.exit(1); });
