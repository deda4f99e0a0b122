// The pages' figures, measured in headless chromium (or firefox) (not a test: nothing here
// passes or fails): the program's size, the time from the click to the first picture and
// sound with the default content fetched or made in the page, from choosing a module to
// its sound, the delay from the card to the output, and the CPU the browser uses while the
// show plays. With PULSE_SERVER set, the browser plays through that sound server.
// Usage: node tests/web/figures.mjs (after scripts/web.sh --build-only).
import { readFileSync, statSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, startBrowser, site } from './harness.mjs';

const size = (name) => statSync(join(site, name)).size;
const program = ['vostrel.wasm', 'vostrel.js', 'vostrel.worker.js'];
const total = program.reduce((n, f) => n + size(f), 0);
console.log(`program: ${program.map((f) => `${f} ${size(f)}`).join(', ')}; together ${(total / 1e6).toFixed(3)} MB`);

// CPU seconds of a process and all its descendants, from /proc, in all and by kind of
// chromium process.
function cpuSeconds(root, byKind) {
  const parent = new Map();
  const times = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(pid), Number(fields[1]));
      times.set(Number(pid), (Number(fields[11]) + Number(fields[12])) / 100);
    } catch {}
  }
  let sum = 0;
  for (const [pid, t] of times) {
    for (let p = pid; p; p = parent.get(p)) {
      if (p !== root) continue;
      sum += t;
      if (byKind) {
        let kind = 'browser';
        try {
          const m = readFileSync(`/proc/${pid}/cmdline`, 'utf8').match(/--type=([a-z-]+)/);
          const sub = readFileSync(`/proc/${pid}/cmdline`, 'utf8').match(/--utility-sub-type=([a-z.]+)/);
          if (m) kind = m[1] + (sub ? ` ${sub[1]}` : '');
        } catch {}
        byKind.set(kind, (byKind.get(kind) ?? 0) + t);
      }
      break;
    }
  }
  return sum;
}

// What the show's first load fetches, as it lies and as our server sends it to a browser
// that takes brotli (the copies made at build time).
const firstLoad = ['show.html', 'style.css', 'vostrel_host.js', 'show.js', 'vostrel_sw.js', 'audio_worklet.js', ...program,
  'default/vostrelk.dat', 'default/vostrel1.dat'];
const sent = (f) => { try { return size(`${f}.br`); } catch { return size(f); } };
const raw = firstLoad.reduce((n, f) => n + size(f), 0);
const packed = firstLoad.reduce((n, f) => n + sent(f), 0);
console.log(`the show's first load: ${raw} bytes as files, ${packed} sent with brotli`);

const server = await startServer();
// VOSTREL_FIGURES_ENGINE=firefox measures firefox instead.
const chrome = await startBrowser({ engine: process.env.VOSTREL_FIGURES_ENGINE ?? 'chromium' });
try {
  for (const [label, query] of [['fetched from the build', ''], ['made in the page', '?content=page']]) {
    const runs = [];
    for (let i = 0; i < 3; ++i) {
      const page = await chrome.browser.newPage();
      await page.setViewport({ width: 1280, height: 960 });
      await page.goto(`${server.url}show.html${query}`);
      await page.waitForFunction(() => !document.getElementById('go').disabled);
      await page.click('#go');
      await page.waitForFunction(() => window.vostrel.status().clickToFirstPictureMs !== null, { polling: 10 });
      // The first sound, where there is a sound device.
      await page.waitForFunction(() => { const s = window.vostrel.status(); return s.clickToFirstSoundMs !== null || s.silent; },
        { polling: 10, timeout: 10000 }).catch(() => {});
      runs.push(await page.evaluate(() => window.vostrel.status()));
      await page.close();
    }
    console.log(`click to first picture, default content ${label}: ` +
      `${runs.map((r) => r.clickToFirstPictureMs.toFixed(0)).join(', ')} ms; to first sound: ` +
      `${runs.map((r) => (r.clickToFirstSoundMs === null ? 'none' : r.clickToFirstSoundMs.toFixed(0))).join(', ')} ms`);
  }

  {
    // The player looks at a module before it plays it: its roll and its render to WAV.
    const player = await chrome.browser.newPage();
    await player.goto(`${server.url}player.html?autostart=1`);
    await player.waitForFunction(() => document.getElementById('start').hidden);
    const input = await player.$('#pick');
    await player.evaluate(() => {
      document.getElementById('pick').addEventListener('change', () => { window.chosenAt = performance.now(); },
        { capture: true });
    });
    await input.uploadFile(join(site, 'default/vostrel1.dat'));
    // The speaker's first take of the song's sound, from the file's choosing in the page.
    const ms = await player.waitForFunction(() => window.chosenAt && window.vostrel.status().sounded > 0
      ? performance.now() - window.chosenAt : null, { polling: 1, timeout: 60000 });
    console.log(`player: a 104 s module chosen to its first sound: ${(await ms.jsonValue()).toFixed(0)} ms`);
    await player.close();
  }

  const page = await chrome.browser.newPage();
  await page.setViewport({ width: 1280, height: 960 });
  await page.goto(`${server.url}show.html?autostart=1`);
  await page.waitForFunction(() => { const f = window.vostrel.frame(); return f && f.ms > 5000; }, { timeout: 60000 });
  const pid = chrome.browser.process().pid;
  const kinds0 = new Map();
  const cpu0 = cpuSeconds(pid, kinds0);
  const wall0 = performance.now();
  const delays = [];
  for (let i = 0; i < 20; ++i) {
    await new Promise((r) => setTimeout(r, 1000));
    delays.push(await page.evaluate(() => window.vostrel.status()));
  }
  const kinds1 = new Map();
  const cpu = cpuSeconds(pid, kinds1) - cpu0;
  const wall = (performance.now() - wall0) / 1000;
  const parts = [...kinds1].map(([k, t]) => `${k} ${(((t - (kinds0.get(k) ?? 0)) / wall) * 100).toFixed(0)} %`);
  console.log(`CPU during 20 s of the show: ${((cpu / wall) * 100).toFixed(0)} % of one core (${parts.join(', ')})`);
  const ring = delays.map((d) => d.ringMs);
  const out = delays[delays.length - 1];
  console.log(`card to output: the ring holds ${Math.min(...ring).toFixed(1)} to ${Math.max(...ring).toFixed(1)} ms, ` +
    `the output adds ${out.outputLatencyMs.toFixed(1)} ms (base ${out.baseLatencyMs.toFixed(1)} ms); ` +
    `runs dry ${out.dry} times, frames dropped ${out.dropped}`);
} finally {
  await chrome.stop();
  server.stop();
}
