// What both pages share: loading the program, the picture on a canvas, the sound through
// Web Audio, and reading the block the program shares with the page.
'use strict';

const CARD_RATE_HZ = 30870;
const FRAME_W = 320;
const FRAME_H = 200;
// What must wait in the ring before the sound starts, or starts again after running dry:
// 12 ms at the card's rate, three of the audio thread's blocks (at 8 ms it ran dry now and
// then while the machine was busy).
const PREFILL_FRAMES = 384;

// The program's threads share memory, which a browser allows only on a cross-origin
// isolated page. Where the server did not make it one, the site's service worker does (it
// adds the headers and the page reloads once); it also keeps the site for offline use.
// Resolves with null once isolated, or with what the page must say where it cannot be.
const ISOLATION_HEADERS = 'Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp';
const RELOADED = 'vostrel-reloaded-for-isolation';
async function isolate() {
  const workers = 'serviceWorker' in navigator && window.isSecureContext;
  if (window.crossOriginIsolated) {
    sessionStorage.removeItem(RELOADED);
    if (workers) navigator.serviceWorker.register('vostrel_sw.js').catch(() => {});
    return null;
  }
  const serverMust = `the server must send the headers ${ISOLATION_HEADERS} with every file of the site`;
  if (!window.isSecureContext) {
    return `This page runs only over HTTPS or from localhost (it was opened from ${location.origin}); there, ${serverMust}, or the site's own service worker adds them.`;
  }
  if (!workers) return `This browser lets the page run no service worker, so ${serverMust}.`;
  try {
    await navigator.serviceWorker.register('vostrel_sw.js');
    await navigator.serviceWorker.ready;
  } catch (e) {
    return `The site's service worker could not start (${e.message}), so ${serverMust}.`;
  }
  if (!sessionStorage.getItem(RELOADED)) {
    sessionStorage.setItem(RELOADED, '1');
    location.reload();
    return new Promise(() => {});
  }
  sessionStorage.removeItem(RELOADED);
  return `The page is still not cross-origin isolated after its service worker started, so ${serverMust}.`;
}

// What the page needs of the browser beyond isolation, in words where it is missing.
function missingFeatures() {
  const missing = [];
  if (typeof SharedArrayBuffer === 'undefined') missing.push('shared memory (SharedArrayBuffer)');
  if (typeof WebAssembly === 'undefined') missing.push('WebAssembly');
  if (typeof Atomics === 'undefined') missing.push('Atomics');
  return missing.length ? `This browser lacks ${missing.join(', ')}, which the page needs.` : null;
}

// Loads vostrel.js without running it; resolves with the module once it can be called.
// Every line the program writes goes to onLine(text, isError).
function loadProgram(onLine) {
  return new Promise((resolve, reject) => {
    const module = {
      noInitialRun: true,
      print: (text) => onLine(text, false),
      printErr: (text) => onLine(text, true),
      onAbort: (what) => reject(new Error(String(what))),
      vostrelHost: {},
    };
    module.onRuntimeInitialized = () => resolve(module);
    window.Module = module;
    const script = document.createElement('script');
    script.src = 'vostrel.js';
    script.onerror = () => reject(new Error('vostrel.js could not be loaded'));
    document.head.appendChild(script);
  });
}

// The block the program shares: the newest frame and the sound ring.
class SharedBlock {
  constructor(module) {
    this.module = module;
    this.base = module._vostrel_shared();
    const layout = new Int32Array(module.HEAPU8.buffer, module._vostrel_layout(), 16);
    [this.seqAt, this.msAt, this.rgbAt, this.writeAt, this.readAt, this.droppedAt, this.framesAt, this.ringAt,
      this.pictureAt, this.speakerAt, this.dryAt, this.fillAt, this.clockAt, this.dryFramesAt, this.dryEndedAt,
      this.steerAt] = Array.from(layout, (x) => this.base + x);
    this.i32 = new Int32Array(module.HEAPU8.buffer);
    this.f64 = new Float64Array(module.HEAPU8.buffer);
    this.u8 = module.HEAPU8;
  }
  seq() { return Atomics.load(this.i32, this.seqAt >> 2) >>> 0; }
  // Counts the frames that differ from the one before.
  picture() { return Atomics.load(this.i32, this.pictureAt >> 2) >>> 0; }
  // The newest whole frame: {ms, seq, rgb} or null while none has been shown.
  frame() {
    for (let tries = 0; tries < 8; ++tries) {
      const before = this.seq();
      if (before === 0) return null;
      if (before & 1) continue;
      const ms = this.f64[this.msAt >> 3];
      const rgb = this.u8.slice(this.rgbAt, this.rgbAt + FRAME_W * FRAME_H * 3);
      if (this.seq() === before) return { ms, seq: before, rgb };
    }
    return null;
  }
  dropped() { return Atomics.load(this.i32, this.droppedAt >> 2) >>> 0; }
  // The program's correction to its pace, in millionths: what the output's clock differs by.
  steeringPpm() { return Atomics.load(this.i32, this.steerAt >> 2); }
  ringFrames() { return this.i32[this.framesAt >> 2]; }
}

// The largest 4:3 rectangle inside w x h, centred.
function letterbox(w, h) {
  let pw = w;
  let ph = Math.floor((w * 3) / 4);
  if (ph > h) {
    ph = h;
    pw = Math.floor((h * 4) / 3);
  }
  return { x: Math.floor((w - pw) / 2), y: Math.floor((h - ph) / 2), w: Math.max(pw, 1), h: Math.max(ph, 1) };
}

// The frame on a canvas that fills its stage at 4:3: blown up by whole pixels without
// smoothing, then brought down to the picture's size, so edges stay sharp and every row
// keeps its height.
class Screen {
  constructor(canvas, stage) {
    this.canvas = canvas;
    this.stage = stage;
    this.ctx = canvas.getContext('2d');
    this.small = document.createElement('canvas');
    this.small.width = FRAME_W;
    this.small.height = FRAME_H;
    this.smallCtx = this.small.getContext('2d');
    this.image = this.smallCtx.createImageData(FRAME_W, FRAME_H);
    this.big = document.createElement('canvas');
    this.bigCtx = this.big.getContext('2d');
    this.drawnSeq = -1;
    this.fit();
    new ResizeObserver(() => this.fit()).observe(stage);
  }
  fit() {
    const ratio = window.devicePixelRatio || 1;
    const box = letterbox(this.stage.clientWidth, this.stage.clientHeight);
    this.canvas.style.width = `${box.w}px`;
    this.canvas.style.height = `${box.h}px`;
    this.canvas.width = Math.max(1, Math.round(box.w * ratio));
    this.canvas.height = Math.max(1, Math.round(box.h * ratio));
    const sx = Math.max(1, Math.ceil(this.canvas.width / FRAME_W));
    const sy = Math.max(1, Math.ceil(this.canvas.height / FRAME_H));
    this.big.width = FRAME_W * sx;
    this.big.height = FRAME_H * sy;
    this.repaint();
  }
  show(rgb) {
    const px = this.image.data;
    for (let i = 0, j = 0; i < FRAME_W * FRAME_H; ++i, j += 3) {
      px[4 * i] = rgb[j];
      px[4 * i + 1] = rgb[j + 1];
      px[4 * i + 2] = rgb[j + 2];
      px[4 * i + 3] = 255;
    }
    this.smallCtx.putImageData(this.image, 0, 0);
    this.repaint();
  }
  repaint() {
    this.bigCtx.imageSmoothingEnabled = false;
    this.bigCtx.drawImage(this.small, 0, 0, this.big.width, this.big.height);
    this.ctx.imageSmoothingEnabled = true;
    this.ctx.imageSmoothingQuality = 'low';  // a linear filter, as the desktop window's
    this.ctx.drawImage(this.big, 0, 0, this.canvas.width, this.canvas.height);
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Sound at the card's own rate from the shared ring: resolves {speaker} once the audio
// thread takes sound, or {speaker: null, why} where it cannot: `blocked` when the browser
// wants a click first (asked without one), otherwise there is no sound to be had and `why`
// says so. What it took from the ring is kept for audio().
// allowed() is called as soon as the browser lets sound start.
async function openSpeaker(block, prefillFrames, { gesture, waitMs = 2000, drift = 0, allowed: onAllowed } = {}) {
  if (typeof AudioContext === 'undefined' || typeof AudioWorkletNode === 'undefined') {
    return { speaker: null, why: 'this browser has no Web Audio worklets' };
  }
  let context;
  try {
    context = new AudioContext({ sampleRate: CARD_RATE_HZ, latencyHint: 'interactive' });
  } catch (e) {
    return { speaker: null, why: `the browser opens no sound at ${CARD_RATE_HZ} Hz (${e.message})` };
  }
  const give = async (result) => {
    await context.close().catch(() => {});
    return { speaker: null, ...result };
  };
  // Without a click the browser may hold the context suspended for ever: a moment is enough
  // to know.
  // Where the browser tells its policy, sound allowed without a click is as good as one.
  const allowed = gesture || (navigator.getAutoplayPolicy && navigator.getAutoplayPolicy('audiocontext') === 'allowed');
  // The sound thread's code loads while the output starts (which may take most of a second
  // through a sound server).
  const loaded = context.audioWorklet.addModule('audio_worklet.js').then(() => null, (e) => e);
  const resumed = context.resume().then(() => true, () => false);
  if (!(await Promise.race([resumed, sleep(allowed ? waitMs : 300)])) || context.state !== 'running') {
    return give(allowed ? { why: 'the browser has no sound device' } : { blocked: true });
  }
  if (onAllowed) onAllowed();
  const failed = await loaded;
  if (failed) return give({ why: `the sound thread would not load (${failed.message})` });
  const node = new AudioWorkletNode(context, 'vostrel-ring', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: {
      buffer: block.u8.buffer,
      write: block.writeAt,
      read: block.readAt,
      dry: block.dryAt,
      fill: block.fillAt,
      clock: block.clockAt,
      dryFrames: block.dryFramesAt,
      dryEnded: block.dryEndedAt,
      ring: block.ringAt,
      frames: block.ringFrames(),
      prefill: prefillFrames,
      drift,
    },
  });
  const speaker = { context, node, chunks: [], frames: 0, dry: 0, fill: 0, worst: 0, silent: false, quiet: [] };
  let pulling;
  const pulled = new Promise((resolve) => { pulling = resolve; });
  node.port.onmessage = (e) => {
    if (e.data.pulling) {
      pulling(true);
      return;
    }
    if (e.data.frames.length > 0) {
      speaker.chunks.push(e.data.frames);
      speaker.frames += e.data.frames.length / 2;
    }
    speaker.quiet.push(...e.data.quiet);
    speaker.dry = e.data.dry;
    speaker.fill = e.data.fill;
    speaker.worst = e.data.worst;
  };
  node.connect(context.destination);
  if (!(await Promise.race([pulled, sleep(waitMs)]))) return give({ why: 'the browser\'s sound thread never ran' });
  // Through a sound server the first takes may come and then none for half a second while
  // its stream starts: the program's clocks start only once the output's clock keeps up
  // with the page's, so that no sound made meanwhile finds the ring full.
  if (!(await Promise.race([steady(context), sleep(waitMs)]))) return give({ why: 'the browser\'s sound output never ran steadily' });
  Atomics.store(block.i32, block.speakerAt >> 2, 1);
  return { speaker };
}

// Resolves true once the context's clock has run at least at 80 % of the page's clock over
// 150 ms.
async function steady(context) {
  const marks = [];
  for (;;) {
    marks.push([performance.now(), context.currentTime * 1000]);
    while (marks.length > 1 && marks[marks.length - 1][0] - marks[1][0] >= 150) marks.shift();
    const [w0, a0] = marks[0];
    const [w1, a1] = marks[marks.length - 1];
    if (w1 - w0 >= 150 && a1 - a0 >= 0.8 * (w1 - w0)) return true;
    await sleep(10);
  }
}

// Where there is no sound: the ring emptied on the page's clock, unheard, so that the show
// runs on as it would with sound and audio() still has what it made.
function silentSpeaker(block) {
  const speaker = { context: null, chunks: [], frames: 0, dry: 0, fill: 0, worst: 0, silent: true, quiet: [] };
  const ring = new Int16Array(block.u8.buffer, block.ringAt, block.ringFrames() * 2);
  const mask = block.ringFrames() - 1;
  Atomics.store(block.i32, block.speakerAt >> 2, 2);
  speaker.timer = setInterval(() => {
    const w = Atomics.load(block.i32, block.writeAt >> 2) >>> 0;
    const r = Atomics.load(block.i32, block.readAt >> 2) >>> 0;
    const n = (w - r) >>> 0;
    if (n === 0) return;
    const out = new Int16Array(2 * n);
    for (let i = 0; i < n; ++i) {
      const at = 2 * ((r + i) & mask);
      out[2 * i] = ring[at];
      out[2 * i + 1] = ring[at + 1];
    }
    speaker.chunks.push(out);
    speaker.frames += n;
    Atomics.store(block.i32, block.readAt >> 2, (r + n) | 0);
  }, 20);
  return speaker;
}

// How far the sound heard is behind the card now and at worst, in ms.
function speakerDelay(speaker) {
  if (!speaker || speaker.silent) return { nowMs: 0, worstMs: 0 };
  const output = (speaker.context.outputLatency || speaker.context.baseLatency || 0) * 1000;
  return { nowMs: (speaker.fill / CARD_RATE_HZ) * 1000 + output, worstMs: (speaker.worst / CARD_RATE_HZ) * 1000 + output };
}

// Everything the speaker has handed to Web Audio, interleaved 16-bit stereo.
function speakerSound(speaker) {
  const out = new Int16Array(speaker.frames * 2);
  let at = 0;
  for (const c of speaker.chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

// Fullscreen by the button, F11 and Alt+Enter; Esc leaves, as the browser does anyway.
function fullscreenKeys(target, button) {
  const toggle = () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else target.requestFullscreen().catch(() => {});
  };
  if (button) button.addEventListener('click', toggle);
  window.addEventListener('keydown', (e) => {
    if (e.key === 'F11' || (e.key === 'Enter' && e.altKey)) {
      e.preventDefault();
      toggle();
    } else if (e.key === 'Escape' && document.fullscreenElement) {
      document.exitFullscreen();
    }
  });
}

// Files dropped on an element or chosen with an input, as {name, bytes}.
function takeFiles(dropTarget, input, onFiles) {
  const read = async (list) => {
    const files = [];
    for (const f of list) files.push({ name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) });
    if (files.length > 0) onFiles(files);
  };
  dropTarget.addEventListener('dragover', (e) => {
    e.preventDefault();
    dropTarget.classList.add('over');
  });
  dropTarget.addEventListener('dragleave', () => dropTarget.classList.remove('over'));
  dropTarget.addEventListener('drop', (e) => {
    e.preventDefault();
    dropTarget.classList.remove('over');
    read(e.dataTransfer.files);
  });
  if (input) input.addEventListener('change', () => read(input.files));
}

// An overlay shown or hidden, and what it covers (the rest of its box) kept from the keys
// and from screen readers meanwhile.
function cover(overlay, shown) {
  overlay.hidden = !shown;
  for (const e of overlay.parentElement.children) if (e !== overlay) e.inert = shown;
}

// The start both pages share, around their overlay #start with its button #go and its line
// #why: the program loaded where the page can run it, then the sound opened on a click (or
// by itself, where the browser allows).
class PageStart {
  // label: the button's words once the program can start; say(text): the page's status line.
  constructor({ label, say }) {
    this.label = label;
    this.say = say;
    this.overlay = document.getElementById('start');
    this.go = document.getElementById('go');
    this.why = document.getElementById('why');
    // ?drift=N: the speaker takes N millionths more sound than it plays, as an output
    // whose clock runs that much fast would (how the pace's steering is tried).
    this.drift = Number(new URLSearchParams(location.search).get('drift')) || 0;
    cover(this.overlay, true);
  }

  // Resolves with the program ({module, block}) once it can be called, its lines to
  // onLine(text, isError) and its calls to host; where it cannot run here the overlay says
  // why and it never resolves.
  async load(onLine, host) {
    const stop = (button, why) => {
      this.go.textContent = button;
      this.why.textContent = why;
      this.say(why);
      return new Promise(() => {});
    };
    const why = (await isolate()) ?? missingFeatures();
    if (why) return stop('Cannot start here', why);
    let module;
    try {
      module = await loadProgram(onLine);
    } catch (e) {
      onLine(`vostrel: ${e.message}`, true);
      return stop('Cannot start', e.message);
    }
    module.vostrelHost = host;
    const block = new SharedBlock(module);
    this.go.disabled = false;
    this.go.textContent = this.label;
    return { module, block };
  }

  // Hides the overlay and opens the speaker: resolves {speaker, why} (a speaker that
  // plays unheard, with why, where there is no sound), or null where the browser wants a
  // click first, with the overlay back to get one. allowed() is called once the browser
  // lets sound start, before the output runs, and never where it wants a click first.
  async sound(block, gesture, allowed = () => {}) {
    cover(this.overlay, false);
    // A click lets sound start (where there is any: without a device the program runs on
    // unheard).
    if (gesture) allowed();
    const opened = await openSpeaker(block, PREFILL_FRAMES, { gesture, drift: this.drift, allowed: gesture ? null : allowed });
    if (opened.blocked) {
      cover(this.overlay, true);
      this.why.textContent = `This browser starts sound only after a click: press ${this.label}.`;
      console.info(`vostrel: ${this.why.textContent}`);
      this.go.focus();
      return null;
    }
    this.why.textContent = '';
    return opened.speaker ? { speaker: opened.speaker, why: null } : { speaker: silentSpeaker(block), why: opened.why };
  }
}
