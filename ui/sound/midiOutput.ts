// The sound output and the forwarding of the player's MIDI events to it.
// "builtin" is the engine's own synthesiser; "system" and port names are
// outputs the host's MIDI thread drives. While one of those is active the
// engine is silenced and reports what it plays; each batch goes to the host
// as one timed list, every message due a fixed lead after its place on the
// audible timeline. That place comes from the player's own position reports
// (see AudibleTimeline), not from when the batch reached the page, so the
// page's own delays within the lead do not move the sound.
import { type AlphaTabApi, midi, synth } from '@coderline/alphatab';
import { FORWARDED_TYPES, type PlayedEvent, type Scheduled, type Timed, eventBytes, mixerStateBytes, mutedChannels, orderTimed, setupBurst } from './midiBytes';
import { inHost, invoke, listen } from '../base/host';
import { diagLog } from '../base/diag';
import { appState } from '../base/store';
import { AudibleTimeline } from './audible';
import { isPlaying, scoreEngine, watchEngine } from './engineSlot';
import { audioTrackPlaying } from './audioTrackState';
import { errorText } from '../base/errors';
import { safeStorage } from '../base/stored';

export const OUTPUT_KEY = 'quorvalin.output';
/** Every forwarded message sounds this long after its place on the audible timeline. */
export const LEAD_MS = 110;
export const SEEK_WINDOW_MS = 600;
export const TICKS_PER_QUARTER = 960;

export interface Outputs {
  system: boolean;
  ports: string[];
}

const T = midi.MidiEventType;

// ---- state -----------------------------------------------------------------------

let currentOutput = 'builtin';
let offs: (() => void)[] = [];
let lastTempo = 120;
let positionKnown = false;
let seekWindow: { tick: number; until: number } | null = null;
// The latest tick sent and when it is due (page clock): a batch that comes
// late, with the position jumped ahead, must not overtake what is queued.
let lastDue: { tick: number; at: number } | null = null;
const timeline = new AudibleTimeline();

let clock = (): number => performance.now();
let wallClock = (): number => Date.now();
/** Tests bring clocks of their own: the page's and the wall clock. */
export function setOutputClocks(page: () => number, wall: () => number): void {
  clock = page;
  wallClock = wall;
}

export function currentOutputName(): string {
  return currentOutput;
}

export function externalActive(): boolean {
  return currentOutput !== 'builtin' && !audioTrackPlaying();
}

function outputLabel(name: string): string {
  return name === 'system' ? 'the system synthesizer' : name;
}

// The delays count from `now`, a reading of the page's clock; the host takes
// the list's transit off them by the wall clock read beside it. Date.now()
// counts whole milliseconds: the end of that millisecond never makes a
// message early.
function sendTimed(list: Timed[], now = clock()): void {
  if (list.length === 0 || !externalActive() || !inHost) return;
  const at = wallClock() + 1 - (clock() - now);
  invoke('midi_send', { events: list, at }).catch(() => {});
}

function panic(): void {
  if (inHost) invoke('midi_panic').catch(() => {});
}

// The engine's played events and its tick position differ by its tick shift.
function tickShift(e: AlphaTabApi): number {
  return (e as { midiTickShift?: number }).midiTickShift ?? 0;
}

// ---- forwarding -----------------------------------------------------------------------

/**
 * A batch of the player's events, newest first. Each is due the lead after
 * the moment it is heard: `heardAt` (page time, by index) for events taken as
 * the synthesiser renders them, else its place on the audible timeline.
 */
export function forwardPlayedEvents(all: readonly PlayedEvent[], heardAt?: (index: number) => number): void {
  const e = scoreEngine();
  if (!e || !externalActive()) return;
  // what went ahead as it was rendered is not sent again when it is heard
  const events = heardAt ? all : all.filter((ev) => !sentAhead.has(ev));
  const now = clock();
  const muted = mutedChannels();
  const position = (e.tickPosition ?? 0) + tickShift(e);
  const msPerTick = 60000 / (Math.max(1, lastTempo) * TICKS_PER_QUARTER);
  const { metronome, countIn } = appState().player;
  if (seekWindow && now > seekWindow.until) seekWindow = null;
  const window = seekWindow;
  const floor = lastDue;
  const timed = positionKnown && timeline.known;
  const list: Scheduled[] = [];
  events.forEach((ev, index) => {
    if (window && (ev.tick < window.tick - 1 || ev.tick > window.tick + 1000 / msPerTick)) return;
    const heard = heardAt ? heardAt(index) : timed ? timeline.timeOfTick(ev.tick, msPerTick) : null;
    let delay =
      heard !== null
        ? Math.max(0, heard + LEAD_MS - now)
        : positionKnown
          ? Math.max(0, LEAD_MS + (ev.tick - position) * msPerTick)
          : LEAD_MS;
    if (floor && ev.tick >= floor.tick) delay = Math.max(delay, floor.at - now);
    if (!lastDue || ev.tick >= lastDue.tick) lastDue = { tick: ev.tick, at: now + delay };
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
  sendTimed(orderTimed(list), now);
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
}

// ---- the choice of output ----------------------------------------------------------------

export async function listSoundOutputs(): Promise<Outputs> {
  const none: Outputs = { system: false, ports: [] };
  if (!inHost) return none;
  // an answer of another shape offers no outputs rather than breaking the choice
  const got = await invoke<Outputs | null>('midi_outputs');
  return got && typeof got === 'object' && Array.isArray(got.ports) ? got : none;
}

/** What the page offers for choice: the built-in first, the system synthesiser when there is one, then the ports. */
export function offeredOutputs(outputs: Outputs): string[] {
  return ['builtin', ...(outputs.system ? ['system'] : []), ...outputs.ports.filter((p) => !p.includes('GS Wavetable'))];
}

function store(name: string): void {
  try {
    safeStorage()?.setItem(OUTPUT_KEY, name);
  } catch {
    // the choice then lasts this session only
  }
}

function stored(): string | null {
  try {
    return safeStorage()?.getItem(OUTPUT_KEY) ?? null;
  } catch {
    return null;
  }
}

export async function selectOutput(name: string): Promise<void> {
  let chosen = name;
  if (inHost) {
    try {
      await invoke('midi_select', { name });
    } catch (err) {
      appState().say(`Cannot open ${outputLabel(name)}: ${errorText(err)}. Using the built-in synthesizer.`);
      chosen = 'builtin';
      await invoke('midi_select', { name: 'builtin' }).catch(() => {});
    }
  } else if (name !== 'builtin') {
    // a browser has no external output: silencing the page would leave nothing to hear
    appState().say(`Cannot open ${outputLabel(name)}: Not running inside the desktop host. Using the built-in synthesizer.`);
    chosen = 'builtin';
  }
  currentOutput = chosen;
  store(chosen);
  applyOutputRouting();
  appState().setPlayer({ output: chosen });
  if (isPlaying(scoreEngine()) && externalActive()) sendTimed(setupBurst());
}

export async function restoreOutput(): Promise<void> {
  if (!inHost) return selectOutput('builtin');
  const saved = stored();
  let outputs: Outputs;
  try {
    outputs = await listSoundOutputs();
  } catch {
    outputs = { system: false, ports: [] };
  }
  const keep = !!saved && (saved === 'builtin' || saved === 'system' || outputs.ports.includes(saved));
  return selectOutput(keep ? (saved as string) : outputs.system ? 'system' : 'builtin');
}

/** The host dropped an output that went away by itself (a JACK server that ended): the page's own synthesiser takes over. */
export function outputLost(name: string): void {
  if (name !== currentOutput) return;
  diagLog('midi', `lost ${name}`);
  currentOutput = 'builtin';
  applyOutputRouting();
  appState().setPlayer({ output: 'builtin' });
  appState().say(`The MIDI port ${name} is gone; playing through the built-in synthesizer.`);
}

let lostListened = false;

export function applyOutputRouting(): void {
  const e = scoreEngine();
  if (!e) return;
  if (externalActive()) {
    e.masterVolume = 0;
    e.midiEventsPlayedFilter = [...FORWARDED_TYPES];
  } else {
    e.masterVolume = 1;
    e.midiEventsPlayedFilter = [];
  }
  restPageAudio();
}

// While another output sounds, the page's own audio runs only to time the
// player: idle, it is suspended (the engine resumes it when it plays). The
// built-in output keeps it running, so that its first sound comes at once.
export const PAGE_AUDIO_REST_MS = 1500;
let restTimer: ReturnType<typeof setTimeout> | null = null;

interface PageAudio {
  state: string;
  suspend(): Promise<void>;
  resume(): Promise<void>;
}

function pageAudio(e: AlphaTabApi | null): PageAudio | null {
  const ctx = (e as { player?: { output?: { context?: PageAudio | null } } } | null)?.player?.output?.context;
  return ctx && typeof ctx.suspend === 'function' ? ctx : null;
}

function restPageAudio(): void {
  if (restTimer) clearTimeout(restTimer);
  restTimer = null;
  const e = scoreEngine();
  if (!e || isPlaying(e)) return;
  if (!externalActive()) {
    const ctx = pageAudio(e);
    if (ctx?.state === 'suspended') ctx.resume().catch(() => {});
    return;
  }
  restTimer = setTimeout(() => {
    restTimer = null;
    const ctx = pageAudio(scoreEngine());
    if (scoreEngine() === e && !isPlaying(e) && externalActive() && ctx?.state === 'running') ctx.suspend().catch(() => {});
  }, PAGE_AUDIO_REST_MS);
}

// Follows the page's engine: its played events, positions and states drive the output.
function attach(instance: AlphaTabApi | null): void {
  for (const off of offs.splice(0)) off();
  hookedQueue = null;
  dropAhead();
  if (!instance) return;
  hookRendering(instance);
  if (!lostListened) {
    lostListened = true;
    listen<string>('midi-output-lost', (name) => outputLost(String(name)));
  }
  const e = instance;
  offs.push(
    e.midiEventsPlayed.on((a: { events: PlayedEvent[] }) => {
      if (scoreEngine() === e) forwardPlayedEvents(a.events);
    }),
    e.playerPositionChanged.on((a: synth.PositionChangedEventArgs) => {
      if (scoreEngine() !== e) return;
      const tempo = [a.modifiedTempo, a.originalTempo].find((t) => !!t);
      if (tempo) lastTempo = tempo;
      if (a.currentTick > 0) positionKnown = true;
      // a seek's report says where the player goes, not what was heard
      if (a.isSeek) timeline.reset();
      else timeline.report(clock(), a.currentTime, a.currentTick + tickShift(e));
      hookRendering(e);
      if (ahead.length) flushAhead();
    }),
    e.playerStateChanged.on((a: synth.PlayerStateChangedEventArgs) => {
      if (scoreEngine() !== e) return;
      if (a.state === synth.PlayerState.Playing) positionKnown = false;
      lastDue = null;
      timeline.reset();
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
  seekWindow = { tick: tick + (e ? tickShift(e) : 0), until: clock() + SEEK_WINDOW_MS };
  lastDue = null;
  timeline.reset();
  dropAhead();
  panic();
}

export function externalPanic(): void {
  if (inHost && currentOutput !== 'builtin') panic();
}

export function sendMixerState(track: number): void {
  const list = mixerStateBytes(track);
  if (!list || !externalActive()) return;
  sendTimed(list);
}

/** After a take or a calibration: the host opens the chosen output anew. */
export function reopenOutput(): void {
  const name = currentOutput;
  if (!inHost || name === 'builtin' || isPlaying(scoreEngine())) return;
  diagLog('midi', `reopen ${name}`);
  invoke('midi_select', { name }).catch((err) => appState().say(`Cannot open ${outputLabel(name)}: ${errorText(err)}`));
}
