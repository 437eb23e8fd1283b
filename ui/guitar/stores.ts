// The guitar input's two observable stores and its preferences.
import { createStore } from 'zustand/vanilla';
import { isFiniteNumber, isPlainObject, oneOf, readStoredSettings, safeStorage } from '../base/stored';

export const INPUT_KEY = 'quorvalin.input';

export interface InputPrefs {
  device: string | null;
  channel: number;
  gateDb: number;
  power: 'auto' | 'always' | 'off';
  octave: boolean;
  rests: boolean;
  maxFret: number;
  countIn: number;
  pickDb: number;
  retriggerDb: number;
  clarity: number;
  dead: 'write' | 'ignore';
  deadDb: number;
  latency: Record<string, number>;
  monitor: boolean;
  monitorOutput: string | null;
  monitorDb: number;
  monitorTone: 'dry' | 'clean' | 'drive';
  [unknown: string]: unknown;
}

export const defaultInputPrefs: Readonly<InputPrefs> = Object.freeze({
  device: null,
  channel: 0,
  gateDb: -50,
  power: 'auto',
  octave: false,
  rests: true,
  maxFret: 22,
  countIn: 4,
  pickDb: 3,
  retriggerDb: 6,
  clarity: 0.7,
  dead: 'write',
  deadDb: 12,
  latency: {},
  monitor: false,
  monitorOutput: null,
  monitorDb: 0,
  monitorTone: 'clean',
});

/** What "Reset to defaults" puts back: the detection settings, not the device or the monitor. */
export const detectionDefaults = Object.freeze(
  (({ gateDb, pickDb, retriggerDb, clarity, dead, deadDb }) => ({ gateDb, pickDb, retriggerDb, clarity, dead, deadDb }))(
    defaultInputPrefs,
  ),
);

/** The defaults with the stored object laid over them key by key, each of its default's kind. */
export function loadInputPrefs(store: Storage | null = safeStorage()): InputPrefs {
  return readStoredSettings<InputPrefs>(
    INPUT_KEY,
    defaultInputPrefs,
    {
      power: oneOf('auto', 'always', 'off'),
      dead: oneOf('write', 'ignore'),
      monitorTone: oneOf('dry', 'clean', 'drive'),
      latency: (v) => isPlainObject(v) && Object.values(v).every(isFiniteNumber),
    },
    store,
  );
}

export function storeInputPrefs(prefs: InputPrefs, store: Storage | null = safeStorage()): void {
  try {
    store?.setItem(INPUT_KEY, JSON.stringify(prefs));
  } catch {
    // lives in the store for this page's life only
  }
}

export type Verdict = 'note' | 'dead' | 'weak' | 'sameNote' | 'unclear';

export interface HeardEntry {
  t: number;
  midi: number | null;
  power: boolean;
  clarity: number;
  strength: number;
  level: number;
  verdict: Verdict;
}

export interface InputState {
  prefs: InputPrefs;
  listening: boolean;
  deviceName: string;
  db: number;
  hz: number;
  error: string | null;
  recording: boolean;
  heard: HeardEntry[];
}

export const inputStore = createStore<InputState>()(() => ({
  prefs: loadInputPrefs(),
  listening: false,
  deviceName: '',
  db: -120,
  hz: 0,
  error: null,
  recording: false,
  heard: [],
}));

export type CheckStep = 'idle' | 'quiet' | 'notes' | 'muted' | 'done';

export interface CheckValues {
  gateDb?: number;
  pickDb?: number;
  retriggerDb?: number;
  clarity?: number;
  deadDb?: number;
  dead?: 'write' | 'ignore';
}

export interface CheckState {
  step: CheckStep;
  left: number;
  count: number;
  result: CheckValues | null;
  notes: string[];
}

export const checkStore = createStore<CheckState>()(() => ({
  step: 'idle',
  left: 0,
  count: 0,
  result: null,
  notes: [],
}));
