// The player page: modules dropped or chosen play one after another, each to its song's
// end, with the terminal's status line, meters and keys, the song's piano roll with a
// cursor, --info's facts and its offline render to save. Hooks on window.vostrel.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);
  // The roll's plot starts this far in and stops this far from its right edge.
  const ROLL_LEFT = 24;
  const ROLL_RIGHT = 8;

  const state = {
    module: null, block: null, speaker: null, started: false, waiting: [], queue: [], messages: [],
    song: null, status: { playing: false }, serial: 0, given: 0, wavWaiters: new Map(), traceWaiters: [], ended: [], failed: [],
  };

  const onLine = (text, isError) => {
    if (!isError) return;
    state.messages.push(text);
    $('messages').textContent = state.messages.join('\n');
  };
  // What a screen reader is told: the song, its end, a file's trouble; not each tick.
  const say = (text) => { if ($('said').textContent !== text) $('said').textContent = text; };

  // How many characters of the status line's font its box holds: the program fits the
  // terminal's line to them, dropping fields in the terminal's order.
  function statusColumns() {
    const box = $('status');
    const probe = document.createElement('span');
    probe.textContent = '0'.repeat(100);
    probe.style.visibility = 'hidden';
    probe.style.position = 'absolute';
    box.appendChild(probe);
    const charWidth = probe.getBoundingClientRect().width / 100;
    probe.remove();
    const style = getComputedStyle(box);
    const inner = box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return Math.max(1, Math.floor(inner / charWidth));
  }

  function tellColumns() {
    if (state.started) state.module._vostrel_player_columns(statusColumns());
  }

  // Each file of the queue is a button that plays it now.
  function drawQueue() {
    $('queue').innerHTML = '';
    for (const q of state.queue) {
      const line = document.createElement('button');
      line.type = 'button';
      line.textContent = `${q.state === 'playing' ? '▶' : q.state === 'bad' ? '✗' : q.state === 'done' ? '✓' : '·'} ${q.name}`;
      line.className = q.state === 'playing' ? 'now' : q.state === 'bad' ? 'bad' : '';
      line.title = `play ${q.name} now`;
      line.addEventListener('click', () => choose(q.index));
      $('queue').appendChild(line);
    }
    $('again').disabled = state.queue.length === 0;
    $('clear').disabled = state.queue.length === 0;
  }

  function choose(index) {
    if (state.started) state.module._vostrel_player_choose(index);
  }

  // Nothing more plays; the song playing ends. The files given stay the program's, but
  // the page forgets them.
  function clearQueue() {
    choose(state.given);
    state.queue = [];
    drawQueue();
    say('the queue is empty');
  }

  function give(files) {
    for (const f of files) {
      const path = `/in/${++state.serial}/${f.name}`;
      state.queue.push({ name: f.name, path, state: 'waiting', index: state.given++ });
      state.waiting.push({ path, bytes: f.bytes });
    }
    drawQueue();
    if (state.started) hand();
  }

  function hand() {
    const fs = state.module.FS;
    for (const w of state.waiting) {
      fs.mkdirTree(w.path.slice(0, w.path.lastIndexOf('/')));
      fs.writeFile(w.path, w.bytes);
      state.module.ccall('vostrel_player_add', null, ['string'], [w.path]);
    }
    state.waiting = [];
  }

  function pollStatus() {
    if (!state.started) return;
    const ptr = state.module._vostrel_player_status();
    const s = JSON.parse(state.module.UTF8ToString(ptr));
    state.module._free(ptr);
    state.status = s;
    if (s.playing) {
      $('status').textContent = s.line;
      say(`playing ${s.file}${s.paused ? ', paused' : ''}`);
      const bars = $('meters');
      while (bars.children.length < s.meters.length) bars.appendChild(document.createElement('div'));
      while (bars.children.length > s.meters.length) bars.lastChild.remove();
      s.meters.forEach((m, i) => { bars.children[i].style.height = `${(m / 8) * 100}%`; });
      if (state.song && state.song.width) {
        const w = state.song.width;
        const x = ROLL_LEFT + Math.min(s.position / Math.max(s.total, 0.001), 1) * (w - ROLL_LEFT - ROLL_RIGHT);
        const scale = $('roll').clientWidth / w;
        $('cursor').style.left = `${x * scale}px`;
        const box = $('roll-box');
        if (x * scale < box.scrollLeft || x * scale > box.scrollLeft + box.clientWidth - 40)
          box.scrollLeft = Math.max(0, x * scale - box.clientWidth / 3);
      }
    } else {
      $('meters').innerHTML = '';
      $('status').textContent = s.looking ? `looking at ${s.looking}…` : 'nothing playing';
      say(s.looking ? `looking at ${s.looking}` : 'nothing playing');
    }
  }

  const host = {
    // The song's sound starts with this; what its walk finds comes with songKnown.
    songStarted(path, number) {
      state.song = { path, number, info: '', wav: '', width: 0, height: 0, total: null, made: null };
      const roll = $('roll');
      roll.width = 0;
      roll.height = 0;
      $('info').textContent = '';
      $('wav').disabled = true;
      const q = state.queue.find((e) => e.path === path);
      if (q) q.state = 'playing';
      drawQueue();
    },
    songKnown(path, number, info, wav, rgbPtr, width, height, total) {
      if (!state.song || state.song.number !== number) return;
      const roll = $('roll');
      roll.width = width;
      roll.height = height;
      const ctx = roll.getContext('2d');
      const image = ctx.createImageData(width, height);
      const src = state.module.HEAPU8;
      for (let i = 0; i < width * height; ++i) {
        image.data[4 * i] = src[rgbPtr + 3 * i];
        image.data[4 * i + 1] = src[rgbPtr + 3 * i + 1];
        image.data[4 * i + 2] = src[rgbPtr + 3 * i + 2];
        image.data[4 * i + 3] = 255;
      }
      ctx.putImageData(image, 0, 0);
      // Whole-pixel blow-up, so that a short song's roll is still readable.
      const scale = Math.max(1, Math.min(4, Math.floor(220 / height)));
      roll.style.width = `${width * scale}px`;
      roll.style.height = `${height * scale}px`;
      Object.assign(state.song, { info, wav, width, height, total });
      $('info').textContent = info;
      $('wav').disabled = !wav;
    },
    songFailed(path) {
      const q = state.queue.find((e) => e.path === path);
      if (q) q.state = 'bad';
      say(`${q ? q.name : path}: ${state.messages[state.messages.length - 1] ?? 'cannot be played'}`);
      state.failed.push(path);
      drawQueue();
    },
    songEnded(path) {
      const q = state.queue.find((e) => e.path === path);
      if (q && q.state !== 'bad') q.state = 'done';
      state.ended.push(path);
      drawQueue();
    },
    showKeys() { toggleKeys(); },
    wavDone(path, ok) {
      const w = state.wavWaiters.get(path);
      state.wavWaiters.delete(path);
      if (w) w(ok === 1);
    },
    traceDone(code) {
      const w = state.traceWaiters.shift();
      if (w) w(code);
    },
  };

  // The song's offline render, made once when first asked for (between songs: the program
  // plays the song meanwhile): resolves with its bytes, or null where none can be made.
  function makeWav() {
    const song = state.song;
    if (!song || !song.wav) return Promise.resolve(null);
    if (!song.made) {
      song.made = new Promise((resolve) => { state.wavWaiters.set(song.wav, resolve); });
      state.module.ccall('vostrel_player_render', null, ['string', 'string'], [song.path, song.wav]);
    }
    return song.made.then((ok) => (ok ? state.module.FS.readFile(song.wav) : null));
  }

  async function saveWav() {
    if (!state.song || !state.song.wav) return;
    const song = state.song;
    $('wav').textContent = state.status.playing ? 'Save as WAV (made when this song ends)…' : 'Making the WAV…';
    const bytes = await makeWav();
    $('wav').textContent = 'Save as WAV';
    if (!bytes) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
    link.download = song.wav.slice(song.wav.lastIndexOf('/') + 1);
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function toggleKeys() {
    const help = $('keyhelp');
    if (!help.textContent && state.module) {
      const ptr = state.module._vostrel_player_key_help();
      help.textContent = state.module.UTF8ToString(ptr);
      state.module._free(ptr);
    }
    help.hidden = !help.hidden;
  }

  const page = new PageStart({ label: 'Start the player', say });

  function runProgram() {
    state.module.callMain(['player']);
    state.started = true;
    tellColumns();
    hand();
  }

  // From a click, or by itself for ?autostart=1: where the browser wants a click before
  // sound, the overlay stays to get one. Once the browser allows the sound the program
  // starts beside the output's start; a song's clocks wait for the speaker.
  let starting = false;
  async function start(gesture = true) {
    if (state.started || starting || !state.module) return;
    starting = true;
    const opened = await page.sound(state.block, gesture, runProgram);
    starting = false;
    if (!opened) return;
    state.speaker = opened.speaker;
    if (opened.why) onLine(`vostrel: the player plays without sound: ${opened.why}`, true);
    if (!state.started) runProgram();
  }

  // The keys go to the program as a terminal sends them, and it reads them as the terminal's
  // player does; q and Esc are not among them, as the page has nothing to quit (Esc leaves
  // fullscreen), nor i and m, as the page shows the module's facts already.
  const ARROWS = { ArrowRight: '\x1b[C', ArrowLeft: '\x1b[D' };
  const PLAIN = ' +=-_[],.<>nNpPhH?12345678!@#$%^&*0lL';
  window.addEventListener('keydown', (e) => {
    const bytes = ARROWS[e.key] ?? (e.key.length === 1 && PLAIN.includes(e.key) ? e.key : null);
    if (!bytes || e.ctrlKey || e.altKey || e.metaKey) return;
    // A control with the focus takes its own keys: Space and Enter press a button.
    const focused = document.activeElement;
    if (focused && focused !== document.body && focused.matches('button, input, a, select, textarea, [tabindex]')) return;
    e.preventDefault();
    // With nothing playing there is no one to read them but the help.
    if (!state.started || !state.status.playing) {
      if ('hH?'.includes(bytes)) toggleKeys();
      return;
    }
    for (const c of bytes) state.module._vostrel_player_key(c.charCodeAt(0));
  });
  window.addEventListener('resize', tellColumns);

  window.vostrel = {
    // play --trace's per-tick records of the module given last, as its TSV text.
    trace(ticks, name) {
      const q = name ? state.queue.find((e) => e.name === name) : state.queue[state.queue.length - 1];
      if (!q || !state.started) return Promise.reject(new Error('no module given'));
      return new Promise((resolve, reject) => {
        state.traceWaiters.push((code) => {
          if (code !== 0) { reject(new Error(state.messages[state.messages.length - 1] ?? `code ${code}`)); return; }
          resolve(new TextDecoder().decode(state.module.FS.readFile('/out/trace.tsv')));
        });
        state.module.ccall('vostrel_player_trace', null, ['string', 'string', 'number'], [q.path, '/out/trace.tsv', ticks]);
      });
    },
    status() {
      return { ...state.status, queue: state.queue.map((q) => ({ ...q })), messages: state.messages.slice(),
        ended: state.ended.slice(), failed: state.failed.slice(), info: state.song ? state.song.info : '',
        known: state.song ? state.song.total !== null : false,
        // The frames the speaker has taken from the program's sound so far.
        sounded: state.block ? Atomics.load(state.block.i32, state.block.readAt >> 2) >>> 0 : 0 };
    },
    keyHelp() { return $('keyhelp').hidden ? null : $('keyhelp').textContent; },
    // The offline render of the song given last: a promise of its WAV bytes, or of null.
    wav() { return makeWav(); },
    audio() { return state.speaker ? speakerSound(state.speaker) : new Int16Array(0); },
    // The silence the speaker played within audio(), where its ring ran dry: [frames of
    // audio() before it, its frames] each.
    quiet() { return state.speaker ? state.speaker.quiet.map((q) => q.slice()) : []; },
    start: () => start(true),
  };

  takeFiles($('drop'), $('pick'), give);
  takeFiles($('start'), null, (files) => { give(files); start(true); });
  $('go').addEventListener('click', () => start(true));
  $('again').addEventListener('click', () => choose(state.queue.length ? state.queue[0].index : 0));
  $('clear').addEventListener('click', clearQueue);
  // A button clicked with the mouse gives the focus back, so the player's keys act again.
  document.addEventListener('click', (e) => {
    if (e.detail > 0 && e.target.closest && e.target.closest('button')) e.target.closest('button').blur();
  });
  $('wav').addEventListener('click', saveWav);
  setInterval(pollStatus, 100);

  page.load(onLine, host).then(({ module, block }) => {
    state.module = module;
    state.block = block;
    if (params.get('autostart') === '1') start(false);
  });
})();
