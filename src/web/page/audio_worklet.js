// Takes the card's sound from the ring the program writes, in the page's shared memory.
// It starts, and starts again after running dry, only once a little is buffered, so a late
// wake-up of the program's thread leaves no gap; the delay stays that small buffer. At each
// take it tells the program its clock and what the ring held, by which the program steers
// its pace.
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

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] ?? left;
    const n = left.length;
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
    if (!this.playing && available < this.prefill) {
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
      quiet: this.quiet });
    this.kept = 0;
    this.quiet = [];
  }
}

registerProcessor('vostrel-ring', RingPlayer);
