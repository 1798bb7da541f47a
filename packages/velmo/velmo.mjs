// SPDX-License-Identifier: MIT
// Velmo for JavaScript: the library's C interface, compiled to WebAssembly
// (dist/velmo-core.mjs and dist/velmo-core.wasm), behind a small object API.
// One module for Node and for pages: the wasm file is found beside the module
// (import.meta.url), read from disk in Node and fetched in a page or worker.
import createVelmo from './dist/velmo-core.mjs';

// velmo_output_stage
const STAGE_EXACT = 0, STAGE_CLICK_FREE = 1;
const DEFAULT_SONG = -1;  // VELMO_DEFAULT_SONG
const MAX_VOICES = 8;     // VELMO_MAX_VOICES

/** Frames in one render part of the engine (1/60 s at 44100 Hz). */
export const FRAMES_PER_BLOCK = 735;
/** The engine's output rate in Hz. */
export const SAMPLE_RATE = 44100;
/** A voice mask with every voice on. */
export const ALL_VOICES = 0xFF;

/** A failure of the library, with its status code and its phrase as the message. */
export class VelmoError extends Error {
  constructor(message, status) {
    super(message);
    this.name = 'VelmoError';
    this.status = status;
  }
}

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string' && typeof window === 'undefined';

async function wasmBytes(source) {
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return source;
  const url = source === undefined ? new URL('./dist/velmo-core.wasm', import.meta.url) : new URL(source, import.meta.url);
  if (isNode && url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url, { credentials: 'same-origin' });
  if (!response.ok) throw new Error(`velmo: cannot load ${url}: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}

/**
 * Loads the engine. options.exact: the default output stage of the players
 * it opens (false: the library's click-free stage). options.wasm: the wasm
 * file's bytes or URL, when it is not beside the module.
 */
export async function loadVelmo(options = {}) {
  const settings = {};
  // In a page, without a given file, the engine fetches its file beside
  // itself (and compiles it while it streams in).
  if (isNode || options.wasm !== undefined) settings.wasmBinary = await wasmBytes(options.wasm);
  return new Velmo(await createVelmo(settings), { exact: Boolean(options.exact) });
}

class Velmo {
  #m;
  #exact;

  constructor(module, { exact }) {
    this.#m = module;
    this.#exact = exact;
  }

  /** The library's version, as "MAJOR.MINOR.PATCH". */
  get version() {
    const v = this.#m._velmo_version();
    return `${Math.floor(v / 10000)}.${Math.floor(v / 100) % 100}.${v % 100}`;
  }

  /** The library's phrase for a status code. */
  statusText(status) { return this.#m.UTF8ToString(this.#m._velmo_status_text(status)); }

  /** The note nearest to `hz` (A4 = 440 Hz): { name, midi, octave, cents }. */
  noteOf(hz) {
    const note = json(this.#m, this.#m._vw_note_json(hz));
    if (note.error) throw new VelmoError(note.error, 1);
    return note;
  }

  /**
   * Opens a tune from its bytes; throws a VelmoError with the library's reason
   * when they are not a tune that can play. options.exact as loadVelmo's.
   */
  open(bytes, options = {}) {
    if (!(bytes instanceof Uint8Array)) {
      if (bytes instanceof ArrayBuffer) bytes = new Uint8Array(bytes);
      else throw new TypeError('velmo: open takes the tune as a Uint8Array or an ArrayBuffer');
    }
    const m = this.#m;
    const data = m._malloc(bytes.length || 1);
    m.HEAPU8.set(bytes, data);
    const statusPtr = m._malloc(4);
    const player = m._velmo_open_memory(data, bytes.length, statusPtr);
    const status = m.HEAP32[statusPtr >> 2];
    m._free(data);
    m._free(statusPtr);
    if (!player) throw new VelmoError(this.statusText(status), status);
    return new Player(m, player, options.exact ?? this.#exact, (s) => this.statusText(s));
  }
}

// What the glue (web/glue.c) gives as JSON, freed here.
function json(m, ptr) {
  if (!ptr) throw new VelmoError('out of memory', 2);
  const value = JSON.parse(m.UTF8ToString(ptr));
  m._free(ptr);
  return value;
}

class Player {
  #m;
  #player;
  #text;
  #info;
  #buffer = 0;       // the render buffer in the engine's memory
  #bufferBytes = 0;
  #voicePtrs = 0;    // MAX_VOICES pointers for render_voices
  #observing = false;

  constructor(module, player, exact, statusText) {
    this.#m = module;
    this.#player = player;
    this.#text = statusText;
    this.#info = json(module, module._vw_info_json(player));
    this.exact = exact;
  }

  #handle() {
    if (!this.#player) throw new Error('velmo: the player is closed');
    return this.#player;
  }

  #check(status) {
    if (status !== 0) throw new VelmoError(this.#text(status), status);
  }

  #frames(frames) {
    if (!Number.isInteger(frames) || frames < 0) throw new RangeError(`velmo: frames must be a whole number from 0, not ${frames}`);
    return frames;
  }

  // A scratch area of at least `bytes` in the engine's memory.
  #scratch(bytes) {
    if (bytes > this.#bufferBytes) {
      if (this.#buffer) this.#m._free(this.#buffer);
      this.#buffer = this.#m._malloc(bytes);
      if (!this.#buffer) { this.#bufferBytes = 0; throw new VelmoError('out of memory', 2); }
      this.#bufferBytes = bytes;
    }
    return this.#buffer;
  }

  /** The tune's information (the header as the library reads it). */
  get info() { return this.#info; }

  /** 4 for a mono tune, 8 for a stereo one. */
  get voiceCount() { return this.#info.voices; }

  /** true: the chips' exact output; false: the library's click-free stage. */
  get exact() { return this.#m._velmo_get_output_stage(this.#handle()) === STAGE_EXACT; }
  set exact(on) { this.#check(this.#m._velmo_set_output_stage(this.#handle(), on ? STAGE_EXACT : STAGE_CLICK_FREE)); }

  /** Bit v set: voice v is heard in the mix. */
  get voiceMask() { return this.#m._velmo_get_voice_mask(this.#handle()); }
  set voiceMask(mask) {
    if (!Number.isInteger(mask) || mask < 0 || mask > 0xFFFFFFFF) throw new RangeError(`velmo: bad voice mask ${mask}`);
    this.#check(this.#m._velmo_set_voice_mask(this.#handle(), mask));
  }

  /** The song being played, from 0. */
  get currentSong() { return this.#m._velmo_current_song(this.#handle()); }

  /**
   * Starts a song (from 0; undefined: the tune's default song) with the
   * library's length and fade: the renders stop at its end. Returns songEnd.
   */
  playSong(song) {
    this.#check(this.#m._velmo_play_song(this.#handle(), song ?? DEFAULT_SONG, 0));
    return this.songEnd;
  }

  /** Starts a song (from 0) without an end. */
  selectSong(song) { this.#check(this.#m._velmo_select_song(this.#handle(), song)); }

  /**
   * The end of the song being played, from the library: lengthMs (-1: none),
   * fadeMs (0: none), length and fade in seconds (Infinity: no end), source
   * ('stated', 'loop', 'silence', 'default' or 'given') and ended.
   */
  get songEnd() {
    const end = json(this.#m, this.#m._vw_song_end_json(this.#handle()));
    if (end.error) throw new VelmoError(end.error);
    return { ...end, length: end.lengthMs < 0 ? Infinity : end.lengthMs / 1000, fade: end.fadeMs / 1000 };
  }

  /** true once the output has reached the song's end. */
  get ended() { return this.#m._velmo_song_ended(this.#handle()) === 1; }

  /** Moves within the song to `seconds` (to the millisecond). */
  seek(seconds) {
    if (!Number.isFinite(seconds) || seconds < 0) throw new RangeError(`velmo: bad position ${seconds}`);
    this.#check(this.#m._velmo_seek(this.#handle(), BigInt(Math.round(seconds * 1000))));
  }

  /** The position within the song, in seconds (to the millisecond). */
  tell() { return Number(this.#m._velmo_tell(this.#handle())) / 1000; }

  /**
   * Renders up to `frames` stereo frames: interleaved Int16Array, shorter
   * when the song ends within it, empty after the end.
   */
  render(frames) {
    const ptr = this.#scratch(4 * Math.max(1, this.#frames(frames)));
    const n = this.#m._velmo_render(this.#handle(), ptr, frames);
    return new Int16Array(this.#m.HEAPU8.buffer, ptr, 2 * n).slice();
  }

  /** As render, as floats (a sample of 1.0 is 32768). */
  renderFloat(frames) {
    const ptr = this.#scratch(8 * Math.max(1, this.#frames(frames)));
    const n = this.#m._velmo_render_float(this.#handle(), ptr, frames);
    return new Float32Array(this.#m.HEAPU8.buffer, ptr, 2 * n).slice();
  }

  /**
   * As render, and each voice's own output beside the mix: { mix, voices },
   * voices[v] laid out as the mix (see the library's velmo_render_voices).
   */
  renderVoices(frames) {
    const m = this.#m, count = this.voiceCount, bytes = 4 * Math.max(1, this.#frames(frames));
    const ptr = this.#scratch(bytes * (1 + count));
    if (!this.#voicePtrs) this.#voicePtrs = m._malloc(4 * MAX_VOICES);
    for (let v = 0; v < MAX_VOICES; ++v) m.HEAPU32[(this.#voicePtrs >> 2) + v] = v < count ? ptr + bytes * (1 + v) : 0;
    const n = m._velmo_render_voices(this.#handle(), ptr, this.#voicePtrs, frames);
    const view = (at) => new Int16Array(m.HEAPU8.buffer, at, 2 * n).slice();
    return { mix: view(ptr), voices: Array.from({ length: count }, (_, v) => view(ptr + bytes * (1 + v))) };
  }

  /** true while the player records each player period (velmo_observe_start). */
  get observing() { return this.#observing; }
  set observing(on) {
    if (on) this.#check(this.#m._velmo_observe_start(this.#handle(), 0));
    else this.#m._velmo_observe_stop(this.#handle());
    this.#observing = Boolean(on);
  }

  /**
   * The player periods recorded since the last call, oldest first: each
   * { end, frames, player, main, voices }, the output frame of the song at
   * which it ends, its length in frames, the shares of its processor cycles
   * of the player routine and the main program, and per voice
   * [sound, hz, volume, note, cents] as the library reads the registers.
   */
  periods() { return this.#observing ? json(this.#m, this.#m._vw_periods_json(this.#handle())) : []; }

  /** Frees the player; any later call throws. */
  close() {
    if (!this.#player) return;
    const m = this.#m;
    m._velmo_close(this.#player);
    if (this.#buffer) m._free(this.#buffer);
    if (this.#voicePtrs) m._free(this.#voicePtrs);
    this.#player = this.#buffer = this.#voicePtrs = this.#bufferBytes = 0;
  }
}
