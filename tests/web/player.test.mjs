// The player page in each engine, held to the command line: the per-tick records,
// --info's facts, the offline render and a damaged file's message are the ones `vostrel
// play` gives for the same files; the keys act on the song playing.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { startServer, startBrowser, engines, repo, nativeExe } from './harness.mjs';
import { vostrel, readWav, firstDifference } from './reference.mjs';
import { buildModule } from './module.mjs';

const shots = join(repo, 'build-web/screenshots');
let server, browser, work;  // browser: the browser of the engine under test

// The command line's stderr and exit code for a run that may fail.
function vostrelFails(args, cwd) {
  try {
    execFileSync(nativeExe, args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    return { code: 0, stderr: '' };
  } catch (e) {
    return { code: e.status, stderr: e.stderr };
  }
}

async function openPlayer(size = { width: 1280, height: 960 }) {
  const page = await browser.browser.newPage();
  await page.setViewport(size);
  await page.goto(`${server.url}player.html?autostart=1`);
  await page.waitForFunction(() => window.vostrel && window.vostrel.status && document.getElementById('start').hidden,
    { timeout: 30000 });
  return page;
}

async function give(page, ...names) {
  const input = await page.$('#pick');
  await input.uploadFile(...names.map((n) => join(work, n)));
}

const ended = (page, n) => page.waitForFunction((k) => window.vostrel.status().ended.length >= k,
  { timeout: 60000, polling: 100 }, n);

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'vostrel-web-player-'));
  writeFileSync(join(work, 'small.mod'), buildModule());
  // Cut inside its second sample: cut before any sample's sound, it would be refused.
  writeFileSync(join(work, 'damaged.mod'), buildModule().subarray(0, 1084 + 2 * 1024 + 64 + 1000));
  writeFileSync(join(work, 'headless.mod'), buildModule().subarray(0, 500));
  writeFileSync(join(work, 'notes.txt'), 'not a module, only a few words\n');
  mkdirSync(join(work, 'content'));
  vostrel(['assets', join(work, 'content')], work);
  writeFileSync(join(work, 'long.mod'), readFileSync(join(work, 'content/vostrel1.dat')));
  server = await startServer();
});

after(async () => {
  if (server) server.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

for (const engine of engines) {
describe(engine, () => {
  before(async () => { browser = await startBrowser({ engine }); });
  after(async () => { if (browser) await browser.stop(); });

  test('the per-tick records of a module equal play --trace of the same file', async () => {
    const ticks = 400;  // past the song's end and its wrap to the start
    vostrel(['play', 'small.mod', '--trace', 'small.tsv', '--ticks', String(ticks)], work);
    const page = await openPlayer();
    await give(page, 'small.mod');
    await ended(page, 1);
    const tsv = await page.evaluate((n) => window.vostrel.trace(n), ticks);
    assert.equal(tsv, readFileSync(join(work, 'small.tsv'), 'utf8'));
    await page.close();
  });

  test('a module plays to its end with --info\'s facts and the status line, and saves the offline render', async () => {
    const info = vostrel(['play', '--info', 'small.mod'], work);
    vostrel(['play', 'small.mod', '--render', 'small.wav'], work);
    const page = await openPlayer();
    await give(page, 'small.mod');
    await page.waitForFunction(() => { const s = window.vostrel.status(); return s.playing && s.total !== null; },
      { timeout: 30000, polling: 50 });
    const playing = await page.evaluate(() => window.vostrel.status());
    assert.equal(playing.file, 'small.mod');
    assert.equal(playing.length, 3);
    assert.equal(playing.meters.length, 4);
    assert.ok(Math.abs(playing.total - 2.261) < 0.001, `total ${playing.total}`);
    const line = await page.$eval('#status', (e) => e.textContent);
    assert.match(line, /^small\.mod {2}\d\/3 {2}pat \d {2}row +\d+ {2}spd \d {2}bpm +\d+ {2}0:0\d\/0:02 {2}vol \+0 dB/);
    await ended(page, 1);
    const status = await page.evaluate(() => window.vostrel.status());
    assert.equal(status.info, info);
    const wav = await page.evaluate(async () => Array.from(await window.vostrel.wav()));
    writeFileSync(join(work, 'page.wav'), Buffer.from(wav));
    const mine = readWav(join(work, 'page.wav'));
    const theirs = readWav(join(work, 'small.wav'));
    assert.equal(mine.rate, theirs.rate);
    assert.equal(mine.samples.length, theirs.samples.length);
    assert.equal(firstDifference(mine.samples, theirs.samples, theirs.samples.length), -1);
    await page.close();
  });

  const damaged = [
    { name: 'a file too short for a head', file: 'headless.mod' },
    { name: 'a file that is no module', file: 'notes.txt' },
  ];

  test('a file cut inside a sample plays as far as its bytes go, with the command line\'s note', async () => {
    const cli = spawnSync(nativeExe, ['play', 'damaged.mod', '--render', 'damaged.wav'], { cwd: work, encoding: 'utf8' });
    assert.equal(cli.status, 0);
    const notes = cli.stderr.split('\n').filter((l) => l.includes('cut short'));
    assert.equal(notes.length, 1);
    const page = await openPlayer();
    await give(page, 'damaged.mod', 'small.mod');
    await ended(page, 2);
    const status = await page.evaluate(() => window.vostrel.status());
    assert.deepEqual(status.messages.filter((l) => l.includes('cut short')), notes);
    assert.deepEqual(status.queue.map((q) => q.state), ['done', 'done']);
    await page.close();
  });

  for (const c of damaged) {
    test(`${c.name} gets the command line's message and the next file still plays`, async () => {
      const expected = vostrelFails(['play', '--info', c.file], work);
      assert.notEqual(expected.code, 0);
      const page = await openPlayer();
      await give(page, c.file, 'small.mod');
      await ended(page, 2);
      const status = await page.evaluate(() => window.vostrel.status());
      // Where the browser has no sound device (firefox without a sound server) the page
      // says so first.
      const messages = status.messages.filter((l) => !l.includes('plays without sound'));
      assert.deepEqual(messages, expected.stderr.split('\n').filter((l) => l));
      assert.deepEqual(status.queue.map((q) => q.state), ['bad', 'done']);
      const shown = await page.$eval('#messages', (e) => e.textContent);
      assert.ok(shown.includes(messages[0]));
      await page.close();
    });
  }

  // Each key as the terminal's: what it changes in the status, on a long song.
  const keys = [
    { key: '-', check: (a, b) => b.volume_db === a.volume_db - 2, what: 'the volume down a step' },
    { key: '+', check: (a, b) => b.volume_db === a.volume_db + 2, what: 'the volume up a step' },
    { key: 'l', check: (a, b) => b.line.includes('  loop'), what: 'the song looped' },
    { key: 'l', check: (a, b) => !b.line.includes('  loop'), what: 'the song ends again' },
    { key: 'ArrowRight', check: (a, b) => b.order === a.order + 1 && b.row < 16, what: 'the next order from its start' },
    { key: ' ', check: (a, b) => b.paused === true, what: 'pause' },
  ];

  test('the keys act on the song playing, and n goes to the next file', async () => {
    const page = await openPlayer();
    await give(page, 'long.mod', 'small.mod');
    await page.waitForFunction(() => { const s = window.vostrel.status(); return s.playing && s.elapsed > 1; },
      { timeout: 30000, polling: 50 });
    for (const k of keys) {
      // Mid-pattern, so that the song's own next order is seconds away.
      await page.waitForFunction(() => { const s = window.vostrel.status(); return s.row >= 16 && s.row < 40; },
        { timeout: 30000, polling: 20 });
      const a = await page.evaluate(() => window.vostrel.status());
      await page.keyboard.press(k.key);
      await page.waitForFunction((prev) => window.vostrel.status().elapsed !== prev || window.vostrel.status().paused,
        { timeout: 5000, polling: 50 }, a.elapsed);
      await new Promise((r) => setTimeout(r, 300));
      const b = await page.evaluate(() => window.vostrel.status());
      assert.ok(k.check(a, b), `${k.what}: ${JSON.stringify(a)} then ${JSON.stringify(b)}`);
    }
    const paused = await page.evaluate(() => window.vostrel.status().elapsed);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await page.evaluate(() => window.vostrel.status().elapsed), paused, 'the clock stands while paused');
    await page.keyboard.press('n');
    await page.waitForFunction(() => window.vostrel.status().file === 'small.mod', { timeout: 30000, polling: 50 });
    await ended(page, 2);
    await page.close();
  });

  // The status after a key, once the program has taken it: its status changes.
  async function press(page, key) {
    const before = await page.evaluate(() => JSON.stringify(window.vostrel.status()));
    await page.keyboard.press(key);
    await page.waitForFunction((b) => JSON.stringify(window.vostrel.status()) !== b, { timeout: 5000, polling: 20 }, before);
    await new Promise((r) => setTimeout(r, 250));
    return page.evaluate(() => window.vostrel.status());
  }

  // Seeking while paused: the song position is the row the key lands on, which starts at
  // most a row (0.125 s in long.mod) before the time asked for.
  const seeks = [
    { key: ']', by: 10 }, { key: '[', by: -10 }, { key: '.', by: 1 }, { key: ',', by: -1 }, { key: '>', by: 1 },
  ];

  test('the terminal\'s newer keys: seeking by time, the key help, p, and the volume held across files', async () => {
    const footer = vostrel(['play', '--help'], work).split('Keys, live on a terminal:\n')[1]
      .split('\n').filter((l) => l).map((l) => l.slice(2));
    const page = await openPlayer();
    await give(page, 'long.mod', 'small.mod');
    await page.waitForFunction(() => { const s = window.vostrel.status(); return s.playing && s.position > 15; },
      { timeout: 30000, polling: 50 });
    let s = await press(page, ' ');
    assert.equal(s.paused, true);
    for (const k of seeks) {
      const before = s.position;
      s = await press(page, k.key);
      const moved = s.position - before;
      assert.ok(moved <= k.by + 0.001 && moved > k.by - 0.2, `${k.key} moved the position by ${moved} s, not ${k.by}`);
    }
    // Left goes to the start of the order before, at its time in the song.
    const order = s.order;
    s = await press(page, 'ArrowLeft');
    assert.equal(s.order, order - 1);
    assert.equal(s.row, 0);
    s = await press(page, ' ');
    assert.equal(s.paused, false);

    // h or ? shows the keys in the terminal's words, but q: the page has nothing to quit.
    assert.equal(await page.evaluate(() => window.vostrel.keyHelp()), null);
    await page.keyboard.press('h');
    await page.waitForFunction(() => window.vostrel.keyHelp() !== null, { timeout: 5000, polling: 20 });
    const shown = (await page.evaluate(() => window.vostrel.keyHelp())).split('\n').filter((l) => l);
    assert.deepEqual(shown, footer.filter((l) => !/^[qim] /.test(l)));
    await page.keyboard.press('?');
    await page.waitForFunction(() => window.vostrel.keyHelp() === null, { timeout: 5000, polling: 20 });

    // The volume set holds for the next file and back on the previous one.
    await press(page, '-');
    s = await press(page, '-');
    assert.equal(s.volume_db, -4);
    await page.keyboard.press('n');
    await page.waitForFunction(() => window.vostrel.status().file === 'small.mod', { timeout: 30000, polling: 20 });
    assert.equal((await page.evaluate(() => window.vostrel.status())).volume_db, -4);
    await page.keyboard.press('p');
    await page.waitForFunction(() => window.vostrel.status().file === 'long.mod', { timeout: 30000, polling: 20 });
    s = await page.evaluate(() => window.vostrel.status());
    assert.equal(s.volume_db, -4);
    assert.ok(s.position < 5, `long.mod again from its start, not at ${s.position} s`);
    await page.close();
  });

  test('the player page at two window sizes', async () => {
    mkdirSync(shots, { recursive: true });
    for (const [w, h] of [[1280, 960], [640, 480]]) {
      const page = await openPlayer({ width: w, height: h });
      await give(page, 'notes.txt', 'long.mod');
      await page.waitForFunction(() => { const s = window.vostrel.status(); return s.playing && s.elapsed > 3; },
        { timeout: 30000, polling: 50 });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `the page is ${overflow} px wider than the window`);
      // The status line fits its box whole, as the terminal's fits the terminal: at 640 the
      // title and then the pattern, speed and tempo give way; the volume stays.
      const box = await page.$eval('#status', (e) => ({ text: e.textContent, over: e.scrollWidth - e.clientWidth }));
      assert.ok(box.over <= 0, `the status line is ${box.over} px wider than its box: ${box.text}`);
      assert.match(box.text, w === 1280 ? /spd \d+ {2}bpm .* vol \+0 dB {2}vostrel$/ : /^long\.mod {2}\d+\/33 row \d+ .* vol \+0 dB$/);
      await page.screenshot({ path: join(shots, `player-${engine === 'chromium' ? '' : `${engine}-`}${w}x${h}.png`) });
      await page.close();
    }
  });

  test('the queue: a file clicked plays at once, the queue plays again from its end, and clears', async () => {
    writeFileSync(join(work, 'second.mod'), buildModule());
    const page = await openPlayer();
    await give(page, 'long.mod', 'small.mod', 'second.mod');
    await page.waitForFunction(() => window.vostrel.status().file === 'long.mod', { timeout: 30000, polling: 50 });
    // The third file clicked while the first plays: it plays next, and the queue goes on from it.
    await page.click('#queue button:nth-child(3)');
    await page.waitForFunction(() => window.vostrel.status().file === 'second.mod', { timeout: 30000, polling: 50 });
    await page.waitForFunction(() => { const s = window.vostrel.status(); return !s.playing && s.ended.length === 2; },
      { timeout: 30000, polling: 50 });
    assert.deepEqual((await page.evaluate(() => window.vostrel.status())).ended.map((p) => p.split('/').pop()),
      ['long.mod', 'second.mod']);
    // From the end, the queue again from its first file.
    await page.click('#again');
    await page.waitForFunction(() => window.vostrel.status().file === 'long.mod', { timeout: 30000, polling: 50 });
    await page.click('#clear');
    await page.waitForFunction(() => !window.vostrel.status().playing, { timeout: 30000, polling: 50 });
    await new Promise((r) => setTimeout(r, 500));
    const s = await page.evaluate(() => window.vostrel.status());
    assert.equal(s.playing, false);
    assert.deepEqual(s.queue, []);
    assert.equal(await page.$eval('#queue', (e) => e.children.length), 0);
    await page.close();
  });

  // From the file's choosing in the page: when the speaker first took its sound, and whether
  // the song's walk (its length, roll and --info's facts) had come by then.
  async function watchStart(page) {
    await page.evaluate(() => {
      window.startSeen = { chosen: null, sounded: null, knownAtSound: null, known: null };
      document.getElementById('pick').addEventListener('change', () => { window.startSeen.chosen = performance.now(); },
        { capture: true });
      const timer = setInterval(() => {
        const w = window.startSeen;
        const s = window.vostrel.status();
        if (w.chosen === null) return;
        if (w.sounded === null && s.sounded > 0) {
          w.sounded = performance.now();
          w.knownAtSound = s.known;
        }
        if (w.known === null && s.known) w.known = performance.now();
        if (w.sounded !== null && w.known !== null) clearInterval(timer);
      }, 1);
    });
  }

  test('a song sounds before its walk is done, and its length, roll and facts come after', async () => {
    const info = vostrel(['play', '--info', 'long.mod'], work);
    const page = await openPlayer();
    await watchStart(page);
    await give(page, 'long.mod');
    await page.waitForFunction(() => window.startSeen.known !== null, { timeout: 30000, polling: 50 });
    const seen = await page.evaluate(() => window.startSeen);
    console.log(`# long.mod: sound ${(seen.sounded - seen.chosen).toFixed(0)} ms after the file was chosen, `
      + `its walk ${(seen.known - seen.chosen).toFixed(0)} ms after`);
    assert.equal(seen.knownAtSound, false, 'the sound waited for the walk');
    assert.ok(seen.sounded < seen.known);
    // What the walk found reaches the status line, the roll and the facts.
    await page.waitForFunction(() => { const s = window.vostrel.status(); return s.playing && s.total !== null; },
      { timeout: 5000, polling: 50 });
    const s = await page.evaluate(() => window.vostrel.status());
    assert.equal(s.info, info);
    assert.doesNotMatch(s.line, /\?:\?\?/);
    assert.ok(await page.$eval('#roll', (e) => e.width > 0 && e.height > 0), 'the roll is drawn');
    await page.close();
  });

  test('two queued songs follow each other with no more than 10 ms of silence that is in neither render', async () => {
    writeFileSync(join(work, 'again.mod'), buildModule());
    vostrel(['play', 'small.mod', '--render', 'small.wav'], work);
    const render = readWav(join(work, 'small.wav')).samples;
    const frames = render.length / 2;
    const page = await openPlayer();
    await give(page, 'small.mod', 'again.mod');
    await ended(page, 2);
    // The speaker's sound reaches the page in blocks: wait until it holds both songs.
    await page.waitForFunction((n) => window.vostrel.audio().length >= 4 * n, { timeout: 10000, polling: 100 }, frames);
    const heard = new Int16Array(await page.evaluate(() => Array.from(window.vostrel.audio())));
    const quiet = await page.evaluate(() => window.vostrel.quiet());
    assert.equal(firstDifference(heard, render, render.length), -1, 'the first song as its render');
    // Where the second song's render starts, after the first one's end.
    let next = -1;
    for (let f = frames; f + frames <= heard.length / 2 && next < 0; ++f) {
      if (firstDifference(heard.subarray(2 * f), render, render.length) === -1) next = f;
    }
    assert.ok(next >= 0, 'the second song as its render');
    const between = next - frames;
    const dry = quiet.filter(([at]) => at > 0 && at < next + frames).reduce((sum, [, n]) => sum + n, 0);
    const gapMs = ((between + dry) / 30870) * 1000;
    console.log(`# between the songs: ${between} frames of neither render, ${dry} frames run dry: ${gapMs.toFixed(1)} ms`);
    assert.ok(gapMs <= 10, `${gapMs.toFixed(1)} ms between the songs`);
    await page.close();
  });
});
}
