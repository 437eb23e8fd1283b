// Recording a take: the score plays from before the cursor while the guitar is
// heard, and what was heard is written into the cursor's track as tablature.
import { synth } from '@coderline/alphatab';
import { editStaff } from '../editor/cursor';
import { editorDoc } from '../editor/editorDoc';
import type { EditOp } from '../editor/ops';
import { diagLog } from '../base/diag';
import { appState } from '../base/store';
import { reopenOutput } from '../sound/outputChoice';
import { isPlaying, scoreEngine } from '../sound/engineSlot';
import { engineClock } from '../sound/outputOrder';
import { calibrateLatency } from './calibrate';
import type { Take } from './takeRecord';
import type { InputEvent } from './events';
import { holdInput, onInputEvent, outputLatency, pageTime, releaseInput } from './link';
import { inputStore } from './stores';
import { heardTick, heardTimeOfTick, barTempo, type PositionSample } from './timeline';
import { describeBars } from './writeBars';
import { errorText } from '../base/errors';
import { denominatorTicks } from '../editor/noteValues';
import { barAtTick, beatAtTick, beatOffset, heardScoreNotes, scoreTickOf, takeTicksPerMs } from './takePosition';
import { takeEditOp } from './takeEdit';
import { dropRoom, leadBarsFor, leadShift, roomOp } from './takeRoom';
import { holdOutputBuffer, reloadPlayerMidi, restorePlayer, savePlayer, setTakePlayer } from './takePlayer';
import { liveDelayMs, queueLiveRewrite } from './takeLive';

const playCheckMs = 1500;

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

/** The page time at which the running take's player tick sounds by its timeline, or null. */
export function takeTimeOfTick(playerTick: number): number | null {
  const take = running;
  return take ? heardTimeOfTick(take.positions, playerTick, takeTicksPerMs(take), take.clock) : null;
}

export function takeScoreTick(playerTick: number): number | null {
  return running ? scoreTickOf(running, playerTick) : null;
}

// ---- start ------------------------------------------------------------------------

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
  const saved = savePlayer(score);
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
  const leadBars = calibrate ? 0 : leadBarsFor(score, bar, offset, preroll);
  const origBars = bars.length;
  inputStore.setState({ recording: true });
  if (!calibrate) {
    editorDoc.run(roomOp(bar, leadBars));
    bar += leadBars;
  }
  setTakePlayer(calibrate, cursor.track);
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
    clock: engineClock(e),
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
  holdOutputBuffer(e, take.saved);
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
  // the output's clock comes with its first stamped sound
  take.clock ??= engineClock(scoreEngine());
  const sample: PositionSample = keepMs ? { t: now(), tick, ms } : { t: now(), tick };
  if (keepMs && take.clock) sample.f = take.clock.forwarded;
  take.positions.push(sample);
  if (take.calibrate) return;
  // a note still ringing when the player leaves its bar is written to the bar's end
  const at = scoreTickOf(take, tick);
  const heard = at === null ? take.heardBar : barAtTick(editorDoc.score, at);
  if (heard !== take.heardBar) {
    take.heardBar = heard;
    queueLiveRewrite(take, 0);
  }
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
    const p = heardTick(take.positions, perf - outputLatency(), takeTicksPerMs(take), take.clock);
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
  restorePlayer(e, take.saved);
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
  const shift = leadShift(score, take);
  editorDoc.setCursor({ track: take.track, bar: take.fromBar, beat: 0, string: editorDoc.cursor.string });
  const finalOp: EditOp = (s, c, ctx) => {
    if (writer) writer(s, c, ctx);
    dropRoom(s, take, lastBar);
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
