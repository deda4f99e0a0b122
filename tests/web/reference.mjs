// What the desktop program gives offline, for the pages to be held to: traces, snapshots
// (read back from PNG), WAV samples.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { nativeExe } from './harness.mjs';

export function vostrel(args, cwd) {
  return execFileSync(nativeExe, args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

export function readJsonLines(path) {
  return readFileSync(path, 'utf8').split('\n').filter((l) => l).map((l) => JSON.parse(l));
}

// An 8-bit RGB or RGBA PNG, not interlaced, as RGB bytes.
export function readPngRgb(path) {
  const b = readFileSync(path);
  let at = 8;
  let width = 0, height = 0, type = 0;
  const idat = [];
  while (at < b.length) {
    const len = b.readUInt32BE(at);
    const kind = b.toString('latin1', at + 4, at + 8);
    const data = b.subarray(at + 8, at + 8 + len);
    if (kind === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      type = data[9];
      if (data[8] !== 8 || (type !== 2 && type !== 6) || data[12] !== 0) throw new Error(`${path}: not 8-bit RGB`);
    } else if (kind === 'IDAT') {
      idat.push(data);
    }
    at += 12 + len;
  }
  const bpp = type === 6 ? 4 : 3;
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * bpp;
  const px = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= bpp ? px[y * stride + x - bpp] : 0;
      const up = y > 0 ? px[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? px[(y - 1) * stride + x - bpp] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += up;
      else if (filter === 3) v += (a + up) >> 1;
      else if (filter === 4) {
        const p = a + up - c, pa = Math.abs(p - a), pb = Math.abs(p - up), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
      }
      px[y * stride + x] = v & 255;
    }
  }
  if (bpp === 3) return { width, height, rgb: px };
  const rgb = new Uint8Array(width * height * 3);
  for (let i = 0; i < width * height; ++i) rgb.set(px.subarray(4 * i, 4 * i + 3), 3 * i);
  return { width, height, rgb };
}

// The samples of a 16-bit PCM WAV: {rate, channels, samples (Int16Array, interleaved)}.
export function readWav(path) {
  const b = readFileSync(path);
  let at = 12, rate = 0, channels = 0;
  while (at < b.length) {
    const kind = b.toString('latin1', at, at + 4);
    const len = b.readUInt32LE(at + 4);
    if (kind === 'fmt ') {
      channels = b.readUInt16LE(at + 10);
      rate = b.readUInt32LE(at + 12);
    } else if (kind === 'data') {
      const data = b.subarray(at + 8, at + 8 + len);
      const samples = new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
      return { rate, channels, samples };
    }
    at += 8 + len + (len & 1);
  }
  throw new Error(`${path}: no data chunk`);
}

// The first index at which two arrays differ, or -1.
export function firstDifference(a, b, length) {
  for (let i = 0; i < length; ++i) if (a[i] !== b[i]) return i;
  return -1;
}
