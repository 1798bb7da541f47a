// SPDX-License-Identifier: MIT
// The page: a client of the engine's workers. It never renders sound itself;
// it reads the position the audio worklet has reached and draws what is
// being heard.
'use strict';

const CAPACITY = 32768, READ = 1, UNDERRUNS = 3, WRITE = 0;
const ALL = 0xFF;
const STAGE = { EXACT: 0, CLICK_FREE: 1 };  // velmo_output_stage
// Up to LIST_MAX songs are listed; a tune with more shows the WINDOW songs
// around the one playing and a field to go to any of them.
const LIST_MAX = 200, WINDOW = 20;
const $ = (id) => document.getElementById(id);

const state = {
  ctx: null, node: null, gain: null,
  shared: null,                 // {ctrl, audio, voices} with SharedArrayBuffer
  channel: null,                // without: the worker <-> worklet channel
  history: new Int16Array(CAPACITY * 8), // without: the voices' samples, by frame
  report: { read: 0, underruns: 0, time: 0 },
  playlist: [],                 // {name, bytes, url, bad}
  current: -1,
  info: null, song: 0, lengths: [], mask: ALL,
  stage: STAGE.CLICK_FREE,
  segments: [{ frame: 0, ms: 0, song: 0, stage: STAGE.CLICK_FREE }],
  endFrame: null,
  playing: false,
  dragging: false,
  lastExport: null,
};

// ---- workers ---------------------------------------------------------------

const player = new Worker('player-worker.js', { type: 'module' });
const aux = new Worker('aux-worker.js', { type: 'module' });
const pending = new Map();
let nextId = 1;

// A job for the second worker; progress(fraction) for exports.
function auxJob(body, progress) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject, progress });
    aux.postMessage({ id, ...body });
  });
}
aux.onmessage = (e) => {
  const msg = e.data, job = pending.get(msg.id);
  if (!job) return;
  if (msg.type === 'progress') { if (job.progress) job.progress(msg.fraction); return; }
  pending.delete(msg.id);
  if (msg.type === 'error') job.reject(new Error(msg.message)); else job.resolve(msg);
};

const loads = new Map();
player.onmessage = (e) => {
  const msg = e.data;
  switch (msg.type) {
    case 'loaded': case 'error': {
      const load = loads.get(msg.id);
      // The worker ends the tune before on its own (an 'end' sent before the
      // load is stale): only the new tune's end moves on to the next song.
      if (msg.type === 'loaded') state.endFrame = null;
      if (load) { loads.delete(msg.id); msg.type === 'loaded' ? load.resolve(msg) : load.reject(new Error(msg.message)); }
      else if (msg.type === 'error') showMessage(msg.message, true);
      break;
    }
    case 'songEnd':
      // The library's end for the song started: where it ends, its fade, and why.
      state.lengths[msg.song] = { lengthMs: msg.lengthMs, fadeMs: msg.fadeMs, source: msg.source };
      if (msg.song === state.song) renderInfo();
      break;
    case 'segment':
      state.segments.push({ frame: msg.frame, ms: msg.ms, song: msg.song, stage: msg.stage });
      if (state.segments.length > 64) state.segments.shift();
      state.endFrame = null;
      break;
    case 'end': state.endFrame = msg.frame; break;
    case 'voices': {
      const n = msg.data.length / 8;
      for (let i = 0; i < n; ++i) state.history.set(msg.data.subarray(8 * i, 8 * i + 8), ((msg.at + i) % CAPACITY) * 8);
      state.written = msg.at + n;
      break;
    }
  }
};

if (self.crossOriginIsolated) {
  state.shared = {
    ctrl: new Int32Array(new SharedArrayBuffer(8 * 4)),
    audio: new Float32Array(new SharedArrayBuffer(CAPACITY * 2 * 4)),
    voices: new Int16Array(new SharedArrayBuffer(CAPACITY * 8 * 2)),
  };
  player.postMessage({ cmd: 'init', ctrl: state.shared.ctrl.buffer, audio: state.shared.audio.buffer, voices: state.shared.voices.buffer });
} else {
  state.channel = new MessageChannel();
  player.postMessage({ cmd: 'init', port: state.channel.port1 }, [state.channel.port1]);
}

// ---- the audio path ----------------------------------------------------------

async function ensureAudio() {
  if (state.ctx) return;
  const ctx = new AudioContext({ sampleRate: 44100, latencyHint: 'playback' });
  state.ctx = ctx;
  await ctx.audioWorklet.addModule('worklet.js');
  const options = state.shared ? { ctrl: state.shared.ctrl.buffer, audio: state.shared.audio.buffer } : {};
  state.node = new AudioWorkletNode(ctx, 'velmo-output', { numberOfInputs: 0, outputChannelCount: [2], processorOptions: options });
  if (state.channel) state.node.port.postMessage({ type: 'port', port: state.channel.port2 }, [state.channel.port2]);
  state.node.port.onmessage = (e) => { if (e.data.type === 'read') state.report = e.data; };
  state.gain = ctx.createGain();
  state.gain.gain.value = Number($('volume').value);
  state.node.connect(state.gain).connect(ctx.destination);
  if (!state.playing) await ctx.suspend();
}

// The frame the worklet has reached, counted as the worker writes them.
function readFrame() {
  if (state.shared) return Atomics.load(state.shared.ctrl, READ);
  const r = state.report;
  if (!state.ctx || state.ctx.state !== 'running') return r.read;
  return r.read + Math.min(2048, Math.max(0, Math.round((state.ctx.currentTime - r.time) * 44100)));
}

// The frame being heard: what the worklet played, less the output's latency.
function heardFrame() {
  const ctx = state.ctx;
  const latency = ctx ? (ctx.outputLatency || 0) + (ctx.baseLatency || 0) : 0;
  const segment = segmentAt(readFrame());
  return Math.max(segment.frame, readFrame() - Math.round(latency * 44100));
}

function segmentAt(frame) {
  for (let i = state.segments.length - 1; i >= 0; --i) if (state.segments[i].frame <= frame) return state.segments[i];
  return state.segments[0];
}

// The position within the song heard, in ms.
function positionMs() {
  const frame = heardFrame(), segment = segmentAt(frame);
  return segment.ms + (frame - segment.frame) * 1000 / 44100;
}

function underruns() { return state.shared ? Atomics.load(state.shared.ctrl, UNDERRUNS) : state.report.underruns; }

async function setPlaying(on) {
  state.playing = on;
  $('play-icon').setAttribute('d', on ? 'M3 2h4v12H3zM9 2h4v12H9z' : 'M4 2v12l10-6z');
  $('play').setAttribute('aria-label', on ? 'Pause' : 'Play');
  await ensureAudio();
  if (on) await state.ctx.resume(); else await state.ctx.suspend();
}

// ---- tunes -------------------------------------------------------------------

function showMessage(text, error = false) {
  $('message').textContent = text;
  $('message').classList.toggle('error', error);
}

const clock = (ms) => {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
};

function addFiles(entries) {
  const first = state.playlist.length;
  state.playlist.push(...entries);
  renderPlaylist();
  return playEntry(first);
}

async function playEntry(index, song) {
  const entry = state.playlist[index];
  if (!entry) return false;
  await ensureAudio();
  const id = nextId++;
  const loaded = new Promise((resolve, reject) => loads.set(id, { resolve, reject }));
  // The worker starts the song asked for (-1: the tune's default) as it loads.
  player.postMessage({ cmd: 'load', id, bytes: entry.bytes, song: song !== undefined ? Math.max(song, 0) : -1, mask: ALL, stage: state.stage });
  let info, started;
  try {
    ({ info, song: started } = await loaded);
  } catch (e) {
    entry.bad = true;
    renderPlaylist();
    showMessage(`${entry.name}: ${e.message}`, true);
    return false;
  }
  state.current = index;
  state.info = info;
  state.mask = ALL;
  // A song's length is known once it is played (the library's end for it);
  // before that only a stated one is shown.
  state.lengths = [];
  state.song = started;
  showMessage(`${entry.name}: ${info.title || 'untitled'}`);
  renderInfo();
  renderScopes();
  renderPlaylist();
  updateShare();
  if (!state.playing) await setPlaying(true);
  return true;
}

function selectSong(song) {
  if (!state.info) return;
  state.song = song;
  player.postMessage({ cmd: 'song', song });
  renderInfo();
  updateShare();
}

function seek(ms) {
  const length = songLength(state.song);
  const limit = length ? length.lengthMs - 1 : Infinity;
  player.postMessage({ cmd: 'seek', ms: Math.round(Math.max(0, Math.min(ms, limit))) });
}

// The output stage, for playback and exports: the listener's (click-free) or
// the chips' exact output. Heard at once, from the position heard.
function setStage(stage) {
  state.stage = stage;
  $('exact').checked = stage === STAGE.EXACT;
  player.postMessage({ cmd: 'stage', stage });
  if (state.info) seek(positionMs());
}

function setMask(mask) {
  state.mask = mask;
  // From the position heard on: the song is taken up again there with the new mask.
  player.postMessage({ cmd: 'mask', mask });
  if (state.info) seek(positionMs());
  renderScopes();
}

function toggleVoice(v, solo) {
  if (!state.info || v >= state.info.voices) return;
  const all = (1 << state.info.voices) - 1, bit = 1 << v;
  if (solo) setMask((state.mask & all) === bit ? ALL : bit);
  else setMask(state.mask ^ bit);
}

function nextSong(step) {
  if (!state.info) return;
  const song = state.song + step;
  if (song >= 0 && song < state.info.songs) { selectSong(song); return; }
  if (step > 0) {
    for (let i = state.current + 1; i < state.playlist.length; ++i) if (!state.playlist[i].bad) { playEntry(i, 0); return; }
    setPlaying(false);
  }
}

// ---- drawing -------------------------------------------------------------------

// A song's length: the library's end once the song has played, else the
// header's stated length; null when neither is known yet.
function songLength(s) {
  if (state.lengths[s]) return state.lengths[s];
  const stated = state.info.statedMs[s];
  return stated > 0 ? { lengthMs: stated, fadeMs: 0, source: 'stated' } : null;
}

function renderInfo() {
  const info = state.info;
  if (!info) return;
  // The tags as the library decoded them: title, author, date, then the others.
  const rows = [['Name', info.title, 'name'], ['Author', info.author, 'author'], ['Date', info.date, 'date'],
    ...info.tags.map(([k, v]) => [k, v, `tag-${k.toLowerCase()}`]),
    ['Type', info.type, 'type'], ['Stereo', info.stereo ? 'yes (8 voices)' : 'no (4 voices)', 'stereo'], ['Songs', String(info.songs), 'songs']];
  $('info').replaceChildren(...rows.flatMap(([k, v, field]) => {
    const dt = document.createElement('dt'), dd = document.createElement('dd');
    dt.textContent = k; dd.textContent = v || '–'; dd.dataset.field = field;
    return [dt, dd];
  }));
  const windowed = info.songs > LIST_MAX, count = windowed ? WINDOW : info.songs;
  const from = windowed ? Math.max(0, Math.min(state.song - WINDOW / 2, info.songs - WINDOW)) : 0;
  $('songs').classList.toggle('window', windowed);
  $('songs').replaceChildren(...Array.from({ length: count }, (_, i) => {
    const s = from + i, li = document.createElement('li'), b = document.createElement('button');
    const length = songLength(s);
    b.textContent = `Song ${s + 1}${length ? ` — ${clock(length.lengthMs)}${length.source !== 'stated' ? ` (${length.source})` : ''}` : ''}`;
    b.onclick = () => selectSong(s);
    li.classList.toggle('current', s === state.song);
    li.append(b);
    return li;
  }));
  const go = $('song-number');
  go.hidden = !windowed;
  go.max = String(info.songs);
  go.value = String(state.song + 1);
}

function renderPlaylist() {
  $('playlist').replaceChildren(...state.playlist.map((entry, i) => {
    const li = document.createElement('li'), b = document.createElement('button');
    b.textContent = entry.name;
    b.onclick = () => playEntry(i);
    li.classList.toggle('current', i === state.current);
    li.classList.toggle('bad', !!entry.bad);
    li.append(b);
    return li;
  }));
}

function renderScopes() {
  const count = state.info ? state.info.voices : 4;
  const box = $('scopes');
  box.style.gridTemplateColumns = window.matchMedia('(max-width: 600px)').matches ? 'repeat(2, 1fr)' : 'repeat(4, 1fr)';
  while (box.children.length < count) {
    const c = document.createElement('canvas');
    const v = box.children.length;
    c.width = 400; c.height = 120;
    c.dataset.voice = v;
    c.onclick = (e) => toggleVoice(v, e.shiftKey);
    box.append(c);
  }
  while (box.children.length > count) box.lastChild.remove();
  [...box.children].forEach((c, v) => {
    const muted = !(state.mask & (1 << v));
    c.classList.toggle('muted', muted);
    c.setAttribute('aria-label', `Voice ${v + 1}${muted ? ' (muted)' : ''}`);
  });
}

const SCOPE_FRAMES = 1024;

function drawScopes() {
  const frame = heardFrame();
  const samples = state.shared ? state.shared.voices : state.history;
  const written = state.shared ? Atomics.load(state.shared.ctrl, WRITE) : state.written || 0;
  const from = Math.max(frame - SCOPE_FRAMES, written - CAPACITY, 0);
  // The chips' silence is -16384; the click-free stage's is 0.
  const silence = segmentAt(frame).stage === STAGE.EXACT ? -16384 : 0;
  [...$('scopes').children].forEach((c, v) => {
    const g = c.getContext('2d'), w = c.width, h = c.height;
    g.fillStyle = '#0b0f15'; g.fillRect(0, 0, w, h);
    g.strokeStyle = state.mask & (1 << v) ? '#5fd3a0' : '#c0504d';
    g.lineWidth = 2;
    g.beginPath();
    // A voice runs from the silent level up to 15 * 1024 above it at full
    // volume; the filters let it swing below the silent level too.
    for (let x = 0; x < w; ++x) {
      const f = frame - SCOPE_FRAMES + Math.floor(x * SCOPE_FRAMES / w);
      const s = f >= from && f < written ? samples[(f % CAPACITY) * 8 + v] : silence;
      const y = h / 2 - ((s - silence) / 16384) * (h / 2 - 4);
      x ? g.lineTo(x, y) : g.moveTo(x, y);
    }
    g.stroke();
    g.fillStyle = '#8a94a6'; g.font = '20px system-ui';
    g.fillText(String(v + 1), 8, 24);
  });
}

function tick() {
  if (state.info) {
    const pos = positionMs(), length = songLength(state.song);
    const total = length ? length.lengthMs : 0;
    $('time').textContent = `${clock(pos)} / ${total ? clock(total) : '…'}`;
    if (!state.dragging) { $('position').max = String(total || 1); $('position').value = String(Math.min(pos, total)); }
    // Not while a tune loads: the end heard is the tune's before it.
    if (state.endFrame !== null && loads.size === 0 && readFrame() >= state.endFrame) { state.endFrame = null; nextSong(1); }
  }
  drawScopes();
  const ctx = state.ctx;
  $('debug-mode').textContent = state.shared ? 'worker → shared ring → audio worklet' : 'worker → messages → audio worklet';
  $('debug-context').textContent = ctx ? `${ctx.state}, ${ctx.sampleRate} Hz, ${ctx.currentTime.toFixed(2)} s` : 'not started';
  $('debug-buffered').textContent = state.shared ? `${Atomics.load(state.shared.ctrl, WRITE) - readFrame()} frames` : '–';
  $('underruns').textContent = String(underruns());
  requestAnimationFrame(tick);
}

function updateShare() {
  const entry = state.playlist[state.current], a = $('share');
  a.hidden = !(entry && entry.url);
  if (!a.hidden) a.href = `${location.origin}${location.pathname}?tune=${encodeURIComponent(entry.url)}&song=${state.song + 1}`;
}

// ---- export ------------------------------------------------------------------------

async function exportSongs(all) {
  const entry = state.playlist[state.current];
  if (!entry || !state.info) return null;
  const info = state.info, bar = $('export-progress');
  bar.hidden = false; bar.value = 0;
  const name = entry.name.replace(/\.[^.]*$/, '') || 'tune';
  try {
    const result = await auxJob({
      cmd: 'export', bytes: entry.bytes, name, mask: state.mask, stage: state.stage, stems: $('stems').checked,
      songs: all ? Array.from({ length: info.songs }, (_, s) => s) : [state.song],
      tags: { title: info.title || '', artist: info.author || '', date: info.date || '' },
    }, (f) => { bar.value = f; });
    state.lastExport = { name: result.name, data: new Uint8Array(result.data) };
    const a = $('download');
    if (a.href) URL.revokeObjectURL(a.href);
    a.href = URL.createObjectURL(new Blob([result.data], { type: result.name.endsWith('.zip') ? 'application/zip' : 'audio/wav' }));
    a.download = result.name;
    a.textContent = `Save ${result.name}`;
    a.hidden = false;
    a.click();
    return result.name;
  } catch (e) {
    showMessage(`export: ${e.message}`, true);
    return null;
  } finally {
    bar.value = 1;
  }
}

// ---- input ---------------------------------------------------------------------

async function filesToEntries(files) {
  return Promise.all([...files].map(async (f) => ({ name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) })));
}

async function openUrl(url, song) {
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const bytes = new Uint8Array(await response.arrayBuffer());
    const name = decodeURIComponent(new URL(url, location.href).pathname.split('/').pop() || 'tune.qem');
    state.playlist.push({ name, bytes, url });
    renderPlaylist();
    return playEntry(state.playlist.length - 1, song);
  } catch (e) {
    showMessage(`${url}: cannot fetch (${e.message})`, true);
    return false;
  }
}

$('file').onchange = async (e) => { await addFiles(await filesToEntries(e.target.files)); e.target.value = ''; };
$('url-form').onsubmit = (e) => { e.preventDefault(); if ($('url').value) openUrl($('url').value); };
$('play').onclick = () => setPlaying(!state.playing);
$('prev').onclick = () => nextSong(-1);
$('next').onclick = () => nextSong(1);
$('position').oninput = () => { state.dragging = true; };
$('position').onchange = () => { state.dragging = false; seek(Number($('position').value)); };
$('volume').oninput = () => { if (state.gain) state.gain.gain.value = Number($('volume').value); };
$('export-song').onclick = () => exportSongs(false);
$('exact').onchange = () => setStage($('exact').checked ? STAGE.EXACT : STAGE.CLICK_FREE);
$('song-number').onchange = () => {
  const n = Math.round(Number($('song-number').value));
  if (state.info && n >= 1 && n <= state.info.songs) selectSong(n - 1);
};
$('export-all').onclick = () => exportSongs(true);

let dragDepth = 0;
addEventListener('dragenter', (e) => { e.preventDefault(); dragDepth++; $('drop').hidden = false; });
addEventListener('dragleave', () => { if (--dragDepth <= 0) { dragDepth = 0; $('drop').hidden = true; } });
addEventListener('dragover', (e) => e.preventDefault());
addEventListener('drop', async (e) => {
  e.preventDefault();
  dragDepth = 0; $('drop').hidden = true;
  if (e.dataTransfer.files.length) await addFiles(await filesToEntries(e.dataTransfer.files));
});

addEventListener('keydown', (e) => {
  if (e.target instanceof HTMLInputElement && e.target.type !== 'range' && e.target.type !== 'checkbox') return;
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  const digit = /^Digit([1-8])$/.exec(e.code);
  if (e.code === 'Space') setPlaying(!state.playing);
  else if (e.code === 'ArrowLeft') seek(positionMs() - 5000);
  else if (e.code === 'ArrowRight') seek(positionMs() + 5000);
  else if (e.code === 'ArrowUp') nextSong(-1);
  else if (e.code === 'ArrowDown') nextSong(1);
  else if (digit) toggleVoice(Number(digit[1]) - 1, e.shiftKey);
  else return;
  e.preventDefault();
});
addEventListener('resize', renderScopes);

// ---- test and measurement hooks ----------------------------------------------------

async function sha256(bytes) {
  const digest = await crypto.subtle.digest('SHA-256', bytes);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

async function fetchBytes(url) { return new Uint8Array(await (await fetch(url)).arrayBuffer()); }

// The data chunk of a WAV file.
function wavData(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = String.fromCharCode(...bytes.subarray(at, at + 4)), size = view.getUint32(at + 4, true);
    if (id === 'data') return bytes.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size & 1);
  }
  return null;
}

window.velmoTest = {
  // SHA-256 of the engine's raw PCM for a song, rendered in a worker.
  // seconds: 'end' renders the song with the library's end and fade.
  async renderHash({ url, song = 0, mask = ALL, seekMs = 0, seconds = 10, stage = STAGE.EXACT }) {
    const result = await auxJob({ cmd: 'render', bytes: await fetchBytes(url), song, mask, seekMs, stage, frames: seconds === 'end' ? -1 : Math.round(seconds * 44100) });
    return { hash: await sha256(new Uint8Array(result.pcm)), frames: result.pcm.byteLength / 4 };
  },
  async bench({ url, song = 0, seconds = 60 }) {
    return auxJob({ cmd: 'bench', bytes: await fetchBytes(url), song, seconds });
  },
  exportSongs,
  async lastExport() {
    const e = state.lastExport;
    if (!e) return null;
    const data = e.name.endsWith('.wav') ? wavData(e.data) : null;
    // A zip's entry count, from its end record.
    const entries = e.name.endsWith('.zip') ? new DataView(e.data.buffer).getUint16(e.data.length - 12, true) : null;
    return { name: e.name, size: e.data.length, dataHash: data ? await sha256(data) : null, entries };
  },
  state() {
    const ctx = state.ctx;
    return {
      isolated: !!state.shared, context: ctx ? ctx.state : null, sampleRate: ctx ? ctx.sampleRate : 0,
      contextTime: ctx ? ctx.currentTime : 0, readFrame: readFrame(), underruns: underruns(),
      playing: state.playing, song: state.song, mask: state.mask, stage: state.stage, positionMs: positionMs(),
      heardStage: segmentAt(heardFrame()).stage,
      voices: state.info ? state.info.voices : 0, current: state.current,
    };
  },
};

// A page opened by URL may not start its sound before the first gesture.
for (const type of ['pointerdown', 'keydown'])
  addEventListener(type, () => { if (state.playing && state.ctx && state.ctx.state !== 'running') state.ctx.resume(); }, { capture: true });

// The box as the page starts: a reload may have kept it checked.
$('exact').checked = state.stage === STAGE.EXACT;
renderScopes();
requestAnimationFrame(tick);
const params = new URLSearchParams(location.search);
if (params.get('tune')) openUrl(params.get('tune'), params.get('song') ? Number(params.get('song')) - 1 : undefined);
