// SPDX-License-Identifier: MIT
// The engine in a worker: the package's module (velmo/velmo.mjs, the npm
// package velmo), so that the page plays what the package plays. Used by both
// workers of the page; speaks the page's units (ms, stage numbers).
import { loadVelmo, FRAMES_PER_BLOCK } from './velmo/velmo.mjs';

export { FRAMES_PER_BLOCK };
export const STAGE = { EXACT: 0, CLICK_FREE: 1 };  // velmo_output_stage

// Milliseconds to frames and back, as the library counts them.
export const msToFrames = (ms) => Math.round(ms * 44100 / 1000);

export class Engine {
  constructor(velmo) {
    this.velmo = velmo;
    this.player = null;
  }

  static async create() { return new Engine(await loadVelmo()); }

  get voiceCount() { return this.player ? this.player.voiceCount : 0; }

  // Opens a tune from bytes; returns its information, or throws the status
  // text. The tune before goes only once the new one has opened.
  open(bytes) {
    const player = this.velmo.open(bytes);
    this.close();
    this.player = player;
    return player.info;
  }

  info() { return this.player.info; }

  // Records each player period from here on (for the roll, the note names
  // and the CPU meter); periods() gives those recorded since the last call.
  observe() { this.player.observing = true; }
  periods() { return this.player ? this.player.periods() : []; }
  // The library's nearest note to hz: {name, midi, octave, cents}.
  noteOf(hz) { return this.velmo.noteOf(hz); }

  // Starts a song (-1: the tune's default) with the library's end and fade;
  // returns that end ({lengthMs, fadeMs, source, ended}).
  playSong(song) {
    const { lengthMs, fadeMs, source, ended } = this.player.playSong(song < 0 ? undefined : song);
    return { lengthMs, fadeMs, source, ended };
  }

  selectSong(song) { this.player.selectSong(song); }
  // STAGE.EXACT or STAGE.CLICK_FREE, for every render from here on.
  setStage(stage) { this.player.exact = stage === STAGE.EXACT; }
  stage() { return this.player.exact ? STAGE.EXACT : STAGE.CLICK_FREE; }
  setMask(mask) { this.player.voiceMask = mask; }
  seek(ms) { this.player.seek(ms / 1000); }
  tell() { return Math.round(this.player.tell() * 1000); }
  currentSong() { return this.player.currentSong; }

  // The mix: interleaved 16-bit stereo, shorter at the song's end.
  render(frames) { return this.player.render(frames); }
  // The mix and each voice: {mix, voices[]}.
  renderVoices(frames) { return this.player.renderVoices(frames); }

  close() {
    if (this.player) this.player.close();
    this.player = null;
  }
}
