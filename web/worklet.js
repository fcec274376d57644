// The audio worklet: the engine renders here, on the audio thread, one 4096-frame buffer at a
// time, handed out in the render quanta the browser asks for.
import { TavixEngine } from './engine.js';

class TavixProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { module, state, time } = options.processorOptions;
    this.engine = new TavixEngine(module);
    this.engine.setState(state);
    this.engine.startStop(time);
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
      }
      left[i] = this.buffer[2 * this.pos] / 32768;
      right[i] = this.buffer[2 * this.pos + 1] / 32768;
      ++this.pos;
    }
    return true;
  }
}

registerProcessor('tavix', TavixProcessor);
