// The engine in a worker: a thin layer over the C interface compiled to
// WebAssembly (velmo.js / velmo.wasm). Used by both workers of the page.
'use strict';

const FRAMES_PER_BLOCK = 735;  // one render part of the engine
const STAGE = { EXACT: 0, CLICK_FREE: 1 };  // velmo_output_stage

class Engine {
  constructor(module) {
    this.m = module;
    this.player = 0;
    this.voiceCount = 0;
    this.blockFrames = 0;
    this.pcm = 0;
    this.voicePtrs = 0;  // VELMO_MAX_VOICES pointers
    this.voiceBufs = [];
  }

  static async create() {
    const module = await createVelmo();
    return new Engine(module);
  }

  text(ptr) { return this.m.UTF8ToString(ptr); }

  // A status code's phrase, from the library.
  statusText(status) { return this.text(this.m._velmo_status_text(status)); }

  // Opens a tune from bytes; returns its information, or throws the status text.
  open(bytes) {
    const m = this.m;
    const data = m._malloc(bytes.length || 1);
    m.HEAPU8.set(bytes, data);
    const statusPtr = m._malloc(4);
    const player = m._velmo_open_memory(data, bytes.length, statusPtr);
    const status = m.HEAP32[statusPtr >> 2];
    m._free(data);
    m._free(statusPtr);
    if (!player) throw new Error(this.statusText(status));
    // The tune before goes only once the new one has opened.
    this.close();
    this.player = player;
    this.voiceCount = m._velmo_voice_count(player);
    return this.info();
  }

  // What the glue gives as JSON (UTF-8: the library decodes the tags).
  json(ptr) {
    if (!ptr) return null;
    const json = JSON.parse(this.text(ptr));
    this.m._free(ptr);
    if (json.error) throw new Error(json.error);
    return json;
  }

  info() { return this.json(this.m._vw_info_json(this.player)); }

  // Starts a song (VELMO_DEFAULT_SONG, -1: the tune's default) with the
  // library's end and fade; returns that end ({lengthMs, fadeMs, source}).
  playSong(song) {
    this.check(this.m._velmo_play_song(this.player, song, 0));
    return this.songEnd();
  }

  songEnd() { return this.json(this.m._vw_song_end_json(this.player)); }

  check(status) { if (status !== 0) throw new Error(this.statusText(status)); }
  selectSong(song) { this.check(this.m._velmo_select_song(this.player, song)); }
  // STAGE.EXACT or STAGE.CLICK_FREE, for every render from here on.
  setStage(stage) { this.check(this.m._velmo_set_output_stage(this.player, stage)); }
  stage() { return this.m._velmo_get_output_stage(this.player); }
  setMask(mask) { this.check(this.m._velmo_set_voice_mask(this.player, mask)); }
  seek(ms) { this.check(this.m._velmo_seek(this.player, BigInt(Math.round(ms)))); }
  tell() { return Number(this.m._velmo_tell(this.player)); }
  currentSong() { return this.m._velmo_current_song(this.player); }

  ensureBuffers(frames, withVoices) {
    const m = this.m;
    if (frames > this.blockFrames) {
      if (this.pcm) m._free(this.pcm);
      for (const b of this.voiceBufs) m._free(b);
      this.pcm = m._malloc(frames * 4);
      this.voiceBufs = [];
      this.blockFrames = frames;
    }
    if (withVoices && this.voiceBufs.length === 0) {
      if (!this.voicePtrs) this.voicePtrs = m._malloc(8 * 4);
      for (let v = 0; v < 8; ++v) this.voiceBufs.push(m._malloc(this.blockFrames * 4));
    }
  }

  // Renders `frames` frames of the mix: an Int16Array view valid until the next call.
  render(frames) {
    this.ensureBuffers(frames, false);
    const n = this.m._velmo_render(this.player, this.pcm, frames);
    return new Int16Array(this.m.HEAPU8.buffer, this.pcm, 2 * n);
  }

  // Renders the mix and each voice: {mix, voices[]}, views valid until the next call.
  renderVoices(frames) {
    this.ensureBuffers(frames, true);
    const m = this.m;
    for (let v = 0; v < 8; ++v) m.HEAPU32[(this.voicePtrs >> 2) + v] = v < this.voiceCount ? this.voiceBufs[v] : 0;
    const n = m._velmo_render_voices(this.player, this.pcm, this.voicePtrs, frames);
    const heap = m.HEAPU8.buffer;
    const voices = [];
    for (let v = 0; v < this.voiceCount; ++v) voices.push(new Int16Array(heap, this.voiceBufs[v], 2 * n));
    return { mix: new Int16Array(heap, this.pcm, 2 * n), voices };
  }

  close() {
    if (this.player) this.m._velmo_close(this.player);
    this.player = 0;
  }
}

// Milliseconds to frames and back, as the library counts them.
const msToFrames = (ms) => Math.round(ms * 44100 / 1000);
