// SPDX-License-Identifier: MIT
// The npm package velmo as a user gets it: installed from its tarball into an
// empty project (this file is copied there and run with node --test), played
// in Node, and compared with the native library through tests/web/reference.c.
//   VELMO_REFERENCE: the reference program; VELMO_TUNES: the bundled tunes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { loadVelmo, VelmoError, FRAMES_PER_BLOCK, ALL_VOICES } from 'velmo';

const reference = process.env.VELMO_REFERENCE;
const tunes = process.env.VELMO_TUNES;
const tune = (file) => path.join(tunes, file);

// The native library's song with its end and fade (velmo_play_song), as raw
// 16-bit stereo PCM: stage, voice mask and a seek after the start as given.
function native({ file, song, exact, mask = ALL_VOICES, seekMs = 0 }) {
  return execFileSync(reference, ['pcm', tune(file), String(song), exact ? 'exact' : 'click-free',
    String(mask), String(seekMs), '-1'], { maxBuffer: 1 << 30 });
}
const nativeEnd = (file, song) => JSON.parse(execFileSync(reference, ['end', tune(file), String(song)]).toString());
// The native library's reason for refusing a file.
function nativeError(file) {
  const run = spawnSync(reference, ['end', file, '0']);
  assert.notEqual(run.status, 0, `the native library opened ${file}`);
  return run.stderr.toString().trim().replace(`reference: ${file}: `, '');
}

// Renders until the render comes back empty; every block but the last is full.
function renderToEnd(player, block) {
  const parts = [];
  for (;;) {
    const pcm = player.render(block);
    if (pcm.length === 0) break;
    parts.push(pcm);
    if (pcm.length < 2 * block) {
      assert.equal(player.render(block).length, 0, 'a render after the end is empty');
      break;
    }
  }
  assert.equal(player.ended, true);
  return Buffer.concat(parts.map((p) => Buffer.from(p.buffer, p.byteOffset, p.byteLength)));
}

// A float sample as a 16-bit one: times 32768, to the nearest integer with
// halves to even, clipped.
function toInt16(f) {
  const x = f * 32768, low = Math.floor(x), rest = x - low;
  const near = rest > 0.5 || (rest === 0.5 && low % 2 !== 0) ? low + 1 : low;
  return Math.min(32767, Math.max(-32768, near));
}

// The first frame where two renders differ, for the failure message.
function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return Math.floor(i / 4);
  return n / 4;
}

const velmo = await loadVelmo();
const exactVelmo = await loadVelmo({ exact: true });

// Each bundled song to its end, in both output stages, and with a voice
// mask and a seek; block sizes that are and are not multiples of the
// engine's part.
const renders = [
  { file: 'demo.qem', song: 0, exact: false },
  { file: 'demo.qem', song: 1, exact: false },
  { file: 'stereo.qem', song: 0, exact: false },
  { file: 'demo.qem', song: 0, exact: true },
  { file: 'demo.qem', song: 1, exact: true, block: 4000 },
  { file: 'stereo.qem', song: 0, exact: true, block: 1 << 16 },
  { file: 'demo.qem', song: 1, exact: false, mask: 0xF7 },
  { file: 'stereo.qem', song: 0, exact: true, mask: 0xEE, seekMs: 4000 },
  { file: 'demo.qem', song: 0, exact: false, seekMs: 30000, block: 777 },
];

test('songs played to their end equal the native library byte for byte', () => {
  const seen = new Set();
  for (const r of renders) {
    const { file, song, exact, mask = ALL_VOICES, seekMs = 0, block = 8 * FRAMES_PER_BLOCK } = r;
    // The stage from loadVelmo's option, or from open's over it.
    const player = r.block ? velmo.open(fs.readFileSync(tune(file)), { exact }) : (exact ? exactVelmo : velmo).open(fs.readFileSync(tune(file)));
    assert.equal(player.exact, exact);
    player.voiceMask = mask;
    assert.equal(player.voiceMask, mask);
    const end = player.playSong(song);
    const expectedEnd = nativeEnd(file, song);
    assert.deepEqual([end.lengthMs, end.fadeMs], [expectedEnd.length_ms, expectedEnd.fade_ms], JSON.stringify(r));
    assert.equal(end.length, end.lengthMs / 1000);
    assert.equal(end.ended, false);
    if (seekMs) {
      player.seek(seekMs / 1000);
      assert.equal(player.tell(), seekMs / 1000);
    }
    const got = renderToEnd(player, block), want = native(r);
    assert.ok(want.length > 0);
    assert.ok(got.equals(want), `${JSON.stringify(r)}: ${got.length / 4} frames against ${want.length / 4}, first difference at frame ${firstDifference(got, want)}`);
    // The output reaches the library's end: its length at 44100 Hz.
    assert.equal(player.tell(), end.lengthMs / 1000);
    assert.equal(player.songEnd.ended, true);
    seen.add(got.toString('base64'));
    player.close();
  }
  // The stage, the mask and the seek each reach the engine.
  assert.equal(seen.size, renders.length);
});

test('the default song, a song without an end, floats and voices', () => {
  const bytes = fs.readFileSync(tune('stereo.qem'));
  const a = velmo.open(bytes), b = velmo.open(bytes);
  assert.equal(a.info.title, 'Two Rooms');
  assert.equal(a.voiceCount, 8);
  assert.deepEqual(a.playSong(), b.playSong(a.info.defaultSong));
  assert.equal(a.currentSong, a.info.defaultSong);
  // 16-bit samples are the floats times 32768, rounded (halves to even, as
  // the library's conversion does) and clipped; the stereo tune in the
  // click-free stage has samples beyond full scale and halves.
  const ints = b.render(44100), floats = a.renderFloat(44100);
  assert.equal(floats.length, ints.length);
  assert.deepEqual(Array.from(floats, toInt16), Array.from(ints));
  // Each voice's buffer is what a render of that voice alone gives.
  const solo = velmo.open(bytes);
  solo.voiceMask = 1 << 5;
  solo.playSong();
  const voices = velmo.open(bytes), plain = velmo.open(bytes);
  voices.playSong();
  plain.playSong();
  const { mix, voices: each } = voices.renderVoices(2000);
  assert.equal(each.length, 8);
  assert.deepEqual(mix, plain.render(2000));
  assert.deepEqual(each[5], solo.render(2000));
  // selectSong: the song plays without an end.
  a.selectSong(0);
  assert.equal(a.songEnd.lengthMs, -1);
  assert.equal(a.songEnd.length, Infinity);
  for (const p of [a, b, solo, voices, plain]) p.close();
});

// The declarations and the module agree: every export declared is there, and
// every member of the Player interface is on a player.
test('velmo.d.ts declares what the module has', async () => {
  const dts = fs.readFileSync(new URL(import.meta.resolve('velmo').replace(/\.mjs$/, '.d.ts')), 'utf8');
  const declared = [...dts.matchAll(/^export declare (?:const|class|function) (\w+)/gm)].map((m) => m[1]).sort();
  assert.deepEqual(declared, Object.keys(await import('velmo')).sort());
  const body = dts.slice(dts.indexOf('export interface Player {'));
  const members = [...body.slice(0, body.indexOf('\n}')).matchAll(/^ {2}(?:readonly )?(\w+)[(:?]/gm)].map((m) => m[1]);
  assert.ok(members.includes('playSong') && members.includes('close'), 'the Player interface is read');
  const player = velmo.open(fs.readFileSync(tune('demo.qem')));
  for (const name of members) assert.ok(name in player, `a player has no ${name}`);
  player.close();
});

test('failures throw the library\'s reason', () => {
  const demo = fs.readFileSync(tune('demo.qem'));
  const split = demo.indexOf(Buffer.from([0xFF, 0xFF]));
  const header = demo.subarray(0, split).toString('latin1');
  const dir = fs.mkdtempSync(path.join(process.cwd(), 'bad-'));
  const bad = [
    ['not-a-tune.qem', Buffer.from('this is no tune\n')],
    ['empty.qem', Buffer.alloc(0)],
    ['no-init.qem', Buffer.concat([Buffer.from(header.split('\n').filter((l) => !l.startsWith('INIT')).join('\n'), 'latin1'), demo.subarray(split)])],
  ];
  const reasons = new Set();
  for (const [name, bytes] of bad) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, bytes);
    const reason = nativeError(file);
    reasons.add(reason);
    assert.throws(() => velmo.open(new Uint8Array(bytes)), (e) => e instanceof VelmoError && e.message === reason
      && velmo.statusText(e.status) === reason, name);
  }
  assert.ok(reasons.has('first line must be QEM'));
  assert.ok(reasons.has('TYPE B needs INIT'));
  const player = velmo.open(demo);
  assert.throws(() => player.playSong(2), { name: 'VelmoError', message: 'no such song' });
  assert.throws(() => player.render(-1), RangeError);
  assert.throws(() => { player.voiceMask = 0x100; }, { message: 'invalid argument' });
  player.close();
  assert.throws(() => player.render(10), /closed/);
  // The package carries the library's version.
  const pkg = JSON.parse(fs.readFileSync(new URL(import.meta.resolve('velmo/package.json'))));
  assert.equal(velmo.version, pkg.version);
});
