// Puts a brotli and a gzip copy beside each of the site's files that compresses well
// (NAME.br, NAME.gz), for the page server to send to clients that take them. A copy newer
// than its file is kept. Usage: node web_compress.mjs SITE_DIR
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const KINDS = new Set(['.html', '.js', '.css', '.wasm', '.dat', '.json']);
const site = process.argv[2];
if (!site) {
  console.error('vostrel: web_compress.mjs wants the site folder');
  process.exit(2);
}

const newer = (copy, than) => {
  try {
    return statSync(copy).mtimeMs >= statSync(than).mtimeMs;
  } catch {
    return false;
  }
};

function walk(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) walk(path);
    else if (entry.isFile() && KINDS.has(extname(entry.name))) pack(path);
  }
}

function pack(path) {
  if (newer(`${path}.br`, path) && newer(`${path}.gz`, path)) return;
  const body = readFileSync(path);
  const br = brotliCompressSync(body, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: body.length },
  });
  const gz = gzipSync(body, { level: 9 });
  // A copy no smaller than the file is not worth a header.
  for (const [suffix, copy] of [['.br', br], ['.gz', gz]]) if (copy.length < body.length) writeFileSync(path + suffix, copy);
}

walk(site);
