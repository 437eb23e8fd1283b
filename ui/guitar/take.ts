// Recording a take: the score plays from before the cursor while the guitar is
// heard, and what was heard is written into the cursor's track as tablature.
import { type AlphaTabApi, model, synth } from '@coderline/alphatab';
import { editStaff, type Cursor } from '../editor/cursor';
import { editorDoc } from '../editor/editorDoc';
import type { Score } from '../editor/model';
import { trackScoped, type EditOp } from '../editor/ops';
import { insertBars, removeBars } from '../editor/scoreParts';
import { diagLog } from '../base/diag';
import { appState } from '../base/store';
import { reopenOutput } from '../sound/outputChoice';
import { setOutputBuffer } from '../sound/outputOrder';
import { setCountIn, setMetronome, setTrackMute } from '../sound/player';
import { isPlaying, onNextMidiLoad, scoreEngine } from '../sound/engineSlot';
import { calibrateLatency } from './calibrate';
import type { Take, TakeNote } from './takeRecord';
import type { InputEvent } from './events';
import { holdInput, onInputEvent, openPitches, outputLatency, pageTime, releaseInput } from './link';
import { inputStore } from './stores';
import { heardTick, ticksPerMs, barTempo } from './timeline';
import { fingerNotes, quantizeNotes, type ScoreNote } from './transcribe';
import { describeBars, writeTakeBars } from './writeBars';
import { errorText } from '../base/errors';
import { denominatorTicks } from '../editor/noteValues';

const roomBars = 16;
const playCheckMs = 1500;
// The player's sound passes through the page's thread, which also redraws the
// tab: while a take records it holds this much sound ahead, so a redraw at a
// busy moment cannot leave the output without samples.
export const takeBufferMs = 2000;
// a heard note is written this long after its onset, once reports after it place it
const liveDelayMs = 150;

let running: Take | null = null;
// a take between its start and the moment its record exists; a second
// toggle or stop in this phase cancels it
let starting: { cancelled: boolean } | null = null;

/** The page's clock; tests replace it. */
export let now = (): number => performance.now();
export function setTakeClock(clock: () => number): void {
  now = clock;
}

export function runningTake(): Take | null {
  return running;
}

const say = (text: string) => appState().say(text);

export function toggleTake(): void {
  if (running || starting) stopTake();
  else startTake(false).catch(startFailed);
}

export function toggleCalibration(): void {
  if (running || starting) stopTake();
  else startTake(true).catch(startFailed);
}

// a start that broke half way must not leave the page recording
function startFailed(e: unknown): void {
  diagLog('take', `start failed: ${errorText(e)}`);
  starting = null;
  if (running) finishTake(running);
  else if (inputStore.getState().recording) {
    inputStore.setState({ recording: false });
    releaseInput('take');
  }
}

export function stopTake(): void {
  const e = scoreEngine();
  if (starting) starting.cancelled = true;
  if (running && !(e && isPlaying(e))) finishTake(running);
  else if (e && isPlaying(e)) e.pause();
}

export function takeScoreTick(playerTick: number): number | null {
  return running ? scoreTickOf(running, playerTick) : null;
}

// ---- score positions ------------------------------------------------------------

const isGrace = (b: model.Beat) => b.graceType !== model.GraceType.None;

export function beatOffset(score: Score, track: number, bar: number, beat: number): number {
  const beats = editStaff(score, track).bars[bar]?.voices[0]?.beats ?? [];
  let sum = 0;
  for (let i = 0; i < beat && i < beats.length; i++) if (!beats[i].isEmpty && !isGrace(beats[i])) sum += beats[i].playbackDuration;
  return sum;
}

export function barAtTick(score: Score, tick: number): number {
  let found = 0;
  score.masterBars.forEach((mb, i) => {
    if (mb.start <= tick) found = i;
  });
  return found;
}

export function beatAtTick(score: Score, track: number, tick: number): { bar: number; beat: number } {
  const bar = barAtTick(score, tick);
  const beats = editStaff(score, track).bars[bar].voices[0].beats;
  const start = score.masterBars[bar].start;
  for (let i = 0; i < beats.length; i++) if (start + beatOffset(score, track, bar, i) >= tick) return { bar, beat: i };
  if (bar + 1 < score.masterBars.length) return { bar: bar + 1, beat: 0 };
  return { bar, beat: beats.length - 1 };
}

function startPointTick(take: Take, e: AlphaTabApi | null): number {
  const mb = editorDoc.score.masterBars[take.fromBar];
  const cache = e?.tickCache;
  return (cache && mb ? cache.getMasterBarStart(mb) : (mb?.start ?? 0)) + take.offset;
}

export function scoreTickOf(take: Take, playerTick: number): number | null {
  const e = scoreEngine();
  const cache = e?.tickCache;
  if (!cache || playerTick < take.startTick) return take.fromTick + (playerTick - startPointTick(take, e));
  const met = new Set<number>();
  for (const entry of cache.masterBars) {
    if (entry.end <= take.startTick) continue;
    const index = entry.masterBar.index;
    const first = !met.has(index);
    met.add(index);
    if (entry.start <= playerTick && playerTick < entry.end) return first ? entry.masterBar.start + (playerTick - entry.start) : null;
  }
  return null;
}

const slope = (take: Take) => ticksPerMs(editorDoc.score, take.fromBar);

export function heardScoreNotes(take: Take): ScoreNote[] {
  const latency = outputLatency();
  const out: ScoreNote[] = [];
  for (const n of take.notes.values()) {
    const p = heardTick(take.positions, n.t - latency, slope(take));
    if (p === null) continue;
    const tick = scoreTickOf(take, p);
    if (tick === null || tick < take.fromTick - 120) continue;
    let endTick: number | null = null;
    if (n.end !== null) {
      const pe = heardTick(take.positions, n.end - latency, slope(take));
      const e = pe === null ? null : scoreTickOf(take, pe);
      endTick = e !== null && e > tick ? e : null;
    }
    out.push({ tick, endTick, midi: n.midi, power: n.power, level: n.level, cents: n.cents, clarity: n.clarity });
  }
  return out.sort((a, b) => a.tick - b.tick);
}

interface TakeOp extends EditOp {
  lastEnd: number;
  segments: readonly unknown[];
}

export function takeEditOp(take: Take, notes: ScoreNote[], toBar: number, writeFrom = take.fromBar): TakeOp | null {
  const score = editorDoc.score;
  const { fromBar, offset } = take;
  if (fromBar > toBar || !score.masterBars[toBar]) return null;
  const prefs = inputStore.getState().prefs;
  const perMs = slope(take);
  const origin = score.masterBars[fromBar].start;
  const last = score.masterBars[toBar];
  const segments = quantizeNotes(notes, {
    rests: prefs.rests,
    from: origin + offset,
    to: last.start + last.calculateDuration(),
    origin,
    tolerance: Math.round(60 * perMs),
    scrape: Math.round(100 * perMs),
  });
  const fingerings = fingerNotes(segments, openPitches(score, take.track), prefs.maxFret, prefs.octave);
  const writer = writeTakeBars(segments, fingerings, writeFrom, toBar, writeFrom === fromBar ? offset : 0);
  const op = trackScoped(((s: Score, c: Cursor, ctx) => {
    writer(s, { ...c, track: take.track }, ctx);
    return c;
  }) as TakeOp);
  op.lastEnd = segments.length ? segments[segments.length - 1].end : origin + offset;
  op.segments = segments;
  return op;
}

// ---- start ------------------------------------------------------------------------

export function reloadPlayerMidi(e: AlphaTabApi): Promise<void> {
  return new Promise((resolve) => {
    const off = onNextMidiLoad(e, finish);
    const timer = setTimeout(finish, 3000);
    function finish() {
      off();
      clearTimeout(timer);
      resolve();
    }
    e.loadMidiForScore();
  });
}

function roomOp(startBar: number, leadBars: number): EditOp {
  return (score, c) => {
    const more = startBar + 17 - score.masterBars.length;
    if (more > 0) insertBars(score, score.masterBars.length, more);
    if (leadBars > 0) {
      const former = score.masterBars[0].tempoAutomations;
      insertBars(score, 0, leadBars);
      for (const a of former) {
        const copy = new model.Automation();
        copy.type = a.type;
        copy.value = a.value;
        copy.isLinear = a.isLinear;
        score.masterBars[0].tempoAutomations.push(copy);
      }
    }
    return c;
  };
}

export async function startTake(calibrate: boolean): Promise<void> {
  const e = scoreEngine();
  if (!e || !appState().player.ready) {
    if (e && isPlaying(e)) e.pause();
    say('Sound is still loading…');
    return;
  }
  if (isPlaying(e)) e.pause();
  const track0 = editorDoc.cursor.track;
  if (!calibrate && editStaff(editorDoc.score, track0).isPercussion) {
    say('Recording from a guitar needs a guitar or bass track.');
    return;
  }
  const start = { cancelled: false };
  starting = start;
  const ok = await holdInput('take');
  if (!ok) {
    starting = null;
    say(inputStore.getState().error ?? 'The guitar input did not start.');
    return;
  }
  if (start.cancelled) {
    starting = null;
    releaseInput('take');
    return;
  }
  const score = editorDoc.score;
  const player = appState().player;
  const saved = {
    metronome: player.metronome,
    countIn: player.countIn,
    mutes: score.tracks.map((t) => t.playbackInfo.isMute),
    buffer: null as number | null,
  };
  const cursor = editorDoc.cursor;
  let bar = calibrate ? 0 : cursor.bar;
  let offset = calibrate ? 0 : beatOffset(score, cursor.track, bar, cursor.beat);
  if (offset >= score.masterBars[bar].calculateDuration()) {
    bar++;
    offset = 0;
  }
  const bars = score.masterBars;
  const signBar = bars[Math.min(bar, bars.length - 1)];
  const click = denominatorTicks(signBar.timeSignatureDenominator);
  const countIn = Math.max(0, Math.round(inputStore.getState().prefs.countIn));
  const preroll = calibrate ? 0 : countIn * click;
  const lastBar = bars[bars.length - 1];
  const pointTick = bar < bars.length ? bars[bar].start + offset : lastBar.start + lastBar.calculateDuration();
  const lack = preroll - pointTick;
  const leadBars = !calibrate && lack > 0 ? Math.ceil(lack / bars[0].calculateDuration()) : 0;
  const origBars = bars.length;
  inputStore.setState({ recording: true });
  if (!calibrate) {
    editorDoc.run(roomOp(bar, leadBars));
    bar += leadBars;
  }
  const take0 = calibrate ? -1 : cursor.track;
  editorDoc.score.tracks.forEach((_t, i) => {
    if (calibrate || i === take0) setTrackMute(i, true);
  });
  setMetronome(true);
  setCountIn(calibrate);
  await reloadPlayerMidi(e);
  await new Promise((r) => setTimeout(r, 0));

  const mb = editorDoc.score.masterBars[bar];
  const cache = e.tickCache;
  // without a tick cache the player's timeline is the score's (no repeats unrolled)
  const pointPlayer = (cache ? cache.getMasterBarStart(mb) : mb.start) + offset;
  const take: Take = {
    track: cursor.track,
    fromBar: bar,
    offset,
    fromTick: mb.start + offset,
    startTick: Math.max(0, pointPlayer - preroll),
    leadBars,
    origBars,
    positions: [],
    notes: new Map(),
    saved,
    calibrate,
    liveBar: bar,
    liveKey: '',
    timer: null,
    heardBar: bar,
    detach: () => {},
    stopped: false,
    begun: false,
    generation: 0,
    lastId: 0,
  };
  starting = null;
  running = take;
  diagLog(
    'take',
    `start ${calibrate ? 'calibration' : 'take'} track=${take.track} fromBar=${take.fromBar} offset=${offset} ` +
      `startTick=${take.startTick} preroll=${preroll} leadBars=${leadBars} latency=${outputLatency()} ` +
      `rests=${inputStore.getState().prefs.rests} tempo=${barTempo(editorDoc.score, bar)} speed=${appState().player.speed} ` +
      `output=${appState().player.output}`,
  );
  if (start.cancelled) {
    finishTake(take);
    return;
  }
  const offPos = e.playerPositionChanged.on((a) => onPosition(take, a.currentTick, a.isSeek, a.currentTime));
  const offState = e.playerStateChanged.on((a) => onState(take, a.state, a.stopped));
  const offInput = onInputEvent((ev) => onTakeEvent(take, ev));
  take.detach = () => {
    offPos();
    offState();
    offInput();
  };
  e.playbackRange = null;
  if (calibrate) {
    const n = editorDoc.score.masterBars.length;
    const endBar = editorDoc.score.masterBars[Math.min(3, n - 1)];
    const range = new synth.PlaybackRange();
    range.startTick = take.startTick;
    range.endTick = (cache ? cache.getMasterBarStart(endBar) : endBar.start) + endBar.calculateDuration();
    e.playbackRange = range;
    say('Calibrating: hit a muted string on every click.');
  } else {
    say(preroll === 0 ? 'Recording…' : `Recording after ${countIn} click${countIn === 1 ? '' : 's'}…`);
  }
  e.tickPosition = take.startTick;
  take.saved.buffer = setOutputBuffer(e, takeBufferMs);
  e.play();
  setTimeout(() => {
    if (running !== take || take.begun) return;
    diagLog('take', 'play() did not start: retrying');
    e.play();
    setTimeout(() => {
      if (running !== take || take.begun) return;
      diagLog('take', 'play() did not start again: take given up');
      finishTake(take);
      say('The playback did not start. Press Record again.');
    }, playCheckMs);
  }, playCheckMs);
}

// ---- while it runs -----------------------------------------------------------------

function onPosition(take: Take, tick: number, isSeek: boolean, ms: number | undefined): void {
  if (take.stopped || !take.begun || isSeek) return;
  if (take.calibrate && take.positions.length === 0 && tick <= take.startTick) return;
  const last = take.positions[take.positions.length - 1];
  // the player's milliseconds only while they run on with the ticks; a take that loops falls back to the fit
  const keepMs = typeof ms === 'number' && Number.isFinite(ms) && (!last || (last.ms !== undefined && ms >= last.ms && tick >= last.tick));
  take.positions.push(keepMs ? { t: now(), tick, ms } : { t: now(), tick });
  if (take.calibrate) return;
  // a note still ringing when the player leaves its bar is written to the bar's end
  const at = scoreTickOf(take, tick);
  const heard = at === null ? take.heardBar : barAtTick(editorDoc.score, at);
  if (heard !== take.heardBar) {
    take.heardBar = heard;
    queueLiveRewrite(take, 0);
  }
}

// The heard notes are written when something new was heard, not at every
// report: each write redraws the changed bars on the page's thread.
function queueLiveRewrite(take: Take, ms: number): void {
  if (take.calibrate || take.stopped || take.timer !== null) return;
  take.timer = setTimeout(() => {
    take.timer = null;
    liveRewrite(take);
  }, ms);
}

function onState(take: Take, state: number, stopped: boolean): void {
  if (take.stopped) return;
  diagLog('take', `player state ${state} stopped=${stopped} positions=${take.positions.length}`);
  if (state === synth.PlayerState.Playing) take.begun = true;
  else if (take.begun) finishTake(take);
}

export function onTakeEvent(take: Take, ev: InputEvent): void {
  if (take.stopped) return;
  if (ev.kind === 'note' || ev.kind === 'off') {
    const perf = pageTime(ev.t);
    const p = heardTick(take.positions, perf - outputLatency(), slope(take));
    if (ev.kind === 'note' && ev.id <= take.lastId) take.generation++;
    const key = `${take.generation}:${ev.id}`;
    let line = `${ev.kind} id=${ev.id} perf=${perf.toFixed(1)} playTick=${p === null ? '-' : p.toFixed(0)}`;
    if (ev.kind === 'note') {
      take.lastId = ev.id;
      line += ` midi=${ev.midi} power=${ev.power === true}`;
      take.notes.set(key, {
        t: perf,
        end: null,
        midi: ev.midi ?? null,
        power: ev.power === true,
        level: ev.level ?? 0,
        cents: ev.cents ?? 0,
        clarity: ev.clarity ?? 1,
      });
      queueLiveRewrite(take, liveDelayMs);
    } else {
      const note = take.notes.get(key);
      if (note) note.end = perf;
    }
    diagLog('take', line);
  } else if (ev.kind === 'error') stopTake();
}

export function liveRewrite(take: Take): void {
  const e = scoreEngine();
  if (take.stopped || editorDoc.cursor.track !== take.track || !e || take.positions.length === 0) return;
  const p = scoreTickOf(take, e.tickPosition);
  if (p === null) return;
  const notes = heardScoreNotes(take);
  if (notes.length === 0) return;
  const reach = Math.max(...notes.map((n) => Math.min(p, n.endTick ?? p)));
  const a = barAtTick(editorDoc.score, Math.max(reach - 1, notes[notes.length - 1].tick));
  const o = Math.max(take.fromBar, Math.min(take.liveBar, a) - 1);
  const op = takeEditOp(take, notes, a, o);
  take.liveBar = a;
  if (!op) return;
  // Redrawing the score runs on the page's thread, which also hands the
  // synthesiser's sound to the output: bars that would come out the same
  // are not written again.
  const key = JSON.stringify([o, a, op.segments]);
  if (key === take.liveKey) return;
  take.liveKey = key;
  editorDoc.patch(op, o);
}

// ---- the end --------------------------------------------------------------------

export function finishTake(take: Take): void {
  if (take.stopped) return;
  take.stopped = true;
  const first = take.positions[0] ?? null;
  const last = take.positions[take.positions.length - 1] ?? null;
  diagLog('take', `finish positions=${take.positions.length} first=${JSON.stringify(first)} last=${JSON.stringify(last)} notes=${take.notes.size}`);
  if (take.timer) clearTimeout(take.timer);
  take.detach();
  if (running === take) running = null;
  const e = scoreEngine();
  if (e) e.playbackRange = null;
  if (e && take.saved.buffer !== null) setOutputBuffer(e, take.saved.buffer);
  setMetronome(take.saved.metronome);
  setCountIn(take.saved.countIn);
  editorDoc.score.tracks.forEach((t, i) => {
    const was = take.saved.mutes[i] ?? false;
    if (t.playbackInfo.isMute !== was) setTrackMute(i, was);
  });
  inputStore.setState({ recording: false });
  releaseInput('take');
  reopenOutput();
  if (take.calibrate) {
    calibrateLatency(take);
    return;
  }
  const score = editorDoc.score;
  const notes = heardScoreNotes(take);
  const reach = last ? (scoreTickOf(take, last.tick) ?? 0) : 0;
  const lastTicks = notes.map((n) => (n.endTick ?? Math.max(reach, n.tick + 1)) - 1);
  const lastBar = notes.length
    ? Math.min(barAtTick(score, Math.max(...lastTicks)), score.masterBars.length - 1)
    : take.fromBar - 1;
  diagLog('take', `heard notes (score ticks) ${JSON.stringify(notes.map((n) => [Math.round(n.tick), n.endTick === null ? null : Math.round(n.endTick), n.midi, n.power, Math.round(n.level)]))} toBar=${lastBar}`);
  const writer = notes.length ? takeEditOp(take, notes, lastBar) : null;
  const shift = take.leadBars > 0 ? score.masterBars[take.leadBars].start : 0;
  const keep = Math.max(take.origBars + take.leadBars, lastBar + 2);
  editorDoc.setCursor({ track: take.track, bar: take.fromBar, beat: 0, string: editorDoc.cursor.string });
  const finalOp: EditOp = (s, c, ctx) => {
    if (writer) writer(s, c, ctx);
    if (s.masterBars.length > keep) removeBars(s, keep, s.masterBars.length - 1);
    if (take.leadBars > 0) removeBars(s, 0, take.leadBars - 1);
    return c;
  };
  editorDoc.patch(finalOp, Math.max(0, take.fromBar - take.leadBars));
  if (writer) {
    const at = beatAtTick(editorDoc.score, take.track, writer.lastEnd - shift);
    editorDoc.setCursor({ ...editorDoc.cursor, track: take.track, ...at });
  } else editorDoc.setCursor({ ...editorDoc.cursor, track: take.track, bar: Math.max(0, take.fromBar - take.leadBars), beat: 0 });
  const firstShown = take.fromBar - take.leadBars;
  const lastShown = lastBar - take.leadBars;
  diagLog('take', `written bars ${firstShown}..${lastShown}: ${describeBars(editStaff(editorDoc.score, take.track).bars, firstShown, lastShown)}`);
  const n = notes.length;
  say(
    n === 0
      ? 'Nothing was heard. Check the input level in Sound → Guitar Input…'
      : `Recorded ${n} note${n === 1 ? '' : 's'} in bars ${firstShown + 1}–${lastShown + 1}. Ctrl+Z removes the take.`,
  );
}
