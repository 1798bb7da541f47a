// SPDX-License-Identifier: MIT
// Browser tests of the web player: Debian's chromium, headless, driven by
// playwright-core. The engine's output in the page is compared with the
// native library's, computed here by tests/web/reference.c from the native
// build.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from '../../scripts/web-serve.mjs';

const root = process.env.VELMO_ROOT || path.resolve(import.meta.dirname, '../..');
const reference = path.join(root, 'build/web/reference');
const artifacts = path.join(root, 'build/web-test-results');
const browserPath = process.env.VELMO_CHROMIUM || '/usr/bin/chromium';

const EXACT = 0, CLICK_FREE = 1;

// The native library's raw 16-bit stereo PCM for a song (from 0), with its
// SHA-256 and frame count: `seconds` of it after a seek, or with 'end' the
// song with the library's end and fade.
function native({ file, song = 0, stage = EXACT, mask = 0xFF, seekMs = 0, seconds = 10 }) {
  const frames = seconds === 'end' ? -1 : Math.round(seconds * 44100);
  const pcm = execFileSync(reference, ['pcm', path.join(root, 'tunes', file), String(song), stage === EXACT ? 'exact' : 'click-free',
    String(mask), String(seekMs), String(frames)], { maxBuffer: 1 << 30 });
  return { hash: createHash('sha256').update(pcm).digest('hex'), frames: pcm.length / 4 };
}

// The library's end for a song: {length_ms, fade_ms}.
const nativeEnd = (file, song) => JSON.parse(execFileSync(reference, ['end', path.join(root, 'tunes', file), String(song)]).toString());

const clock = (ms) => { const s = Math.floor(ms / 1000); return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`; };

// A bundled tune with its header lines changed: `lines` maps a key to the
// line that replaces it (null drops it); lines for new keys are added.
function variant(file, name, lines) {
  const bytes = fs.readFileSync(path.join(root, 'tunes', file));
  const split = bytes.indexOf(Buffer.from([0xFF, 0xFF]));
  const header = bytes.subarray(0, split).toString('latin1').split('\n').filter((l) => l);
  const keys = new Set(header.map((l) => l.split(' ')[0]));
  const out = header.flatMap((l) => { const k = l.split(' ')[0]; return k in lines ? (lines[k] === null ? [] : [lines[k]]) : [l]; });
  for (const [k, l] of Object.entries(lines)) if (!keys.has(k) && l !== null) out.push(l);
  const target = path.join(artifacts, name);
  fs.writeFileSync(target, Buffer.concat([Buffer.from(out.join('\n') + '\n', 'latin1'), bytes.subarray(split)]));
  return target;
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
    // Each song's length is the library's end for it, shown once the song plays.
    await page.waitForFunction(() => velmoTest.state().positionMs > 1500);
    for (let s = 0; s < tune.songs; ++s) {
      await page.locator('#songs li button').nth(s).click();
      const length = clock(nativeEnd(tune.file, s).length_ms);
      await page.waitForFunction(([i, t]) => document.querySelectorAll('#songs li button')[i].textContent.startsWith(`Song ${i + 1} — ${t}`)
        && document.querySelector('#time').textContent.endsWith(` / ${t}`), [s, length]);
    }
    await page.waitForFunction(() => velmoTest.state().positionMs > 1500);
    await page.screenshot({ path: path.join(artifacts, `player-${tune.file}.png`) });
    await page.close();
  });
}

// The wasm engine's PCM against the native library's: song (from 0), voice
// mask, seek, both output stages, and songs with the library's end and fade.
const renders = [
  ...tunes.flatMap((t) => Array.from({ length: t.songs }, (_, song) => ({ file: t.file, song }))),
  { file: 'demo.qem', song: 0, mask: 0xFD },
  { file: 'demo.qem', song: 1, mask: 0x01 },
  { file: 'stereo.qem', song: 0, mask: 0xEE },
  { file: 'demo.qem', song: 0, seekMs: 25000, seconds: 5 },
  { file: 'demo.qem', song: 1, seekMs: 3000, seconds: 7 },
  { file: 'demo.qem', song: 0, stage: CLICK_FREE },
  { file: 'stereo.qem', song: 0, stage: CLICK_FREE, mask: 0xEE, seekMs: 4000, seconds: 3 },
  // Song 2 loops: the library gives it a length with a fade-out.
  { file: 'demo.qem', song: 1, seconds: 'end', stage: EXACT },
  { file: 'demo.qem', song: 1, seconds: 'end', stage: CLICK_FREE },
  { file: 'demo.qem', song: 1, seconds: 'end', stage: CLICK_FREE, mask: 0xF7 },
];

test('wasm output is byte-identical to the native library', async () => {
  const page = await openPage();
  const results = [];
  for (const r of renders) {
    const got = await page.evaluate((o) => velmoTest.renderHash(o), { url: `tunes/${r.file}`, ...r });
    assert.deepEqual(got, native(r), JSON.stringify(r));
    results.push({ ...r, hash: got.hash });
  }
  // The mask and the stage reach the engine: each gives other output.
  const distinct = (pick) => new Set(results.filter(pick).map((r) => r.hash)).size;
  assert.equal(distinct((r) => r.file === 'demo.qem' && r.song === 0 && r.seconds === undefined), 3);
  assert.equal(distinct((r) => r.seconds === 'end'), 3);
  await page.close();
});

// The page's engine is the npm package's module: a plain <script type="module">
// on the page's thread imports it beside the page and plays songs to their end.
test('the package\'s module in a <script type="module">: songs to their end equal the native library', async () => {
  const page = await openPage();
  const cases = [{ file: 'demo.qem', song: 1, stage: CLICK_FREE }, { file: 'stereo.qem', song: 0, stage: EXACT }];
  await page.addScriptTag({ type: 'module', content: `
    import { loadVelmo } from './velmo/velmo.mjs';
    window.packageRender = async ({ file, song, stage }) => {
      const velmo = await loadVelmo({ exact: stage === ${EXACT} });
      const player = velmo.open(new Uint8Array(await (await fetch('tunes/' + file)).arrayBuffer()));
      player.playSong(song);
      const parts = [];
      for (let pcm; (pcm = player.render(44100)).length > 0;) parts.push(pcm);
      player.close();
      const all = new Int16Array(parts.reduce((n, p) => n + p.length, 0));
      parts.reduce((at, p) => (all.set(p, at), at + p.length), 0);
      const hash = [...new Uint8Array(await crypto.subtle.digest('SHA-256', all))].map((b) => b.toString(16).padStart(2, '0')).join('');
      return { hash, frames: all.length / 2 };
    };` });
  await page.waitForFunction(() => window.packageRender);
  for (const c of cases) assert.deepEqual(await page.evaluate((o) => packageRender(o), c), native({ ...c, seconds: 'end' }), JSON.stringify(c));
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

// The player periods the native library records over a song's first frames,
// as the page's glue gives them (tests/web/reference.c).
const nativePeriods = (file, song, frames) => JSON.parse(execFileSync(reference,
  ['periods', path.join(root, 'tunes', file), String(song), String(frames)], { maxBuffer: 1 << 28 }).toString());

// Pauses and reads what the page shows of the period heard.
async function pausedView(page) {
  await page.keyboard.press('Space');
  await page.waitForFunction(() => velmoTest.state().context === 'suspended');
  // A few animation frames drawn at the position held.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  return page.evaluate(() => ({ state: velmoTest.state(), heard: velmoTest.heard(), periods: velmoTest.periods(), roll: velmoTest.rollPixels() }));
}

// The roll, the note names and the CPU meter show the period being heard,
// as the native library records it, also after a seek; the stereo tune over
// the audio path without shared memory.
for (const tune of tunes) {
  test(`${tune.file}: the roll, the note names and the CPU meter follow what is heard`, async () => {
    const page = await openPage(tune.voices === 8 ? plainBase : base);
    await openTune(page, tune.file);
    for (const seekMs of tune.file === 'demo.qem' ? [null, 20000] : [null]) {
      if (seekMs !== null) {
        await page.keyboard.press('Space');
        await page.locator('#position').evaluate((el, ms) => { el.value = String(ms); el.dispatchEvent(new Event('change')); }, seekMs);
      }
      await page.waitForFunction((ms) => velmoTest.state().positionMs > ms + 2500, seekMs ?? 0);
      const { state, heard, periods, roll } = await pausedView(page);
      const label = `${tune.file} ${seekMs ?? 'from the start'}`;
      // Every period the page holds is the native library's that ends at the same frame.
      const native = new Map(nativePeriods(tune.file, state.song, Math.round((state.positionMs + 3000) * 44.1)).map((p) => [p.end, p]));
      const mine = periods.filter((p) => p.end <= Math.round(state.positionMs * 44.1));
      assert.ok(mine.length > 100, `${label}: ${mine.length} periods`);
      for (const p of mine) assert.deepEqual(p, native.get(p.end), `${label}: period ending at ${p.end}`);
      // The period shown holds the position heard.
      const frame = state.positionMs * 44.1, period = heard.period;
      assert.ok(period && period.end - period.frames - 1 <= frame && frame <= period.end + 1, `${label}: ${frame} in ${JSON.stringify(period)}`);
      // Beside each scope the note the voice plays in it, or a dash when silent.
      assert.equal(heard.notes.length, tune.voices);
      period.voices.forEach(([sound, , volume, note], v) => {
        if (sound === 'tone') assert.ok(heard.notes[v].startsWith(`${note} `) && heard.notes[v].endsWith(` · ${volume}`), `${label}: voice ${v + 1}: ${heard.notes[v]}`);
        if (sound === 'silent') assert.equal(heard.notes[v], '–');
      });
      assert.ok(period.voices.some(([sound]) => sound === 'tone'), `${label}: no tone heard`);
      // The meter: the player routine's highest share in the last second.
      assert.match(heard.cpu, /^player \d+\.\d%/);
      assert.ok(heard.meter > 0 && heard.meter < 1, `meter ${heard.meter}`);
      // The roll draws the voices that sound in its window, in their colours, and no other.
      const sounding = new Set(roll.shown.flatMap((voices) => voices.flatMap(([sound, , volume], v) => (sound !== 'silent' && volume > 0 ? [v] : []))));
      for (let v = 0; v < 8; ++v) {
        const periodsOf = roll.shown.filter((voices) => voices[v] && voices[v][0] !== 'silent' && voices[v][2] > 0).length;
        if (periodsOf >= 5) assert.ok(roll.voices[v] > 0, `${label}: voice ${v + 1} sounds in ${periodsOf} periods but is not drawn`);
        if (!sounding.has(v)) assert.equal(roll.voices[v], 0, `${label}: voice ${v + 1} is silent but drawn`);
      }
      assert.ok(sounding.size > 0);
    }
    await page.screenshot({ path: path.join(artifacts, `roll-${tune.file}.png`) });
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
  // Where the library ends the song, the next song follows: song 1 ends at its stated 0:38.
  await page.keyboard.press('ArrowUp');
  await page.waitForFunction(() => velmoTest.state().song === 0);
  await page.locator('#position').evaluate((el) => { el.value = '37700'; el.dispatchEvent(new Event('change')); });
  await page.waitForFunction(() => velmoTest.state().song === 1);
  await page.close();
});

// The export is what is heard: the song with the library's end and fade, the
// voice mask and the stage the "Exact chip output" box selects.
const exports = [
  { song: 0, mask: 0xFF, stage: CLICK_FREE },
  { song: 1, mask: 0xFF, stage: CLICK_FREE },   // a loop-based length with its fade
  { song: 1, mask: 0xF7, stage: CLICK_FREE },
  { song: 1, mask: 0xF7, stage: EXACT },
  { song: 0, mask: 0xFF, stage: EXACT },
];

test('export writes the WAV heard: the native library\'s song with its end, mask and stage', async () => {
  const page = await openPage();
  await openTune(page, 'demo.qem');
  await page.waitForFunction(() => velmoTest.state().heardStage === 1);
  assert.equal(await page.isChecked('#exact'), false);
  for (const e of exports) {
    await page.evaluate(({ song, mask }) => {
      document.querySelectorAll('#songs li button')[song].click();
      for (let v = 0; v < 4; ++v) if ((velmoTest.state().mask ^ mask) & (1 << v)) document.querySelector(`#scopes canvas[data-voice="${v}"]`).click();
    }, e);
    if ((await page.isChecked('#exact')) !== (e.stage === EXACT)) await page.click('#exact');
    assert.equal(await page.evaluate(() => velmoTest.state().mask), e.mask);
    // The box switches what is heard too.
    await page.waitForFunction((stage) => velmoTest.state().stage === stage && velmoTest.state().heardStage === stage, e.stage);
    assert.ok(await page.evaluate(() => velmoTest.exportSongs(false)));
    const got = await page.evaluate(() => velmoTest.lastExport());
    assert.equal(got.name, `demo.wav`);
    assert.equal(got.dataHash, native({ file: 'demo.qem', ...e, seconds: 'end' }).hash, JSON.stringify(e));
    assert.equal(await page.locator('#export-progress').evaluate((p) => p.value), 1);
  }
  // Every song with stems: one zip.
  await page.check('#stems');
  assert.equal(await page.evaluate(() => velmoTest.exportSongs(true)), 'demo.zip');
  // Two songs, each its mix and four voices.
  assert.equal((await page.evaluate(() => velmoTest.lastExport())).entries, 10);
  await page.close();
});

test('tags shown are the library\'s: Latin-1 and UTF-8 bytes, quotes removed, other tags listed', async () => {
  const page = await openPage();
  const file = variant('demo.qem', 'tags.qem', {
    NAME: 'NAME "Caf\xe9 au lait"', AUTHOR: 'AUTHOR Zo\xc3\xab', COMMENT: 'COMMENT d\xe9j\xe0 "vu" \\ \t!', DATE: null,
  });
  await page.setInputFiles('#file', file);
  await page.waitForFunction(() => document.querySelector('#info dd[data-field="name"]'));
  const shown = await page.$$eval('#info dd', (dds) => Object.fromEntries(dds.map((d) => [d.dataset.field, d.textContent])));
  assert.equal(shown.name, 'Café au lait');
  assert.equal(shown.author, 'Zoë');
  assert.equal(shown.date, '–');
  assert.equal(shown['tag-comment'], 'déjà "vu" \\ \t!');
  assert.equal(await page.textContent('#message'), 'tags.qem: Café au lait');
  await page.close();
});

test('a tune declaring 65535 songs opens and plays at once, and any song can be reached', async () => {
  const page = await openPage();
  await page.setInputFiles('#file', variant('demo.qem', 'many-songs.qem', { SONGS: 'SONGS 65535', TIME: null }));
  await page.waitForFunction(() => velmoTest.state().positionMs > 1000);
  assert.equal(await page.textContent('#info dd[data-field="songs"]'), '65535');
  // A window of the songs is listed, with a field to go to any of them.
  assert.equal(await page.locator('#songs li').count(), 20);
  await page.fill('#song-number', '65535');
  await page.locator('#song-number').dispatchEvent('change');
  await page.waitForFunction(() => velmoTest.state().song === 65534);
  assert.equal(await page.locator('#songs li.current button').textContent().then((t) => t.split(' — ')[0]), 'Song 65535');
  await page.screenshot({ path: path.join(artifacts, 'player-many-songs.png') });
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
