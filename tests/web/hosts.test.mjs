// The pages where they are really put and used, in each engine: on a static server that
// sends no isolation headers, under the engine's own autoplay policy, with the network gone
// after one load, with the keyboard alone; with sound or, where the browser has no sound
// device, without it and saying so.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, startBrowser, engines } from './harness.mjs';
import { buildModule } from './module.mjs';

let work;
before(() => {
  work = mkdtempSync(join(tmpdir(), 'vostrel-web-hosts-'));
  writeFileSync(join(work, 'small.mod'), buildModule());
});
after(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

// Asks the page until fn(arg) is true there, through the reloads a page may make of itself.
async function until(page, fn, arg, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const yes = await Promise.race([page.evaluate(fn, arg).catch(() => false),
      new Promise((r) => setTimeout(() => r(false), 5000))]);
    if (yes) return;
    if (Date.now() > deadline) assert.fail(`the page never came to ${fn}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The show has drawn a picture past `ms` of its clock.
const pastMs = (page, ms) => until(page, (at) => { const f = window.vostrel && window.vostrel.frame(); return !!f && f.ms >= at; }, ms);

// Playing with sound, or without it and saying why.
async function soundOrWords(page) {
  const s = await page.evaluate(() => ({ ...window.vostrel.status(), line: document.getElementById('status').textContent }));
  if (s.silent) assert.match(s.line, /plays without sound: .+/);
  else assert.equal(s.sampleRate, 30870);
  return s;
}

for (const engine of engines) {
  test(`${engine}: served with no isolation headers, the show makes itself isolated once and plays to its end`,
    async () => {
    const server = await startServer(undefined, { plain: true });
    const browser = await startBrowser({ engine });
    try {
      const page = await browser.browser.newPage();
      await page.goto(`${server.url}show.html?autostart=1`, { waitUntil: 'domcontentloaded' });
      await pastMs(page, 3000);
      assert.equal(await page.evaluate(() => window.crossOriginIsolated), true);
      await soundOrWords(page);
      // The show's whole length, and its end screen.
      await until(page, () => window.vostrel.status().exitCode !== null, undefined, 180000);
      const s = await page.evaluate(() => window.vostrel.status());
      assert.equal(s.exitCode, 0);
      assert.equal(s.dropped, 0);
      const steps = (await page.evaluate(() => window.vostrel.trace())).filter((e) => e.event === 'step');
      assert.equal(steps.length, 147);
      assert.match(await page.$eval('#code', (e) => e.textContent), /exit code 0\./);
    } finally {
      await browser.stop();
      server.stop();
    }
  });

  test(`${engine}: under the default autoplay policy, ?autostart=1 asks for a click and the click starts the show`,
    async () => {
      const server = await startServer();
      try {
        // A browser each: a click on the site lets its later pages start sound by themselves.
        for (const name of ['show', 'player']) {
          const browser = await startBrowser({ engine, autoplay: false });
          const page = await browser.browser.newPage();
          // Told on the console, as anything asked of the page would count as a click.
          const asked = new Promise((resolve) => page.on('console', (m) => {
            if (m.text().includes('only after a click')) resolve();
          }));
          await page.goto(`${server.url}${name}.html?autostart=1`);
          await asked;
          assert.equal(await page.$eval('#start', (e) => e.hidden), false);
          assert.match(await page.$eval('#why', (e) => e.textContent), /after a click/);
          await page.click('#go');
          await page.waitForFunction(() => document.getElementById('start').hidden, { timeout: 10000, polling: 100 });
          if (name === 'show') {
            await pastMs(page, 1000);
            // From its beginning: the first step at the show's first instant.
            const first = (await page.evaluate(() => window.vostrel.trace())).find((e) => e.event === 'step');
            assert.equal(first.ms, 0);
            await soundOrWords(page);
          }
          await browser.stop();
        }
      } finally {
        server.stop();
      }
    });

  test(`${engine}: after one load the show starts with the network gone`, async () => {
    const server = await startServer();
    const browser = await startBrowser({ engine });
    try {
      const page = await browser.browser.newPage();
      await page.goto(`${server.url}show.html`);
      // Every file of the site kept, by the worker that now controls the page.
      await page.waitForFunction(async () => {
        const keys = await caches.open('vostrel-site-1').then((c) => c.keys());
        return navigator.serviceWorker.controller !== null && keys.length >= 14;
      }, { timeout: 60000, polling: 200 });
      server.stop();
      await new Promise((r) => server.child.once('exit', r));
      await page.goto(`${server.url}show.html?autostart=1`);
      await pastMs(page, 2000);
      const player = await browser.browser.newPage();
      await player.goto(`${server.url}player.html`);
      await player.waitForFunction(() => !document.getElementById('go').disabled, { timeout: 30000, polling: 100 });
    } finally {
      await browser.stop();
      server.stop();
    }
  });

  test(`${engine}: a module chosen and played with the keyboard alone`, async () => {
    const server = await startServer();
    const browser = await startBrowser({ engine });
    try {
      const page = await browser.browser.newPage();
      await page.goto(`${server.url}player.html`);
      await page.waitForFunction(() => !document.getElementById('go').disabled, { timeout: 30000, polling: 100 });
      // Tab to the start button, Space presses it; Tab on to the file chooser, Space opens it.
      const tabTo = async (id) => {
        for (let i = 0; i < 20; ++i) {
          await page.keyboard.press('Tab');
          if (await page.evaluate((want) => document.activeElement.id === want, id)) return;
        }
        assert.fail(`Tab never reached #${id}`);
      };
      // While the overlay stands, what it covers takes no focus: the first Tab reaches its
      // button, not the file chooser at the top of the page behind it.
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'go');
      await page.keyboard.press(' ');
      await page.waitForFunction(() => document.getElementById('start').hidden, { timeout: 10000, polling: 100 });
      await tabTo('pick');
      // Firefox's driver (WebDriver BiDi) opens no file dialog from a key: there the file goes
      // straight to the control that Tab reached.
      if (engine === 'firefox') {
        await (await page.$('#pick')).uploadFile(join(work, 'small.mod'));
      } else {
        const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 10000 }), page.keyboard.press(' ')]);
        await chooser.accept([join(work, 'small.mod')]);
      }
      await page.waitForFunction(() => window.vostrel.status().playing, { timeout: 30000, polling: 50 });
      // Space with a button focused presses the button, and does not pause the song; with
      // nothing focused it pauses.
      await tabTo('wav');
      await page.keyboard.press(' ');
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await page.evaluate(() => window.vostrel.status().paused), false);
      await page.evaluate(() => document.activeElement.blur());
      await page.keyboard.press(' ');
      await page.waitForFunction(() => window.vostrel.status().paused, { timeout: 5000, polling: 50 });
      assert.equal(await page.$eval('#said', (e) => e.getAttribute('aria-live')), 'polite');
    } finally {
      await browser.stop();
      server.stop();
    }
  });
}
