// The forwarding of the player's MIDI events to an external output. Each
// batch goes to the host as one timed list, every message due a fixed lead
// after its place on the audible timeline. That place comes from the
// player's own position reports (see AudibleTimeline), not from when the
// batch reached the page, so the page's own delays within the lead do not
// move the sound.
import { type AlphaTabApi, midi, synth } from '@coderline/alphatab';
import { appState } from '../base/store';
import { AudibleTimeline, LAG_WINDOW_MS, STEADY_LAG_WINDOW_MS } from './audible';
import { AheadCursor, songEvents } from './midiAhead';
import { DueOrder, LISTS_APART_MS } from './dueOrder';
import { isPlaying, scoreEngine, watchEngine } from './engineSlot';
import { type PlayedEvent, type Scheduled, type Timed, eventBytes, mixerStateBytes, mutedChannels, orderTimed, setupBurst } from './midiBytes';
import { applyOutputRouting, externalActive, listenForLostOutput, pageClock, panic, restPageAudio, restoreOutput, sendTimed } from './outputChoice';
import { bufferedMs, engineClock, keepsOutputTime, onUnderrun } from './outputOrder';
import { anchorBound } from './audioClock';

/** Every forwarded message sounds this long after its place on the audible timeline. */
export const LEAD_MS = 110;
export const SEEK_WINDOW_MS = 600;
export const TICKS_PER_QUARTER = 960;

const T = midi.MidiEventType;

let offs: (() => void)[] = [];
let lastTempo = 120;
let positionKnown = false;
let seekWindow: { tick: number; until: number } | null = null;
// when what was sent is due, by tick: a list made later keeps the song's order
const sentDues = new DueOrder();
const timeline = new AudibleTimeline();
// the song's own events, sent ahead of the player (see sendSongAhead)
let song: AheadCursor | null = null;

// A tick's length at the tempo the player last reported.
function msPerTickNow(): number {
  return 60000 / (Math.max(1, lastTempo) * TICKS_PER_QUARTER);
}

// The engine's played events and its tick position differ by its tick shift.
function tickShift(e: AlphaTabApi): number {
  return (e as { midiTickShift?: number }).midiTickShift ?? 0;
}

/**
 * A batch of the player's events, newest first. Each is due the lead after
 * the moment it is heard: `heardAt` (page time, by index) for events taken as
 * the synthesiser renders them, else its place on the audible timeline.
 */
export function forwardPlayedEvents(all: readonly PlayedEvent[], heardAt?: (index: number) => number): void {
  const now = pageClock();
  const list = scheduleEvents(all, now, heardAt);
  if (list) sendTimed(orderTimed(list), now);
}

function scheduleEvents(all: readonly PlayedEvent[], now: number, heardAt?: (index: number) => number): Scheduled[] | null {
  const e = scoreEngine();
  if (!e || !externalActive()) return null;
  // what went ahead is not sent again when it is heard
  const events = heardAt ? all : all.filter((ev) => !sentAhead.has(ev) && !song?.wentAhead(ev));
  const muted = mutedChannels();
  const position = (e.tickPosition ?? 0) + tickShift(e);
  const msPerTick = msPerTickNow();
  const { metronome, countIn } = appState().player;
  const timed = positionKnown && timeline.known;
  const list: Scheduled[] = [];
  const dues: { tick: number; at: number }[] = [];
  events.forEach((ev, index) => {
    // a seek's window holds back stale reports; what goes ahead comes from the song itself
    if (!heardAt && beforeSeek(ev.tick, now)) return;
    if (!heardAt) song?.heard(ev.tick);
    const heard = heardAt ? heardAt(index) : timed ? timeline.timeOfTick(ev.tick, msPerTick) : null;
    let delay =
      heard !== null
        ? Math.max(0, heard + LEAD_MS - now)
        : positionKnown
          ? Math.max(0, LEAD_MS + (ev.tick - position) * msPerTick)
          : LEAD_MS;
    delay = sentDues.bound(ev.tick, delay, now, msPerTick);
    dues.push({ tick: ev.tick, at: now + delay });
    if (ev.type === T.AlphaTabMetronome) {
      if (!(metronome || (countIn && !positionKnown))) return;
      const first = (ev.metronomeNumerator ?? 0) === 0;
      const key = first ? 76 : 77;
      list.push({ delay, bytes: [0x99, key, first ? 120 : 95], tick: ev.tick, index });
      list.push({ delay: delay + 60, bytes: [0x89, key, 0], tick: ev.tick, index });
      return;
    }
    const bytes = eventBytes(ev);
    if (!bytes) return;
    if ((bytes[0] & 0xf0) === 0x90 && muted.has(bytes[0] & 15)) return;
    list.push({ delay, bytes, tick: ev.tick, index });
  });
  sentDues.sent(dues);
  return list;
}

/**
 * Within a seek's window, whether a tick lies off the new place (from one tick
 * before it to a second after): what the player reports there was on its way
 * before the seek.
 */
function beforeSeek(tick: number, now: number): boolean {
  if (seekWindow && now > seekWindow.until) seekWindow = null;
  if (!seekWindow) return false;
  return tick < seekWindow.tick - 1 || tick > seekWindow.tick + 1000 / msPerTickNow();
}

// ---- forwarding ahead -------------------------------------------------------------------
// The engine reports an event only once it has been heard; it renders it a
// buffer (a quarter of a second or more) earlier. Events of the song are
// taken as they are rendered, with the player's own time of each, so their
// list reaches the host long before they fall due and the page's stalls
// within that time move nothing. The count-in, which has no position
// reports, still goes when it is heard.

interface RenderedEvent {
  time: number;
  event: PlayedEvent;
}
interface RenderingSynth {
  playedEventsQueue?: { enqueue(item: RenderedEvent): void };
  sequencer?: { isPlayingMain?: boolean };
}

let ahead: RenderedEvent[] = [];
let aheadQueued = false;
const sentAhead = new WeakSet<object>();
let hookedQueue: object | null = null;

function hookRendering(e: AlphaTabApi): void {
  const synthesiser = (e as { player?: { instance?: RenderingSynth } | null }).player?.instance;
  const queue = synthesiser?.playedEventsQueue;
  if (!synthesiser || !queue || typeof queue.enqueue !== 'function' || hookedQueue === queue) return;
  hookedQueue = queue;
  const enqueue = queue.enqueue.bind(queue);
  queue.enqueue = (item: RenderedEvent) => {
    enqueue(item);
    if (scoreEngine() !== e || !externalActive() || !synthesiser.sequencer?.isPlayingMain || !Number.isFinite(item?.time)) return;
    ahead.push(item);
    sentAhead.add(item.event);
    if (!aheadQueued) {
      aheadQueued = true;
      queueMicrotask(flushAhead);
    }
  };
}

// Held until the first position report says when the player's time 0 is heard.
function flushAhead(): void {
  aheadQueued = false;
  const origin = timeline.origin();
  if (origin === null || ahead.length === 0) return;
  const batch = ahead.splice(0).reverse();
  forwardPlayedEvents(
    batch.map((r) => r.event),
    (i) => origin + batch[i].time,
  );
}

// Rendered before a seek or a stop: never to sound (the host's queue is emptied too).
function dropAhead(): void {
  ahead = [];
  song?.reset();
  lastReport = null;
}

/** The song's events go when the next falls within this of the player's reported time… */
export const AHEAD_TRIGGER_MS = 250;
/** …all of them up to this far ahead, each due by its own time on the audible timeline. */
export const AHEAD_MS = 400;
/**
 * The same while the player keeps time by the audio clock, which no stall of
 * the page moves: so far ahead that a stall of most of a second sends nothing
 * late. A mute or a new speed reaches what is already sent only this late.
 */
export const STEADY_AHEAD_TRIGGER_MS = 700;
export const STEADY_AHEAD_MS = 1000;

// The synthesiser reports an event once heard, from its worker: on a busy
// page that report comes later than the lead. The page's own copy of the
// song's MIDI is sent ahead instead, from the player's reported time.
// The page's copy of the song, when it goes ahead: it is loaded, the engine's
// rendering is not hooked, and the player plays to an external output from a known place.
function songGoingAhead(e: AlphaTabApi): AheadCursor | null {
  return song && !hookedQueue && isPlaying(e) && externalActive() && positionKnown ? song : null;
}

function sendSongAhead(e: AlphaTabApi, a: synth.PositionChangedEventArgs): void {
  const now = pageClock();
  const list = songAhead(e, a, now);
  if (list?.length) sendTimed(orderTimed(list), now);
}

function songAhead(e: AlphaTabApi, a: synth.PositionChangedEventArgs, now: number): Scheduled[] | null {
  // a report that comes after a stop must not send the song on
  const cursor = songGoingAhead(e);
  if (!cursor || !Number.isFinite(a.currentTime)) return null;
  const origin = timeline.origin();
  if (origin === null) return null;
  const speed = reportedSpeed(a) ?? (appState().player.speed || 1);
  const range = e.playbackRange;
  const end = range ? range.endTick + tickShift(e) : Infinity;
  // only what the page's output already holds: its sound may yet stall, and
  // what went ahead would then come before the player's (unless the player
  // keeps time by the audio clock, which no stall of the page holds back)
  const steady = keepsOutputTime(e);
  const held = steady ? Infinity : (bufferedMs(e) ?? AHEAD_MS);
  const trigger = Math.min(steady ? STEADY_AHEAD_TRIGGER_MS : AHEAD_TRIGGER_MS, held);
  const horizon = Math.min(steady ? STEADY_AHEAD_MS : AHEAD_MS, held);
  const clocked = clockedTime(e);
  const heard = (ms: number) => clocked?.(ms / speed) ?? origin + ms / speed;
  const batch = cursor
    .take(a.currentTime * speed, trigger * speed, horizon * speed, (x) => heard(x.ms) + LEAD_MS)
    .filter((x) => x.event.tick < end)
    .reverse();
  if (!batch.length) return [];
  return scheduleEvents(
    batch.map((x) => x.event),
    now,
    (i) => heard(batch[i].ms),
  );
}

// ---- the song on the audio clock ---------------------------------------------------------
// While the player keeps time by the audio clock, that clock says when each of
// its frames plays: the page reads it beside its own at every quantum, at the
// same moment, so no delay of a message moves it. A position report only ties
// the player's milliseconds to the frames passed on to it when it came; the
// reports' own least lag (see AudibleTimeline) also carries their way through
// the synthesiser's worker and back, which placed the song a millisecond or
// two late.

// the player's milliseconds at the first frame passed on to it, from this run's reports
let anchor: number | null = null;
let anchorMs = -Infinity;

function resetAnchor(): void {
  anchor = null;
  anchorMs = -Infinity;
}

function noteAnchor(e: AlphaTabApi, ms: number): void {
  const clock = engineClock(e);
  if (!clock || !Number.isFinite(ms)) return;
  // a loop or a jump back is another run
  if (ms < anchorMs) anchor = null;
  anchorMs = ms;
  const a = anchorBound(ms, clock.forwarded, clock.rate);
  anchor = anchor === null ? a : Math.max(anchor, a);
}

/** When the player's millisecond (at its speed) is heard, by the audio clock; null where it cannot tell. */
function clockedTime(e: AlphaTabApi): ((ms: number) => number | null) | null {
  const clock = keepsOutputTime(e) ? engineClock(e) : null;
  const a = anchor;
  if (!clock || a === null) return null;
  return (ms) => clock.timeOfPlayed(((ms - a) * clock.rate) / 1000);
}

function reportedSpeed(a: synth.PositionChangedEventArgs): number | null {
  return a.originalTempo > 0 && a.modifiedTempo > 0 ? a.modifiedTempo / a.originalTempo : null;
}

// ---- a change while the song is queued ahead ------------------------------------------
// What went ahead was made with the mixer and the speed of its moment: a mute
// or a new speed would reach it only up to a second late. The host's queue is
// replaced from a moment just ahead with the song made anew from there; what
// is due before stays, so nothing is left out or sent twice.

/** How soon a change reaches the queued song: the list's way to the host fits within it. */
export const RESEND_AFTER_MS = 30;
/** How far apart two lists' clocks may read the same moment, at the host. */
export const RESEND_EPS_MS = LISTS_APART_MS;

let lastReport: synth.PositionChangedEventArgs | null = null;
// a new speed, to be sent once the player reports playing at it
let pendingSpeed: number | null = null;

// `head` goes at the replacement's instant, before the song made anew.
function resendAhead(head: readonly Timed[]): boolean {
  const e = scoreEngine();
  const report = lastReport;
  const cursor = e && songGoingAhead(e);
  if (!e || !report || !cursor) return false;
  const now = pageClock();
  const taken = cursor.rewind(now + RESEND_AFTER_MS, RESEND_EPS_MS);
  if (!taken) return false;
  const at = taken.cutoff - now;
  sentDues.rewind(taken.tick, taken.cutoff);
  const list = songAhead(e, report, now) ?? [];
  sendTimed([...head.map(([, bytes]): Timed => [at, bytes]), ...orderTimed(list)], now, at);
  return true;
}

/** The player's speed changed: the queued song is made anew once the player reports it. */
export function externalSpeed(speed: number): void {
  pendingSpeed = externalActive() && isPlaying(scoreEngine()) ? speed : null;
}

// Follows the page's engine: its played events, positions and states drive the output.
function attach(instance: AlphaTabApi | null): void {
  for (const off of offs.splice(0)) off();
  hookedQueue = null;
  dropAhead();
  if (!instance) return;
  hookRendering(instance);
  listenForLostOutput();
  offs.push(onUnderrun((ms) => timeline.underrun(pageClock(), ms)));
  const e = instance;
  song = null;
  // a stand-in engine may have no such event
  if (e.midiLoad) offs.push(e.midiLoad.on((file) => (song = new AheadCursor(songEvents(file)))));
  offs.push(
    e.midiEventsPlayed.on((a: { events: PlayedEvent[] }) => {
      if (scoreEngine() === e) forwardPlayedEvents(a.events);
    }),
    e.playerPositionChanged.on((a: synth.PositionChangedEventArgs) => {
      if (scoreEngine() !== e) return;
      const tempo = [a.modifiedTempo, a.originalTempo].find((t) => !!t);
      if (tempo) lastTempo = tempo;
      // a report of the old place, still on its way after a seek, would time the
      // new place by the old and send the old place's song ahead after its silence
      if (!a.isSeek && beforeSeek(a.currentTick + tickShift(e), pageClock())) return;
      if (a.currentTick > 0) positionKnown = true;
      // a seek's report says where the player goes, not what was heard
      timeline.useWindow(keepsOutputTime(e) ? STEADY_LAG_WINDOW_MS : LAG_WINDOW_MS);
      if (a.isSeek) {
        timeline.reset();
        resetAnchor();
      } else {
        // a loop's jump back: the next pass keeps no order with the last
        if (timeline.report(pageClock(), a.currentTime, a.currentTick + tickShift(e))) sentDues.reset();
        noteAnchor(e, a.currentTime);
      }
      hookRendering(e);
      if (ahead.length) flushAhead();
      if (a.isSeek) {
        song?.reset();
        return;
      }
      lastReport = a;
      const speed = reportedSpeed(a);
      if (pendingSpeed !== null && speed !== null && Math.abs(speed - pendingSpeed) < 1e-3) {
        pendingSpeed = null;
        resendAhead([]);
      }
      sendSongAhead(e, a);
    }),
    e.playerStateChanged.on((a: synth.PlayerStateChangedEventArgs) => {
      if (scoreEngine() !== e) return;
      if (a.state === synth.PlayerState.Playing) positionKnown = false;
      sentDues.reset();
      timeline.reset();
      resetAnchor();
      dropAhead();
      hookRendering(e);
      restPageAudio();
      if (!externalActive()) return;
      if (a.state === synth.PlayerState.Playing) {
        sendTimed(setupBurst());
      } else {
        panic();
      }
    }),
  );
  applyOutputRouting();
  void restoreOutput();
}

watchEngine(attach);

// ---- keeping an external output in step ------------------------------------------------

export function externalSeek(tick: number): void {
  if (!externalActive()) return;
  const e = scoreEngine();
  seekWindow = { tick: tick + (e ? tickShift(e) : 0), until: pageClock() + SEEK_WINDOW_MS };
  sentDues.reset();
  timeline.reset();
  resetAnchor();
  dropAhead();
  panic();
}

export function sendMixerState(track: number): void {
  const list = mixerStateBytes(track);
  if (!list || !externalActive()) return;
  if (!resendAhead(list)) sendTimed(list);
}
