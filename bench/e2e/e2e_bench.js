// The whole trip of an image-map page, side by side with the automation library driving the same
// Chromium: our proxy's page request plus the picture fetch against navigate-to-load plus a PNG
// screenshot, for a 1152x600 viewport and for the whole page. Rounds are interleaved so that both
// sides meet the same machine load; prints medians, minimums and ratios (proxy / library).
//
//   node e2e_bench.js RVL_BINARY BOOK_DIR PAGE ROUNDS
'use strict';
const fs = require('fs');
const path = require('path');
const os = require('os');
const { chromium } = require('playwright-core');
const { serveFiles, freePort, get, startRvl, median } = require('./common');

const [rvlBin, bookDir, pageName, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 7);

// One proxy trip: the page request, then the picture it links to; `pageMs` is the time until the
// page had arrived whole.
async function rvlTrip(port, pageUrl, height, type = 'zif', from = undefined) {
  const start = performance.now();
  const page = (await get(`http://127.0.0.1:${port}/?url=${encodeURIComponent(pageUrl)}&w=1152&h=${height}&t=${type}`, from)).toString();
  const pageMs = performance.now() - start;
  const src = /SRC="(\/img\/[^"]+)"/.exec(page);
  if (!src) throw new Error('no picture in the answer: ' + page.slice(0, 300));
  const picture = await get(`http://127.0.0.1:${port}${src[1]}`, from);
  const ms = performance.now() - start;
  const size = /WIDTH="(\d+)" HEIGHT="(\d+)"/.exec(page);
  return { ms, pageMs, bytes: picture.length, size: size ? `${size[1]}x${size[2]}` : '?' };
}

async function libraryTrip(page, pageUrl, fullPage) {
  const start = performance.now();
  await page.goto(pageUrl, { waitUntil: 'load' });
  const png = await page.screenshot({ type: 'png', fullPage });
  return { ms: performance.now() - start, bytes: png.length };
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rvl-e2e-'));
  const site = await serveFiles(bookDir);
  const pageUrl = `http://127.0.0.1:${site.address().port}/${pageName}`;
  const port = await freePort();
  let rvl, browser;
  try {
    rvl = await startRvl(rvlBin, port, work, ['-s', '0']);
    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true });
    const page = await browser.newPage({ viewport: { width: 1152, height: 600 } });

    const shots = [
      { name: 'viewport 1152x600', height: 600, fullPage: false, target: 0.8 },
      { name: 'whole page', height: 0, fullPage: true, target: 0.6 },
    ];
    // A first trip of each kind warms up both browsers and the page's files.
    for (const s of shots) { await rvlTrip(port, pageUrl, s.height); await libraryTrip(page, pageUrl, s.fullPage); }
    const times = shots.map(() => ({ ours: [], oursPage: [], theirs: [], size: '', oursBytes: 0, theirsBytes: 0, pngBytes: 0 }));
    for (let round = 0; round < rounds; round++) {
      for (const [i, s] of shots.entries()) {
        // Which side goes first alternates, so neither always finds the machine rested.
        const runOurs = async () => { const r = await rvlTrip(port, pageUrl, s.height); times[i].ours.push(r.ms); times[i].oursPage.push(r.pageMs); times[i].size = r.size; times[i].oursBytes = r.bytes; };
        const runTheirs = async () => { const r = await libraryTrip(page, pageUrl, s.fullPage); times[i].theirs.push(r.ms); times[i].theirsBytes = r.bytes; };
        if (round % 2) { await runTheirs(); await runOurs(); } else { await runOurs(); await runTheirs(); }
      }
    }
    // The -t png picture of the same page, against the browser's own PNG that the library got (the
    // pictures differ a little: the book shows its sidebar in the library's page only).
    for (const [i, s] of shots.entries()) times[i].pngBytes = (await rvlTrip(port, pageUrl, s.height, 'png')).bytes;

    console.log(`\nPage: ${pageName} of the Rust book from 127.0.0.1; ${rounds} interleaved rounds; ms; ratio = proxy / library (lower is better)`);
    for (const [i, s] of shots.entries()) {
      const t = times[i];
      const mo = median(t.ours), mt = median(t.theirs), lo = Math.min(...t.ours), lt = Math.min(...t.theirs);
      console.log(`  ${s.name} (${t.size}): proxy median ${mo.toFixed(0)} min ${lo.toFixed(0)} (${(t.oursBytes / 1024).toFixed(0)} KB zif)` +
        ` | library median ${mt.toFixed(0)} min ${lt.toFixed(0)} (${(t.theirsBytes / 1024).toFixed(0)} KB png)` +
        ` | ratio median ${(mo / mt).toFixed(2)}x min ${(lo / lt).toFixed(2)}x (target <= ${s.target}x)`);
      console.log(`    the page alone (it leaves before its picture is encoded): median ${median(t.oursPage).toFixed(0)} min ${Math.min(...t.oursPage).toFixed(0)};` +
        ` page + picture median ${mo.toFixed(0)}`);
      console.log(`    -t png bytes: ${(t.pngBytes / 1024).toFixed(0)} KB against the browser's own ${(t.theirsBytes / 1024).toFixed(0)} KB:` +
        ` ratio ${(t.pngBytes / t.theirsBytes).toFixed(2)}x (target <= 1.0x)`);
    }

    // Users side by side: four users' page requests at once against the same four one after the
    // other, each from an address of its own (its own browser context and tab).
    const users = ['127.0.0.2', '127.0.0.3', '127.0.0.4', '127.0.0.5'];
    for (const from of users) await rvlTrip(port, pageUrl, 600, 'zif', from);
    const together = [], apart = [];
    for (let round = 0; round < rounds; round++) {
      const runTogether = async () => { const t0 = performance.now(); await Promise.all(users.map((u) => rvlTrip(port, pageUrl, 600, 'zif', u))); together.push(performance.now() - t0); };
      const runApart = async () => { const t0 = performance.now(); for (const u of users) await rvlTrip(port, pageUrl, 600, 'zif', u); apart.push(performance.now() - t0); };
      if (round % 2) { await runApart(); await runTogether(); } else { await runTogether(); await runApart(); }
    }
    console.log(`  4 users' page + picture (1152x600): at once median ${median(together).toFixed(0)} min ${Math.min(...together).toFixed(0)}` +
      ` | one after another median ${median(apart).toFixed(0)} min ${Math.min(...apart).toFixed(0)}` +
      ` | throughput ${(median(apart) / median(together)).toFixed(2)}x`);
  } catch (e) {
    const log = path.join(work, 'rvl.log');
    if (fs.existsSync(log)) console.error(fs.readFileSync(log, 'utf8').split('\n').slice(-20).join('\n'));
    throw e;
  } finally {
    if (browser) await browser.close();
    if (rvl && rvl.exitCode === null && rvl.signalCode === null) {
      const exited = new Promise((r) => rvl.once('exit', r));
      rvl.kill('SIGTERM');
      await exited;
    }
    site.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error('e2e bench:', e.message); process.exit(1); });
