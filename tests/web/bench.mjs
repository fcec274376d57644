// The browser's speed beside the native one, in one run: `tavix render` of five minutes, and the
// benchmark page (bench.html) in Debian's chromium: the WebAssembly render's realtime factor,
// the click to the first sound, late buffers while playing in real time, an hour of audio's
// memory, and the page's size. bench/web-bench.sh runs it.
//   node tests/web/bench.mjs SITE_DIR TAVIX_BINARY [PLAY_SECONDS]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser, withTimeout } from './browser.mjs';
import { serveStatic } from '../../scripts/serve-web.mjs';

const [site, tavix, playText = '30'] = process.argv.slice(2);
const playSeconds = Number(playText);
if (!site || !tavix || !(playSeconds >= 1 && playSeconds <= 3600)) {
  console.error('usage: node tests/web/bench.mjs SITE_DIR TAVIX_BINARY [PLAY_SECONDS 1-3600]');
  process.exit(2);
}

const scratch = mkdtempSync(path.join(tmpdir(), 'tavix-bench-'));
let server, browser;
try {
  const seconds = 300;
  const t0 = process.hrtime.bigint();
  execFileSync(tavix, ['render', '--seconds', String(seconds), '--state', '4294965948', '--time',
                       '1700000000', path.join(scratch, 'native.wav')],
               { stdio: 'ignore', timeout: 120_000 });
  const nativeSeconds = Number(process.hrtime.bigint() - t0) / 1e9;
  console.log(`native:  tavix render, ${seconds} s of audio in ${nativeSeconds.toFixed(3)} s: ` +
              `${(seconds / nativeSeconds).toFixed(1)}x realtime (the WAV file's writing included)`);

  let url;
  ({ server, url } = await serveStatic(site));
  browser = await launchBrowser(path.join(scratch, 'profile'));
  const page = await browser.newPage();
  await page.goto(url + 'bench.html');
  await page.waitForFunction(() => window.measureRender && window.benchResult.wasmBytes,
                             null, { timeout: 30_000 });
  const factor = await withTimeout(page.evaluate(() => window.measureRender()), 120_000,
                                   'the render');
  console.log(`browser: WebAssembly render in chromium, ${factor.toFixed(1)}x realtime ` +
              '(one thread)');

  await page.click('#play');
  await page.waitForFunction((s) => (window.benchResult.playedSeconds || 0) >= s, playSeconds,
                             { timeout: (playSeconds + 30) * 1000, polling: 500 });
  const play = await page.evaluate(() => window.benchResult);
  console.log(`browser: click to first sound ${play.firstSoundMs?.toFixed(0)} ms; ` +
              `${play.playedSeconds.toFixed(0)} s played in real time, ${play.buffers} buffers, ` +
              `${play.slowRenders} late (renders over one quantum), longest render ` +
              `${play.worstRenderMs.toFixed(2)} ms; browser's underruns: ` +
              (play.underrunEvents === undefined ? 'not reported'
                : `${play.underrunEvents} events, ${play.underrunSeconds.toFixed(3)} s`));

  const hour = await withTimeout(page.evaluate(() => window.measureHour()), 300_000, 'the hour');
  console.log(`browser: an hour of audio (${hour.songs} songs): module memory ` +
              `${hour.first.memoryBytes} -> ${hour.last.memoryBytes} bytes, JS heap ` +
              `${hour.first.heapBytes} -> ${hour.last.heapBytes} bytes (minute 1 -> 60)`);
  console.log(`page:    ${play.wasmBytes + play.jsBytes} bytes (wasm ${play.wasmBytes}, ` +
              `js ${play.jsBytes})`);
  await page.screenshot({ path: path.join(process.env.TAVIX_SHOTS || scratch, 'bench.png') });
} finally {
  if (browser) await browser.close();
  if (server) server.close();
  rmSync(scratch, { recursive: true, force: true });
}
