// The guitar input's two stores as the rest of the page reads them. The
// guitar input fills them when it is built; until then they only hold their
// starting values.
import { createStore } from 'zustand/vanilla';

export interface InputPrefs {
  countIn: number;
  [key: string]: unknown;
}

export interface InputState {
  recording: boolean;
  prefs: InputPrefs;
  listening: boolean;
  deviceName: string | null;
  error: string | null;
}

export const inputStore = createStore<InputState>()(() => ({
  recording: false,
  prefs: { countIn: 4 },
  listening: false,
  deviceName: null,
  error: null,
}));

export interface CheckState {
  step: string;
  left: number;
  count: number;
  result: unknown;
  notes: readonly unknown[];
}

export const checkStore = createStore<CheckState>()(() => ({
  step: 'idle',
  left: 0,
  count: 0,
  result: null,
  notes: [],
}));
