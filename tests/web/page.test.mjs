// The web page in Debian's chromium, headless: Enter plays, a drag changes the worklet's engine
// (mouse and touch), K shows the song code and copies its link, the link brings the same song
// back, a damaged code is refused with the command's own message and plays nothing, and a
// screenshot of the page playing goes into the output folder.
//
// Usage: node page.test.mjs --site DIR --tavix PROGRAM --out DIR
// Exits 0 when every check holds, 1 when one fails, 77 (skipped) when the site, chromium or
// playwright-core is missing and CI is not set.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve, sep } from 'node:path';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const site = resolve(args.site ?? 'build-web/site');
const tavix = args.tavix;
const out = resolve(args.out ?? '.');

function skip(reason) {
  if (process.env.CI) {
    console.error(`FAIL: ${reason} (required in CI)`);
    process.exit(1);
  }
  console.log(`SKIP: ${reason}`);
  process.exit(77);
}

function which(program) {
  const r = spawnSync('sh', ['-c', `command -v ${program}`], { encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim() : null;
}

if (!existsSync(join(site, 'tavix.wasm'))) skip(`no web build in ${site} (scripts/web-build.sh)`);
const browser = which('chromium');
if (!browser) skip('chromium is not installed');
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skip('playwright-core is not installed (npm ci in tests/web)');
}

// The whole run is bounded: a hung browser or page fails the test instead of holding it.
const deadline = setTimeout(() => {
  console.error('FAIL: the test took longer than 150 s');
  process.exit(1);
}, 150000);

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.json': 'application/json',
};

// Static files of the site, on 127.0.0.1 only; nothing outside the folder is served.
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = resolve(site, `.${path.endsWith('/') ? `${path}index.html` : path}`);
  if (file !== site && !file.startsWith(site + sep)) {
    res.writeHead(403).end();
    return;
  }
  try {
    if (!statSync(file).isFile()) throw new Error('not a file');
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const origin = `http://127.0.0.1:${server.address().port}`;

const profile = mkdtempSync(join(tmpdir(), 'tavix-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: browser,
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
  viewport: { width: 800, height: 700 },
  acceptDownloads: true,
  hasTouch: true,
});
await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures += 1;
}

async function open(hash = '') {
  const page = await context.newPage();
  page.on('pageerror', (e) => check(false, `no page error (${e.message})`));
  await page.goto(`${origin}/${hash}`);
  await page.waitForFunction(() => window.tavixPage !== undefined, null, { timeout: 20000 });
  return page;
}

// The page point of an image pixel of the 512 x 512 picture.
async function at(page, x, y) {
  const r = await page.locator('#screen').boundingBox();
  return [r.x + (x + 0.5) * r.width / 512, r.y + (y + 0.5) * r.height / 512];
}

async function heardSong(page) {
  await page.waitForFunction(() => window.tavixPage.songCount() >= 1, null, { timeout: 20000 });
}

async function codeShown(page) {
  await page.keyboard.press('k');
  await page.waitForFunction(() => !document.getElementById('code').hidden, null, { timeout: 5000 });
  const text = await page.locator('#code-text').textContent();
  return /code ([0-9A-Z]+)$/.exec(text)?.[1] ?? '';
}

try {
  // Dragging the volume 30 pixels right before play raises it by 10, for the song about to
  // start; Enter then starts a fresh song with it.
  const page = await open();
  check(!(await page.evaluate(() => window.tavixPage.audioStarted())), 'no audio before a gesture');
  let [x, y] = await at(page, 95, 31);
  const pxPerImage = (await page.locator('#screen').boundingBox()).width / 512;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= 6; ++i) {
    await page.mouse.move(x + i * 5 * pxPerImage, y);
    await page.waitForTimeout(30);
  }
  await page.waitForTimeout(100);
  await page.mouse.up();
  check(await page.evaluate(() => window.tavixPage.viewControl(1)) === 60,
        'the panel shows the dragged volume');
  await page.keyboard.press('Enter');
  await heardSong(page);
  check(await page.evaluate(() => window.tavixPage.audioStarted()), 'Enter starts the music');
  let worklet = await page.evaluate(() => window.tavixPage.workletControls());
  check(worklet?.[0] === 60, `the song starts with the dragged volume (${worklet?.[0]})`);

  // A touch drag upwards on the bpm row: 15 pixels up is 5 bpm more.
  const cdp = await context.newCDPSession(page);
  [x, y] = await at(page, 95, 46);
  const touch = (type, ty) => cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: type === 'touchEnd' ? [] : [{ x, y: ty, id: 1 }],
  });
  const bpmBefore = worklet?.[1];
  await touch('touchStart', y);
  for (let i = 1; i <= 5; ++i) {
    await touch('touchMove', y - i * 3 * pxPerImage);
    await page.waitForTimeout(30);
  }
  await page.waitForTimeout(100);
  await touch('touchEnd', y);
  await page.waitForTimeout(300);
  worklet = await page.evaluate(() => window.tavixPage.workletControls());
  check(worklet?.[1] === bpmBefore + 5,
        `a touch drag while playing sets the bpm in the worklet (${bpmBefore} -> ${worklet?.[1]})`);
  check(await page.evaluate(() => window.scrollY) === 0, 'the touch drag does not scroll the page');

  // K: the code on the page and its link in the clipboard.
  const code = await codeShown(page);
  check(code.length > 20, `K shows the song code (${code})`);
  const clip = await page.evaluate(() => navigator.clipboard.readText());
  check(clip === `${origin}/#code=${code}`, `K copies the link (${clip})`);
  await page.waitForTimeout(1500);
  await page.screenshot({ path: join(out, 'web-page-playing.png') });
  console.log(`screenshot: ${join(out, 'web-page-playing.png')}`);
  await page.close();

  // The link brings the same song back: the same code once it plays.
  const again = await open(`#code=${code}`);
  check(!(await again.locator('#message').evaluate((m) => m.classList.contains('error'))),
        'a good code gives no error');
  check(await again.evaluate(() => window.tavixPage.viewControl(1)) === 60,
        'the panel shows the code\'s values before play');
  check(await again.evaluate(() => window.tavixPage.viewControl(2)) === 99,
        'the code holds the values its song started with, not later drags');
  await again.keyboard.press('Enter');
  await heardSong(again);
  check(await codeShown(again) === code, 'the link plays the song it names');

  // S: the drum tables' file as the command writes it for the same song.
  const [download] = await Promise.all([again.waitForEvent('download', { timeout: 10000 }),
                                        again.keyboard.press('s')]);
  const got = readFileSync(await download.path());
  const dir = mkdtempSync(join(profile, 'export-'));
  const written = spawnSync(tavix, ['export-samples', '--code', code, '--dir', dir],
                            { encoding: 'utf8' });
  const want = readFileSync(written.stdout.replace(/\n$/, ''));
  check(written.status === 0 && Buffer.compare(got, want) === 0,
        `S downloads the drum tables (${got.length} bytes, ${download.suggestedFilename()}) ` +
        `as tavix export-samples writes them (${want.length} bytes)`);
  await again.close();

  // Damaged codes: the command's reason on the page, and no sound at all.
  const alphabet = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
  const i = 7;
  const flipped = alphabet[(alphabet.indexOf(code[i]) + 1) % 32];
  const damaged = [code.slice(0, i) + flipped + code.slice(i + 1), code.slice(0, 12) + '!', 'Z'];
  for (const bad of damaged) {
    const r = spawnSync(tavix, ['render', '--seconds', '0', '--code', bad, join(profile, 'x.wav')],
                        { encoding: 'utf8' });
    const reason = r.stderr.trim().replace(/^tavix render: --code: /, '');
    const p = await open(`#code=${encodeURIComponent(bad)}`);
    const message = await p.locator('#message').textContent();
    check(r.status === 2 && message.includes(reason), `"${bad}" is refused: ${reason}`);
    await p.keyboard.press('Enter');
    await p.mouse.click(...(await at(p, 20, 12)));  // the play label
    await p.waitForTimeout(300);
    check(!(await p.evaluate(() => window.tavixPage.audioStarted())), `"${bad}" plays nothing`);
    await p.close();
  }
} catch (error) {
  check(false, `the run ended early: ${error.stack ?? error}`);
} finally {
  await context.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
  clearTimeout(deadline);
}
console.log(failures === 0 ? 'all checks passed' : `${failures} checks failed`);
process.exit(failures === 0 ? 0 : 1);
