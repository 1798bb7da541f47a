// SPDX-License-Identifier: MIT
// Every entry of the package's declarations, used as a program would.
import { loadVelmo, VelmoError, FRAMES_PER_BLOCK, SAMPLE_RATE, ALL_VOICES } from 'velmo';
import type { Velmo, Player, TuneInfo, SongEnd, VoiceRender, LengthSource, Period, PeriodVoice, Note } from 'velmo';

async function play(bytes: Uint8Array): Promise<number> {
  const velmo: Velmo = await loadVelmo({ exact: false, wasm: new URL('https://example.org/velmo-core.wasm') });
  await loadVelmo();
  const version: string = velmo.version;
  const phrase: string = velmo.statusText(5);
  let player: Player;
  try {
    player = velmo.open(bytes, { exact: true });
  } catch (e) {
    if (e instanceof VelmoError) return e.status ?? -1;
    throw e;
  }
  velmo.open(bytes.buffer as ArrayBuffer).close();
  const info: TuneInfo = player.info;
  const title: string | null = info.title;
  const tags: [string, string][] = info.tags;
  const stated: number = info.statedMs[0];
  player.exact = !player.exact;
  player.voiceMask = ALL_VOICES & ~1;
  const end: SongEnd = player.playSong();
  player.playSong(info.songs - 1);
  const source: LengthSource = end.source;
  player.selectSong(0);
  player.seek(end.length / 2);
  const at: number = player.tell();
  const pcm: Int16Array = player.render(FRAMES_PER_BLOCK);
  const floats: Float32Array = player.renderFloat(SAMPLE_RATE);
  const voices: VoiceRender = player.renderVoices(100);
  const each: Int16Array = voices.voices[player.voiceCount - 1];
  const done: boolean = player.ended || player.songEnd.ended;
  const song: number = player.currentSong;
  player.observing = !player.observing;
  const periods: Period[] = player.periods();
  const [sound, hz, , noteName]: PeriodVoice = periods[0].voices[0];
  const note: Note = velmo.noteOf(hz);
  player.close();
  return [version, phrase, title, tags, stated, source, at, pcm, floats, each, done, song, end.lengthMs, end.fadeMs, end.fade,
    sound, noteName, note.name, note.cents, periods[0].end, periods[0].player].length;
}

play(new Uint8Array(16)).catch(() => {});
