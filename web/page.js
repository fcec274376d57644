// The page: the panel and the rings on a canvas, drawn by the module's own panel and visualiser
// code in a view of the music (src/web/ui_link.h), the keys, the pointer (mouse, pen and touch)
// and the song code in the address (#code=...). The music itself plays in the audio worklet.

// Key numbers of the module's Key (ui/keys.h) and the KeyAction that asks for the song code.
const Key = { enter: 0, space: 1, escape: 2, h: 3, p: 4, c: 5, k: 6, g: 7, t: 8, s: 9 };
const KEY_ACTION_PRINT_CODE = 3;
const SIZE = 512;
const TICK_MS = 10;

// The module's C library reaches these WASI calls only on paths the page never takes.
const wasiStubs = { fd_close: () => 8, fd_seek: () => 8, fd_write: () => 8 };

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const ctx = canvas.getContext('2d', { alpha: false });
const image = document.createElement('canvas');
image.width = image.height = SIZE;
const imageCtx = image.getContext('2d', { alpha: false });

function showMessage(text, isError = false) {
  const m = $('message');
  m.textContent = text;
  m.classList.toggle('error', isError);
}

// The module's view: what the panel and the rings read, as last heard.
class View {
  constructor(module) {
    const instance = new WebAssembly.Instance(module, { wasi_snapshot_preview1: wasiStubs });
    this.x = instance.exports;
    this.x._initialize();
    this.ptr = this.x.tavix_view_new();
    this.snapshotSize = this.x.tavix_snapshot_size();
  }

  bytes(ptr, length) {
    return new Uint8Array(this.x.memory.buffer, ptr, length);
  }

  io(text) {
    const bytes = new TextEncoder().encode(text);
    if (bytes.length > this.x.tavix_view_io_capacity()) return -1;
    this.bytes(this.x.tavix_view_io(this.ptr), bytes.length).set(bytes);
    return bytes.length;
  }

  ioText(length) {
    return new TextDecoder().decode(this.bytes(this.x.tavix_view_io(this.ptr), length).slice());
  }

  // null when the code is good (the view then shows its values), else the reason.
  checkCode(text) {
    const n = this.io(text);
    if (n < 0) return 'song code is too long';
    const r = this.x.tavix_view_check_code(this.ptr, n);
    return r === 0 ? null : this.ioText(-r);
  }

  push(bytes, time) {
    this.bytes(this.x.tavix_view_incoming(this.ptr), this.snapshotSize).set(bytes);
    this.x.tavix_view_push(this.ptr, time);
  }

  code() {
    return this.ioText(this.x.tavix_view_code(this.ptr));
  }

  texts() {
    const n = this.x.tavix_view_text_count(this.ptr);
    const base = this.x.tavix_view_text(this.ptr);
    const view = new DataView(this.x.memory.buffer, base, n * 36);
    const out = [];
    for (let i = 0; i < n; ++i) {
      const o = i * 36;
      const length = view.getInt32(o + 8, true);
      out.push({
        x: view.getInt16(o, true),
        y: view.getInt16(o + 2, true),
        colour: view.getUint32(o + 4, true),
        text: String.fromCharCode(...this.bytes(base + o + 12, length)),
      });
    }
    return out;
  }
}

const wasm = await (await fetch('tavix.wasm')).arrayBuffer();
const module = await WebAssembly.compile(wasm);
const view = new View(module);
// The files kept for playing offline (sw.js).
if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});

// ---- The song code in the address -----------------------------------------------------------

const hash = new URLSearchParams(location.hash.slice(1));
const linkCode = hash.has('code') ? hash.get('code') : null;
let codeRefused = false;
if (linkCode !== null) {
  const reason = view.checkCode(linkCode);
  if (reason !== null) {
    codeRefused = true;
    showMessage(`This link's song code cannot be played: ${reason}. ` +
                'Open the page without it for a new song.', true);
  } else {
    showMessage('Press Enter or tap play to hear the song of this link.');
  }
}
// Another code typed into the address is another page.
addEventListener('hashchange', () => location.reload());

// ---- The audio ------------------------------------------------------------------------------

let context = null;
let node = null;
let starting = false;
let seq = 0;
const pending = new Map();  // values dragged before the music began: id -> value
const waiting = { samples: [], query: [] };

function calendarSeconds() {
  return Math.floor(Date.now() / 1000) >>> 0;
}

function onWorkletMessage(event) {
  const msg = event.data;
  switch (msg.type) {
    case 'ui-state':
      view.push(msg.bytes, msg.time);
      break;
    case 'ui-samples':
      waiting.samples.shift()?.(msg);
      break;
    case 'ui-query':
      waiting.query.shift()?.(msg.controls);
      break;
    case 'error':
      showMessage(`No sound: ${msg.reason}.`, true);
      break;
    case 'code':
      if (!msg.ok) showMessage(`The song code was refused: ${msg.reason}.`, true);
      break;
    default:
      break;
  }
}

// The first start is the gesture that lets the page make sound. A link's song begins at once
// from its code, at time 0, as `tavix --code` begins it; a page without one begins a new song
// from the clock.
async function startAudio() {
  if (starting || codeRefused) return;
  starting = true;
  try {
    context = new AudioContext({ sampleRate: 44100 });
    const resumed = context.resume();
    await context.audioWorklet.addModule('worklet.js');
    // The worklet's options (worklet.js): with the panel's link, started at once.
    const options = { module, ui: true, start: linkCode !== null ? 0 : calendarSeconds() };
    const dragged = [...pending];
    if (linkCode !== null) {
      options.code = new TextEncoder().encode(linkCode);
    } else {
      options.controls = dragged;
    }
    node = new AudioWorkletNode(context, 'tavix', {
      numberOfInputs: 0, outputChannelCount: [2], processorOptions: options,
    });
    node.port.onmessage = onWorkletMessage;
    node.onprocessorerror = () => showMessage('The music stopped: its audio worklet failed.', true);
    node.connect(context.destination);
    // A link's values are the code's; what was dragged before play changes them once it began.
    if (linkCode !== null && dragged.length > 0) send({ type: 'ui-controls', values: dragged });
    pending.clear();
    await resumed;
    if (linkCode !== null) showMessage('');
  } catch (error) {
    showMessage(`The audio could not start: ${error.message}`, true);
  }
}

function send(msg) {
  msg.seq = ++seq;
  node.port.postMessage(msg);
  return msg.seq;
}

// Enter, Space and the play label; H and P.
function musicKey(key) {
  if (codeRefused) {
    // The message stays; no other song plays in the link's place.
    $('message').animate?.([{ opacity: 0.3 }, { opacity: 1 }], 300);
    return;
  }
  if (!node) {
    if (key === Key.enter || key === Key.space) startAudio();
    return;
  }
  send({ type: 'ui-key', key, time: calendarSeconds() });
}

// The context time heard now: the output's own timestamp where the browser gives one.
function heardTime() {
  if (!context) return 0;
  const ts = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
  if (ts && ts.performanceTime > 0) {
    const t = ts.contextTime + Math.max(0, performance.now() - ts.performanceTime) / 1000;
    return Math.min(t, context.currentTime);
  }
  return context.currentTime - (context.outputLatency || 0) - (context.baseLatency || 0);
}

// ---- K and S --------------------------------------------------------------------------------

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const area = document.createElement('textarea');
    area.value = text;
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.append(area);
    area.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch {
      ok = false;
    }
    area.remove();
    return ok;
  }
}

async function showCode() {
  const code = view.code();
  if (!code) {
    showMessage('no song has begun yet, so there is no song code');
    return;
  }
  const link = `${location.origin}${location.pathname}#code=${code}`;
  $('code-text').textContent = `song ${view.x.tavix_view_song_count(view.ptr)}: code ${code}`;
  $('code-link').href = link;
  $('code-copied').textContent = '';
  $('code').hidden = false;
  const copied = await copyText(link);
  $('code-copied').textContent = copied ? '(link copied)' : '(copy the link)';
}

function downloadSamples() {
  if (!node) {
    showMessage('The drum tables come with the music: press play first.');
    return;
  }
  waiting.samples.push((msg) => {
    const url = URL.createObjectURL(new Blob([msg.bytes], { type: 'audio/wav' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = msg.name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  });
  node.port.postMessage({ type: 'ui-samples' });
}

// ---- Keys -----------------------------------------------------------------------------------

function keyOf(event) {
  if (event.key === 'Enter') return Key.enter;
  if (event.key === ' ' || event.code === 'Space') return Key.space;
  const letter = event.key.length === 1 && /[a-z]/i.test(event.key)
    ? event.key.toLowerCase() : (event.code.match(/^Key([A-Z])$/)?.[1] ?? '').toLowerCase();
  return Key[letter] ?? null;
}

addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.target instanceof HTMLAnchorElement && event.key === 'Enter') return;
  const key = keyOf(event);
  if (key === null || key === Key.escape) return;
  event.preventDefault();
  switch (key) {
    case Key.enter: case Key.space: case Key.h: case Key.p:
      musicKey(key);
      break;
    case Key.s:
      downloadSamples();
      break;
    default:
      if (view.x.tavix_view_key(view.ptr, key) === KEY_ACTION_PRINT_CODE) showCode();
      break;
  }
});

// ---- The pointer ----------------------------------------------------------------------------

function imagePoint(event) {
  const r = canvas.getBoundingClientRect();
  return [Math.floor((event.clientX - r.left) * SIZE / r.width),
          Math.floor((event.clientY - r.top) * SIZE / r.height)];
}

let dragPointer = null;

canvas.addEventListener('pointerdown', (event) => {
  if (event.button !== 0 || !event.isPrimary) return;
  event.preventDefault();
  canvas.focus({ preventScroll: true });
  const [x, y] = imagePoint(event);
  const hit = view.x.tavix_view_press(view.ptr, x, y);
  if (hit & 1) musicKey(Key.enter);
  if (hit & 2) {
    dragPointer = event.pointerId;
    canvas.setPointerCapture(event.pointerId);
  }
});

addEventListener('pointermove', (event) => {
  if (!event.isPrimary) return;
  const [x, y] = imagePoint(event);
  view.x.tavix_view_pointer(view.ptr, x, y);
  if (dragPointer !== null) event.preventDefault();
}, { passive: false });

function endDrag(event) {
  if (event.pointerId !== dragPointer) return;
  view.x.tavix_view_release(view.ptr);
  if (canvas.hasPointerCapture(event.pointerId)) canvas.releasePointerCapture(event.pointerId);
  dragPointer = null;
}
canvas.addEventListener('pointerup', endDrag);
canvas.addEventListener('pointercancel', endDrag);
canvas.addEventListener('lostpointercapture', endDrag);
// No page scroll, zoom or menu from a touch on the picture.
canvas.addEventListener('touchstart', (event) => event.preventDefault(), { passive: false });
canvas.addEventListener('contextmenu', (event) => event.preventDefault());

// ---- The frame loop -------------------------------------------------------------------------

let scale = 1;  // device pixels per image pixel
let textAscent = 7;

// The canvas in whole device pixels per image pixel where the window allows, so the picture stays
// sharp; on a dense screen (a phone) uneven pixels do not show, and it takes all the room. The
// text is drawn at the canvas's resolution.
function layout() {
  const dpr = devicePixelRatio || 1;
  const room = Math.min(innerWidth * 0.96, innerHeight * 0.8) * dpr;
  const whole = Math.floor(room / SIZE);
  const device = whole >= 1 && dpr < 2 ? whole * SIZE : Math.max(128, Math.floor(room));
  scale = device / SIZE;
  canvas.width = canvas.height = device;
  canvas.style.width = canvas.style.height = `${device / dpr}px`;
  ctx.font = '9px sans-serif';
  textAscent = ctx.measureText('play').fontBoundingBoxAscent ?? 7;
  draw();
}

function draw() {
  const rgba = new Uint8ClampedArray(view.x.memory.buffer, view.x.tavix_view_rgba(view.ptr),
                                     SIZE * SIZE * 4);
  imageCtx.putImageData(new ImageData(rgba, SIZE, SIZE), 0, 0);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.imageSmoothingEnabled = scale < 1;
  ctx.drawImage(image, 0, 0, canvas.width, canvas.height);
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  ctx.font = '9px sans-serif';
  ctx.textBaseline = 'alphabetic';
  for (const t of view.texts()) {
    ctx.fillStyle = `#${t.colour.toString(16).padStart(6, '0')}`;
    ctx.fillText(t.text, t.x, t.y + textAscent);
  }
}

let nextTick = performance.now();

function frame(now) {
  // A tick per 10 ms, as the desktop's timer; ticks missed by a late frame are not made up
  // beyond a few.
  let ticks = 0;
  while (now >= nextTick && ticks < 3) {
    ++ticks;
    nextTick += TICK_MS;
  }
  if (nextTick <= now) nextTick = now + TICK_MS;
  const changed = view.x.tavix_view_frame(view.ptr, heardTime(), ticks);
  if (changed !== 0) {
    const values = [];
    for (let id = 1; id <= 11; ++id) {
      if (changed & (1 << (id - 1))) values.push([id, view.x.tavix_view_control(view.ptr, id)]);
    }
    if (node) {
      view.x.tavix_view_controls_sent(view.ptr, send({ type: 'ui-controls', values }));
    } else {
      for (const [id, value] of values) pending.set(id, value);
    }
  }
  if (ticks > 0) draw();
  requestAnimationFrame(frame);
}

addEventListener('resize', layout);
layout();
requestAnimationFrame(frame);

// For the tests and the curious: the page's state and the worklet's own values.
window.tavixPage = {
  audioStarted: () => node !== null,
  songCount: () => view.x.tavix_view_song_count(view.ptr),
  viewControl: (id) => view.x.tavix_view_control(view.ptr, id),
  code: () => view.code(),
  workletControls: () => new Promise((resolve) => {
    if (!node) {
      resolve(null);
      return;
    }
    waiting.query.push(resolve);
    node.port.postMessage({ type: 'ui-query' });
  }),
  heardTime,
};
