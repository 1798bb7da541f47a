// SPDX-License-Identifier: MIT
// The player worker: renders the playing song ahead into the ring that the
// audio worklet plays from, with each voice's samples beside it for the
// oscilloscopes. Never on the page's thread.
import { Engine, FRAMES_PER_BLOCK, msToFrames } from './engine.js';
import { RING } from './ring.js';

let engine = null;
let shared = null;   // {ctrl, audio, voices}: shared memory with the worklet and the page
let port = null;     // without shared memory: the channel to the worklet
let read = 0;        // with messages: the worklet's last reported position
let write = 0;       // frames written since the start, all songs
let active = false;  // a song is being rendered
// Where the output of the song restarted: the frame written then and the
// song's own frame there, to place the player periods the engine records.
let origin = { write: 0, song: 0 };

const ready = Engine.create().then((e) => {
  engine = e;
  // The roll's pitch scale: each A from 27.5 Hz up, named by the library.
  const marks = [];
  for (let hz = 27.5; hz < 20000; hz *= 2) marks.push({ hz, label: engine.noteOf(hz).name });
  postMessage({ type: 'marks', marks });
});

// The periods recorded since the last call, placed at the frames they end at
// in what is written; those a seek played through before its point, which
// are never heard, are left out.
function sendPeriods() {
  const rows = engine.periods().filter((p) => p.end > origin.song)
    .map((p) => ({ ...p, frame: origin.write + p.end - origin.song }));
  if (rows.length) postMessage({ type: 'periods', rows });
}

function readPosition() { return shared ? Atomics.load(shared.ctrl, RING.READ) : read; }
function setActive(on) {
  active = on;
  // With shared memory the worklet hears of a start with the first block, and
  // with messages with the first chunk.
  if (!on) {
    if (shared) Atomics.store(shared.ctrl, RING.ACTIVE, 0);
    else port.postMessage({ type: 'active', on });
  }
}

// The song starts over at `ms`: what is queued is dropped.
// The jump reaches the worklet with the first frames written after it, so
// that it does not find the ring empty in between.
let flushAt = -1;
function restart(ms) {
  flushAt = write;
  // The periods of the output before, and of the way to ms, are not heard.
  engine.periods();
  origin = { write, song: msToFrames(ms) };
  // The stage as the player holds it, for the page's scopes.
  postMessage({ type: 'segment', frame: write, ms, song: engine.currentSong(), stage: engine.stage() });
  setActive(true);
}

// The library's render came short: the song has ended (a seek at or past its
// end leaves nothing to render). A jump still pending drops what was queued.
function finish() {
  publish();
  if (flushAt >= 0) {
    if (shared) Atomics.store(shared.ctrl, RING.FLUSH, flushAt);
    else port.postMessage({ type: 'flush', at: flushAt });
    flushAt = -1;
  }
  setActive(false);
  postMessage({ type: 'end', frame: write });
}

// Hands what was written to the worklet: a pending jump, the write position
// and, with the first frames of a song, that it plays.
function publish() {
  if (!shared || Atomics.load(shared.ctrl, RING.WRITE) === write) return;
  if (flushAt >= 0) { Atomics.store(shared.ctrl, RING.FLUSH, flushAt); flushAt = -1; }
  Atomics.store(shared.ctrl, RING.WRITE, write);
  if (active) Atomics.store(shared.ctrl, RING.ACTIVE, 1);
}

// Starts a song with the library's end and fade, and tells the page its length.
function startSong(song) {
  const end = engine.playSong(song);
  postMessage({ type: 'songEnd', song: engine.currentSong(), ...end });
  restart(0);
}

function pump() {
  if (!engine || !engine.player || !active) return;
  const target = shared ? RING.TARGET_SHARED : RING.TARGET_MESSAGES;
  // Right after a jump the ring ahead of the jump point is rendered afresh.
  const ahead = () => (flushAt >= 0 ? 0 : write - readPosition());
  // After a jump, a few blocks go out together.
  const first = flushAt >= 0 ? write : -1;
  for (let blocks = 0; blocks < 16 && (ahead() < target || (first >= 0 && write - first < 4 * FRAMES_PER_BLOCK)); ++blocks) {
    // The library's render stops at the song's end, faded out over its last part.
    const { mix, voices } = engine.renderVoices(FRAMES_PER_BLOCK);
    const n = mix.length / 2, count = voices.length, stereo = count === 8;
    if (shared) {
      const { audio, voices: scope } = shared;
      for (let i = 0; i < n; ++i) {
        const at = (write + i) % RING.CAPACITY;
        audio[2 * at] = mix[2 * i] / 32768;
        audio[2 * at + 1] = mix[2 * i + 1] / 32768;
        for (let v = 0; v < count; ++v) scope[8 * at + v] = voices[v][2 * i + (stereo && v >= 4 ? 1 : 0)];
      }
    } else {
      const audio = new Float32Array(2 * n), scope = new Int16Array(8 * n);
      for (let i = 0; i < 2 * n; ++i) audio[i] = mix[i] / 32768;
      for (let i = 0; i < n; ++i)
        for (let v = 0; v < count; ++v) scope[8 * i + v] = voices[v][2 * i + (stereo && v >= 4 ? 1 : 0)];
      port.postMessage({ type: 'pcm', at: write, data: audio, flush: flushAt >= 0 }, [audio.buffer]);
      flushAt = -1;
      postMessage({ type: 'voices', at: write, data: scope }, [scope.buffer]);
    }
    write += n;
    sendPeriods();
    if (first < 0 || write - first >= 4 * FRAMES_PER_BLOCK) publish();
    if (n < FRAMES_PER_BLOCK) { finish(); return; }
  }
  publish();
}

onmessage = async (event) => {
  const msg = event.data;
  await ready;
  try {
    switch (msg.cmd) {
      case 'init':
        if (msg.ctrl) shared = { ctrl: new Int32Array(msg.ctrl), audio: new Float32Array(msg.audio), voices: new Int16Array(msg.voices) };
        else {
          port = msg.port;
          port.onmessage = (e) => { if (e.data.type === 'read') { read = e.data.read; pump(); } };
        }
        setInterval(pump, 8);
        break;
      case 'load': {
        // A file that does not open leaves the tune before playing.
        let info;
        try { info = engine.open(new Uint8Array(msg.bytes)); }
        catch (e) { postMessage({ type: 'error', id: msg.id, message: e.message }); break; }
        engine.setStage(msg.stage);
        engine.setMask(msg.mask);
        engine.observe();
        // msg.song: counted from 0, or -1 for the tune's default song. The
        // tune is shown before its song's length is found.
        const song = msg.song < 0 ? info.defaultSong : Math.min(msg.song, info.songs - 1);
        postMessage({ type: 'loaded', id: msg.id, info, song });
        startSong(song);
        break;
      }
      case 'song':
        startSong(msg.song);
        break;
      case 'stage':
        // From the position heard on, which the page asks for next with a seek.
        if (engine.player) engine.setStage(msg.stage);
        break;
      case 'seek':
        engine.seek(msg.ms);
        restart(engine.tell());
        break;
      case 'mask':
        if (engine.player) engine.setMask(msg.mask);
        break;
    }
  } catch (e) {
    postMessage({ type: 'error', id: msg.id, message: e.message });
  }
  pump();
};
