// Browser tests of the web player: Debian's chromium, headless, driven by
// playwright-core. The engine's output in the page is compared with the
// native tool's, computed here from the native build.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from '../../scripts/web-serve.mjs';

const root = process.env.VELMO_ROOT || path.resolve(import.meta.dirname, '../..');
const velmo = path.join(root, 'build/default/apps/velmo');
const artifacts = path.join(root, 'build/web-test-results');
const browserPath = process.env.VELMO_CHROMIUM || '/usr/bin/chromium';

// Native reference: SHA-256 of `velmo render ... -o -` (raw 16-bit stereo PCM).
function nativeHash(args) {
  const pcm = execFileSync(velmo, ['render', ...args, '-o', '-', '-q'], { maxBuffer: 1 << 30 });
  return createHash('sha256').update(pcm).digest('hex');
}

const tunes = [
  { file: 'demo.qem', songs: 2, voices: 4, name: 'Morning Circuit / Night Wires' },
  { file: 'stereo.qem', songs: 1, voices: 8, name: 'Two Rooms' },
];

let browser, servers = [], base, plainBase;
const errors = [];

async function openPage(url = base) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  page.on('console', (m) => { if (m.type() === 'error') errors.push(`${url}: ${m.text()}`); });
  page.on('pageerror', (e) => errors.push(`${url}: ${e.message}`));
  await page.goto(url);
  await page.waitForFunction(() => window.velmoTest);
  return page;
}

async function openTune(page, file) {
  await page.setInputFiles('#file', path.join(root, 'tunes', file));
  await page.waitForFunction(() => document.querySelector('#info dd[data-field="name"]'));
}

before(async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  servers.push(await serve(path.join(root, 'build/web'), 0, { isolated: true }));
  servers.push(await serve(path.join(root, 'build/web'), 0, { isolated: false }));
  base = `http://127.0.0.1:${servers[0].address().port}/`;
  plainBase = `http://127.0.0.1:${servers[1].address().port}/`;
  browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--autoplay-policy=no-user-gesture-required', '--use-fake-ui-for-media-stream',
      '--use-fake-device-for-media-stream'],
  });
});

after(async () => {
  if (browser) await browser.close();
  for (const s of servers) s.close();
});

test('the page loads cross-origin isolated with no console error', async () => {
  const page = await openPage();
  assert.equal(await page.evaluate(() => crossOriginIsolated), true);
  await page.waitForTimeout(300);
  await page.close();
  assert.deepEqual(errors, []);
});

for (const tune of tunes) {
  test(`${tune.file}: information, songs and voices shown`, async () => {
    const page = await openPage();
    await openTune(page, tune.file);
    assert.equal(await page.textContent('#info dd[data-field="name"]'), tune.name);
    assert.equal(await page.textContent('#info dd[data-field="songs"]'), String(tune.songs));
    assert.equal(await page.locator('#songs li').count(), tune.songs);
    assert.equal(await page.locator('#scopes canvas').count(), tune.voices);
    // Lengths as the native tool gives them, once found.
    const info = JSON.parse(execFileSync(velmo, ['info', '--json', path.join(root, 'tunes', tune.file)]).toString());
    for (const [s, length] of info.song_lengths.entries()) {
      const m = Math.floor(length.length_ms / 1000);
      const text = `Song ${s + 1} — ${Math.floor(m / 60)}:${String(m % 60).padStart(2, '0')}`;
      await page.waitForFunction((t) => [...document.querySelectorAll('#songs li')].some((li) => li.textContent.startsWith(t)), text);
    }
    await page.waitForFunction(() => velmoTest.state().positionMs > 1500);
    await page.screenshot({ path: path.join(artifacts, `player-${tune.file}.png`) });
    await page.close();
  });
}

// The wasm engine's PCM against the native render: song (from 0), voice mask, seek.
const renders = [
  ...tunes.flatMap((t) => Array.from({ length: t.songs }, (_, s) => ({ file: t.file, song: s, args: ['-s', `${s + 1}`, '-l', '10'] }))),
  { file: 'demo.qem', song: 0, mask: 0xFD, args: ['-s', '1', '-l', '10', '--mute', '2'] },
  { file: 'demo.qem', song: 1, mask: 0x01, args: ['-s', '2', '-l', '10', '--solo', '1'] },
  { file: 'stereo.qem', song: 0, mask: 0xEE, args: ['-s', '1', '-l', '10', '--mute', '1,5'] },
  { file: 'demo.qem', song: 0, seekMs: 25000, seconds: 5, args: ['-s', '1', '--start', '25', '-l', '30'] },
  { file: 'demo.qem', song: 1, seekMs: 3000, seconds: 7, args: ['-s', '2', '--start', '3', '-l', '10'] },
];

test('wasm output is byte-identical to the native render', async () => {
  const page = await openPage();
  const full = await page.evaluate((url) => velmoTest.renderHash({ url, song: 0 }), 'tunes/demo.qem');
  for (const r of renders) {
    const got = await page.evaluate((o) => velmoTest.renderHash(o), { url: `tunes/${r.file}`, song: r.song, mask: r.mask, seekMs: r.seekMs, seconds: r.seconds ?? 10 });
    assert.equal(got, nativeHash([path.join(root, 'tunes', r.file), ...r.args]), JSON.stringify(r));
    if (r.mask !== undefined && r.file === 'demo.qem' && r.song === 0) assert.notEqual(got, full, 'a muted voice changes the output');
  }
  await page.close();
});

for (const [label, url] of [['shared ring', () => base], ['message passing', () => plainBase]]) {
  test(`play starts the audio path and its clock advances (${label})`, async () => {
    const page = await openPage(url());
    await openTune(page, 'demo.qem');
    await page.waitForFunction(() => velmoTest.state().context === 'running');
    const a = await page.evaluate(() => velmoTest.state());
    await page.waitForTimeout(1500);
    const b = await page.evaluate(() => velmoTest.state());
    assert.equal(b.isolated, label === 'shared ring');
    assert.equal(b.sampleRate, 44100);
    assert.ok(b.contextTime - a.contextTime > 1, `context time ${a.contextTime} -> ${b.contextTime}`);
    assert.ok(b.readFrame - a.readFrame > 40000, `frames played ${a.readFrame} -> ${b.readFrame}`);
    assert.ok(b.positionMs - a.positionMs > 1000, `position ${a.positionMs} -> ${b.positionMs}`);
    // Pause holds the position.
    await page.keyboard.press('Space');
    await page.waitForFunction(() => velmoTest.state().context === 'suspended');
    const c = await page.evaluate(() => velmoTest.state());
    await page.waitForTimeout(400);
    assert.equal((await page.evaluate(() => velmoTest.state())).readFrame, c.readFrame);
    // The debug panel shows the underrun counter.
    assert.equal(await page.textContent('#underruns'), String((await page.evaluate(() => velmoTest.state())).underruns));
    console.log(`${label}: underruns ${a.underruns} at the start, ${b.underruns - a.underruns} in 1.5 s of play`);
    await page.close();
  });
}

test('voices: a click mutes, a shift-click solos, keys toggle', async () => {
  const page = await openPage();
  await openTune(page, 'stereo.qem');
  const mask = () => page.evaluate(() => velmoTest.state().mask);
  await page.click('#scopes canvas[data-voice="1"]');
  assert.equal(await mask(), 0xFD);
  assert.ok(await page.locator('#scopes canvas[data-voice="1"]').evaluate((c) => c.classList.contains('muted')));
  await page.click('#scopes canvas[data-voice="5"]', { modifiers: ['Shift'] });
  assert.equal(await mask(), 0x20);
  await page.keyboard.press('Digit1');
  assert.equal(await mask(), 0x21);
  await page.screenshot({ path: path.join(artifacts, 'player-voices.png') });
  await page.close();
});

test('a seek lands at the position, by the bar and by the keys', async () => {
  const page = await openPage();
  await openTune(page, 'demo.qem');
  await page.waitForFunction(() => velmoTest.state().context === 'running');
  await page.locator('#position').evaluate((el) => { el.value = '20000'; el.dispatchEvent(new Event('change')); });
  await page.waitForFunction(() => Math.abs(velmoTest.state().positionMs - 20000) < 600);
  const before = (await page.evaluate(() => velmoTest.state())).positionMs;
  await page.keyboard.press('ArrowLeft');
  await page.waitForFunction((p) => velmoTest.state().positionMs < p - 4000, before);
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction(() => velmoTest.state().song === 1 && velmoTest.state().positionMs < 2000);
  await page.close();
});

const exports = [
  { song: 0, mask: 0xFF, args: ['-s', '1'] },
  { song: 1, mask: 0xFF, args: ['-s', '2'] },   // a loop-based length with its fade
  { song: 1, mask: 0xF7, args: ['-s', '2', '--mute', '4'] },
];

test('export writes a WAV equal to the native render, with the voice mask', async () => {
  const page = await openPage();
  await openTune(page, 'demo.qem');
  for (const e of exports) {
    await page.evaluate(({ song, mask }) => {
      document.querySelectorAll('#songs li button')[song].click();
      if (velmoTest.state().mask !== mask) for (let v = 0; v < 4; ++v) if (!(mask & (1 << v))) document.querySelector(`#scopes canvas[data-voice="${v}"]`).click();
    }, e);
    assert.equal(await page.evaluate(() => velmoTest.state().mask), e.mask);
    assert.ok(await page.evaluate(() => velmoTest.exportSongs(false)));
    const got = await page.evaluate(() => velmoTest.lastExport());
    assert.equal(got.name, `demo.wav`);
    assert.equal(got.dataHash, nativeHash([path.join(root, 'tunes/demo.qem'), ...e.args]), JSON.stringify(e));
    assert.equal(await page.locator('#export-progress').evaluate((p) => p.value), 1);
  }
  // Every song with stems: one zip.
  await page.check('#stems');
  assert.equal(await page.evaluate(() => velmoTest.exportSongs(true)), 'demo.zip');
  // Two songs, each its mix and four voices.
  assert.equal((await page.evaluate(() => velmoTest.lastExport())).entries, 10);
  await page.close();
});

test('dropped files make a playlist; the next song after the last goes to the next file', async () => {
  const page = await openPage();
  await page.evaluate(async () => {
    const transfer = new DataTransfer();
    for (const name of ['demo.qem', 'stereo.qem']) {
      const bytes = await (await fetch(`tunes/${name}`)).arrayBuffer();
      transfer.items.add(new File([bytes], name));
    }
    dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
  });
  await page.waitForFunction(() => document.querySelector('#info dd[data-field="name"]'));
  assert.deepEqual(await page.locator('#playlist li').allTextContents(), ['demo.qem', 'stereo.qem']);
  assert.equal(await page.textContent('#info dd[data-field="name"]'), 'Morning Circuit / Night Wires');
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction(() => velmoTest.state().song === 1);
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction(() => velmoTest.state().current === 1);
  assert.equal(await page.textContent('#info dd[data-field="name"]'), 'Two Rooms');
  await page.close();
});

test('a malformed file shows the error and the next good file plays', async () => {
  const page = await openPage();
  const bad = path.join(artifacts, 'not-a-tune.qem');
  fs.writeFileSync(bad, 'this is no tune\n');
  await page.setInputFiles('#file', bad);
  await page.waitForFunction(() => document.querySelector('#message').classList.contains('error'));
  assert.equal(await page.textContent('#message'), 'not-a-tune.qem: first line must be QEM');
  await page.screenshot({ path: path.join(artifacts, 'player-error.png') });
  await openTune(page, 'stereo.qem');
  await page.waitForFunction(() => velmoTest.state().positionMs > 500);
  assert.equal(await page.textContent('#info dd[data-field="name"]'), 'Two Rooms');
  await page.close();
});

test('a tune by URL, with its song, and its share link', async () => {
  const page = await openPage(`${base}?tune=tunes/demo.qem&song=2`);
  await page.waitForFunction(() => velmoTest.state().song === 1 && velmoTest.state().positionMs > 200);
  const share = await page.getAttribute('#share', 'href');
  assert.equal(share, `${base}?tune=tunes%2Fdemo.qem&song=2`);
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(artifacts, 'player-phone.png'), fullPage: true });
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 390, `page width ${width} on a phone-sized screen`);
  await page.close();
  assert.deepEqual(errors, []);
});
