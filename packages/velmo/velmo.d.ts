// SPDX-License-Identifier: MIT
// Types of the velmo package: the Velmo engine (libvelmo compiled to
// WebAssembly) for Node and pages.

/** Frames in one render part of the engine (1/60 s at 44100 Hz). */
export declare const FRAMES_PER_BLOCK: 735;
/** The engine's output rate in Hz. */
export declare const SAMPLE_RATE: 44100;
/** A voice mask with every voice on. */
export declare const ALL_VOICES: 0xFF;

/** A failure of the library: the message is its phrase ("first line must be QEM", ...). */
export declare class VelmoError extends Error {
  constructor(message: string, status?: number);
  readonly name: 'VelmoError';
  /** The library's status code (velmo_status), when there is one. */
  readonly status: number | undefined;
}

export interface LoadOptions {
  /** The default output stage of the players opened: true the chips' exact output, false (default) the click-free stage. */
  exact?: boolean;
  /** The wasm file's bytes or URL, when it is not beside the module. */
  wasm?: ArrayBuffer | ArrayBufferView | URL | string;
}

export interface OpenOptions {
  /** This player's output stage; default: loadVelmo's. */
  exact?: boolean;
}

/** The tune, as the library reads its header. Tags are UTF-8, decoded by the library. */
export interface TuneInfo {
  /** The player type: 'B', 'C', 'D' or 'S'. */
  type: string;
  stereo: boolean;
  /** The number of songs, at least 1. */
  songs: number;
  /** The song the tune starts with, from 0. */
  defaultSong: number;
  /** 4 for a mono tune, 8 for a stereo one. */
  voices: number;
  /** Each song's stated length in ms, or -1. */
  statedMs: number[];
  title: string | null;
  author: string | null;
  date: string | null;
  /** Every other header tag once: [key, value]. */
  tags: [string, string][];
  /** Why the tune cannot start, or "" when it can. */
  problem: string;
}

export type LengthSource = 'stated' | 'loop' | 'silence' | 'default' | 'given';

/** The end of the song being played, from velmo_get_song_end. */
export interface SongEnd {
  /** Where the song ends in ms, or -1 without an end. */
  lengthMs: number;
  /** The fade over the last fadeMs; 0: none. */
  fadeMs: number;
  /** lengthMs in seconds; Infinity without an end. */
  length: number;
  /** fadeMs in seconds. */
  fade: number;
  /** Where the length came from. */
  source: LengthSource;
  /** true once the output has reached the end. */
  ended: boolean;
}

export interface VoiceRender {
  /** The mix, interleaved stereo. */
  mix: Int16Array;
  /** Each voice's own output, laid out as the mix. */
  voices: Int16Array[];
}

/** The note nearest to a frequency (A4 = 440 Hz), from velmo_note_of. */
export interface Note {
  /** "A4", "C#5": letter, sharp, octave. */
  name: string;
  /** MIDI note number: A4 is 69. */
  midi: number;
  /** Scientific octave: C4 to B4 are octave 4. */
  octave: number;
  /** How far the frequency lies from the note, -50 to +50. */
  cents: number;
}

/** What a voice does in a player period, as the library reads its chip's registers. */
export type PeriodVoice = [
  /** 'tone' (a pure tone), 'noise', 'volume' (volume only) or 'silent'. */
  sound: 'tone' | 'noise' | 'volume' | 'silent',
  /** The pitch in Hz for a tone or a noise, else 0. */
  hz: number,
  /** 0 to 15. */
  volume: number,
  /** The nearest note's name for a tone or a noise, else null. */
  note: string | null,
  /** How far the pitch lies from that note. */
  cents: number,
];

/** A player period as the library recorded it (see velmo_period). */
export interface Period {
  /** The output frame of the song at which it ends. */
  end: number;
  /** Its length in output frames. */
  frames: number;
  /** The share of its processor cycles the player routine executed, 0 to 1. */
  player: number;
  /** The same for the main program (types D and S). */
  main: number;
  /** One entry per voice. */
  voices: PeriodVoice[];
}

export interface Player {
  /** The tune's information. */
  readonly info: TuneInfo;
  /** 4 for a mono tune, 8 for a stereo one. */
  readonly voiceCount: number;
  /** true: the chips' exact output; false: the library's click-free stage. */
  exact: boolean;
  /** Bit v set: voice v is heard in the mix (0 to 0xFF). */
  voiceMask: number;
  /** The song being played, from 0. */
  readonly currentSong: number;
  /** The end of the song being played. */
  readonly songEnd: SongEnd;
  /** true once the output has reached the song's end. */
  readonly ended: boolean;
  /** Starts a song (from 0; undefined: the tune's default) with the library's length and fade. */
  playSong(song?: number): SongEnd;
  /** Starts a song (from 0) without an end. */
  selectSong(song: number): void;
  /** Moves within the song to a position in seconds (to the millisecond). */
  seek(seconds: number): void;
  /** The position within the song in seconds. */
  tell(): number;
  /** Up to `frames` frames of interleaved stereo: shorter at the song's end, empty after it. */
  render(frames: number): Int16Array;
  /** As render, as floats (a sample of 1.0 is 32768). */
  renderFloat(frames: number): Float32Array;
  /** As render, with each voice's own output beside the mix. */
  renderVoices(frames: number): VoiceRender;
  /**
   * true: the player records each player period (velmo_observe_start, with
   * room for about 80 s unread); false stops and drops what was unread.
   */
  observing: boolean;
  /** The periods recorded since the last call, oldest first. */
  periods(): Period[];
  /** Frees the player; any later call throws. */
  close(): void;
}

export interface Velmo {
  /** The library's version, "MAJOR.MINOR.PATCH". */
  readonly version: string;
  /** The library's phrase for a status code. */
  statusText(status: number): string;
  /** Opens a tune; throws a VelmoError with the library's reason when it cannot play. */
  open(bytes: Uint8Array | ArrayBuffer, options?: OpenOptions): Player;
  /** The note nearest to `hz` (1 Hz to 1 MHz); throws a VelmoError outside. */
  noteOf(hz: number): Note;
}

/** Loads the engine: in Node from the wasm file beside the module, in a page by fetching it. */
export declare function loadVelmo(options?: LoadOptions): Promise<Velmo>;
