// The audio worklet: the engine renders here, on the audio thread, one 4096-frame buffer at a
// time, handed out in the render quanta the browser asks for.
import { TavixEngine } from './engine.js';
import { UiLink } from './ui-link.js';

class TavixProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { module, state, time, code, controls } = options.processorOptions;
    this.engine = new TavixEngine(module);
    // Before the start, so that the page sees the first song's visual events.
    this.ui = new UiLink(this.engine, this.port);
    this.port.onmessage = (event) => this.ui.handle(event.data);
    if (code !== undefined) {
      // The page has checked the code; a song code's song begins at once, at time 0.
      this.ui.applyCode(code, this.engine);
    } else if (state !== undefined) {
      this.engine.setState(state);
    }
    // Values the page's panel had before the music began, for the song about to start.
    if (controls) this.ui.handle({ type: 'ui-controls', values: controls, seq: 0 });
    if (time !== undefined) this.engine.startStop(time);
    this.buffer = null;
    this.pos = 0;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    for (let i = 0; i < left.length; ++i) {
      if (this.buffer === null || this.pos === this.engine.frames) {
        this.buffer = this.engine.renderBuffer();
        this.pos = 0;
        this.ui.afterBuffer(currentFrame + i);
      }
      left[i] = this.buffer[2 * this.pos] / 32768;
      right[i] = this.buffer[2 * this.pos + 1] / 32768;
      ++this.pos;
    }
    return true;
  }
}

registerProcessor('tavix', TavixProcessor);
