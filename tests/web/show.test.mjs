// The show page in headless chromium, held to the desktop program's offline run of the same
// content: every trace event at the same ms, frames pixel for pixel, the first 10 s of
// sound sample for sample; the pacing of the steps to the wall clock; bad files' messages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, startBrowser, repo } from './harness.mjs';
import { vostrel, readJsonLines, readPngRgb, readWav, firstDifference } from './reference.mjs';

const SOUND_CHECKED_S = 10;
const CARD_RATE_HZ = 30870;
const STEP_LATENESS_MS = 20;
const shots = join(repo, 'build-web/screenshots');

let server, chrome, work;
const offline = {};
const live = { frames: [] };

// Base64 of a typed array's bytes, inside the page.
const PAGE_HELPERS = `window.__bytes64 = (a) => {
  const u8 = new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
  let s = '';
  for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
  return btoa(s);
};`;
const fromBase64 = (text) => new Uint8Array(Buffer.from(text, 'base64'));

// Five held pictures: a plain step with at least 1.5 s before the next step, spread over the show.
function chooseTimes(events) {
  const steps = events.filter((e) => e.event === 'step');
  const held = steps.filter((s, i) => s.kind === 'plain' && i + 1 < steps.length && steps[i + 1].ms - s.ms >= 1500);
  const picked = [0, 1, 2, 3, 4].map((k) => held[Math.floor((k * (held.length - 1)) / 4)]);
  return picked.map((s) => Math.ceil(s.ms) + 400);
}

async function runLiveShow(page, times) {
  await page.goto(`${server.url}show.html?autostart=1`);
  await page.evaluate(PAGE_HELPERS);
  for (const t of times) {
    // Read in the same poll that saw it: the frame may be gone by a later call.
    const seen = await page.waitForFunction((at) => {
      const f = window.vostrel.frame();
      return f && f.ms >= at ? { ms: f.ms, rgb: window.__bytes64(f.rgb) } : null;
    }, { timeout: 180000, polling: 20 }, t);
    const f = await seen.jsonValue();
    live.frames.push({ asked: t, ms: f.ms, rgb: fromBase64(f.rgb) });
  }
  await page.waitForFunction(() => window.vostrel.status().exitCode !== null, { timeout: 180000, polling: 200 });
  live.status = await page.evaluate(() => window.vostrel.status());
  live.trace = await page.evaluate(() => window.vostrel.trace());
  const sound = await page.evaluate((n) => window.__bytes64(window.vostrel.audio().subarray(0, n)),
    SOUND_CHECKED_S * CARD_RATE_HZ * 2);
  const bytes = fromBase64(sound);
  live.sound = new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'vostrel-web-show-'));
  vostrel(['assets', work], work);
  vostrel(['--headless', '--quiet', '--trace', 'first.jsonl'], work);
  offline.times = chooseTimes(readJsonLines(join(work, 'first.jsonl')));
  const snaps = offline.times.flatMap((t) => ['--snapshot', `${t}:snap${t}.png`]);
  vostrel(['--headless', '--quiet', '--trace', 'show.jsonl', '--record', 'show.wav', ...snaps], work);
  offline.trace = readJsonLines(join(work, 'show.jsonl'));
  offline.wav = readWav(join(work, 'show.wav'));
  server = await startServer();
  chrome = await startBrowser();
  const page = await chrome.browser.newPage();
  await page.setViewport({ width: 1280, height: 960 });
  await runLiveShow(page, offline.times);
  await page.close();
});

after(async () => {
  if (chrome) await chrome.stop();
  if (server) server.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

// The interrupt domain runs on its own thread, paced to the wall clock: a row may be traced
// a moment before or after a foreground event close to it, and may run a moment past the
// program's end. Each domain's events keep their order, and the times are the offline ones.
test('the page traces every event of the offline run at the same ms, and the show ends with 0', () => {
  assert.equal(live.status.exitCode, 0);
  const end = offline.trace[offline.trace.length - 1];
  assert.equal(end.event, 'exit');
  const page = live.trace.map(({ wall_ms, ...rest }) => rest);
  const beyond = page.filter((e) => e.ms > end.ms);
  assert.ok(beyond.length <= 2 && beyond.every((e) => e.event === 'row'), `past the end: ${JSON.stringify(beyond)}`);
  const inTime = page.filter((e) => e.ms <= end.ms);
  const count = (list, name) => list.filter((e) => e.event === name).length;
  assert.equal(count(inTime, 'step'), 147);
  assert.equal(count(inTime, 'archive_read'), 130);
  // The sound's own events say when the page's speaker took its first sound, close behind
  // the card, and each time the ring ran dry; none found it full. The offline run has none.
  const sound = inTime.filter((e) => e.event === 'audio');
  assert.equal(sound[0].what, 'started');
  assert.ok(sound[0].ms < 100 && sound[0].length_ms < 50, `the first sound: ${JSON.stringify(sound[0])}`);
  assert.deepEqual(sound.filter((e) => e.what === 'overflowed'), []);
  // Told as the sound is handed over, at the pacing thread's time: not at the foreground's,
  // which stands at the start of a long wait.
  const off = sound.filter((e) => Math.abs(e.wall_ms - e.ms) > 30);
  assert.deepEqual(off, [], 'audio events far from the wall clock');
  for (const [domain, pick] of [['foreground', (e) => e.event !== 'row' && e.event !== 'audio'],
    ['rows', (e) => e.event === 'row']]) {
    const want = offline.trace.filter(pick);
    const got = inTime.filter(pick);
    assert.equal(got.length, want.length, `${domain}: as many events`);
    for (let i = 0; i < want.length; ++i) assert.deepEqual(got[i], want[i], `${domain}: event ${i}`);
  }
});

test('every step happens on the wall clock within 20 ms of its time on the show clock', (t) => {
  const dry = live.trace.filter((e) => e.event === 'audio' && e.what === 'ran dry');
  t.diagnostic(`the sound ran dry ${dry.length} times, at ${dry.map((e) => e.ms.toFixed(0)).join(', ')} ms; ` +
    `at worst ${live.status.worstLatenessMs.toFixed(1)} ms behind the card`);
  const steps = live.trace.filter((e) => e.event === 'step');
  t.diagnostic(`the latest step came ${Math.max(...steps.map((s) => s.wall_ms - s.ms)).toFixed(3)} ms after its time`);
  const late = steps.filter((s) => !(s.wall_ms - s.ms <= STEP_LATENESS_MS && s.wall_ms - s.ms >= -1));
  assert.deepEqual(late, []);
});

test('frames at five times of the show equal the offline snapshots pixel for pixel', () => {
  assert.equal(live.frames.length, 5);
  for (const f of live.frames) {
    // Between the asked time and the frame taken the picture must have stood still offline.
    const between = offline.trace.filter((e) => e.event !== 'row' && e.ms > f.asked && e.ms <= f.ms);
    assert.deepEqual(between, [], `the frame at ${f.ms} ms was taken after the show moved on`);
    const snap = readPngRgb(join(work, `snap${f.asked}.png`));
    assert.equal(snap.width * snap.height * 3, f.rgb.length);
    const at = firstDifference(f.rgb, snap.rgb, f.rgb.length);
    assert.equal(at, -1, `the frame at ${f.ms} ms differs from the snapshot at ${f.asked} ms at byte ${at}`);
  }
});

test('the sound handed to Web Audio is the offline sound for the first 10 s', () => {
  assert.equal(offline.wav.rate, CARD_RATE_HZ);
  assert.equal(live.status.sampleRate, CARD_RATE_HZ);
  const n = SOUND_CHECKED_S * CARD_RATE_HZ * 2;
  assert.equal(live.sound.length, n);
  const at = firstDifference(live.sound, offline.wav.samples, n);
  assert.equal(at, -1, `the sound differs at frame ${at / 2}`);
  assert.equal(live.status.dropped, 0);
});

const badFiles = [
  { name: 'a picture archive that is not one', files: { 'vostrelk.dat': Buffer.from('garbage') } },
  { name: 'an empty picture archive', files: { 'vostrelk.dat': Buffer.alloc(0) } },
];

for (const c of badFiles) {
  test(`with ${c.name} the page says what the command line says, and its exit code`, async () => {
    const files = c.files;
    const dir = join(work, `bad-${badFiles.indexOf(c)}`);
    mkdirSync(dir);
    vostrel(['assets', dir], dir);
    for (const [name, bytes] of Object.entries(files)) writeFileSync(join(dir, name), bytes);
    let expected = '', code = 0;
    try {
      expected = vostrel(['--headless', '--quiet'], dir);
    } catch (e) {
      expected = e.stdout;
      code = e.status;
    }
    const page = await chrome.browser.newPage();
    await page.goto(`${server.url}show.html`);
    await page.waitForFunction(() => !document.getElementById('go').disabled, { timeout: 30000 });
    const input = await page.$('#pick');
    const paths = Object.keys(files).map((name) => join(dir, name));
    await input.uploadFile(...paths);
    await page.waitForFunction((n) => document.getElementById('given').textContent.split('yours').length - 1 === n,
      { timeout: 10000 }, paths.length);
    await page.click('#go');
    await page.waitForFunction(() => window.vostrel.status().exitCode !== null, { timeout: 150000, polling: 200 });
    const status = await page.evaluate(() => window.vostrel.status());
    assert.equal(status.exitCode, code);
    assert.deepEqual(status.console, expected.split('\n').filter((l) => l));
    const shown = await page.$eval('#end', (e) => (e.hidden ? '' : e.innerText));
    for (const line of status.console) assert.ok(shown.includes(line), `the page shows "${line}"`);
    assert.ok(shown.includes(`exit code ${code}`));
    // The program's own events; the output's (when it started, ran dry) are the browser's.
    const events = (trace) => trace.filter((e) => e.event !== 'audio').map(({ wall_ms, ...e }) => e);
    const first = events(await page.evaluate(() => window.vostrel.trace()));
    // Play again runs the same files once more, to the same end and the same events; the
    // trace read at once, before the program has begun the new run's log.
    await page.evaluate(() => { document.getElementById('again').click(); window.vostrel.trace(); });
    await page.waitForFunction(() => window.vostrel.status().exitCode !== null, { timeout: 150000, polling: 200 });
    const again = await page.evaluate(() => window.vostrel.status());
    assert.equal(again.exitCode, code);
    assert.deepEqual(again.console, status.console);
    assert.deepEqual(events(await page.evaluate(() => window.vostrel.trace())), first);
    await page.close();
  });
}

test('F11 and Alt+Enter make the picture fill the screen, and Esc leaves', async () => {
  const page = await chrome.browser.newPage();
  await page.goto(`${server.url}show.html`);
  await page.waitForFunction(() => !document.getElementById('go').disabled, { timeout: 30000 });
  const full = () => page.evaluate(() => (document.fullscreenElement ? document.fullscreenElement.id : ''));
  for (const keys of [['F11'], ['Alt', 'Enter']]) {
    for (const k of keys) await page.keyboard.down(k);
    for (const k of keys.slice().reverse()) await page.keyboard.up(k);
    await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 });
    assert.equal(await full(), 'stage');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5000 });
  }
  await page.close();
});

test('the page fits the picture at 4:3 in the window at two sizes', async () => {
  mkdirSync(shots, { recursive: true });
  for (const [w, h] of [[1280, 960], [640, 480]]) {
    const page = await chrome.browser.newPage();
    await page.setViewport({ width: w, height: h });
    await page.goto(`${server.url}show.html?autostart=1`);
    await page.waitForFunction(() => { const f = window.vostrel.frame(); return f && f.ms >= 9000; }, { timeout: 60000 });
    const box = await page.$eval('#screen', (c) => { const r = c.getBoundingClientRect(); return { w: r.width, h: r.height }; });
    const stage = await page.$eval('#stage', (s) => ({ w: s.clientWidth, h: s.clientHeight }));
    assert.ok(Math.abs(box.w * 3 - box.h * 4) <= 4, `the picture is ${box.w}x${box.h}`);
    assert.ok(box.w === stage.w || box.h === stage.h, 'the picture fills the stage in one direction');
    await page.screenshot({ path: join(shots, `show-${w}x${h}.png`) });
    await page.close();
  }
});
