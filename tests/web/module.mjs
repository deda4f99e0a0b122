// A small 4-channel module for the player page's tests: two patterns of 16 rows, a few
// notes on two samples, a volume slide and a speed change, ending where a break sends it
// back to its start.
const PERIODS = { C2: 428, E2: 339, G2: 285, C3: 214, A1: 508 };

function sample(length, shape) {
  const data = Buffer.alloc(length);
  for (let i = 0; i < length; ++i) data[i] = shape(i) & 255;
  return data;
}

export function buildModule() {
  const samples = [
    { name: 'square', data: sample(64, (i) => (i % 32 < 16 ? 60 : -60)), volume: 64, loopStart: 0, loopLength: 32 },
    { name: 'pluck', data: sample(2000, (i) => Math.round(100 * Math.sin(i / 3) * Math.exp(-i / 600))), volume: 48, loopStart: 0, loopLength: 1 },
  ];
  const head = Buffer.alloc(20 + 31 * 30 + 2 + 128 + 4);
  head.write('web test', 0, 'latin1');
  samples.forEach((s, i) => {
    const at = 20 + i * 30;
    head.write(s.name, at, 'latin1');
    head.writeUInt16BE(s.data.length / 2, at + 22);
    head[at + 24] = 0;
    head[at + 25] = s.volume;
    head.writeUInt16BE(s.loopStart / 2, at + 26);
    head.writeUInt16BE(s.loopLength / 2 || 1, at + 28);
  });
  const orders = [0, 1, 0];
  head[950] = orders.length;
  head[951] = 0;
  orders.forEach((o, i) => { head[952 + i] = o; });
  head.write('M.K.', 1080, 'latin1');

  const rows = 64;
  const pattern = () => Buffer.alloc(rows * 4 * 4);
  const put = (p, row, ch, samp, period, effect = 0, param = 0) => {
    const at = (row * 4 + ch) * 4;
    p[at] = (samp & 0xf0) | ((period >> 8) & 0x0f);
    p[at + 1] = period & 0xff;
    p[at + 2] = ((samp & 0x0f) << 4) | (effect & 0x0f);
    p[at + 3] = param;
  };
  const a = pattern();
  put(a, 0, 0, 1, PERIODS.C2, 0xf, 3);
  put(a, 0, 1, 2, PERIODS.E2);
  put(a, 4, 2, 2, PERIODS.G2);
  put(a, 8, 3, 1, PERIODS.C3, 0xa, 0x02);
  put(a, 12, 0, 2, PERIODS.A1);
  put(a, 15, 1, 0, 0, 0xd, 0);
  const b = pattern();
  put(b, 0, 0, 2, PERIODS.G2, 0xf, 4);
  put(b, 2, 1, 1, PERIODS.C2);
  put(b, 6, 2, 2, PERIODS.C3, 0xc, 0x20);
  put(b, 10, 3, 1, PERIODS.E2);
  put(b, 15, 0, 0, 0, 0xb, 0);
  return Buffer.concat([head, a, b, ...samples.map((s) => s.data)]);
}
