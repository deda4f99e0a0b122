// The show's sound where a desktop plays it: through a sound server (PulseAudio with a
// null sink as the default), idle and with the cores busy. The first 10 s handed to the
// output must be the offline render's, none dropped, and the sound never far behind the
// picture. Skipped where pulseaudio is not installed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, startBrowser, engines } from './harness.mjs';
import { vostrel, readWav, firstDifference } from './reference.mjs';

const SOUND_CHECKED_S = 10;
const CARD_RATE_HZ = 30870;
// The ring's own 50 ms, beside what the output adds; with every core busy a late take of a
// sound server's (about 30 ms) may stand on top of the level it settled at (24 to 28 ms).
const LATENESS_MS = 50;
const BUSY_LATENESS_MS = 60;
const havePulse = spawnSync('sh', ['-c', 'command -v pulseaudio']).status === 0;
const haveStress = spawnSync('sh', ['-c', 'command -v stress-ng']).status === 0;
// Every core busy, at most as many workers as VOSTREL_STRESS_WORKERS allows (4 unless told:
// a shared machine's).
const workers = Math.min(cpus().length, Number(process.env.VOSTREL_STRESS_WORKERS ?? 4));

let work, server, pulse, render;
const PAGE_HELPERS = `window.__bytes64 = (a) => {
  const u8 = new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
  let s = '';
  for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
  return btoa(s);
};`;

async function startPulse(dir) {
  const socket = join(dir, 'native');
  const child = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
    '-L', 'module-null-sink sink_name=vostrel_null', '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`],
  { env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir }, stdio: 'ignore' });
  for (let i = 0; i < 100 && !existsSync(socket); ++i) await new Promise((r) => setTimeout(r, 50));
  if (!existsSync(socket)) throw new Error('pulseaudio did not start');
  return { server: `unix:${socket}`, stop: () => child.kill() };
}

before(async () => {
  if (!havePulse) return;
  work = mkdtempSync(join(tmpdir(), 'vostrel-web-sound-'));
  vostrel(['assets', work], work);
  vostrel(['--headless', '--quiet', '--record', 'show.wav'], work);
  render = readWav(join(work, 'show.wav'));
  pulse = await startPulse(work);
  server = await startServer();
});

after(() => {
  if (pulse) pulse.stop();
  if (server) server.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

const loads = [{ name: 'idle', stress: false }, { name: 'every core busy', stress: true }];

for (const engine of engines) {
  for (const load of loads) {
    const skip = !havePulse ? 'no pulseaudio' : load.stress && !haveStress ? 'no stress-ng' : false;
    test(`${engine}, through a sound server, ${load.name}: the first 10 s whole, none dropped, never late`, { skip },
      async (t) => {
        const browser = await startBrowser({ engine, env: { PULSE_SERVER: pulse.server } });
        // Bounded: the load ends by itself even if the test does not.
        const stress = load.stress
          ? spawn('stress-ng', ['--cpu', String(workers), '--timeout', '40s', '--quiet'], { stdio: 'ignore' }) : null;
        try {
          const page = await browser.browser.newPage();
          await page.goto(`${server.url}show.html?autostart=1`);
          await page.evaluate(PAGE_HELPERS);
          await page.waitForFunction((n) => window.vostrel.audio().length >= n,
            { timeout: 60000, polling: 200 }, SOUND_CHECKED_S * CARD_RATE_HZ * 2);
          const status = await page.evaluate(() => window.vostrel.status());
          const trace = await page.evaluate(() => window.vostrel.trace());
          t.diagnostic(`dropped ${status.dropped}, ran dry ${status.dry} times, at worst ${status.worstLatenessMs.toFixed(1)}` +
            ` ms behind (output ${status.outputLatencyMs.toFixed(1)} ms), first picture ${status.clickToFirstPictureMs?.toFixed(0)} ms` +
            ` after the start; audio events ${JSON.stringify(trace.filter((e) => e.event === 'audio').slice(0, 4))}`);
          assert.equal(status.silent, false, 'the browser plays through the sound server');
          const text = await page.evaluate((n) => window.__bytes64(window.vostrel.audio().subarray(0, n)),
            SOUND_CHECKED_S * CARD_RATE_HZ * 2);
          const bytes = new Uint8Array(Buffer.from(text, 'base64'));
          const sound = new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
          const at = firstDifference(sound, render.samples, sound.length);
          assert.equal(at, -1, `the sound differs from the render at frame ${at / 2}`);
          assert.equal(status.dropped, 0);
          assert.ok(status.worstLatenessMs - status.outputLatencyMs <= (load.stress ? BUSY_LATENESS_MS : LATENESS_MS),
            `the ring held ${status.worstLatenessMs - status.outputLatencyMs} ms at worst`);
          const started = trace.find((e) => e.event === 'audio');
          assert.equal(started.what, 'started');
        } finally {
          if (stress) stress.kill();
          await browser.stop();
        }
      });
  }
}

// An output whose clock runs 0.15 % fast or slow (the speaker taking that much more or less
// than it plays): over 45 s, left alone, the ring would empty within 10 s or hold 80 ms
// more. The program's pace follows it: from 10 s on (the first 10 s are held to the render
// above) the ring stays near where it settled and nothing runs dry; nothing is lost, and the
// sound handed over is still the render's.
const DRIFT_CHECKED_MS = 45000;
// Held means near where it settled (24 to 28 ms) give or take a sound server's bursts,
// which swing the level it is read at by about 30 ms; left alone it would gain 80 ms.
const DRIFT_RING_MS = 60;
const drifts = [{ name: 'fast', ppm: 1500 }, { name: 'slow', ppm: -1500 }];

for (const engine of engines) {
  for (const drift of drifts) {
    test(`${engine}, through a sound server, an output clock 0.15 % ${drift.name}: the ring held for 45 s`,
      { skip: havePulse ? false : 'no pulseaudio' }, async (t) => {
        const browser = await startBrowser({ engine, env: { PULSE_SERVER: pulse.server } });
        try {
          const page = await browser.browser.newPage();
          await page.goto(`${server.url}show.html?autostart=1&drift=${drift.ppm}`);
          await page.evaluate(PAGE_HELPERS);
          const ring = [];
          const steered = [];
          for (;;) {
            await new Promise((r) => setTimeout(r, 500));
            const s = await page.evaluate(() => {
              const f = window.vostrel.frame();
              return { ...window.vostrel.status(), ms: f ? f.ms : 0 };
            });
            if (s.ms >= 10000) {
              ring.push(s.ringMs);
              steered.push(s.steeringPpm);
            }
            if (s.ms >= DRIFT_CHECKED_MS) break;
          }
          const status = await page.evaluate(() => window.vostrel.status());
          const dry = (await page.evaluate(() => window.vostrel.trace()))
            .filter((e) => e.event === 'audio' && e.what === 'ran dry');
          const mean = steered.reduce((a, b) => a + b, 0) / steered.length;
          t.diagnostic(`pace steered ${mean.toFixed(0)} ppm on average; the ring held ${Math.min(...ring).toFixed(1)} to ` +
            `${Math.max(...ring).toFixed(1)} ms from 10 s on; ran dry ${JSON.stringify(dry)}`);
          assert.equal(status.silent, false, 'the browser plays through the sound server');
          assert.equal(status.dropped, 0);
          assert.ok(Math.max(...ring) <= DRIFT_RING_MS, `the ring held up to ${Math.max(...ring)} ms`);
          assert.deepEqual(dry.filter((e) => e.ms >= 10000), []);
          // The pace follows the output, faster where the output takes more: the correction
          // moves with the level, so on average.
          assert.ok(mean * Math.sign(drift.ppm) >= Math.abs(drift.ppm) / 2, `steered ${mean.toFixed(0)} ppm`);
          const text = await page.evaluate((n) => window.__bytes64(window.vostrel.audio().subarray(0, n)),
            SOUND_CHECKED_S * CARD_RATE_HZ * 2);
          const bytes = new Uint8Array(Buffer.from(text, 'base64'));
          const sound = new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
          assert.equal(firstDifference(sound, render.samples, sound.length), -1, 'the sound handed over is the render\'s');
        } finally {
          await browser.stop();
        }
      });
  }
}
