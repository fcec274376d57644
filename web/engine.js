// The engine's WebAssembly module, wrapped for the page, its audio worklet and the tests. The
// module needs three calls of the WASI interface, which only its C library's unused file paths
// reach: they are answered here with an error.

const wasiStubs = {
  fd_close: () => 8,
  fd_seek: () => 8,
  fd_write: () => 8,
};

export class TavixEngine {
  // `module` is a compiled WebAssembly.Module (compiled once, it can be sent to a worklet).
  constructor(module) {
    const instance = new WebAssembly.Instance(module, { wasi_snapshot_preview1: wasiStubs });
    this.x = instance.exports;
    this.x._initialize();
    this.ptr = this.x.tavix_new();
    this.frames = this.x.tavix_buffer_frames();
    this.sampleRate = this.x.tavix_sample_rate();
  }

  bytes(ptr, length) {
    return new Uint8Array(this.x.memory.buffer, ptr, length);
  }

  setState(state) {
    this.x.tavix_set_state(this.ptr, state >>> 0);
  }

  // The number of the control named `name` (as in `tavix --set NAME=VALUE`), or -1.
  controlId(name) {
    const bytes = new TextEncoder().encode(name);
    if (bytes.length > this.x.tavix_text_capacity()) return -1;
    this.bytes(this.x.tavix_text(this.ptr), bytes.length).set(bytes);
    return this.x.tavix_find_control(this.ptr, bytes.length);
  }

  setControl(id, value) {
    return this.x.tavix_set_control(this.ptr, id, value) === 0;
  }

  control(id) {
    return this.x.tavix_control(this.ptr, id);
  }

  // Applies a song code; returns null, or the reason it was refused.
  applyCode(text) {
    const bytes = new TextEncoder().encode(text);
    const capacity = this.x.tavix_text_capacity();
    if (bytes.length > capacity) return 'song code is too long';
    this.bytes(this.x.tavix_text(this.ptr), bytes.length).set(bytes);
    const r = this.x.tavix_apply_code(this.ptr, bytes.length);
    if (r === 0) return null;
    return new TextDecoder().decode(this.bytes(this.x.tavix_text(this.ptr), -r).slice());
  }

  startStop(calendarSeconds) {
    this.x.tavix_start_stop(this.ptr, calendarSeconds >>> 0);
  }

  // Renders the next buffer and returns its 16-bit stereo samples (a view into the module's
  // memory, valid until the next call).
  renderBuffer() {
    this.x.tavix_render_buffer(this.ptr);
    return new Int16Array(this.x.memory.buffer, this.x.tavix_out(this.ptr), this.frames * 2);
  }
}
