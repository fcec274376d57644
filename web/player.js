// The page's side of the audio: the module compiled once, the song a link names, and the audio
// worklet node that plays it (see worklet.js for its options and messages). The benchmark page
// and the browser tests use the same functions.
import { TavixEngine } from './engine.js';

export const engineRate = 44100;

export function loadModule(url = 'tavix.wasm') {
  return WebAssembly.compileStreaming(fetch(url));
}

// The song code in an address's fragment (#code=...), or null when it names none.
export function codeFromHash(hash) {
  const params = new URLSearchParams(hash.replace(/^#/, ''));
  const code = params.get('code');
  return code === null ? null : code;
}

// Null when the code is a song's, or the reason it is not (the checks of `tavix --code`).
export function checkCode(module, code) {
  return new TavixEngine(module).applyCode(code);
}

// The worklet's options for a song: {code} (played from its start, as `tavix render --code`),
// or {state, sets: [[name, value], ...], time} (started at `time`, as `tavix render`).
export function processorOptions(module, song, extra = {}) {
  const o = { module, ...extra };
  if (song.code !== undefined) {
    o.code = new TextEncoder().encode(song.code);
    o.start = 0;
  } else {
    const names = new TavixEngine(module);
    if (song.state !== undefined) o.state = song.state;
    o.sets = (song.sets || []).map(([name, value]) => {
      const id = names.controlId(name);
      if (id < 0) throw new Error(`unknown control ${name}`);
      return [id, value];
    });
    o.start = song.time >>> 0;
  }
  return o;
}

export async function createNode(context, module, song, extra = {}) {
  await context.audioWorklet.addModule('worklet.js');
  return new AudioWorkletNode(context, 'tavix', {
    numberOfInputs: 0,
    outputChannelCount: [2],
    processorOptions: processorOptions(module, song, extra),
  });
}

// A context at the engine's rate, or an Error saying why the browser gave none.
export function createContext() {
  try {
    const context = new AudioContext({ sampleRate: engineRate, latencyHint: 'playback' });
    if (context.sampleRate !== engineRate) {
      context.close();
      return new Error(`this browser plays audio only at ${context.sampleRate} Hz, ` +
        `and tavix plays at ${engineRate} Hz`);
    }
    return context;
  } catch (err) {
    return new Error(`this browser gives no audio at ${engineRate} Hz (${err.message})`);
  }
}

// `seconds` of the song through the real worklet in an OfflineAudioContext, as interleaved
// 16-bit stereo samples.
export async function renderOffline(module, song, seconds) {
  const frames = Math.round(seconds * engineRate);
  const context = new OfflineAudioContext(2, frames, engineRate);
  const node = await createNode(context, module, song);
  node.connect(context.destination);
  const audio = await context.startRendering();
  const left = audio.getChannelData(0);
  const right = audio.getChannelData(1);
  const out = new Int16Array(frames * 2);
  for (let i = 0; i < frames; ++i) {
    out[2 * i] = left[i] * 32768;
    out[2 * i + 1] = right[i] * 32768;
  }
  return out;
}
