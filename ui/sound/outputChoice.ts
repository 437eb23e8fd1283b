// Which output sounds, and talking to it. "builtin" is the engine's own
// synthesiser; "system" and port names are outputs the host's MIDI thread
// drives. While one of those is active the engine is silenced and reports
// what it plays, and timed lists of bytes go to the host. The choice is
// stored, restored at start, and given up when the host loses the output.
import { type AlphaTabApi } from '@coderline/alphatab';
import { inHost, invoke, listen } from '../base/host';
import { diagLog } from '../base/diag';
import { appState } from '../base/store';
import { errorText } from '../base/errors';
import { safeStorage } from '../base/stored';
import { isPlaying, scoreEngine } from './engineSlot';
import { audioTrackPlaying } from './audioTrackState';
import { FORWARDED_TYPES, type Timed, setupBurst } from './midiBytes';
import { keepOutputTime, setOutputBuffer } from './outputOrder';

export const OUTPUT_KEY = 'quorvalin.output';

export interface Outputs {
  system: boolean;
  ports: string[];
}

let currentOutput = 'builtin';

let clock = (): number => performance.now();
let clockOrigin = (): number => performance.timeOrigin;
/** Tests bring clocks of their own: the page's, and where it counts from on the wall clock. */
export function setOutputClocks(page: () => number, origin: () => number): void {
  clock = page;
  clockOrigin = origin;
}

/** The page's clock that timed lists count their delays from. */
export function pageClock(): number {
  return clock();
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

// The delays count from `now`, a reading of the page's clock, stamped as
// `at` in ms since the epoch; the host puts the stamp on its own clock and
// takes the list's way off (WebKit's clock counts whole milliseconds, which
// the host allows for). With `from` (a delay like theirs) the list replaces
// what the host holds due from then on.
export function sendTimed(list: Timed[], now = clock(), from?: number): void {
  if ((list.length === 0 && from === undefined) || !externalActive() || !inHost) return;
  const at = clockOrigin() + now;
  for (const watcher of sentWatchers) watcher(list, at);
  invoke('midi_send', from === undefined ? { events: list, at } : { events: list, at, from }).catch(() => {});
}

// what went to the host and when it was sent (wall clock): the MIDI bench
// tells the page's share of a late note from the host's
const sentWatchers = new Set<(list: readonly Timed[], at: number) => void>();
export function watchSent(watcher: (list: readonly Timed[], at: number) => void): () => void {
  sentWatchers.add(watcher);
  return () => sentWatchers.delete(watcher);
}

export function panic(): void {
  if (inHost) invoke('midi_panic').catch(() => {});
}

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

/** Hears the host's word of a lost output; once, however often it is asked. */
export function listenForLostOutput(): void {
  if (lostListened) return;
  lostListened = true;
  listen<string>('midi-output-lost', (name) => outputLost(String(name)));
}

/**
 * The page's own sound, while another output sounds, is held this far ahead
 * (from its next play): the song's events go ahead only as far as that sound
 * is held, so a fuller buffer gives them more time to reach the host.
 */
export const EXTERNAL_BUFFER_MS = 1000;
let ownBuffer: { engine: AlphaTabApi; ms: number } | null = null;

export function applyOutputRouting(): void {
  const e = scoreEngine();
  keepOutputTime(e, externalActive());
  if (!e) return;
  if (ownBuffer && ownBuffer.engine !== e) ownBuffer = null;
  if (externalActive()) {
    e.masterVolume = 0;
    e.midiEventsPlayedFilter = [...FORWARDED_TYPES];
    if (!ownBuffer) {
      const was = setOutputBuffer(e, EXTERNAL_BUFFER_MS);
      if (was !== null) ownBuffer = { engine: e, ms: was };
    }
  } else {
    e.masterVolume = 1;
    e.midiEventsPlayedFilter = [];
    if (ownBuffer) setOutputBuffer(e, ownBuffer.ms);
    ownBuffer = null;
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

export function restPageAudio(): void {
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

export function externalPanic(): void {
  if (inHost && currentOutput !== 'builtin') panic();
}

/** After a take or a calibration: the host opens the chosen output anew. */
export function reopenOutput(): void {
  const name = currentOutput;
  if (!inHost || name === 'builtin' || isPlaying(scoreEngine())) return;
  diagLog('midi', `reopen ${name}`);
  invoke('midi_select', { name }).catch((err) => appState().say(`Cannot open ${outputLabel(name)}: ${errorText(err)}`));
}
