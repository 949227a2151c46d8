// The time of each user action in image-map mode (Go, a click on the picture, Bk, Dn), page plus
// picture, with the fixed delay (-s 2s) against the wait for a page that is done (-s auto, the
// default), two proxies side by side with rounds interleaved; and per case whether the content
// that the page draws after its load was in the picture (its pixels) and in the html answer.
// Cases: a chapter of the Rust book, its search page, content from a timer 800 ms after the load,
// results built in steps from a fetched index, a canvas drawn 500 ms after the load, a page that
// never stops animating, and a page whose tracker image never loads. Each of our pages has a link
// at the click position; the landed address of every answer is checked.
//
//   node actions.js RVL_BINARY BOOK_DIR PAGE ROUNDS
'use strict';
const fs = require('fs');
const path = require('path');
const os = require('os');
const zlib = require('zlib');
const { serveFiles, freePort, get, startRvl, median } = require('./common');

const [rvlBin, bookDir, bookPage, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 5);

// Each page: a big link to its second page on top, then what it draws late, in its colour.
const link = (to) => `<a href="${to}" style="display:block;height:200px;background:#ccc">next</a>`;
const page = (name, body) => `<html><body style="margin:0">${link(`/${name}2.html`)}${body}</body></html>`;
const pages = {
  '/timer.html': page('timer', `<div id="c"></div><script>addEventListener('load', () => setTimeout(() => {
  const d = document.getElementById('c'); d.textContent = 'late content'; d.style.cssText = 'height:200px;background:#f00'; }, 800));</script>`),
  '/steps.html': page('steps', `<h1 id="h">Searching</h1><ul id="r"></ul><script>
addEventListener('load', () => fetch('/index.json').then((r) => r.json()).then((index) => { let i = 0;
  const step = () => { for (let k = 0; k < 4 && i < index.length; k++, i++) { const li = document.createElement('li');
      li.textContent = index[i]; document.getElementById('r').appendChild(li); }
    if (i < index.length) return setTimeout(step, 120);
    const h = document.getElementById('h'); h.textContent = 'late content: ' + index.length + ' results'; h.style.background = '#f00'; };
  step(); }));</script>`),
  '/canvas.html': page('canvas', `<canvas id="c" width="300" height="200"></canvas><p>late content</p><script>
addEventListener('load', () => setTimeout(() => { const g = document.getElementById('c').getContext('2d');
  g.fillStyle = '#f00'; g.fillRect(0, 0, 300, 200); }, 500));</script>`),
  '/busy.html': page('busy', `<canvas id="c" width="300" height="200"></canvas><div style="height:50px;background:#f00">late content</div><script>
const g = document.getElementById('c').getContext('2d'); let t = 0;
const f = () => { g.fillStyle = 'hsl(' + (t++ % 360) + ',80%,50%)'; g.fillRect(0, 0, 300, 200); requestAnimationFrame(f); }; f();</script>`),
  '/tracker.html': page('tracker', `<div style="height:200px;background:#f00">late content</div><script>
addEventListener('load', () => { const i = new Image(1, 1); i.src = '/never.gif'; document.body.appendChild(i); });</script>`),
};
for (const name of ['timer', 'steps', 'canvas', 'busy', 'tracker']) pages[`/${name}2.html`] = '<html><body><h1>second</h1></body></html>';
const index = JSON.stringify(Array.from({ length: 40 }, (_, i) => `entry ${i}`));

function serve() {
  return serveFiles(bookDir, (url, res) => {
    if (url.pathname === '/never.gif') return true;  // never answered
    if (url.pathname === '/index.json') {
      setTimeout(() => { res.writeHead(200, { 'Content-Type': 'application/json' }); res.end(index); }, 300);
      return true;
    }
    if (!pages[url.pathname]) return false;
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(pages[url.pathname]);
    return true;
  });
}

// How many pixels of a PNG (8-bit RGB or RGBA, as the browser writes it) are pure red.
function redPixels(png) {
  let at = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (at < png.length) {
    const len = png.readUInt32BE(at), type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') { width = body.readUInt32BE(0); height = body.readUInt32BE(4); channels = body[9] === 6 ? 4 : 3; }
    if (type === 'IDAT') data.push(body);
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  let prev = Buffer.alloc(stride), count = 0;
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? line[x - channels] : 0, b = prev[x], c = x >= channels ? prev[x - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const pred = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      line[x] = (line[x] + pred) & 255;
    }
    for (let x = 0; x < stride; x += channels) if (line[x] === 255 && line[x + 1] === 0 && line[x + 2] === 0) count++;
    prev = line;
  }
  return count;
}

async function startProxy(delay, work) {
  const port = await freePort();
  const dir = fs.mkdtempSync(path.join(work, 'rvl-'));
  const child = await startRvl(rvlBin, port, dir, ['-s', delay]);
  return { port, child, dir, delay };
}

// One action: the answer, then the picture it links to; the time of both, where it landed and
// the picture.
async function trip(rvl, pathAndQuery) {
  const start = performance.now();
  const answer = (await get(`http://127.0.0.1:${rvl.port}${pathAndQuery}`)).toString();
  const src = /SRC="(\/img\/[^"]+)"/.exec(answer);
  const map = /NAME="(\/map\/[^"]+)"/.exec(answer);
  if (!src || !map) throw new Error('no picture in the answer: ' + answer.slice(0, 300));
  const picture = await get(`http://127.0.0.1:${rvl.port}${src[1]}`);
  const title = /<TITLE>RVL ([^<]*)</i.exec(answer);
  return { ms: performance.now() - start, map: map[1], landed: title ? title[1] : '', picture };
}

const q = (url, more = '') => `/?url=${encodeURIComponent(url)}&w=1152&h=600&t=png${more}`;

// Go to `first`, click at (x, y) to reach `second`, go back and page down: the four times, and
// whether the first picture held the late content.
async function session(rvl, k) {
  const go = await trip(rvl, q(k.first));
  const click = await trip(rvl, `${go.map}?${k.x},${k.y}`);
  if (!click.landed.startsWith(k.second) || click.landed === k.first) throw new Error(`the click landed on ${click.landed}, not ${k.second}`);
  const back = await trip(rvl, q(click.landed, '&Fn=Bk'));
  if (!back.landed.startsWith(k.first)) throw new Error(`Bk landed on ${back.landed}, not ${k.first}`);
  const down = await trip(rvl, q(back.landed, '&Fn=Dn'));
  return { Go: go.ms, click: click.ms, Bk: back.ms, Dn: down.ms, shown: k.red ? redPixels(go.picture) > 1000 : true };
}

// The html answer for `url` holds `text`: the time and whether it did.
async function htmlAnswer(rvl, url, test) {
  const start = performance.now();
  const body = (await get(`http://127.0.0.1:${rvl.port}/?m=html&url=${encodeURIComponent(url)}`)).toString();
  return { ms: performance.now() - start, shown: test.test(body) };
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rvl-actions-'));
  const site = await serve();
  const base = `http://127.0.0.1:${site.address().port}`;
  // The click lands on the book's sidebar entry of the previous section (8.1). The sidebar shows
  // only in a window as wide as the picture: a first load in each proxy's fresh tab comes before.
  const ours = (name, title) => ({ name: title, first: `${base}/${name}.html`, second: `${base}/${name}2.html`, x: 100, y: 100, red: true, text: /late content/ });
  const cases = [
    { name: `Rust book ${bookPage}`, first: `${base}/${bookPage}`, second: `${base}/ch08-01`, x: 150, y: 232, red: false, text: /Storing UTF-8/ },
    ours('timer', 'content 800 ms after load'),
    ours('steps', 'results in steps from a fetched index'),
    ours('canvas', 'canvas drawn 500 ms after load'),
    ours('busy', 'never stops animating'),
    ours('tracker', 'tracker image never loads'),
  ];
  cases[3].text = null;  // a canvas has no html
  const search = { name: 'Rust book search "dict" (html mode)', url: `${base}/index.html?search=dict`, text: /search results for 'dict'/ };
  const proxies = [];
  try {
    for (const delay of ['2s', 'auto']) proxies.push(await startProxy(delay, work));
    const actions = ['Go', 'click', 'Bk', 'Dn'];
    const times = cases.map(() => proxies.map(() => ({ Go: [], click: [], Bk: [], Dn: [], shown: [], html: [], htmlShown: [] })));
    const searchTimes = proxies.map(() => ({ ms: [], shown: [] }));
    for (const rvl of proxies) await trip(rvl, q(cases[0].first));
    for (const k of cases) for (const rvl of proxies) await session(rvl, k);
    for (let round = 0; round < rounds; round++) {
      for (const [c, k] of cases.entries()) {
        const order = round % 2 ? [1, 0] : [0, 1];
        for (const p of order) {
          const r = await session(proxies[p], k);
          for (const a of actions) times[c][p][a].push(r[a]);
          times[c][p].shown.push(r.shown);
          if (k.text) {
            const h = await htmlAnswer(proxies[p], k.first, k.text);
            times[c][p].html.push(h.ms);
            times[c][p].htmlShown.push(h.shown);
          }
        }
      }
      for (const p of round % 2 ? [1, 0] : [0, 1]) {
        const h = await htmlAnswer(proxies[p], search.url, search.text);
        searchTimes[p].ms.push(h.ms);
        searchTimes[p].shown.push(h.shown);
      }
    }
    const held = (xs) => `${xs.filter(Boolean).length}/${xs.length}`;
    const cell = (xs) => `${median(xs).toFixed(0).padStart(5)} (${Math.min(...xs).toFixed(0)})`;
    console.log(`\nPer action, page + picture, ${rounds} interleaved rounds; ms median (min); ratio = auto / 2s;` +
      ' content: late content in the first picture / in the html answer, rounds that held it');
    for (const [c, k] of cases.entries()) {
      const [fixed, auto] = times[c];
      console.log(`  ${k.name}: content -s 2s ${held(fixed.shown)} picture, ${k.text ? held(fixed.htmlShown) : '-'} html;` +
        ` -s auto ${held(auto.shown)} picture, ${k.text ? held(auto.htmlShown) : '-'} html`);
      for (const a of [...actions, ...(k.text ? ['html'] : [])]) {
        console.log(`    ${a.padEnd(5)} -s 2s ${cell(fixed[a])} | -s auto ${cell(auto[a])} | ratio ${(median(auto[a]) / median(fixed[a])).toFixed(2)}x`);
      }
    }
    const [fs2, fa] = searchTimes;
    console.log(`  ${search.name}: content -s 2s ${held(fs2.shown)}, -s auto ${held(fa.shown)}`);
    console.log(`    html  -s 2s ${cell(fs2.ms)} | -s auto ${cell(fa.ms)} | ratio ${(median(fa.ms) / median(fs2.ms)).toFixed(2)}x`);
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
    site.closeAllConnections();  // the tracker's requests wait for ever
    site.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error('actions bench:', e.message); process.exit(1); });
