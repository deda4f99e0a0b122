// Starts the page server on 127.0.0.1 and a headless chromium for the page tests, and
// stops both. Nothing leaves the machine: chromium's own background traffic is off.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
export const repo = resolve(here, '../..');
export const site = process.env.VOSTREL_WEB_SITE ?? join(repo, 'build-web/site');
export const nativeExe = process.env.VOSTREL_EXE ?? join(repo, 'build/vostrel');

// chromium from VOSTREL_CHROMIUM, or the first on PATH.
export function findChromium() {
  if (process.env.VOSTREL_CHROMIUM) return process.env.VOSTREL_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {}
  }
  throw new Error('no chromium on PATH (set VOSTREL_CHROMIUM)');
}

// Our server of a folder (the site unless told), or with plain: python's static server,
// which sends none of the isolation headers, as most static hosts.
export async function startServer(dir = site, { plain = false } = {}) {
  const command = plain
    ? ['python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', dir, '0']]
    : [process.execPath, [join(repo, 'scripts/web_serve.mjs'), dir, '--port', '0']];
  const child = spawn(...command, { stdio: ['ignore', 'pipe', plain ? 'ignore' : 'inherit'] });
  const url = await new Promise((ok, fail) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const m = text.match(/(http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) ok(m[1]);
    });
    child.on('exit', (code) => fail(new Error(`the page server ended with ${code}`)));
  });
  return { url, child, stop: () => child.kill() };
}

// The engines the pages are tested in: chromium, and firefox where it is installed, unless
// VOSTREL_ENGINES names them (comma-separated: chromium, firefox).
export const engines = (process.env.VOSTREL_ENGINES ?? `chromium${haveFirefox() ? ',firefox' : ''}`)
  .split(',').map((e) => e.trim()).filter((e) => e);

function haveFirefox() {
  try {
    findFirefox();
    return true;
  } catch {
    return false;
  }
}

export function findFirefox() {
  if (process.env.VOSTREL_FIREFOX) return process.env.VOSTREL_FIREFOX;
  for (const name of ['firefox-esr', 'firefox']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {}
  }
  throw new Error('no firefox on PATH (set VOSTREL_FIREFOX)');
}

// A headless browser of the engine asked for. autoplay: sound may start without a click
// (the tests' usual setting); false keeps the engine's own default policy.
export async function startBrowser({ engine = 'chromium', autoplay = true, env } = {}) {
  if (engine === 'firefox') {
    const browser = await puppeteer.launch({
      browser: 'firefox', executablePath: findFirefox(), headless: true, protocolTimeout: 300000,
      env: { ...process.env, ...env },
      extraPrefsFirefox: {
        'media.autoplay.default': autoplay ? 0 : 1,
        'media.autoplay.blocking_policy': 0,
        // Nothing leaves the machine.
        'network.captive-portal-service.enabled': false, 'network.connectivity-service.enabled': false,
        'app.update.enabled': false, 'browser.safebrowsing.malware.enabled': false,
        'browser.safebrowsing.phishing.enabled': false, 'extensions.update.enabled': false,
      },
    });
    return { browser, engine, async stop() { await browser.close().catch(() => {}); } };
  }
  const profile = mkdtempSync(join(tmpdir(), 'vostrel-chromium-'));
  const args = [
    '--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
    '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
    '--disable-backgrounding-occluded-windows', `--user-data-dir=${profile}`,
  ];
  if (autoplay) args.push('--autoplay-policy=no-user-gesture-required');
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(), headless: true, args, protocolTimeout: 300000, env: { ...process.env, ...env },
  });
  return {
    browser,
    engine,
    async stop() {
      await browser.close().catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export const haveSite = () => existsSync(join(site, 'vostrel.wasm'));
