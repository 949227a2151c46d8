// A user's page while three other users (127.0.0.21-23) wait on a site that takes the connection
// and never answers, against that user's page alone, with the default -jobs 3: when network waits
// held slots of browser work, the three held all of them and the fourth user waited out their
// whole load limit. Each time is the page request plus its picture
// (what the user waits for to see the page). The dead site's load limit is shortened to 30 s so
// that a wave of three covers several of the fourth user's pages; a time counts only if the three
// were still waiting when it ended.
//
//   node dead_site.js RVL_BINARY ROUNDS
'use strict';
const fs = require('fs');
const path = require('path');
const os = require('os');
const { serveFiles, freePort, get, startRvl, median } = require('../e2e/common');

const [rvlBin, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 8);
const perWave = 4;  // pages of the fourth user per wave of three, and as many alone before it
const deadUsers = ['127.0.0.21', '127.0.0.22', '127.0.0.23'];
const user = '127.0.0.2';

// An ordinary page: headings, paragraphs and a list, some 40 KB of text.
function ordinaryPage() {
  const parts = ['<!DOCTYPE html><html><head><title>Ordinary</title><style>body{font:16px serif;max-width:50em;margin:auto}',
    'h2{color:#336}</style></head><body><h1>An ordinary page</h1>'];
  for (let i = 0; i < 60; i++) {
    parts.push(`<h2>Section ${i}</h2><p>${'Some words of an ordinary page, set in a paragraph of its own. '.repeat(8)}</p>`);
    if (i % 10 === 0) parts.push('<ul>' + Array.from({ length: 8 }, (_, j) => `<li>Item ${j} of list ${i}</li>`).join('') + '</ul>');
  }
  parts.push('</body></html>');
  return parts.join('');
}

async function trip(port, url, from) {
  const start = performance.now();
  const page = (await get(`http://127.0.0.1:${port}/?url=${encodeURIComponent(url)}&w=1024&h=768&t=zif`, from)).toString();
  const src = /SRC="(\/img\/[^"]+)"/.exec(page);
  if (!src) throw new Error('no picture in the answer: ' + page.slice(0, 300));
  await get(`http://127.0.0.1:${port}${src[1]}`, from);
  return performance.now() - start;
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rvl-dead-site-'));
  const html = ordinaryPage();
  let deadAsked = 0;
  const site = await serveFiles(work, (url, res) => {
    if (url.pathname === '/page.html') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(html);
      return true;
    }
    if (url.pathname === '/dead') { deadAsked++; return true; }  // the connection stays, unanswered
    return false;
  });
  const base = `http://127.0.0.1:${site.address().port}`;
  const port = await freePort();
  const rvl = await startRvl(rvlBin, port, work, ['-s', '0'], { RVL_LOAD_TIMEOUT: '30s' });
  try {
    for (const from of [user, ...deadUsers]) await trip(port, `${base}/page.html`, from);  // contexts and browser warm

    // Alone and beside a wave by turns, so that both meet the same machine load.
    const alone = [];
    const beside = [];
    let discarded = 0;
    while (beside.length < rounds) {
      for (let i = 0; i < perWave; i++) alone.push(await trip(port, `${base}/page.html`, user));
      const asked = deadAsked;
      let ended = 0;
      const wave = deadUsers.map((from) => get(`http://127.0.0.1:${port}/?url=${encodeURIComponent(base + '/dead')}&w=1024&h=768&t=zif`, from)
        .catch(() => {}).finally(() => { ended++; }));
      const until = performance.now() + 60000;
      while (deadAsked < asked + deadUsers.length) {
        if (performance.now() > until) throw new Error('the three users never reached the dead site');
        await new Promise((r) => setTimeout(r, 20));
      }
      // The fourth user's pages while the wave waits.
      for (let i = 0; i < perWave && beside.length < rounds && ended === 0; i++) {
        const ms = await trip(port, `${base}/page.html`, user);
        if (ended === 0) beside.push(ms); else discarded++;
      }
      await Promise.all(wave);
    }

    const ma = median(alone), mb = median(beside);
    console.log(`\nOne user's page (1024x768, page + picture) with three users on a site that never answers, -jobs 3; ${alone.length} pages alone, ${beside.length} beside; ms`);
    console.log(`  alone:                      median ${ma.toFixed(0)} min ${Math.min(...alone).toFixed(0)} max ${Math.max(...alone).toFixed(0)}`);
    console.log(`  three users on a dead site: median ${mb.toFixed(0)} min ${Math.min(...beside).toFixed(0)} max ${Math.max(...beside).toFixed(0)}` +
      (discarded ? ` (${discarded} discarded: a wave ended first)` : ''));
    console.log(`  ratio median ${(mb / ma).toFixed(2)}x (the three held every slot for the 30 s load limit before)`);
  } finally {
    rvl.kill('SIGTERM');
    site.closeAllConnections();
    site.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((err) => { console.error(err); process.exit(1); });
