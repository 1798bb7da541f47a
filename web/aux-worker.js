// The page's second worker, for work beside playback: song lengths, exports
// to WAV (and stems in a zip), the test renders and the speed measurement.
// Each job opens the tune in a player of its own.
'use strict';
importScripts('velmo.js', 'engine.js', 'wav.js');

const ready = Engine.create();

function withTune(engine, bytes) {
  const info = engine.open(new Uint8Array(bytes));
  if (info.problem) throw new Error(info.problem);
  return info;
}

// Renders `frames` frames of a song (after a seek to `seekMs` when given)
// with the voice mask: the raw 16-bit stereo PCM.
function renderRaw(engine, { bytes, song, mask, seekMs, frames }) {
  withTune(engine, bytes);
  engine.selectSong(song);
  engine.setMask(mask);
  if (seekMs) engine.seek(seekMs);
  const out = new Int16Array(2 * frames);
  for (let done = 0; done < frames;) {
    const n = Math.min(FRAMES_PER_BLOCK * 8, frames - done);
    out.set(engine.render(n), 2 * done);
    done += n;
  }
  return out;
}

// A song over its default length, faded as the length says; with stems,
// each voice too (each voice's buffer is what a render of that voice alone gives).
function renderSong(engine, bytes, song, mask, stems, progress) {
  withTune(engine, bytes);
  engine.selectSong(song);
  engine.setMask(mask);
  const length = engine.songLength(song);
  const total = msToFrames(length.lengthMs), fade = Math.min(msToFrames(length.fadeMs), total);
  const mix = new Int16Array(2 * total);
  const voices = stems ? Array.from({ length: engine.voiceCount }, () => new Int16Array(2 * total)) : [];
  for (let done = 0; done < total;) {
    const n = Math.min(FRAMES_PER_BLOCK * 8, total - done);
    if (stems) {
      const r = engine.renderVoices(n);
      if (fade) engine.fade(n, done, total, fade);
      mix.set(r.mix, 2 * done);
      r.voices.forEach((buf, v) => {
        if (fade) engine.fade(n, done, total, fade, engine.voiceBufs[v]);
        voices[v].set(buf, 2 * done);
      });
    } else {
      const r = engine.render(n);
      if (fade) engine.fade(n, done, total, fade);
      mix.set(r, 2 * done);
    }
    done += n;
    progress(done / total);
  }
  return { mix, voices };
}

onmessage = async (event) => {
  const msg = event.data;
  const engine = await ready;
  const reply = (body, transfer = []) => postMessage({ id: msg.id, ...body }, transfer);
  try {
    switch (msg.cmd) {
      case 'lengths': {
        const info = withTune(engine, msg.bytes);
        for (let s = 0; s < info.songs; ++s) reply({ type: 'length', song: s, ...engine.songLength(s) });
        reply({ type: 'done' });
        break;
      }
      case 'render': {
        const pcm = renderRaw(engine, msg);
        reply({ type: 'done', pcm: pcm.buffer }, [pcm.buffer]);
        break;
      }
      case 'export': {
        // msg.songs: the songs to write; msg.tags: [key, value] for the files
        const files = [];
        msg.songs.forEach((song, i) => {
          const { mix, voices } = renderSong(engine, msg.bytes, song, msg.mask, msg.stems, (f) =>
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
