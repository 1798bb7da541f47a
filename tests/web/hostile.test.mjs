// SPDX-License-Identifier: MIT
// The web player under hostile input: the mutated tunes of
// tests/hosts/hostile_tunes.py opened one after the other in the page (its
// file field, as a user picks a file), in Debian's chromium, headless, several
// pages at once. Each file must be answered within a few seconds, as the
// library answers it (tests/hosts/hostile_verdict.c on the same bytes): a file
// the library rejects shows the library's reason as the page's error; a file
// it opens shows its songs. No page error or console error may come, and each
// page still opens a good tune at the end. (That a file plays is checked by
// the sequences below, each on fresh pages: in a page that has been through
// many of these files the audio clock has been seen to stop, see
// docs/fuzzing.md.)
//
// Environment: VELMO_ROOT (the source tree, with build/web built),
// VELMO_HOSTILE_VERDICT (the library's
// verdict, hostile_verdict's output), VELMO_HOSTILE_PAGES (pages at once,
// default 4).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from '../../scripts/web-serve.mjs';

const root = process.env.VELMO_ROOT || path.resolve(import.meta.dirname, '../..');
const browserPath = process.env.VELMO_CHROMIUM || '/usr/bin/chromium';
const pages = Number(process.env.VELMO_HOSTILE_PAGES || 4);
const answerMs = 10000;  // how long the page may take to answer one file: far above what it needs

// FILE ok SONGS DEFAULT_SONG SONG0_MS DEFAULT_MS STEREO, or FILE rejected REASON.
const verdicts = fs.readFileSync(process.env.VELMO_HOSTILE_VERDICT, 'utf8').split('\n').filter((l) => l).map((line) => {
  const [file, state, ...rest] = line.split('\t');
  return state === 'rejected' ? { file, state, reason: rest[0] }
    : { file, state, songs: Number(rest[0]), defaultSong: Number(rest[1]), defaultMs: rest[3] };
});

let server, base;
const browsers = [];

// A browser of its own for each page: pages playing at once in one headless
// browser have seen its audio clock stop after a few seconds.
async function launch() {
  const browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
  });
  browsers.push(browser);
  return browser;
}

before(async () => {
  server = await serve(path.join(root, 'build/web'), 0, { isolated: true });
  base = `http://127.0.0.1:${server.address().port}/`;
});

after(async () => {
  for (const b of browsers) await b.close();
  if (server) server.close();
});

// What the page says about the file it was given last: the message (once it
// names the file), whether it is an error, and the songs shown.
async function answer(page, name) {
  await page.waitForFunction((n) => document.querySelector('#message').textContent.startsWith(`${n}: `), name,
    { timeout: answerMs });
  return page.evaluate(() => ({
    message: document.querySelector('#message').textContent,
    error: document.querySelector('#message').classList.contains('error'),
    songs: document.querySelector('#info dd[data-field="songs"]')?.textContent,
  }));
}

// One page through its share of the files; returns the faults found.
async function run(share) {
  const faults = [];
  const page = await (await launch()).newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(base);
  await page.waitForFunction(() => window.velmoTest);
  for (const v of share) {
    const name = path.basename(v.file);
    const before = errors.length;
    await page.setInputFiles('#file', v.file);
    let got;
    try {
      got = await answer(page, name);
    } catch {
      faults.push(`${name}: the page gave no answer within ${answerMs} ms`);
      continue;
    }
    if (v.state === 'rejected') {
      if (!got.error || got.message !== `${name}: ${v.reason}`)
        faults.push(`${name}: the page shows "${got.message}" where the library rejects it: ${v.reason}`);
    } else if (got.error) {
      faults.push(`${name}: the page shows the error "${got.message}" for a file the library opens`);
    } else {
      if (got.songs !== String(v.songs)) faults.push(`${name}: the page shows ${got.songs} songs, the library ${v.songs}`);
    }
    for (const e of errors.slice(before)) faults.push(`${name}: page error: ${e}`);
  }
  // The page still opens a good tune.
  await page.setInputFiles('#file', path.join(root, 'tunes/demo.qem'));
  const demo = await answer(page, 'demo.qem').catch(() => null);
  if (!demo || demo.error || demo.songs !== '2') faults.push(`demo.qem after the hostile files: ${JSON.stringify(demo)}`);
  await page.close();
  return faults;
}

// Tunes opened back to back, each as soon as the page has shown the one
// before: the last must play. A stale end of the tune before (it ends within
// a moment, and the next one's song is long in starting while the library
// finds its length) once stopped the page's player just after the last had
// started. Each case is tried on fresh pages, as the stop came most often
// with the page's first tunes.
const sequences = [
  { name: 'a tune that ends soon, then one whose length the library finds',
    files: () => [path.join(import.meta.dirname, 'hostile-ends-soon.qem'), variant('stereo.qem', 'stereo-no-time.qem', /^TIME .*$/m, 'TIME :')] },
];

// A bundled tune with one header line replaced, written beside the verdict.
function variant(file, name, line, by) {
  const bytes = fs.readFileSync(path.join(root, 'tunes', file)).toString('latin1');
  const target = path.join(path.dirname(process.env.VELMO_HOSTILE_VERDICT), name);
  fs.writeFileSync(target, Buffer.from(bytes.replace(line, by), 'latin1'));
  return target;
}

for (const sequence of sequences) {
  test(`${sequence.name}: the last plays`, async () => {
    const files = sequence.files();
    const browser = await launch();
    for (let attempt = 0; attempt < 6; ++attempt) {
      const page = await browser.newPage();
      await page.goto(base);
      await page.waitForFunction(() => window.velmoTest);
      for (const file of files) {
        await page.setInputFiles('#file', file);
        await answer(page, path.basename(file));
      }
      await page.waitForFunction((i) => velmoTest.state().current === i && velmoTest.state().positionMs > 500, files.length - 1,
        { timeout: answerMs }).catch(async () => {
        assert.fail(`try ${attempt + 1}: the last tune does not play: ${JSON.stringify(await page.evaluate(() => velmoTest.state()))}`);
      });
      await page.close();
    }
  });
}

test(`${verdicts.length} mutated tunes in the page: no hang, no page error, the library's verdict on each`, async () => {
  assert.ok(verdicts.length > 0, 'no verdicts read');
  const shares = Array.from({ length: pages }, (_, p) => verdicts.filter((_, i) => i % pages === p));
  const start = Date.now();
  const faults = (await Promise.all(shares.map(run))).flat();
  const opened = verdicts.filter((v) => v.state === 'ok').length;
  console.log(`${verdicts.length} files (${opened} open in the library) through ${pages} pages in ${((Date.now() - start) / 1000).toFixed(1)} s`);
  assert.deepEqual(faults, []);
});
