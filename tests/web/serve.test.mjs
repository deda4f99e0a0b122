// The page server against requests a visitor's browser never sends: malformed addresses,
// ways out of its folder, methods other than reading; and its precompressed copies.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync, gzipSync } from 'node:zlib';
import { startServer } from './harness.mjs';

let work, server;
const SCRIPT = 'console.log("the page\'s script");\n'.repeat(50);

// One request with its path sent as it stands: {status, headers, body}.
function ask(path, { method = 'GET', headers = {} } = {}) {
  const { hostname, port } = new URL(server.url);
  return new Promise((ok, fail) => {
    const req = request({ hostname, port, path, method, headers }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => ok({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
    });
    req.on('error', fail);
    req.end();
  });
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'vostrel-serve-'));
  const site = join(work, 'site');
  mkdirSync(site);
  mkdirSync(join(work, 'outside'));
  writeFileSync(join(work, 'outside/secret.txt'), 'not for visitors\n');
  writeFileSync(join(site, 'index.html'), '<p>the site</p>\n');
  writeFileSync(join(site, 'app.js'), SCRIPT);
  writeFileSync(join(site, 'app.js.gz'), gzipSync(SCRIPT));
  symlinkSync(join(work, 'outside'), join(site, 'outdir'));
  symlinkSync('../outside/secret.txt', join(site, 'secret.txt'));
  symlinkSync('index.html', join(site, 'alias.html'));
  server = await startServer(site);
});

after(() => {
  if (server) server.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('a malformed address gets 400 and the server goes on serving', async () => {
  for (const path of ['/%', '/%E0%A4%A', '/%zz', '/index.html%00', '/%C0%AF']) {
    const r = await ask(path);
    assert.equal(r.status, 400, path);
    assert.equal((await ask('/')).status, 200, `the site after ${path}`);
  }
  // A request line the parser cannot read at all.
  await new Promise((ok) => {
    const { port } = new URL(server.url);
    const socket = connect(Number(port), '127.0.0.1', () => socket.write('GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n'));
    let reply = '';
    socket.on('data', (d) => { reply += d; });
    socket.on('close', () => {
      assert.match(reply, /^HTTP\/1\.1 400/);
      ok();
    });
  });
  assert.equal((await ask('/')).status, 200);
});

test('only files inside the folder are served, after every link is resolved', async () => {
  const cases = [
    ['/index.html', 200], ['/alias.html', 200], ['/', 200],
    ['/outdir/secret.txt', 404], ['/secret.txt', 404], ['/%2e%2e/outside/secret.txt', 404],
    ['/..%2Foutside%2Fsecret.txt', 404], ['/outdir/', 404], ['/missing.html', 404],
  ];
  for (const [path, status] of cases) {
    const r = await ask(path);
    assert.equal(r.status, status, path);
    assert.ok(!r.body.toString().includes('not for visitors'), path);
  }
  assert.equal((await ask('/alias.html')).body.toString(), '<p>the site</p>\n');
});

test('GET and HEAD only: every other method gets 405 with the ones allowed', async () => {
  for (const method of ['POST', 'PUT', 'DELETE', 'TRACE', 'OPTIONS', 'PATCH']) {
    const r = await ask('/index.html', { method });
    assert.equal(r.status, 405, method);
    assert.equal(r.headers.allow, 'GET, HEAD');
    assert.ok(!r.body.toString().includes('the site'), method);
  }
  const head = await ask('/index.html', { method: 'HEAD' });
  assert.equal(head.status, 200);
  assert.equal(head.body.length, 0);
  assert.equal(Number(head.headers['content-length']), '<p>the site</p>\n'.length);
});

test('a file goes out compressed only to a client that takes it, with the isolation headers', async () => {
  const plain = await ask('/app.js');
  assert.equal(plain.headers['content-encoding'], undefined);
  assert.equal(plain.body.toString(), SCRIPT);
  const packed = await ask('/app.js', { headers: { 'Accept-Encoding': 'br;q=1, gzip;q=0.8' } });
  assert.equal(packed.headers['content-encoding'], 'gzip');
  assert.equal(packed.headers['content-type'], 'text/javascript; charset=utf-8');
  assert.ok(packed.body.length < SCRIPT.length / 4);
  assert.equal(gunzipSync(packed.body).toString(), SCRIPT);
  for (const r of [plain, packed]) {
    assert.equal(r.headers['cross-origin-opener-policy'], 'same-origin');
    assert.equal(r.headers['cross-origin-embedder-policy'], 'require-corp');
    assert.equal(r.headers.vary, 'Accept-Encoding');
  }
  // A file without a copy goes out as it is.
  assert.equal((await ask('/index.html', { headers: { 'Accept-Encoding': 'gzip' } })).headers['content-encoding'],
    undefined);
});
