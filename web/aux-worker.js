// SPDX-License-Identifier: MIT
// The page's second worker, for work beside playback: exports
// to WAV (and stems in a zip), the test renders and the speed measurement.
// Each job opens the tune in a player of its own.
import { Engine, FRAMES_PER_BLOCK, msToFrames } from './engine.js';
import { wavFile, zipFile } from './wav.js';

const ready = Engine.create();

function withTune(engine, bytes) {
  const info = engine.open(new Uint8Array(bytes));
  if (info.problem) throw new Error(info.problem);
  return info;
}

// Renders a song in the output stage given, with the voice mask: `frames`
// frames after a seek to `seekMs` (frames -1: the song with the library's end
// and fade). With stems, each voice too (each voice's buffer is what a render
// of that voice alone gives). The raw 16-bit stereo PCM.
function renderSong(engine, { bytes, song, mask, stage, seekMs = 0, frames = -1, stems = false }, progress = () => {}) {
  withTune(engine, bytes);
  engine.setStage(stage);
  engine.setMask(mask);
  // With the library's end the render goes on until the library stops it.
  const end = frames < 0 ? engine.playSong(song).lengthMs : (engine.selectSong(song), -1);
  if (frames < 0 && end < 0) throw new Error('the song has no end');
  if (seekMs) engine.seek(seekMs);
  const expected = frames >= 0 ? frames : msToFrames(end);
  const room = frames >= 0 ? frames : expected + FRAMES_PER_BLOCK;
  const mix = new Int16Array(2 * room);
  const voices = stems ? Array.from({ length: engine.voiceCount }, () => new Int16Array(2 * room)) : [];
  let done = 0;
  while (done < room) {
    const ask = Math.min(FRAMES_PER_BLOCK * 8, room - done);
    const r = stems ? engine.renderVoices(ask) : { mix: engine.render(ask), voices: [] };
    mix.set(r.mix, 2 * done);
    r.voices.forEach((buf, v) => voices[v].set(buf, 2 * done));
    done += r.mix.length / 2;
    progress(Math.min(1, done / expected));
    if (r.mix.length / 2 < ask) break;
  }
  const cut = (pcm) => pcm.subarray(0, 2 * done);
  return { mix: cut(mix), voices: voices.map(cut) };
}

onmessage = async (event) => {
  const msg = event.data;
  const engine = await ready;
  const reply = (body, transfer = []) => postMessage({ id: msg.id, ...body }, transfer);
  try {
    switch (msg.cmd) {
      case 'render': {
        const pcm = renderSong(engine, msg).mix.slice();
        reply({ type: 'done', pcm: pcm.buffer }, [pcm.buffer]);
        break;
      }
      case 'export': {
        // msg.songs: the songs to write; msg.tags: [key, value] for the files
        const files = [];
        msg.songs.forEach((song, i) => {
          // What is heard: the song with the library's end, in the stage in force.
          const { mix, voices } = renderSong(engine, { ...msg, song }, (f) =>
            reply({ type: 'progress', fraction: (i + f) / msg.songs.length }));
          const base = msg.songs.length > 1 || msg.stems ? `${msg.name}-${song + 1}` : msg.name;
          const tags = { ...msg.tags, track: String(song + 1) };
          files.push({ name: `${base}.wav`, data: wavFile(mix, tags) });
          voices.forEach((v, n) => files.push({ name: `${base}-voice${n + 1}.wav`, data: wavFile(v, { ...tags, title: `${tags.title || ''} (voice ${n + 1})` }) }));
        });
        const result = files.length === 1 ? files[0] : { name: `${msg.name}.zip`, data: zipFile(files) };
        reply({ type: 'done', name: result.name, data: result.data.buffer }, [result.data.buffer]);
        break;
      }
      case 'bench': {
        // The engine's speed: `seconds` of the song rendered as the player does, timed.
        withTune(engine, msg.bytes);
        engine.selectSong(msg.song);
        const frames = msToFrames(msg.seconds * 1000);
        const t0 = performance.now();
        for (let done = 0; done < frames; done += FRAMES_PER_BLOCK) engine.render(FRAMES_PER_BLOCK);
        const elapsed = (performance.now() - t0) / 1000;
        reply({ type: 'done', speed: msg.seconds / elapsed, elapsed });
        break;
      }
    }
  } catch (e) {
    reply({ type: 'error', message: e.message });
  }
};
