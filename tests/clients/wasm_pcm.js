// SPDX-License-Identifier: MIT
// The page's engine (build/web/velmo.js and velmo.wasm) outside the browser:
// one song as the page plays it, as raw 16-bit stereo PCM on standard output.
//   node wasm_pcm.js VELMO_JS FILE SONG exact|click-free     (SONG from 0)
//   node wasm_pcm.js VELMO_JS FILE SONG title                the title as UTF-8
'use strict';
const fs = require('fs');

async function main() {
  const [velmoJs, file, songText, what] = process.argv.slice(2);
  const wasm = fs.readFileSync(velmoJs.replace(/\.js$/, '.wasm'));
  const m = await require(velmoJs)({ wasmBinary: wasm });
  const bytes = fs.readFileSync(file);
  const data = m._malloc(bytes.length);
  m.HEAPU8.set(bytes, data);
  const statusPtr = m._malloc(4);
  const player = m._velmo_open_memory(data, bytes.length, statusPtr);
  if (!player) throw new Error(m.UTF8ToString(m._velmo_status_text(m.HEAP32[statusPtr >> 2])));
  if (what === 'title') {
    const json = JSON.parse(m.UTF8ToString(m._vw_info_json(player)));
    process.stdout.write(`${json.title ?? ''}\n`);
    return;
  }
  const check = (status, step) => { if (status !== 0) throw new Error(`${step}: ${m.UTF8ToString(m._velmo_status_text(status))}`); };
  check(m._velmo_set_output_stage(player, what === 'exact' ? 0 : 1), 'stage');
  check(m._velmo_play_song(player, Number(songText), 0), 'song');
  const frames = 735 * 8;  // as the page's worker asks
  const pcm = m._malloc(frames * 4);
  const out = fs.openSync('/dev/stdout', 'w');
  for (;;) {
    const got = m._velmo_render(player, pcm, frames);
    if (got > 0) fs.writeSync(out, Buffer.from(m.HEAPU8.buffer, pcm, got * 4));
    if (got < frames) break;
  }
  m._velmo_close(player);
}

main().catch((e) => { process.stderr.write(`wasm_pcm: ${e.message}\n`); process.exit(1); });
