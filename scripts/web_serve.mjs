// Serves a folder on 127.0.0.1 with the headers that let a page share memory between its
// threads (cross-origin isolation). Usage: node web_serve.mjs DIR [--port N]; port 0 or
// none takes a free one. Prints one line with the address.
//
// Only GET and HEAD, only files inside DIR once every link is resolved; a request it cannot
// read gets 400 and the server goes on. Where the client accepts it, a file's precompressed
// copy beside it (NAME.br, NAME.gz, made at build time) is sent instead.
import { createServer } from 'node:http';
import { readFile, realpath, stat } from 'node:fs/promises';
import { realpathSync } from 'node:fs';
import { extname, join, resolve, sep } from 'node:path';

const args = process.argv.slice(2);
const portAt = args.indexOf('--port');
const port = portAt >= 0 ? Number(args[portAt + 1]) : 0;
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`vostrel: --port wants a number from 0 to 65535, not '${args[portAt + 1]}'`);
  process.exit(2);
}
let root;
try {
  root = realpathSync(resolve(args[0] ?? '.'));
} catch (e) {
  console.error(`vostrel: cannot serve ${args[0] ?? '.'}: ${e.code === 'ENOENT' ? 'no such folder' : e.message}`);
  process.exit(2);
}

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.dat': 'application/octet-stream',
  '.png': 'image/png', '.json': 'application/json', '.webmanifest': 'application/manifest+json',
};
const encodings = [['br', '.br'], ['gzip', '.gz']];

const inside = (path) => path === root || path.startsWith(root + sep);

// The real path of the file a URL path names, or null where it is not a file inside root.
async function fileFor(urlPath) {
  const asked = join(root, urlPath.endsWith('/') ? `${urlPath}index.html` : urlPath);
  if (!inside(asked)) return null;
  try {
    const real = await realpath(asked);
    return inside(real) && (await stat(real)).isFile() ? real : null;
  } catch {
    return null;
  }
}

// The precompressed copy to send for a file, where the client takes one and it is there.
async function compressedFor(file, accepted) {
  for (const [name, suffix] of encodings) {
    if (!accepted.includes(name)) continue;
    const copy = await fileFor(file.slice(root.length) + suffix);
    if (copy) return { name, copy };
  }
  return null;
}

async function answer(req, res) {
  const headers = {
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
    'Cross-Origin-Resource-Policy': 'same-origin',
    'Cache-Control': 'no-cache',
  };
  const text = (code, body, more = {}) =>
    res.writeHead(code, { ...headers, 'Content-Type': 'text/plain; charset=utf-8', ...more }).end(body);
  if (req.method !== 'GET' && req.method !== 'HEAD') return text(405, 'only GET and HEAD\n', { Allow: 'GET, HEAD' });
  let path;
  try {
    path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  } catch {
    return text(400, 'a malformed address\n');
  }
  if (path.includes('\0')) return text(400, 'a malformed address\n');
  const file = await fileFor(path);
  if (!file) return text(404, 'not found\n');
  const accepted = String(req.headers['accept-encoding'] ?? '').split(',').map((e) => e.trim().split(';')[0]);
  const compressed = await compressedFor(file, accepted);
  const body = await readFile(compressed ? compressed.copy : file);
  const sent = { ...headers, 'Content-Type': types[extname(file)] ?? 'application/octet-stream', Vary: 'Accept-Encoding',
    'Content-Length': body.length };
  if (compressed) sent['Content-Encoding'] = compressed.name;
  res.writeHead(200, sent);
  res.end(req.method === 'HEAD' ? undefined : body);
}

const server = createServer((req, res) => {
  answer(req, res).catch(() => {
    if (!res.headersSent) res.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end();
  });
});
// A request the parser cannot read gets 400; a connection gone is let go.
server.on('clientError', (e, socket) => {
  if (socket.writable && e.code !== 'ECONNRESET') socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
  else socket.destroy();
});

server.on('error', (e) => {
  const why = e.code === 'EADDRINUSE' ? `port ${port} is taken; choose another with --port N` : e.message;
  console.error(`vostrel: cannot serve on 127.0.0.1: ${why}`);
  process.exit(1);
});
server.listen(port, '127.0.0.1', () => {
  console.log(`vostrel: serving ${root} at http://127.0.0.1:${server.address().port}/`);
});
