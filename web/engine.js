// The engine's WebAssembly module, wrapped for the page, its audio worklet and the tests. The
// module needs three calls of the WASI interface, which only its C library's unused file paths
// reach: they are answered here with an error.
//
// Text crosses as UTF-8 bytes: the audio worklet's scope has no TextEncoder or TextDecoder, so
// the *Bytes methods take and give Uint8Arrays, and the page encodes and decodes.

const wasiStubs = {
  fd_close: () => 8,
  fd_seek: () => 8,
  fd_write: () => 8,
};

// The keys as the module numbers them, and what it asks the page to do after one.
export const keyCodes = { enter: 0, space: 1, escape: 2, h: 3, p: 4, c: 5, k: 6, g: 7, t: 8, s: 9 };
export const keyActions = ['none', 'close', 'export_samples', 'show_code'];

function asciiBytes(text) {
  return Uint8Array.from(text, (c) => c.charCodeAt(0));
}

export class TavixEngine {
  // `module` is a compiled WebAssembly.Module (compiled once, it can be sent to a worklet).
  constructor(module) {
    const instance = new WebAssembly.Instance(module, { wasi_snapshot_preview1: wasiStubs });
    this.x = instance.exports;
    this.x._initialize();
    this.ptr = this.x.tavix_new();
    this.frames = this.x.tavix_buffer_frames();
    this.sampleRate = this.x.tavix_sample_rate();
    this.textCapacity = this.x.tavix_text_capacity();
    this.outView = null;
  }

  // The module's memory in bytes (it only grows).
  memoryBytes() {
    return this.x.memory.buffer.byteLength;
  }

  bytes(ptr, length) {
    return new Uint8Array(this.x.memory.buffer, ptr, length);
  }

  putText(bytes) {
    if (bytes.length > this.textCapacity) return false;
    this.bytes(this.x.tavix_text(this.ptr), bytes.length).set(bytes);
    return true;
  }

  textBytes(length) {
    return this.bytes(this.x.tavix_text(this.ptr), length).slice();
  }

  setState(state) {
    this.x.tavix_set_state(this.ptr, state >>> 0);
  }

  rngState() {
    return this.x.tavix_rng_state(this.ptr) >>> 0;
  }

  // The number of the control named `name` (as in `tavix --set NAME=VALUE`), or -1.
  controlId(name) {
    const bytes = new TextEncoder().encode(name);
    if (!this.putText(bytes)) return -1;
    return this.x.tavix_find_control(this.ptr, bytes.length);
  }

  setControl(id, value) {
    return this.x.tavix_set_control(this.ptr, id, value) === 0;
  }

  control(id) {
    return this.x.tavix_control(this.ptr, id);
  }

  // Applies a song code given as bytes; returns null, or the reason it was refused as bytes.
  applyCodeBytes(bytes) {
    if (!this.putText(bytes)) return asciiBytes('song code is too long');
    const r = this.x.tavix_apply_code(this.ptr, bytes.length);
    return r === 0 ? null : this.textBytes(-r);
  }

  // Applies a song code; returns null, or the reason it was refused.
  applyCode(text) {
    const bytes = new TextEncoder().encode(text);
    const reason = this.applyCodeBytes(bytes);
    return reason === null ? null : new TextDecoder().decode(reason);
  }

  // The current song's code as bytes (empty before the first song).
  songCodeBytes() {
    return this.textBytes(this.x.tavix_song_code(this.ptr));
  }

  songCode() {
    return new TextDecoder().decode(this.songCodeBytes());
  }

  startStop(calendarSeconds) {
    this.x.tavix_start_stop(this.ptr, calendarSeconds >>> 0);
  }

  // One 10 ms tick of the start/stop lock-out: Enter is ignored for 150 ms after a start or stop.
  tickCooldown() {
    this.x.tavix_tick_cooldown(this.ptr);
  }

  // A key by its number in keyCodes; returns the action's number in keyActions, or -1.
  key(code, calendarSeconds) {
    return this.x.tavix_key(this.ptr, code, calendarSeconds >>> 0);
  }

  // {playing, paused, hold}
  transport() {
    const t = this.x.tavix_transport(this.ptr);
    return { playing: (t & 1) !== 0, paused: (t & 2) !== 0, hold: (t & 4) !== 0 };
  }

  songCount() {
    return this.x.tavix_song_count(this.ptr) >>> 0;
  }

  // Renders the next buffer and returns its 16-bit stereo samples: a view into the module's
  // memory, valid until the next call, made again only when the memory has grown.
  renderBuffer() {
    this.x.tavix_render_buffer(this.ptr);
    if (this.outView === null || this.outView.buffer !== this.x.memory.buffer) {
      this.outView = new Int16Array(this.x.memory.buffer, this.x.tavix_out(this.ptr),
                                    this.frames * 2);
    }
    return this.outView;
  }
}
