// SPDX-License-Identifier: MIT
// The audio worklet: plays the frames the player worker rendered ahead,
// from shared memory or, without it, from the chunks the worker sends.
// It renders nothing itself; an empty ring while a song plays is an underrun.
const CAPACITY = 32768, WRITE = 0, READ = 1, FLUSH = 2, UNDERRUNS = 3, ACTIVE = 4;

class VelmoOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions || {};
    this.shared = o.ctrl ? { ctrl: new Int32Array(o.ctrl), audio: new Float32Array(o.audio) } : null;
    this.chunks = [];   // with messages: [{at, data}], in order
    this.read = 0;
    this.active = false;
    this.underruns = 0;
    this.quanta = 0;
    this.worker = null;
    this.port.onmessage = (e) => {
      if (e.data.type === 'port') {
        this.worker = e.data.port;
        this.worker.onmessage = (m) => this.fromWorker(m.data);
      }
    };
  }

  fromWorker(msg) {
    if (msg.type === 'pcm') {
      if (msg.flush) { this.chunks = []; this.read = msg.at; }
      this.chunks.push({ at: msg.at, data: msg.data });
      this.active = true;
    }
    else if (msg.type === 'flush') { this.chunks = []; this.read = msg.at; }
    else if (msg.type === 'active') this.active = msg.on;
  }

  process(inputs, outputs) {
    const out = outputs[0], left = out[0], right = out[1] || out[0], n = left.length;
    let got = 0;
    if (this.shared) {
      const { ctrl, audio } = this.shared;
      const flush = Atomics.exchange(ctrl, FLUSH, -1);
      let read = flush >= 0 ? flush : Atomics.load(ctrl, READ);
      const avail = Atomics.load(ctrl, WRITE) - read;
      got = Math.min(n, Math.max(avail, 0));
      for (let i = 0; i < got; ++i) {
        const at = (read + i) % CAPACITY;
        left[i] = audio[2 * at];
        right[i] = audio[2 * at + 1];
      }
      Atomics.store(ctrl, READ, read + got);
      if (got < n && Atomics.load(ctrl, ACTIVE)) Atomics.add(ctrl, UNDERRUNS, 1);
    } else {
      while (got < n && this.chunks.length) {
        const c = this.chunks[0], offset = this.read - c.at, frames = c.data.length / 2;
        if (offset >= frames) { this.chunks.shift(); continue; }
        const take = Math.min(n - got, frames - offset);
        for (let i = 0; i < take; ++i) {
          left[got + i] = c.data[2 * (offset + i)];
          right[got + i] = c.data[2 * (offset + i) + 1];
        }
        got += take;
        this.read += take;
      }
      if (got < n && this.active) this.underruns++;
      if (++this.quanta % 4 === 0 && this.worker) this.worker.postMessage({ type: 'read', read: this.read });
      if (this.quanta % 8 === 0) this.port.postMessage({ type: 'read', read: this.read, underruns: this.underruns, time: currentTime });
    }
    for (let i = got; i < n; ++i) { left[i] = 0; right[i] = 0; }
    return true;
  }
}

registerProcessor('velmo-output', VelmoOutput);
