// The page's end of the guitar input: preferences, listen holds, the host's
// input commands and the stream of detection events.
import { editorDoc } from '../editor/editorDoc';
import { editStaff } from '../editor/cursor';
import type { Score } from '../editor/model';
import { openPitch, stringCountOf } from '../editor/scoreParts';
import { channel, inHost, invoke } from '../base/host';
import { appState } from '../base/store';
import type { DetectionSettings, InputEvent } from './events';
import { inputStore, storeInputPrefs, type HeardEntry, type InputPrefs } from './stores';
import { errorText } from '../base/errors';

export const browserText = 'Recording from a guitar needs the desktop app.';

type Listener = (event: InputEvent) => void;

const listenHolds = new Set<string>();
const inputListeners = new Set<Listener>();
let checkOverrides: Partial<InputPrefs> = {};
let lastSent = '';
let clockOffset = 0;
// a run the host was asked to start and not yet asked to stop, even when an
// error has ended its analysis: its capture stream stays open until stopped
let runOpen = false;
let pendingStart: Promise<boolean> | null = null;
let runChannel: { close(): void } | null = null;

const set = (partial: Partial<ReturnType<typeof inputStore.getState>>) => inputStore.setState(partial);

export function invokeHost<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(command, args).catch((e: unknown) => {
    throw errorText(e);
  });
}

export function setInputPrefs(fields: Partial<InputPrefs>): void {
  const prefs = { ...inputStore.getState().prefs, ...fields } as InputPrefs;
  set({ prefs });
  storeInputPrefs(prefs);
  const has = (k: string) => Object.prototype.hasOwnProperty.call(fields, k);
  if (has('device') || has('channel') || has('monitor')) {
    if (inputStore.getState().listening) void restartInput();
  } else if (has('monitorOutput') || has('monitorDb') || has('monitorTone')) {
    void sendMonitor();
  } else {
    syncDetectionSettings();
  }
}

export function outputLatency(): number {
  const value = inputStore.getState().prefs.latency?.[appState().player.output];
  return typeof value === 'number' && Number.isFinite(value) ? Math.max(0, value) : 0;
}

export function setOutputLatency(ms: number): void {
  const latency = { ...inputStore.getState().prefs.latency, [appState().player.output]: Math.max(0, Math.round(ms)) };
  setInputPrefs({ latency });
}

export async function listInputDevices(): Promise<{ id: string; name: string; channels: number; isDefault: boolean }[]> {
  return inHost ? invokeHost('audio_inputs') : [];
}

export async function listOutputDevices(): Promise<{ id: string; name: string; isDefault?: boolean }[]> {
  return inHost ? invokeHost('audio_outputs') : [];
}

export async function sendMonitor(): Promise<void> {
  const { listening, prefs } = inputStore.getState();
  if (!listening) return;
  try {
    await invokeHost('monitor_set', {
      enabled: prefs.monitor,
      output: prefs.monitorOutput,
      volumeDb: prefs.monitorDb,
      tone: prefs.monitorTone,
    });
  } catch (e) {
    appState().say(`Cannot play the guitar: ${errorText(e)}`);
  }
}

export async function monitorLatency(): Promise<number> {
  if (!inHost || !inputStore.getState().listening) return 0;
  return invokeHost<number>('monitor_latency');
}

/** Open pitch of each string, the lowest first; none for a drum track. */
export function openPitches(score: Score, track: number): number[] {
  const staff = score.tracks[track] ? editStaff(score, track) : null;
  if (!staff || staff.isPercussion) return [];
  const out: number[] = [];
  for (let s = 1; s <= stringCountOf(staff); s++) out.push(openPitch(staff, s));
  return out;
}

export function detectionSettings(): DetectionSettings {
  const pitches = openPitches(editorDoc.score, editorDoc.cursor.track);
  const v = { ...inputStore.getState().prefs, ...checkOverrides } as InputPrefs;
  return {
    lowMidi: pitches.length ? Math.min(...pitches) : 40,
    highMidi: pitches.length ? Math.max(...pitches) + v.maxFret : 88,
    gateDb: v.gateDb,
    power: v.power,
    pickDb: v.pickDb,
    retriggerDb: v.retriggerDb,
    clarity: v.clarity,
    dead: v.dead,
    deadDb: v.deadDb,
  };
}

export function setCheckOverrides(values: Partial<InputPrefs> | null): void {
  checkOverrides = values ? { ...values } : {};
  syncDetectionSettings();
}

export function syncDetectionSettings(): void {
  if (!inputStore.getState().listening) return;
  const settings = detectionSettings();
  const text = JSON.stringify(settings);
  if (text === lastSent) return;
  lastSent = text;
  invokeHost('input_settings', { settings }).catch(() => {});
}

editorDoc.subscribe(syncDetectionSettings);

export function measureClockOffset(): void {
  const samples: number[] = [];
  for (let i = 0; i < 5; i++) samples.push(Date.now() - performance.now());
  samples.sort((a, b) => a - b);
  clockOffset = samples[2];
}

export function pageTime(t: number): number {
  return t - clockOffset;
}

export function onInputEvent(listener: Listener): () => void {
  const entry: Listener = (e) => listener(e);
  inputListeners.add(entry);
  return () => {
    inputListeners.delete(entry);
  };
}

export async function holdInput(reason: string): Promise<boolean> {
  listenHolds.add(reason);
  if (inputStore.getState().listening) return true;
  const ok = await startInput();
  // a hold that could not open the input keeps nothing open for others
  if (!ok) listenHolds.delete(reason);
  return ok;
}

export function releaseInput(reason: string): void {
  listenHolds.delete(reason);
  if (listenHolds.size > 0) return;
  if (inputStore.getState().listening) set({ listening: false, db: -120, hz: 0 });
  if (runOpen) stopRun();
}

function stopRun(): Promise<unknown> {
  runOpen = false;
  runChannel = null;
  return invokeHost('input_stop').catch(() => {});
}

export async function restartInput(): Promise<boolean> {
  await stopRun();
  set({ listening: false });
  return startInput();
}

/** One start at a time: a start asked for while one is pending shares it. */
export function startInput(): Promise<boolean> {
  if (pendingStart) return pendingStart;
  pendingStart = doStart().finally(() => {
    pendingStart = null;
  });
  return pendingStart;
}

/**
 * From now on the input is a WAV file that the host replays in real time, as
 * if a guitar played it into the chosen channel; the next start or device
 * change goes back to the device. For automation, which checks takes against
 * a known recording. `at`: the wall-clock time (ms since the epoch) at
 * which the file's first sample sounds; without it, as soon as the host starts it.
 */
export async function replayInputFile(path: string, at?: number): Promise<boolean> {
  if (pendingStart) await pendingStart.catch(() => false);
  pendingStart = doStart(path, at).finally(() => {
    pendingStart = null;
  });
  return pendingStart;
}

async function doStart(file: string | null = null, at?: number): Promise<boolean> {
  if (!inHost) {
    set({ error: browserText });
    return false;
  }
  const ch = channel<InputEvent>((e) => {
    // events of an older run that is still draining change nothing
    if (ch === runChannel) handleInputEvent(e);
  });
  runChannel = ch;
  measureClockOffset();
  const settings = detectionSettings();
  lastSent = JSON.stringify(settings);
  const { prefs } = inputStore.getState();
  try {
    runOpen = true;
    if (file === null) {
      await invokeHost('input_start', {
        device: prefs.device,
        channel: prefs.channel,
        lowLatency: prefs.monitor,
        settings,
        onEvent: ch,
      });
    } else await invokeHost('input_start_file', { path: file, channel: prefs.channel, settings, onEvent: ch, ...(at === undefined ? {} : { at }) });
  } catch (e) {
    if (runChannel === ch) runChannel = null;
    runOpen = false;
    set({ listening: false, error: errorText(e) });
    return false;
  }
  set({ listening: true, error: null });
  void sendMonitor();
  return true;
}

function heardEntry(e: InputEvent): HeardEntry | null {
  if (e.kind !== 'note' && e.kind !== 'rejected') return null;
  return {
    t: e.t,
    midi: e.midi ?? null,
    power: e.kind === 'note' && e.power === true,
    clarity: e.clarity ?? 0,
    strength: e.strength ?? 0,
    level: e.level ?? 0,
    verdict: e.kind === 'note' ? (e.midi == null ? 'dead' : 'note') : e.reason,
  };
}

export function handleInputEvent(e: InputEvent): void {
  switch (e.kind) {
    case 'started':
      set({ deviceName: e.device });
      break;
    case 'level':
      set({ db: e.db, hz: e.hz });
      break;
    case 'note':
    case 'rejected': {
      const entry = heardEntry(e);
      if (entry) set({ heard: [entry, ...inputStore.getState().heard].slice(0, 40) });
      break;
    }
    case 'error':
      set({ error: e.message, listening: false });
      appState().say(`Guitar input stopped: ${e.message}`);
      break;
    default:
      break;
  }
  for (const listener of [...inputListeners]) listener(e);
}

/** For tests: forget every hold and run. */
export function resetInputLink(): void {
  listenHolds.clear();
  inputListeners.clear();
  checkOverrides = {};
  lastSent = '';
  runOpen = false;
  pendingStart = null;
  runChannel = null;
}
