// Takes the card's sound from the ring the program writes, in the page's shared memory.
// It starts, and starts again after running dry, only once a little is buffered, so a late
// wake-up of the program's thread leaves no gap; the delay stays that small buffer. The
// output may wake it once for several blocks (through a sound server, tens of ms of sound
// at once): it watches how much it is asked for per wake-up, and what it waits for grows by
// that much. At each take it tells the program its clock and what the ring held, by which
// the program steers its pace.
// At the card's rate: an eighth of a second; the most it waits for, 48 ms.
const BURST_WINDOW = 3859;
const BURST_MOST = 1482;

class RingPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.i32 = new Int32Array(o.buffer);
    this.i16 = new Int16Array(o.buffer);
    this.write = o.write >> 2;
    this.read = o.read >> 2;
    this.dryAt = o.dry >> 2;
    this.fillAt = o.fill >> 2;
    this.clockAt = o.clock >> 2;
    this.dryFramesAt = o.dryFrames >> 2;
    this.dryEndedAt = o.dryEnded >> 2;
    this.pulling = false;
    this.worst = 0;
    this.ring = o.ring >> 1;
    this.mask = o.frames - 1;
    this.prefill = o.prefill;
    // The frames taken per wake-up: the one now, those of this stretch of BURST_WINDOW
    // frames, and the usual one of the last stretch.
    this.wokeAt = -1;
    this.run = 0;
    this.runs = [];
    this.usual = 0;
    this.windowFrames = 0;
    // Millionths more (or fewer) frames taken than played: an output whose clock runs
    // faster or slower than the page's, made on purpose (how the steering is tried).
    this.drift = o.drift || 0;
    this.owed = 0;
    this.playing = false;
    this.keep = new Int16Array(2 * 4096);
    this.kept = 0;
    this.dry = 0;
    this.dryFrames = 0;
    this.fill = 0;
    this.clock = 0;
    // The silence it played once the sound had begun, as [frames taken before it, its
    // frames]: where the ring ran dry, as between two songs.
    this.taken = 0;
    this.quiet = [];
  }

  silence(frames) {
    if (frames <= 0) return;
    const last = this.quiet[this.quiet.length - 1];
    if (last && last[0] === this.taken) last[1] += frames;
    else this.quiet.push([this.taken, frames]);
    this.dryFrames += frames;
  }

  // What the output usually asks for at one wake-up: three in four of the last stretch's
  // wake-ups asked for no more. Not the most: after a stall of the output's thread it asks
  // for all it missed at once, and the ring waiting for that much would hold the sound as
  // much later for long after. Nothing until a stretch has passed (the output's first
  // wake-ups ask for more than it goes on to ask for); the page starts the program once it
  // is known.
  burst() {
    return this.usual;
  }

  // Blocks asked for within a millisecond of each other are one wake-up: played as they
  // come, blocks are 4 ms apart.
  watch(n) {
    const now = Date.now();
    if (now - this.wokeAt > 1) {
      if (this.run > 0) this.runs.push(this.run);
      this.run = 0;
    }
    this.wokeAt = now;
    this.run += n;
    this.windowFrames += n;
    if (this.windowFrames >= BURST_WINDOW && this.runs.length > 0) {
      this.runs.sort((a, b) => a - b);
      if (this.usual === 0) this.port.postMessage({ measured: true });
      this.usual = Math.min(this.runs[Math.floor((this.runs.length * 3) / 4)], BURST_MOST);
      this.windowFrames = 0;
      this.runs = [];
    }
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] ?? left;
    const n = left.length;
    this.watch(n);
    // The first call says that the device has begun to take sound.
    if (!this.pulling) {
      this.pulling = true;
      this.port.postMessage({ pulling: true });
    }
    const w = Atomics.load(this.i32, this.write) >>> 0;
    const r = Atomics.load(this.i32, this.read) >>> 0;
    const available = (w - r) >>> 0;
    this.fill = available;
    this.clock += n;
    if (this.taken > 0) {
      Atomics.store(this.i32, this.fillAt, available);
      Atomics.store(this.i32, this.clockAt, this.clock | 0);
    }
    // Enough to last a whole wake-up's take.
    if (!this.playing && available < Math.max(this.prefill, this.burst())) {
      if (this.taken > 0) this.silence(n);
      return true;
    }
    if (!this.playing && this.taken > 0) {
      // Sound again after running dry: how long the silence was.
      Atomics.store(this.i32, this.dryFramesAt, this.dryFrames);
      Atomics.add(this.i32, this.dryEndedAt, 1);
    }
    this.dryFrames = 0;
    this.playing = true;
    if (available > this.worst) this.worst = available;
    this.owed += (n * this.drift) / 1e6;
    const extra = Math.trunc(this.owed);
    this.owed -= extra;
    const want = n + extra;
    const take = Math.min(available, want);
    for (let i = 0; i < take; ++i) {
      const at = this.ring + 2 * ((r + i) & this.mask);
      const a = this.i16[at];
      const b = this.i16[at + 1];
      if (i < n) {
        left[i] = a / 32768;
        right[i] = b / 32768;
      }
      this.keep[2 * this.kept] = a;
      this.keep[2 * this.kept + 1] = b;
      if (++this.kept === 4096) this.send();
    }
    // Fewer taken than played, on purpose: the last one held.
    for (let i = take; i < n && take === want && take > 0; ++i) {
      left[i] = left[take - 1];
      right[i] = right[take - 1];
    }
    Atomics.store(this.i32, this.read, (r + take) | 0);
    this.taken += take;
    if (take < want) {
      if (this.taken > 0) this.silence(Math.max(n - take, 0));
      this.playing = false;
      if (take > 0 || r !== 0) {
        this.dry += 1;
        Atomics.add(this.i32, this.dryAt, 1);
      }
      this.send();
    }
    return true;
  }

  send() {
    this.port.postMessage({ frames: this.keep.slice(0, 2 * this.kept), dry: this.dry, fill: this.fill, worst: this.worst,
      quiet: this.quiet, burst: this.burst() });
    this.kept = 0;
    this.quiet = [];
  }
}

registerProcessor('vostrel-ring', RingPlayer);
