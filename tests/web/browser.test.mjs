// The page in a real browser (Debian's chromium, headless, driven by playwright-core): the
// WebAssembly engine gives the fingerprints of tests/data/golden.txt, and the audio worklet in
// an OfflineAudioContext gives the samples of the native `tavix render`, for a state and time
// and for a song code in the address.
//   TAVIX_SITE=build-web/site TAVIX_BINARY=build/tavix node --test tests/web/browser.test.mjs
// TAVIX_CHROMIUM names the browser when it is not `chromium` on PATH.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, withTimeout } from './browser.mjs';
import { serveStatic } from '../../scripts/serve-web.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, '../..');
const site = process.env.TAVIX_SITE || path.join(source, 'build-web/site');
const tavix = process.env.TAVIX_BINARY || path.join(source, 'build/tavix');

let server, url, browser, page, scratch;

before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), 'tavix-web-'));
  ({ server, url } = await serveStatic(site));
  browser = await launchBrowser(scratch);
  page = await browser.newPage();
  page.on('pageerror', (err) => console.error(`page error: ${err.message}`));
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// The 16-bit stereo samples of a WAV file written by `tavix render`.
function wavSamples(file) {
  const b = readFileSync(file);
  for (let at = 12; at + 8 <= b.length;) {
    const id = b.toString('latin1', at, at + 4);
    const size = b.readUInt32LE(at + 4);
    if (id === 'data') return new Int16Array(b.buffer.slice(b.byteOffset + at + 8, b.byteOffset + at + 8 + size));
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file} has no data chunk`);
}

function nativeRender(args, seconds) {
  const out = path.join(scratch, 'native.wav');
  execFileSync(tavix, ['render', '--seconds', String(seconds), ...args, out],
               { stdio: ['ignore', 'pipe', 'inherit'], timeout: 60_000 });
  return wavSamples(out);
}

// The page's render through the worklet, as interleaved 16-bit samples.
async function workletRender(song, seconds) {
  const base64 = await withTimeout(page.evaluate(async ({ song, seconds }) => {
    const { loadModule, renderOffline } = await import('./player.js');
    const samples = await renderOffline(await loadModule(), song, seconds);
    const bytes = new Uint8Array(samples.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }, { song, seconds }), 60_000, 'the worklet render');
  const b = Buffer.from(base64, 'base64');
  return new Int16Array(b.buffer.slice(b.byteOffset, b.byteOffset + b.length));
}

// The first sample where two renders differ, or -1.
function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

function assertSameSamples(browserSamples, nativeSamples) {
  assert.equal(browserSamples.length, nativeSamples.length, 'sample count');
  const at = firstDifference(browserSamples, nativeSamples);
  assert.equal(at, -1, at < 0 ? '' : `first difference at frame ${at >> 1} (channel ${at & 1}): ` +
    `browser ${browserSamples[at]}, native ${nativeSamples[at]}`);
  assert.ok(nativeSamples.some((s) => s !== 0), 'the render is not silent');
}

test('the WebAssembly engine in the page gives the golden fingerprints', { timeout: 120_000 },
     async () => {
  await page.goto(url + 'index.html');
  // The inputs of the native fingerprint test (tests/synth/golden_test.cpp).
  const inputs = [
    { name: 'default', state: 4294965948, time: 0, sets: [] },
    { name: 'state1_time2', state: 1, time: 2, sets: [] },
    { name: 'odd_meter_swing', state: 123456789, time: 1700000000,
      sets: [['count', 100], ['swing', 60], ['vary', 50], ['bpm', 131], ['scale_choice', 4]] },
    { name: 'state1222_vary_count', state: 1222, time: 0, sets: [['vary', 10], ['count', 70]] },
  ];
  const got = await withTimeout(page.evaluate(async (inputs) => {
    const { TavixEngine } = await import('./engine.js');
    const module = await WebAssembly.compileStreaming(fetch('tavix.wasm'));
    const hashes = {};
    for (const g of inputs) {
      const e = new TavixEngine(module);
      e.setState(g.state);
      for (const [name, value] of g.sets) {
        if (!e.setControl(e.controlId(name), value)) throw new Error(`control ${name}`);
      }
      e.startStop(g.time);
      const bytes = new Uint8Array(60 * e.sampleRate * 4);
      for (let at = 0; at < bytes.length;) {
        const s = e.renderBuffer();
        const buffer = new Uint8Array(s.buffer, s.byteOffset, s.byteLength);
        const n = Math.min(buffer.length, bytes.length - at);
        bytes.set(buffer.subarray(0, n), at);
        at += n;
      }
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      hashes[g.name] = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
    }
    return hashes;
  }, inputs), 100_000, 'the fingerprint renders');
  const golden = Object.fromEntries(
    readFileSync(path.join(source, 'tests/data/golden.txt'), 'utf8').split('\n')
      .filter((line) => line && !line.startsWith('#')).map((line) => line.split(/\s+/)));
  for (const g of inputs) assert.equal(got[g.name], golden[g.name], g.name);
});

test('the audio worklet plays what tavix render writes, sample for sample', { timeout: 120_000 },
     async (t) => {
  await page.goto(url + 'index.html');
  await t.test('a state, a time and panel values', async () => {
    const song = { state: 987654321, time: 1234567, sets: [['bpm', 140], ['swing', 30]] };
    const native = nativeRender(['--state', '987654321', '--time', '1234567',
                                 '--set', 'bpm=140', '--set', 'swing=30'], 10);
    assertSameSamples(await workletRender(song, 10), native);
  });

  // A later song's code carries more than a state: its previous section, designs and visuals.
  await t.test('a song code from the address', async () => {
    const lines = execFileSync(tavix, ['render', '--seconds', '200', '--state', '77',
                                       path.join(scratch, 'songs.wav')],
                               { encoding: 'utf8', timeout: 60_000 }).trim().split('\n');
    assert.ok(lines.length >= 2, 'the render holds a second song');
    const code = lines[lines.length - 1].match(/code (\S+)/)[1];
    await page.goto('about:blank');
    await page.goto(`${url}index.html#code=${code}`);
    const fromHash = await page.evaluate(async () => {
      const { codeFromHash } = await import('./player.js');
      return codeFromHash(location.hash);
    });
    assert.equal(fromHash, code);
    assertSameSamples(await workletRender({ code: fromHash }, 10),
                      nativeRender(['--code', code], 10));
  });
});

test('a damaged code in the address is refused with the reason, and nothing plays',
     { timeout: 60_000 }, async () => {
  // A code of a first song with its last character changed.
  const damaged = '20000005CGRR00028C19EB00000000000000000000000000039M';
  await page.goto('about:blank');  // a new fragment alone would not load the page again
  await page.goto(`${url}index.html#code=${damaged}`);
  await page.waitForFunction(() => document.getElementById('message').textContent !== '',
                             null, { timeout: 20_000 });
  const message = await page.textContent('#message');
  let native = '';
  try {
    execFileSync(tavix, ['render', '--seconds', '1', '--code', damaged,
                         path.join(scratch, 'bad.wav')], { stdio: 'pipe' });
  } catch (err) {
    native = err.stderr.toString();
  }
  const reason = native.trim().replace(/^.*--code: /, '');
  assert.ok(reason.length > 0, 'tavix refuses the code too');
  assert.ok(message.includes(reason), `"${message}" gives the reason "${reason}"`);
  // The worklet, given the code all the same, stays silent.
  const samples = await workletRender({ code: damaged }, 1);
  assert.ok(samples.every((s) => s === 0));
});

test('once loaded, the page opens and renders offline', { timeout: 60_000 }, async () => {
  await page.goto('about:blank');
  await page.goto(url + 'index.html');
  await withTimeout(page.evaluate(() => navigator.serviceWorker.ready), 20_000, 'the service worker');
  await page.context().setOffline(true);
  try {
    for (const file of ['index.html', 'bench.html']) {
      await page.goto('about:blank');
      await page.goto(url + file);
      const samples = await withTimeout(page.evaluate(async () => {
        const { loadModule, renderOffline } = await import('./player.js');
        return Array.from(await renderOffline(await loadModule(), { state: 5, time: 0 }, 0.5));
      }), 30_000, `the offline render on ${file}`);
      assert.ok(samples.some((s) => s !== 0), file);
    }
  } finally {
    await page.context().setOffline(false);
  }
});

// The port's commands, as the page's keys send them, on a running context.
test('the worklet answers the keys and commands over its port', { timeout: 60_000 }, async () => {
  await page.goto('about:blank');
  await page.goto(url + 'index.html');
  const seen = await withTimeout(page.evaluate(async () => {
    const { loadModule, createNode } = await import('./player.js');
    const { keyCodes } = await import('./engine.js');
    const context = new AudioContext({ sampleRate: 44100 });
    const node = await createNode(context, await loadModule(), { state: 9, time: 0 });
    node.connect(context.destination);
    const replies = [];
    let waiting = null;
    node.port.onmessage = (m) => {
      if (m.data.type === 'ready' || m.data.type === 'first_sound') return;
      replies.push(m.data);
      if (waiting) waiting();
    };
    const ask = (message) => new Promise((resolve) => {
      waiting = () => { waiting = null; resolve(replies[replies.length - 1]); };
      node.port.postMessage(message);
    });
    const decode = (bytes) => new TextDecoder().decode(bytes);
    const out = {};
    out.before = await ask({ type: 'status' });
    await ask({ type: 'key', key: keyCodes.h, time: 0 });
    out.held = await ask({ type: 'status' });
    await ask({ type: 'key', key: keyCodes.p, time: 0 });
    out.paused = await ask({ type: 'status' });
    const k = await ask({ type: 'key', key: keyCodes.k, time: 0 });
    out.keyK = { action: k.action, code: decode(k.code) };
    const bad = await ask({ type: 'code', bytes: new TextEncoder().encode('NOT A CODE') });
    out.bad = { ok: bad.ok, reason: decode(bad.reason) };
    const long = await ask({ type: 'code', bytes: new Uint8Array(5000).fill(48) });
    out.long = { ok: long.ok, reason: decode(long.reason) };
    const good = await ask({ type: 'code', bytes: new TextEncoder().encode(out.keyK.code) });
    out.good = good.ok;
    out.songCode = decode((await ask({ type: 'song_code' })).bytes);
    // Enter counts again 150 ms of the worklet's audio after the start.
    while ((await ask({ type: 'status' })).frame - out.before.frame < 0.3 * 44100) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    await ask({ type: 'key', key: keyCodes.enter, time: 0 });
    out.stopped = await ask({ type: 'status' });
    await context.close();
    return out;
  }), 30_000, 'the commands');
  // The options start the song; Enter stops it at the end.
  assert.deepEqual([seen.before.playing, seen.before.hold], [true, false]);
  assert.deepEqual([seen.held.playing, seen.held.hold, seen.held.paused], [true, true, false]);
  assert.equal(seen.paused.paused, true);
  assert.equal(seen.keyK.action, 'show_code');
  assert.match(seen.keyK.code, /^[0-9A-Z]{20,}$/);
  assert.equal(seen.bad.ok, false);
  assert.ok(seen.bad.reason.length > 0);
  assert.deepEqual(seen.long, { ok: false, reason: 'song code is too long' });
  assert.equal(seen.good, true);
  assert.equal(seen.songCode, seen.keyK.code);
  assert.equal(seen.stopped.playing, false);
});

test('a context at another rate gets silence and the reason, not the music at that rate',
     { timeout: 60_000 }, async () => {
  await page.goto('about:blank');
  await page.goto(url + 'index.html');
  const seen = await withTimeout(page.evaluate(async () => {
    const { loadModule, createNode } = await import('./player.js');
    const context = new OfflineAudioContext(2, 48000, 48000);
    const node = await createNode(context, await loadModule(), { state: 5, time: 0 });
    const messages = [];
    node.port.onmessage = (m) => messages.push(m.data);
    node.connect(context.destination);
    const audio = await context.startRendering();
    await new Promise((resolve) => setTimeout(resolve, 200));  // the port's last messages
    const silent = audio.getChannelData(0).every((s) => s === 0);
    return { silent, error: messages.find((m) => m.type === 'error') };
  }), 30_000, 'the render at 48000 Hz');
  assert.equal(seen.silent, true);
  assert.match(seen.error.reason, /48000 Hz.*44100 Hz/);
});
