// SPDX-License-Identifier: MIT
// WAV files (16-bit stereo 44100 Hz, with a LIST/INFO chunk of tags) and
// zip archives of stored files, for the page's exports.

export function wavFile(pcm, tags = {}) {
  const enc = new TextEncoder();
  const info = [];
  for (const [id, key] of [['INAM', 'title'], ['IART', 'artist'], ['ICRD', 'date'], ['ITRK', 'track']]) {
    if (!tags[key]) continue;
    const text = enc.encode(tags[key]);
    const size = text.length + 1;
    const chunk = new Uint8Array(8 + size + (size & 1));
    chunk.set(enc.encode(id), 0);
    new DataView(chunk.buffer).setUint32(4, size, true);
    chunk.set(text, 8);
    info.push(chunk);
  }
  const infoSize = info.reduce((n, c) => n + c.length, 0);
  const listSize = infoSize ? 12 + infoSize : 0;
  const dataSize = pcm.length * 2;
  const out = new Uint8Array(12 + 24 + listSize + 8 + dataSize);
  const view = new DataView(out.buffer);
  const ascii = (at, s) => out.set(enc.encode(s), at);
  ascii(0, 'RIFF'); view.setUint32(4, out.length - 8, true); ascii(8, 'WAVE');
  ascii(12, 'fmt '); view.setUint32(16, 16, true);
  view.setUint16(20, 1, true); view.setUint16(22, 2, true);
  view.setUint32(24, 44100, true); view.setUint32(28, 44100 * 4, true);
  view.setUint16(32, 4, true); view.setUint16(34, 16, true);
  let at = 36;
  if (listSize) {
    ascii(at, 'LIST'); view.setUint32(at + 4, listSize - 8, true); ascii(at + 8, 'INFO');
    at += 12;
    for (const c of info) { out.set(c, at); at += c.length; }
  }
  ascii(at, 'data'); view.setUint32(at + 4, dataSize, true);
  const samples = new DataView(out.buffer, at + 8);
  for (let i = 0; i < pcm.length; ++i) samples.setInt16(2 * i, pcm[i], true);
  return out;
}

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

// A zip archive holding the files ({name, data: Uint8Array}) uncompressed.
export function zipFile(files) {
  const enc = new TextEncoder();
  const parts = [], central = [];
  let offset = 0;
  for (const f of files) {
    const name = enc.encode(f.name), crc = crc32(f.data), size = f.data.length;
    const local = new Uint8Array(30 + name.length);
    const lv = new DataView(local.buffer);
    lv.setUint32(0, 0x04034b50, true); lv.setUint16(4, 20, true);
    lv.setUint32(14, crc, true); lv.setUint32(18, size, true); lv.setUint32(22, size, true);
    lv.setUint16(26, name.length, true); local.set(name, 30);
    const entry = new Uint8Array(46 + name.length);
    const cv = new DataView(entry.buffer);
    cv.setUint32(0, 0x02014b50, true); cv.setUint16(4, 20, true); cv.setUint16(6, 20, true);
    cv.setUint32(16, crc, true); cv.setUint32(20, size, true); cv.setUint32(24, size, true);
    cv.setUint16(28, name.length, true); cv.setUint32(42, offset, true); entry.set(name, 46);
    parts.push(local, f.data);
    central.push(entry);
    offset += local.length + size;
  }
  const centralSize = central.reduce((n, c) => n + c.length, 0);
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true); ev.setUint16(8, files.length, true); ev.setUint16(10, files.length, true);
  ev.setUint32(12, centralSize, true); ev.setUint32(16, offset, true);
  const out = new Uint8Array(offset + centralSize + 22);
  let at = 0;
  for (const p of [...parts, ...central, end]) { out.set(p, at); at += p.length; }
  return out;
}
