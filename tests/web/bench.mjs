// SPDX-License-Identifier: MIT
// The wasm engine's speed in the browser (headless chromium), as a multiple
// of real time, beside the native tool's on the same songs.
// Usage: node bench.mjs [SECONDS]   (from scripts/web.sh bench)
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from '../../scripts/web-serve.mjs';

const root = process.env.VELMO_ROOT || path.resolve(import.meta.dirname, '../..');
const seconds = Number(process.argv[2] || 600);
const songs = [['demo.qem', 0], ['demo.qem', 1], ['stereo.qem', 0]];

const server = await serve(path.join(root, 'build/web'), 0, { isolated: true });
const browser = await chromium.launch({ executablePath: process.env.VELMO_CHROMIUM || '/usr/bin/chromium', headless: true,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForFunction(() => window.velmoTest);
console.log('| tune | song | wasm in chromium | native | wasm / native |');
console.log('|---|---:|---:|---:|---:|');
for (const [file, song] of songs) {
  // One warm-up run, then the best of three.
  let wasm = 0;
  for (let i = 0; i < 4; ++i) {
    const r = await page.evaluate((o) => velmoTest.bench(o), { url: `tunes/${file}`, song, seconds });
    if (i > 0) wasm = Math.max(wasm, r.speed);
  }
  let native = 0;
  for (let i = 0; i < 3; ++i) {
    const out = execFileSync(path.join(root, 'build/default/apps/velmo'),
      ['bench', path.join(root, 'tunes', file), '-s', String(song + 1), '-l', String(seconds)]).toString();
    const m = /([0-9.]+)x real time/.exec(out);
    if (!m) throw new Error(`no speed in: ${out}`);
    native = Math.max(native, Number(m[1]));
  }
  console.log(`| ${file} | ${song + 1} | ${wasm.toFixed(0)}x | ${native.toFixed(0)}x | ${(wasm / native).toFixed(2)} |`);
}
await browser.close();
server.close();
