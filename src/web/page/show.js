// The show page: a start overlay (sound needs a click; ?autostart=1 skips it), the show
// live on the canvas, its console line and exit code at the end, and hooks for scripts
// on window.vostrel.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);
  const OWN_FILES = ['vostrelk.dat', 'vostrel1.dat'];

  const state = {
    module: null, block: null, speaker: null, screen: null,
    given: new Map(), lines: [], messages: [], running: false, started: false, capturing: false,
    clickAt: 0, firstPictureAt: 0, firstSoundAt: 0, readAtClick: 0, contentMs: 0, exitCode: null,
    traceText: '', traceEvents: [], traceOffset: 0, traceOpen: false,
  };

  const onLine = (text, isError) => {
    if (isError) {
      state.messages.push(text);
      $('messages').textContent = state.messages.join('\n');
      $('end-messages').textContent = state.messages.join('\n');
    } else if (state.capturing) {
      state.lines.push(text);
    }
  };

  function pollTrace() {
    // Closed from Play again until the program has begun the run's log anew: read before
    // that, the old run's text would set the offset into the middle of the new one's.
    if (!state.module || !state.traceOpen) return;
    const ptr = state.module._vostrel_trace_since(state.traceOffset);
    if (!ptr) return;
    const text = state.module.UTF8ToString(ptr);
    state.module._free(ptr);
    state.traceOffset += text.length;
    state.traceText += text;
    const cut = state.traceText.lastIndexOf('\n');
    if (cut < 0) return;
    for (const line of state.traceText.slice(0, cut).split('\n')) if (line) state.traceEvents.push(JSON.parse(line));
    state.traceText = state.traceText.slice(cut + 1);
  }

  let tracePolledAt = 0;
  // Draws only a frame that differs from the one on the canvas.
  function draw(now) {
    if (state.block) {
      const picture = state.block.picture();
      if (picture !== state.screen.drawnSeq) {
        const f = state.block.frame();
        if (f) {
          state.screen.show(f.rgb);
          state.screen.drawnSeq = picture;
          if (!state.firstPictureAt) state.firstPictureAt = performance.now();
        }
      }
      // The speaker's first take of the show's sound, as the page sees it (a frame late at most).
      if (state.running && !state.firstSoundAt && state.speaker && !state.speaker.silent &&
          Atomics.load(state.block.i32, state.block.readAt >> 2) !== state.readAtClick) {
        state.firstSoundAt = performance.now();
      }
      if (now - tracePolledAt > 250) {
        tracePolledAt = now;
        pollTrace();
        const f = state.block.seq() ? state.block.f64[state.block.msAt >> 3] : 0;
        const s = state.speaker;
        if (state.running) {
          $('clock').textContent = `${(f / 1000).toFixed(1)} s of the show` +
            (s && !s.silent ? ` · sound ${speakerDelay(s).nowMs.toFixed(0)} ms behind the card` : '');
        }
      }
    }
    requestAnimationFrame(draw);
  }

  function takeOwnFiles(files) {
    for (const f of files) {
      const name = f.name.toLowerCase();
      if (OWN_FILES.includes(name)) {
        state.given.set(name, f.bytes);
      } else {
        onLine(`vostrel: ${f.name} is neither vostrelk.dat (the pictures) nor vostrel1.dat (the music); not used`, true);
      }
    }
    $('given').textContent = [...state.given.keys()].map((n) => `${n}: yours`).join('  ');
  }

  const say = (text) => { $('status').textContent = text; };

  const page = new PageStart({ label: 'Start the show', say });

  // The program with the files it plays, started; the clocks wait for the speaker.
  async function runProgram() {
    const fs = state.module.FS;
    fs.mkdirTree('/show');
    const made = await state.defaults;
    for (const name of OWN_FILES) {
      const bytes = state.given.get(name) ?? made.get(name);
      if (bytes) fs.writeFile(`/show/${name}`, bytes);
    }
    state.module.callMain(['show']);
  }

  // From a click, or by itself for ?autostart=1: where the browser wants a click before
  // sound, the overlay comes back to get one, and the show starts from its beginning then.
  // Once the browser allows the sound (at once after a click) the program starts beside
  // the output's start: its first picture comes at once, and its clocks start once the
  // speaker plays.
  async function start(gesture = true) {
    if (state.started || !state.module) return;
    state.started = true;
    state.clickAt = performance.now();
    state.firstPictureAt = 0;
    state.firstSoundAt = 0;
    state.readAtClick = Atomics.load(state.block.i32, state.block.readAt >> 2);
    let program = null;
    const opened = await page.sound(state.block, gesture, () => { program = runProgram(); });
    if (!opened) {
      state.started = false;
      return;
    }
    state.running = true;
    state.speaker = opened.speaker;
    say(opened.why ? `the show plays without sound: ${opened.why}` : 'the show is playing');
    await (program ?? runProgram());
  }

  function again() {
    cover($('end'), false);
    state.running = true;
    state.lines = [];
    state.messages = [];
    state.traceOpen = false;
    state.exitCode = null;
    say('the show is playing');
    state.module._vostrel_play_again();
  }

  const host = {
    contentMade(ms) { state.contentMs = ms; },
    showStarted() {
      state.capturing = true;
      state.traceEvents = [];
      state.traceText = '';
      state.traceOffset = 0;
      state.traceOpen = true;
    },
    showEnded(code) {
      pollTrace();
      state.capturing = false;
      state.running = false;
      state.exitCode = code;
      say(`the show ended with exit code ${code}`);
      $('console').textContent = state.lines.join('\n');
      const s = state.speaker;
      const sound = !s ? '' : s.silent ? ' It played without sound.'
        : ` Sound: ${state.block.dropped()} frames dropped, ${s.dry} times run dry, at worst ${speakerDelay(s).worstMs.toFixed(0)} ms behind the picture.`;
      $('code').textContent = `The show ended with exit code ${code}.${sound}`;
      $('end-messages').textContent = state.messages.join('\n');
      cover($('end'), true);
    },
  };

  window.vostrel = {
    // The events so far, as the desktop's --trace writes them, with wall_ms.
    trace() { pollTrace(); return state.traceEvents.slice(); },
    // The newest frame as 320x200 RGB bytes with its time on the show's clock.
    frame() { const f = state.block && state.block.frame(); return f ? { ms: f.ms, rgb: f.rgb } : null; },
    // The sound handed to Web Audio so far: interleaved 16-bit stereo at the card's rate.
    audio() { return state.speaker ? speakerSound(state.speaker) : new Int16Array(0); },
    status() {
      return {
        running: state.running, exitCode: state.exitCode, console: state.lines.slice(), messages: state.messages.slice(),
        clickToFirstPictureMs: state.firstPictureAt ? state.firstPictureAt - state.clickAt : null,
        clickToFirstSoundMs: state.firstSoundAt ? state.firstSoundAt - state.clickAt : null,
        contentMs: state.contentMs, dropped: state.block ? state.block.dropped() : 0,
        dry: state.speaker ? state.speaker.dry : 0,
        // The program's correction to its pace, in millionths, that keeps the ring at its level.
        steeringPpm: state.block ? state.block.steeringPpm() : 0,
        sampleRate: state.speaker && !state.speaker.silent ? state.speaker.context.sampleRate : 0,
        silent: state.speaker ? state.speaker.silent : null,
        // The most the sound heard has been behind the card since it started.
        worstLatenessMs: speakerDelay(state.speaker).worstMs,
        // What stands between the card and the ear: the ring's fill and the output's own delay.
        ringMs: state.speaker ? (state.speaker.fill / 30870) * 1000 : 0,
        outputLatencyMs: state.speaker && !state.speaker.silent ? (state.speaker.context.outputLatency || 0) * 1000 : 0,
        baseLatencyMs: state.speaker && !state.speaker.silent ? (state.speaker.context.baseLatency || 0) * 1000 : 0,
      };
    },
    start: () => start(true),
  };

  fullscreenKeys($('stage'), $('full'));
  takeFiles($('drop'), $('pick'), takeOwnFiles);
  $('go').addEventListener('click', () => start(true));
  $('again').addEventListener('click', again);
  state.screen = new Screen($('screen'), $('stage'));

  // The default content made at build time, fetched while the program loads; what is not
  // there is made in the page (?content=page makes both there).
  state.defaults = (async () => {
    const made = new Map();
    if (params.get('content') === 'page') return made;
    for (const name of OWN_FILES) {
      try {
        const response = await fetch(`default/${name}`);
        if (response.ok) made.set(name, new Uint8Array(await response.arrayBuffer()));
      } catch {}
    }
    return made;
  })();

  page.load(onLine, host).then(({ module, block }) => {
    state.module = module;
    state.block = block;
    requestAnimationFrame(draw);
    if (params.get('autostart') === '1') start(false);
  });
})();
