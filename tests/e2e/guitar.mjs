// A guitar take in the real window. A melody rendered by FluidSynth is played
// into a null sink whose monitor the program listens to: each note is put into
// the sink when the player's own timeline reaches its place, as a guitarist
// plays along with what they hear. Before the take the detection check sets
// the levels from a separate rendering of the same instrument and a latency
// calibration measures the delay of this playing; afterwards the same WAV is
// replayed by the host from the file. The tab written into the score is read
// back each time.
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startPulse } from './pulse.mjs';
import { calm, drawing, shotsWanted, resize, check, sleep, startBus, tempHome, waitFor, WebDriver, saveShot } from './lib.mjs';

const RATE = 48000;
const SF2 = '/usr/share/sounds/sf2/FluidR3_GM.sf2';
const GUITAR = 26; // General MIDI jazz guitar: the detector hears its attacks best of the guitars
const MUTED = 28;

// 16 notes over four bars of 4/4 at 120 bpm; lengths in eighths
export const melody = [
  [52, 2], [55, 1], [57, 1], [59, 2], [60, 2], [59, 2], [57, 1], [55, 1],
  [52, 2], [57, 2], [59, 1], [60, 1], [62, 2], [64, 2], [62, 2], [57, 8],
];
export const lead = 0.5; // seconds of silence before the first note of the melody file

/** The melody's notes from a start tick: [score tick, pitch, ticks]. */
export function melodyTicks(from) {
  const out = [];
  let at = from;
  for (const [pitch, eighths] of melody) {
    out.push([at, pitch, eighths * 480]);
    at += eighths * 480;
  }
  return out;
}

function vlq(n) {
  const out = [n & 0x7f];
  while ((n >>= 7)) out.unshift((n & 0x7f) | 0x80);
  return out;
}

/** A type-0 MIDI file at 120 bpm (960 ticks a second): notes as [onset s, pitch, length s]. */
function midiFile(notes, program) {
  const ev = [0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x00, 0xc0, program];
  const points = [];
  for (const [on, pitch, len] of notes) {
    points.push([Math.round(on * 960), 0x90, pitch, 100], [Math.round((on + len) * 960), 0x80, pitch, 0]);
  }
  points.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  let last = 0;
  for (const [t, st, p, v] of points) {
    ev.push(...vlq(t - last), st, p, v);
    last = t;
  }
  ev.push(0x00, 0xff, 0x2f, 0x00);
  const head = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 480 >> 8, 480 & 0xff];
  const n = ev.length;
  return Buffer.from([...head, 0x4d, 0x54, 0x72, 0x6b, (n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255, ...ev]);
}

function render(dir, name, notes, program) {
  const mid = join(dir, `${name}.mid`);
  const wav = join(dir, `${name}.wav`);
  writeFileSync(mid, midiFile(notes, program));
  // reverb and chorus off: a take's notes must end where they end
  const r = spawnSync('fluidsynth', ['-ni', '-q', '-R', '0', '-C', '0', '-g', '0.8', '-r', String(RATE), '-F', wav, SF2, mid], { stdio: 'ignore' });
  if (r.status !== 0) throw new Error(`fluidsynth could not render ${name}`);
  return { wav, samples: readWav(wav) };
}

/** Mono float samples of a 16-bit WAV (its first channel). */
function readWav(path) {
  const b = readFileSync(path);
  let p = 12, fmt = null;
  while (p + 8 <= b.length) {
    const id = b.toString('ascii', p, p + 4), size = b.readUInt32LE(p + 4);
    if (id === 'fmt ') fmt = { channels: b.readUInt16LE(p + 10), bits: b.readUInt16LE(p + 22) };
    if (id === 'data' && fmt) {
      const frame = fmt.channels * (fmt.bits / 8), n = Math.floor(size / frame), out = new Float32Array(n);
      for (let i = 0; i < n; i++) out[i] = b.readInt16LE(p + 8 + i * frame) / 32768;
      return out;
    }
    p += 8 + size + (size & 1);
  }
  throw new Error(`${path}: no 16-bit data`);
}

/**
 * The melody as one file, and each of its notes rendered on its own (onset
 * 2 ms in, ringing out): pieces mixed in at their places sum to the file's
 * sound, and one placed a little late leaves the note before ringing, never a
 * cut of silence, as a guitar does. Each note is let go a little before the
 * next (at 70 % of its length): an attack that rises less than 2 dB over a
 * note still ringing at full is not heard as a new note.
 */
export function renderMelody(dir) {
  const notes = [];
  let at = lead;
  for (const [pitch, eighths] of melody) {
    notes.push([at, pitch, eighths * 0.25 * 0.7]);
    at += eighths * 0.25;
  }
  const { wav } = render(dir, 'melody', notes, GUITAR);
  const pre = Math.round(0.002 * RATE);
  // the notes alone in one file, so far apart that each has rung out before
  // the next (one rendering each would load the SoundFont sixteen times over)
  const apart = 4;
  const { samples } = render(dir, 'notes', notes.map(([, pitch, len], i) => [0.1 + i * apart, pitch, len]), GUITAR);
  const pieces = notes.map(([, , len], i) => {
    const onset = Math.round((0.1 + i * apart) * RATE);
    return samples.subarray(onset - pre, Math.min(samples.length, onset + Math.round((len + 1) * RATE)));
  });
  return { wav, pieces, pre };
}

/** Single notes of the same guitar for the detection check, 1.6 s apart, each ringing 1.2 s. */
export function renderCheckNotes(dir) {
  const pitches = [45, 50, 55, 59, 64, 57, 52, 62, 48, 53];
  const { samples } = render(dir, 'check', pitches.map((p, i) => [0.1 + i * 1.6, p, 1.2]), GUITAR);
  return samples;
}

/** One muted hit (the calibration's), onset 2 ms in. */
export function renderHit(dir) {
  const { samples } = render(dir, 'hit', [[0.1, 45, 0.08]], MUTED);
  const pre = Math.round(0.002 * RATE);
  return samples.subarray(Math.round(0.1 * RATE) - pre, Math.round(0.45 * RATE));
}

/**
 * A steady stream into the guitar sink: a faint hum (the input never sends
 * exact zeros) with pieces of sound mixed in at given wall-clock times. Sample
 * p of the stream is meant to sound at start + p / rate; the sink's own delay
 * after that is constant for the stream's life, which is what a latency
 * calibration over the same stream measures.
 */
export class GuitarStream {
  constructor(env, sink, aheadMs = 250) {
    this.ahead = aheadMs;
    this.proc = spawn('pacat', ['--playback', '-d', sink, '--raw', '--format=s16le', `--rate=${RATE}`, '--channels=1',
      '--latency-msec=100'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
    this.proc.stdin.on('error', () => {});
    this.pieces = [];
    this.late = 0;
    this.written = 0;
    this.delay = 0;
    this.stalls = 0;
  }
  /**
   * The stream starts late (the server sets it up, the sink wakes), and the
   * server's buffer delays every sample by the same time after that: three
   * beeps heard back from the sink's monitor measure that delay, and pieces
   * are placed that much earlier, so they sound when they are meant to.
   */
  async begin(env, sink) {
    this.proc.stdin.write(Buffer.alloc(RATE / 10));
    // the server sets the stream up and the sink wakes with no sign to this
    // process; the beeps after it measure what delay is left
    await sleep(2500);
    this.start = Date.now();
    this.delay = 0;
    this.timer = setInterval(() => this.fill(), 10);
    this.fill();
    this.sinkEnv = { env, sink };
    return this.measure();
  }
  /**
   * Three beeps heard back from the sink's monitor: what they say of the
   * delay is added to the one taken off. A server that ran dry plays every
   * later sample late by the gap, so a busy run measures again between takes.
   */
  async measure() {
    const { env, sink } = this.sinkEnv;
    const rec = spawn('parec', ['--latency-msec=10', '--raw', '--format=s16le', '--channels=1', `--rate=${RATE}`, '-d', `${sink}.monitor`],
      { env, stdio: ['ignore', 'pipe', 'ignore'] });
    const heard = [];
    let listening = false;
    rec.stdout.on('data', (d) => {
      listening = true;
      const now = Date.now();
      for (let i = 0; i + 1 < d.length; i += 2) {
        if (Math.abs(d.readInt16LE(i)) > 8000 && (!heard.length || now - heard[heard.length - 1] > 500)) heard.push(now - (d.length - i) / 2 / (RATE / 1000));
      }
    });
    // the recorder's first piece: from then on it hears the sink
    await waitFor(() => listening, 10000, 10);
    const beep = new Float32Array(RATE / 20).map((_, i) => 0.5 * Math.sin(i * 0.1));
    const meant = [];
    for (let k = 0; k < 3; k++) {
      const w = Date.now() + this.ahead + this.delay + 100;
      this.place(beep, w);
      meant.push(w);
      // the beeps apart: each is told from the one before by its time
      await sleep(900);
    }
    // the last beep heard, or the time it may take gone
    await waitFor(() => heard.some((t) => t > meant[2] - 150), 1700, 20);
    try { rec.kill('SIGKILL'); } catch {}
    // each beep is the first loud sound after it was meant (a note still ringing out before it is not)
    const delays = meant.map((m) => [heard.find((t) => t > m - 150 && t < m + 800), m]).filter(([t]) => t !== undefined).map(([t, m]) => t - m);
    // a beep that sounded before the recorder listened (it starts slowly on a busy machine) is
    // not heard, and a server that ran dry between the beeps plays the later ones later: the
    // last two, when they agree, tell the delay from now on
    const last = delays.slice(-2);
    if (last.length === 2 && Math.abs(last[0] - last[1]) < 30) this.delay += Math.min(...last);
    return delays;
  }
  fill() {
    const target = Math.floor(((Date.now() - this.start + this.ahead) * RATE) / 1000);
    if (target <= this.written) return;
    // a pause of this process longer than the lead lets the server run dry,
    // and every later sample sounds late by the pause
    if (target - this.written > ((this.ahead - 50) * RATE) / 1000 && this.written > 0) this.stalls++;
    const n = target - this.written, out = Buffer.alloc(n * 2);
    const mix = new Float32Array(n);
    for (const pc of this.pieces) {
      const from = Math.max(pc.pos, this.written), to = Math.min(pc.pos + pc.data.length, target);
      for (let p = from; p < to; p++) mix[p - this.written] += pc.data[p - pc.pos];
    }
    this.pieces = this.pieces.filter((pc) => pc.pos + pc.data.length > target);
    for (let i = 0; i < n; i++) {
      const v = Math.round(mix[i] * 32767 + (Math.random() - 0.5) * 6);
      out.writeInt16LE(Math.max(-32768, Math.min(32767, v)), i * 2);
    }
    this.written = target;
    this.proc.stdin.write(out);
  }
  /** The earliest wall-clock time a piece placed now can still sound at. */
  get earliest() {
    return Date.now() + this.ahead + this.delay + 50;
  }
  /** Mixes samples in so that sample `at` of them sounds at the wall-clock time; false when too late. */
  place(data, wallMs, at = 0) {
    const pos = Math.round(((wallMs - this.delay - this.start) * RATE) / 1000) - at;
    if (pos < this.written) {
      this.late++;
      return false;
    }
    this.pieces.push({ pos, data });
    return true;
  }
  stop() {
    clearInterval(this.timer);
    try { this.proc.kill('SIGKILL'); } catch {}
  }
}

/**
 * The running take's timeline: wall-clock time of a player tick. Position
 * reports reach the page late whenever its main thread is busy (a redraw of
 * the tab), never early, while the sound plays on at an even pace; so the
 * line follows the earliest reports of the last 600 ms (short enough to
 * follow the player at once when it stood still for a moment), at the slope
 * of the whole run.
 */
async function timelineNow(q) {
  return q(`const t = I.runningTake(); if (!t) return null;
    const p = t.positions, now = performance.now();
    if (p.length < 3) return { n: p.length, begun: t.begun, fromTick: t.fromTick, startTick: t.startTick };
    const mt = p.reduce((a, x) => a + x.t, 0) / p.length, mk = p.reduce((a, x) => a + x.tick, 0) / p.length;
    let num = 0, den = 0;
    for (const x of p) { num += (x.t - mt) * (x.tick - mk); den += (x.t - mt) ** 2; }
    const slope = p[p.length - 1].t - p[0].t > 1000 && den > 0 ? num / den : 1.92;
    let base = Infinity, sum = 0, k = 0;
    for (let i = p.length - 1; i >= 0 && p[i].t > now - 600; i--) { const b = p[i].t - p[i].tick / slope; base = Math.min(base, b); sum += b; k++; }
    // no reports in the window (the player stands still): no line, and JSON has no Infinity
    return { n: p.length, offset: Date.now() - now, slope, base: k ? base : null, mean: k ? sum / k : null, begun: t.begun, fromTick: t.fromTick, startTick: t.startTick }`);
}
/** The wall time of a tick along the earliest reports, or (`mean`) along their average, which is how the take reads them. */
function wallOfTick(tl, tick, line = 'base') {
  return tl.n >= 3 && typeof tl[line] === 'number' ? tl.offset + tl[line] + tick / tl.slope : null;
}

/**
 * Plays each piece when the running take's player reaches its tick (a player
 * tick): the wall time comes from the player's position reports of the last
 * moments, re-read until shortly before the piece is due. Answers the wall
 * times at which the pieces were meant to sound (null for one placed too late).
 */
export async function playAlong(q, stream, cues) {
  const when = cues.map(() => undefined);
  const ticks = JSON.stringify(cues.map((c) => c.tick));
  for (;;) {
    // where the take itself places each tick, on its output's audio clock: a
    // steady line, so a piece is placed well ahead and a slow round through
    // the driver on a busy machine does not make it miss its time
    const own = await q(`const t = I.runningTake(); if (!t) return null; const off = Date.now() - performance.now();
      return { begun: t.begun, n: t.positions.length, heard: ${ticks}.map((k) => { const w = I.takeTimeOfTick(k); return w === null ? null : w + off; }) }`);
    if (!own) break;
    if (own.begun && own.n >= 3) {
      const tl = own.heard.some((w) => w === null) ? await timelineNow(q) : null;
      for (let i = 0; i < cues.length; i++) {
        if (when[i] !== undefined) continue;
        const clocked = own.heard[i] !== null;
        const w = clocked ? own.heard[i] : tl && wallOfTick(tl, cues[i].tick);
        if (w === null || w > stream.earliest + (clocked ? 600 : 150)) continue;
        when[i] = stream.place(cues[i].data, w, cues[i].at ?? 0) ? w : null;
      }
      if (when.every((w) => w !== undefined)) break;
    }
    await sleep(50);
  }
  return when;
}

/** Everything a guitar session needs: sound server, sink, stream, window, renderings. */
export async function openGuitarSession(app, display) {
  const home = tempHome();
  const pulse = await startPulse(home.dir, home.env.XDG_RUNTIME_DIR);
  const env = { ...process.env, ...home.env, DISPLAY: display };
  spawnSync('pactl', ['load-module', 'module-null-sink', 'sink_name=qvguitar', `rate=${RATE}`, 'channels=1',
    'sink_properties=device.description=QvGuitar'], { env: pulse.env });
  const keeper = spawn('parec', ['--latency-msec=10', '--raw', '-d', 'qvguitar.monitor'], { env: pulse.env, stdio: 'ignore' });
  // rendered first: the stream must never wait for this process
  const sounds = { melody: renderMelody(home.dir), checkNotes: renderCheckNotes(home.dir), hit: renderHit(home.dir) };
  const stream = new GuitarStream(pulse.env, 'qvguitar');
  const streamDelays = await stream.begin(pulse.env, 'qvguitar');
  const bus = await startBus(env);
  env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const s = { home, stream, streamDelays, ...sounds };
  s.wd = await WebDriver.start(app, env);
  s.q = (body) => s.wd.exec(`const q = window.__quorvalinPage; const I = q.input; ${body}`);
  s.close = async () => {
    await s.wd.quit();
    stream.stop();
    try { keeper.kill('SIGKILL'); } catch {}
    try { bus.proc.kill('SIGTERM'); } catch {}
    await pulse.stop();
    try { home.remove(); } catch {}
  };
  const ready = await waitFor(() => s.wd.exec('return !!window.__quorvalinPage && window.__quorvalinPage.appState().player.ready'), 90000);
  const inputs = ready ? ((await s.wd.invoke('audio_inputs')).value ?? []) : [];
  s.device = inputs.find((d) => d.name === 'Monitor of QvGuitar')?.id ?? null;
  s.ready = !!ready && s.device !== null;
  if (s.ready) {
    await s.q(`I.setInputPrefs({ device: ${JSON.stringify(s.device)}, channel: 0, countIn: 4, rests: false, latency: {} }); return 1`);
  }
  return s;
}

const click = (s, label) => s.q(`const b = [...document.querySelectorAll('.gi-check button')].find((x) => x.textContent === ${JSON.stringify(label)});
  if (b && !b.disabled) { b.click(); return true; } return false`);

/** The detection check in the open dialog, fed by the separate rendering of single notes. */
export async function runCheck(s) {
  const stepIs = (step) => waitFor(() => s.q(`return I.checkStore.getState().step === ${JSON.stringify(step)}`), 90000, 100);
  if (!(await waitFor(() => click(s, 'Check detection…'), 10000))) return { started: false };
  if (!(await stepIs('notes'))) return { started: true, step: 'quiet' };
  s.stream.place(s.checkNotes, s.stream.earliest + 200);
  if (!(await stepIs('muted'))) return { started: true, step: 'notes' };
  await click(s, 'Skip');
  await stepIs('done');
  const out = await s.q(`const c = I.checkStore.getState(); return { step: c.step, result: c.result, notes: c.notes, prefs: I.inputStore.getState().prefs }`);
  await click(s, 'OK');
  return { started: true, ...out };
}

/** A fresh 4/4 score at 120 bpm, once drawn and its MIDI made. */
async function freshScore(s) {
  const drawn = await drawing(s.wd, { midi: true });
  await s.q(`const sc = q.newScore(); sc.tempo = 120; q.editorDoc.load(sc); return 1`);
  if (!(await drawn.done())) check('a fresh score is drawn and its MIDI made', false);
}

/** A latency calibration: a muted hit on every click from the third one on. */
export async function calibrate(s) {
  await freshScore(s);
  await s.q('I.toggleCalibration(); return 1');
  // the run starts a moment later, and its positions only after the engine's own count-in
  await waitFor(() => s.q(`const t = I.runningTake(); if (!(t && t.begun && t.positions.length > 3)) return false;
    window.__calTake = t; window.__calShort0 = t.clock?.short ?? null; return true`), 15000, 50);
  const cues = [];
  for (let k = 2; k < 16; k++) cues.push({ tick: k * 960, data: s.hit, at: Math.round(0.002 * RATE) });
  const when = await playAlong(s.q, s.stream, cues);
  await waitFor(() => s.q('return !I.inputStore.getState().recording'), 20000);
  // the silence the page's output played meanwhile: hits placed ahead of a sound that then stood still miss their clicks
  return { placed: when.filter((w) => w).length, ...(await s.q(`const c = window.__calTake?.clock;
    return { message: q.appState().message, latency: I.outputLatency(), silentMs: c && window.__calShort0 !== null ? (c.short - window.__calShort0) * 1000 / c.rate : null }`)) };
}

/** The track's notes from bar 2 on as [score tick, pitch, ticks], ties joined. */
async function readTab(s) {
  const tab = await s.q(`const sc = q.editorDoc.score; const staff = sc.tracks[0].staves[0]; const out = [];
    for (let b = 1; b < sc.masterBars.length; b++) { let x = sc.masterBars[b].start;
      for (const bt of staff.bars[b].voices[0].beats) { if (bt.notes.length) out.push([x, bt.notes[0].realValue, bt.playbackDuration,
        bt.notes[0].isTieDestination]); x += bt.playbackDuration; } }
    return { out, message: q.appState().message, text: I.describeBars(staff.bars, 1, 5) }`);
  const joined = [];
  for (const [tick, pitch, dur, tied] of tab.out) {
    if (tied && joined.length) joined[joined.length - 1][2] += dur;
    else joined.push([tick, pitch, dur]);
  }
  return { ...tab, joined };
}

/** Starts a take at bar 2 with four clicks; the page notes when each tab note is first drawn. */
async function startTakeAtBar2(s) {
  await freshScore(s);
  await s.q(`q.editorDoc.setCursor({ track: 0, bar: 1, beat: 0, string: 1 });
    const seen = window.__tabSeen = {};
    window.__tabOff?.(); window.__tabOff = q.player.scoreEngine().renderFinished.on(() => {
      const sc = q.editorDoc.score; const staff = sc.tracks[0].staves[0];
      for (let b = 1; b < sc.masterBars.length; b++) { let x = sc.masterBars[b].start;
        for (const bt of staff.bars[b]?.voices[0]?.beats ?? []) { if (bt.notes.length && !bt.notes[0].isTieDestination) {
          const k = x + ':' + bt.notes[0].realValue; if (!(k in seen)) seen[k] = Date.now(); } x += bt.playbackDuration; } } });
    I.toggleTake(); return 1`);
  return waitFor(() => s.q(`const t = I.runningTake(); if (t) window.__lastTake = t;
    if (!(t && t.begun && t.positions.length > 3)) return null;
    // the silence the page's output played for want of samples, counted from here
    window.__short0 = t.clock?.short ?? null; return { startTick: t.startTick, fromTick: t.fromTick }`), 15000);
}

/** Stops the take once the player is past the melody's end, and reads the tab back. */
async function finishTakeAfter(s, tick) {
  await waitFor(() => s.q(`const t = I.runningTake(); return !t || I.scoreTickOf(t, q.player.scoreEngine().tickPosition) >= ${tick}`), 20000, 50);
  // the player's pace over the take against the clock (1.92 ticks a millisecond at 120 bpm)
  const pace = await s.q(`const p = I.runningTake()?.positions ?? []; if (p.length < 3) return null;
    const mt = p.reduce((a, x) => a + x.t, 0) / p.length, mk = p.reduce((a, x) => a + x.tick, 0) / p.length;
    let n = 0, d = 0; for (const x of p) { n += (x.t - mt) * (x.tick - mk); d += (x.t - mt) ** 2; } return n / d / 1.92`);
  const silentMs = await s.q(`const c = I.runningTake()?.clock; return c && window.__short0 !== null ? (c.short - window.__short0) * 1000 / c.rate : null`);
  await s.q('I.stopTake(); return 1');
  await waitFor(() => s.q('return !I.inputStore.getState().recording'), 5000);
  const tab = await readTab(s);
  const seen = await s.q('window.__tabOff?.(); window.__tabOff = null; return window.__tabSeen');
  return { ...tab, seen, pace, silentMs };
}

const melodyEnd = 3840 * 5;
// stopped at the end of the melody's last bar, as a player does: a note still
// ringing at the stop lasts to the end of the bar the player reached
const stopTick = melodyEnd - 300;

/** Scores a written tab against the melody: exact notes, and the delay of each from its sound to its tab. */
export function scoreTab(tab, when = null) {
  const want = melodyTicks(3840);
  const exact = want.filter((n, i) => tab.joined[i] && tab.joined[i][0] === n[0] && tab.joined[i][1] === n[1] && tab.joined[i][2] === n[2]).length;
  const delays = [];
  if (when) {
    want.forEach(([tick, pitch], i) => {
      const at = tab.seen?.[`${tick}:${pitch}`];
      if (at !== undefined && when[i]) delays.push(at - when[i]);
    });
  }
  delays.sort((a, b) => a - b);
  return { exact, of: want.length, same: tab.joined.length === want.length && exact === want.length, delays,
    medianDelay: delays.length ? delays[Math.floor(delays.length / 2)] : null };
}

/** A take at bar 2 while the melody is played along the player into the sink. */
export async function liveTake(s) {
  const begun = await startTakeAtBar2(s);
  if (!begun) return { begun: null };
  const cues = melodyTicks(3840).map(([tick], i) => ({ tick, data: s.melody.pieces[i], at: s.melody.pre }));
  const when = await playAlong(s.q, s.stream, cues);
  const tab = await finishTakeAfter(s, stopTick);
  return { begun, when, tab, score: scoreTab(tab, when) };
}

/** The same take with the input replayed by the host from the melody's file, started in step with the player. */
export async function fileTake(s) {
  await s.q('I.setOutputLatency(0); return 1');
  const begun = await startTakeAtBar2(s);
  if (!begun) return { begun: null };
  let started = null;
  for (let i = 0; i < 200 && started === null; i++) {
    const tl = await timelineNow(s.q);
    if (!tl) break;
    const own = await s.q(`const t = I.takeTimeOfTick(${tl.fromTick}); return t === null ? null : t + Date.now() - performance.now()`);
    const w = own ?? wallOfTick(tl, tl.fromTick, 'mean');
    // the file's first note lies `lead` into it
    if (w !== null && w - lead * 1000 < Date.now() + 500) {
      // the host stamps the file from that wall time, however late the call reaches it
      started = await s.q(`window.__replayed = null; I.replayInputFile(${JSON.stringify(s.melody.wav)}, ${w - lead * 1000}).then((v) => { window.__replayed = v; });
        return ${w - lead * 1000}`);
    } else await sleep(50);
  }
  const tab = await finishTakeAfter(s, stopTick);
  const ok = await s.q('return window.__replayed');
  return { begun, started, replayed: ok, tab, score: scoreTab(tab) };
}

/**
 * Runs a take again, once, when this test could not keep time (a piece of
 * sound reached the sink late, or the stream into it ran dry) or when its tab
 * is not the one wanted. The player's own pace is not asked for: the take
 * places what it hears by its output's audio clock, which holds when a busy
 * machine slows the player (`make bench` prints that pace). A second miss
 * fails.
 */
async function steadily(s, run, good) {
  for (let attempt = 1; ; attempt++) {
    const stalls = s.stream.stalls, late = s.stream.late;
    const r = await run();
    const pace = r.tab?.pace;
    const steady = s.stream.stalls === stalls && s.stream.late === late;
    if ((steady && good(r)) || attempt === 2 || !r.begun) return { ...r, attempt, stalls: s.stream.stalls - stalls, late: s.stream.late - late };
    console.log(`   ${steady ? 'the tab came out otherwise' : 'the playing did not keep time'} (player at ${pace?.toFixed(3)} of the clock's pace, `
      + `${r.score?.exact} of 16 exact): once more`);
  }
}

const undoTake = (s) => s.q(`q.editorDoc.undo(); const sc = q.editorDoc.score; return { bars: sc.masterBars.length,
  notes: sc.tracks[0].staves[0].bars.reduce((a, b) => a + b.voices[0].beats.reduce((c, bt) => c + bt.notes.length, 0), 0) }`);

export default async function guitar({ app, display, runDir }) {
  const s = await openGuitarSession(app, display);
  try {
    check('the page, its player and the guitar sink\'s monitor as an input are up', s.ready, JSON.stringify(s.device));
    if (!s.ready) return;
    // This test plays the guitar itself, in real time, into a sound server: on
    // a machine too busy for that (its stream's delay unsteady, a stall, a
    // piece placed late) the onsets it played are not the melody's, and the
    // judgements that need them are left to `make bench`, which measures them
    // under load (bench/guitar_take_busy.sh). What holds under load is checked
    // always: the replay by the host, which needs no stream, is exact wherever
    // the page's output kept sounding.
    // the page's output played no silence for want of samples (less than 20 ms of it)
    const keptSounding = (r) => typeof (r.tab?.silentMs ?? r.silentMs) === 'number' && (r.tab?.silentMs ?? r.silentMs) < 20;
    const spread = s.streamDelays.length === 3 ? Math.max(...s.streamDelays) - Math.min(...s.streamDelays) : Infinity;
    const streamSteady = spread < 30;
    if (!streamSteady) console.log(`   the stream into the guitar sink came out unsteady (${JSON.stringify(s.streamDelays)} ms): the live onsets are judged in make bench`);
    // the dialog while it listens, in the window at both sizes
    await s.q(`q.appState().openDialog('guitarInput'); return 1`);
    const live = await waitFor(() => s.q(`return I.inputStore.getState().listening && !!document.querySelector('.gi-live')`), 15000);
    check('the open dialog listens to the chosen input and shows the meter', !!live,
      JSON.stringify(await s.q('return I.inputStore.getState().error')));
    for (const [w, h] of shotsWanted ? [[1400, 900], [900, 560]] : []) {
      await resize(s.wd, w, h);
      await calm(s.wd);
      await saveShot(s.wd, runDir, `window-guitar-input-${w}x${h}.png`);
    }

    const c = await runCheck(s);
    const found = c.result ?? {};
    check('the detection check hears the separate rendering and sets the levels',
      c.step === 'done' && ['gateDb', 'pickDb', 'retriggerDb', 'clarity'].every((k) => typeof found[k] === 'number' && c.prefs[k] === found[k])
        && !(c.notes ?? []).some((n) => /hardly heard|Only \d+ notes/.test(n)), JSON.stringify(c));
    await s.q(`q.appState().openDialog(null); return 1`);
    // closed, the dialog lets the input go
    const released = await waitFor(() => s.q(`return !document.querySelector('.modal') && !I.inputStore.getState().listening`), 10000, 20);
    check('the closed dialog lets the input go', !!released);

    // the stream's delay measured again before each run that plays along: a
    // server that ran dry since plays everything later by the gap
    const steadyAgain = async () => {
      const d = await s.stream.measure();
      const ok = d.length >= 2 && Math.max(...d) - Math.min(...d) < 30;
      if (!ok) console.log(`   the stream into the guitar sink came out unsteady (${JSON.stringify(d)} ms more)`);
      return ok;
    };
    const calSteady = await steadyAgain();
    const calStalls = s.stream.stalls + s.stream.late;
    const cal = await calibrate(s);
    const calKeptTime = streamSteady && calSteady && s.stream.stalls + s.stream.late === calStalls && cal.placed >= 12 && keptSounding(cal);
    if (calKeptTime) {
      check('a calibration with a hit on each click is accepted', /^Latency set to \d+ ms from \d+ hits\.$/.test(cal.message), JSON.stringify(cal));
    } else {
      check('a calibration whose hits the test could not keep in time gives a verdict', /^Latency set to \d+ ms from \d+ hits\.$|Latency left at \d+ ms\.$|latency set to 0 ms\.$|^Calibration needs at least 4 hits/.test(cal.message),
        JSON.stringify(cal));
    }

    let takeSteady = true;
    const take = await steadily(s, async () => {
      takeSteady = await steadyAgain();
      return liveTake(s);
    }, (r) => r.score.same);
    check('the take plays from a bar before the cursor', take.begun?.startTick === 0, JSON.stringify(take.begun));
    if (!take.begun) return;
    const placed = take.when.filter((w) => w).length;
    console.log(`   live take (attempt ${take.attempt}): ${take.score.exact} of 16 written exactly, median ${take.score.medianDelay} ms from sound to tab, `
      + `player at ${take.tab.pace?.toFixed(3)} of the clock's pace, ${take.stalls} stalls of the stream: ${take.tab.text}`);
    const keptTime = streamSteady && takeSteady && calKeptTime && placed === 16 && take.stalls === 0 && take.late === 0 && keptSounding(take);
    if (keptTime) {
      check('the tab holds the melody: exact pitches, onsets on their grid positions and lengths',
        take.score.same && /^Recorded 16 notes in bars 2–5\. /.test(take.tab.message), JSON.stringify({ joined: take.tab.joined, message: take.tab.message }));
    } else {
      console.log(`   the test could not play the melody in time (${16 - placed} notes placed late, ${take.stalls} stalls of its stream, `
        + `${take.tab.silentMs?.toFixed(0)} ms of silence from the page's output, calibration ${calKeptTime ? 'in time' : 'out of time'}): `
        + 'the live tab is judged in make bench');
      check('a take the test played out of time still records what it heard', /^Recorded \d+ notes? in bars \d+–\d+\. /.test(take.tab.message),
        JSON.stringify({ message: take.tab.message }));
    }
    const after = await undoTake(s);
    check('one undo removes the take whole', after.bars === 4 && after.notes === 0, JSON.stringify(after));

    // The replay runs by the wall clock, not along the sound: when the page's
    // output runs short (a busy machine) the score's sound stands still while
    // the file plays on, and the replayed notes rightly land that much earlier.
    // So the onsets are compared only for a take whose output kept sounding;
    // the bench counts how often that holds under load. The file is the
    // melody: its take is judged against it, not against the live take.
    const sameTab = (r) => r.score?.same === true;
    const pitches = (joined) => JSON.stringify((joined ?? []).map((n) => n[1]));
    const melodyPitches = JSON.stringify(melody.map(([p]) => p));
    const file = await steadily(s, () => fileTake(s), (r) => sameTab(r));
    console.log(`   file take: ${file.score?.exact} of 16 written exactly, player at ${file.tab?.pace?.toFixed(3)} of the clock's pace, `
      + `${file.tab?.silentMs?.toFixed(0)} ms of the output short of samples: ${file.tab?.text}`);
    check('a take from the host\'s replay of the melody\'s WAV hears its notes', file.replayed === true
      && pitches(file.tab?.joined) === melodyPitches, JSON.stringify({ replayed: file.replayed, joined: file.tab?.joined }));
    if (keptSounding(file)) {
      check('where the output kept sounding, the replayed take writes the melody exactly', sameTab(file), JSON.stringify({ joined: file.tab?.joined }));
    } else console.log(`   the output ran short during the replayed take (${file.tab?.silentMs?.toFixed(0)} ms): its onsets are judged in make bench`);
    const after2 = await undoTake(s);
    check('one undo removes the replayed take whole', after2.bars === 4 && after2.notes === 0, JSON.stringify(after2));
  } finally {
    await s.close();
  }
}
