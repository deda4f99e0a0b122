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
    const layout = new Int32Array(module.HEAPU8.buffer, module._vostrel_layout(), 9);
    [this.seqAt, this.msAt, this.rgbAt, this.writeAt, this.readAt, this.droppedAt, this.framesAt, this.ringAt,
      this.pictureAt] = Array.from(layout, (x) => this.base + x);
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

// Sound at the card's own rate from the shared ring. Resolves once the audio thread runs.
// What it took from the ring is kept for audio(); a quarter of a buffer is what must be
// waiting before it starts.
async function openSpeaker(block, prefillFrames) {
  const context = new AudioContext({ sampleRate: CARD_RATE_HZ, latencyHint: 'interactive' });
  await context.audioWorklet.addModule('audio_worklet.js');
  const node = new AudioWorkletNode(context, 'vostrel-ring', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: {
      buffer: block.u8.buffer,
      write: block.writeAt,
      read: block.readAt,
      ring: block.ringAt,
      frames: block.ringFrames(),
      prefill: prefillFrames,
    },
  });
  const speaker = { context, node, chunks: [], frames: 0, dry: 0, fill: 0 };
  node.port.onmessage = (e) => {
    if (e.data.frames.length > 0) {
      speaker.chunks.push(e.data.frames);
      speaker.frames += e.data.frames.length / 2;
    }
    speaker.dry = e.data.dry;
    speaker.fill = e.data.fill;
  };
  node.connect(context.destination);
  await context.resume();
  return speaker;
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
