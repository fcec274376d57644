// The audio worklet: the engine renders here, on the audio thread, one 4096-frame buffer at a
// time, handed out in the render quanta the browser asks for. The engine's sample rate is fixed
// (44100 Hz); a context at another rate gets silence and an 'error' message, never the music at
// the wrong speed.
//
// Options (processorOptions of new AudioWorkletNode(context, 'tavix', ...)):
//   module    the compiled WebAssembly.Module (required)
//   state     random state to begin with (a number), applied first
//   sets      [[controlId, value], ...] applied after the state
//   code      a song code as UTF-8 bytes (Uint8Array), instead of state and sets
//   start     calendar seconds: start playing at once, before the first quantum
//   report    send a 'status' message after every this many buffers (0 or absent: never)
//   ui        true: link the page's panel and visualiser (ui-link.js)
//   controls  [[controlId, value], ...] the panel's values from before the start (with ui)
// Everything the options do happens before the first quantum, so an OfflineAudioContext renders
// exactly what `tavix render` renders from the same input.
//
// Messages to the worklet (node.port.postMessage):
//   {type: 'state', state}              set the random state
//   {type: 'set', id, value}            set a panel control (ids as the module's controls)
//   {type: 'code', bytes}               apply a song code (UTF-8 bytes: encode on the page)
//                                       -> {type: 'code', ok, reason?: bytes}
//   {type: 'start', time}               start or stop, as the Enter key
//   {type: 'key', key, time}            a key by number (keyCodes in engine.js): Enter/Space,
//                                       H hold, P pause, C, K, G, T, S
//                                       -> {type: 'key', key, action: name, code?: bytes}
//                                       (action 'show_code' comes with the song's code)
//   {type: 'song_code'}                 -> {type: 'song_code', bytes}
//   {type: 'report', every}             status every this many buffers (0 stops them)
//   {type: 'status'}                    -> one 'status' message now
// Messages from the worklet:
//   {type: 'ready', rate, contextRate}  the engine's and the context's sample rates
//   {type: 'error', reason}             the engine cannot play (text, English)
//   {type: 'first_sound', frame}        the first non-zero sample left the worklet at this frame
//   {type: 'status', buffers, frame, playing, paused, hold, songCount, rngState, slowRenders,
//    worstRenderMs, memoryBytes}
//        buffers rendered so far, the context's current frame, the transport, the song count,
//        the random state, how many renders took longer than one quantum lasts (each one a
//        quantum late at the output unless the browser's own buffering absorbs it), the
//        longest render, and the module's memory.
// The worklet also runs the start/stop lock-out's 10 ms tick (Enter is ignored for 150 ms after
// a start or stop) on the audio clock, every 441 frames; a frame tick run elsewhere must not
// tick it too.
// The page's panel and visualiser have their own messages ('ui-...', see ui-link.js): a snapshot
// after every buffer, and the keys and drags coming in.
// To add a command: a case in onCommand; to add a status field: one line in status(). After the
// start, process() allocates nothing: its buffer is a view into the module's memory; only the
// messages, when asked for, are objects.
import { TavixEngine, keyActions } from './engine.js';
import { UiLink } from './ui-link.js';

const now = globalThis.performance ? () => globalThis.performance.now() : () => Date.now();

class TavixProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.engine = new TavixEngine(o.module);
    this.buffer = null;
    this.pos = 0;
    this.buffers = 0;
    this.slowRenders = 0;
    this.worstRenderMs = 0;
    this.report = o.report | 0;
    this.heardSound = false;
    this.tickFrames = 0;
    this.framesPerTick = sampleRate / 100;
    this.quantumMs = (128 * 1000) / sampleRate;
    this.rateOk = sampleRate === this.engine.sampleRate;
    // Before the song starts, so that the page sees the first song's visual events.
    this.ui = o.ui ? new UiLink(this.engine, this.port) : null;
    this.port.onmessage = (event) => this.onCommand(event.data);
    this.port.postMessage({ type: 'ready', rate: this.engine.sampleRate, contextRate: sampleRate });
    if (!this.rateOk) {
      this.port.postMessage({
        type: 'error',
        reason: `the audio runs at ${sampleRate} Hz, and tavix plays only at ` +
          `${this.engine.sampleRate} Hz`,
      });
    }
    let start = o.start !== undefined;
    if (o.code) {
      const reason = this.engine.applyCodeBytes(o.code);
      this.port.postMessage({ type: 'code', ok: reason === null, reason });
      start = start && reason === null;  // a refused code plays nothing in its place
    } else {
      if (o.state !== undefined) this.engine.setState(o.state);
      for (const [id, value] of o.sets || []) this.engine.setControl(id, value);
    }
    // Values the page's panel had before the music began, for the song about to start.
    if (this.ui && o.controls) this.ui.handle({ type: 'ui-controls', values: o.controls, seq: 0 });
    if (start) this.engine.startStop(o.start);
    // The first buffer now, outside the first quantum's time, while the module's code is still
    // being compiled to its fast form. The order of renders and commands stays as it would be.
    if (this.rateOk) this.render(false);
    // The page's snapshot of that buffer goes out with the first quantum, when it begins to sound.
    this.snapshotDue = this.ui !== null && this.rateOk;
  }

  onCommand(m) {
    const e = this.engine;
    switch (m.type) {
      case 'state': e.setState(m.state); break;
      case 'set': e.setControl(m.id, m.value); break;
      case 'code': {
        const reason = e.applyCodeBytes(m.bytes);
        this.port.postMessage({ type: 'code', ok: reason === null, reason });
        break;
      }
      case 'start': e.startStop(m.time); break;
      case 'key': {
        const action = keyActions[e.key(m.key, m.time)] || 'none';
        const reply = { type: 'key', key: m.key, action };
        if (action === 'show_code') reply.code = e.songCodeBytes();
        this.port.postMessage(reply);
        break;
      }
      case 'song_code': this.port.postMessage({ type: 'song_code', bytes: e.songCodeBytes() }); break;
      case 'report': this.report = m.every | 0; break;
      case 'status': this.status(); break;
      default:
        if (this.ui) this.ui.handle(m);
        break;
    }
  }

  status() {
    const e = this.engine;
    const t = e.transport();
    this.port.postMessage({
      type: 'status',
      buffers: this.buffers,
      frame: currentFrame,
      playing: t.playing,
      paused: t.paused,
      hold: t.hold,
      songCount: e.songCount(),
      rngState: e.rngState(),
      slowRenders: this.slowRenders,
      worstRenderMs: this.worstRenderMs,
      memoryBytes: e.memoryBytes(),
    });
  }

  render(timed = true) {
    const t0 = now();
    this.buffer = this.engine.renderBuffer();
    const ms = now() - t0;
    if (timed && ms > this.quantumMs) ++this.slowRenders;
    if (timed && ms > this.worstRenderMs) this.worstRenderMs = ms;
    this.pos = 0;
    ++this.buffers;
    if (this.report > 0 && this.buffers % this.report === 0) this.status();
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out.length > 1 ? out[1] : out[0];
    if (!this.rateOk) return true;  // the outputs stay silent, and nothing is rendered
    const frames = this.engine.frames;
    if (this.snapshotDue) {
      this.snapshotDue = false;
      this.ui.afterBuffer(currentFrame);
    }
    const scale = 1 / 32768;  // a power of two: the 16-bit values exactly
    for (let i = 0; i < left.length; ++i) {
      if (this.pos === frames) {
        this.render();
        if (this.ui) this.ui.afterBuffer(currentFrame + i);
      }
      left[i] = this.buffer[2 * this.pos] * scale;
      right[i] = this.buffer[2 * this.pos + 1] * scale;
      ++this.pos;
    }
    this.tickFrames += left.length;
    while (this.tickFrames >= this.framesPerTick) {
      this.tickFrames -= this.framesPerTick;
      this.engine.tickCooldown();
    }
    if (!this.heardSound) {
      for (let i = 0; i < left.length; ++i) {
        if (left[i] !== 0 || right[i] !== 0) {
          this.heardSound = true;
          this.port.postMessage({ type: 'first_sound', frame: currentFrame + i });
          break;
        }
      }
    }
    return true;
  }
}

registerProcessor('tavix', TavixProcessor);
