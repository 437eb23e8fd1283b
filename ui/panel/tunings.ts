// The tuning lists: the built-in tunings and the user's own, kept in local
// storage and read afresh by every call.
import { builtInTunings as presetList } from '../editor/tunings';
import { safeStorage } from '../base/stored';

export interface TuningEntry {
  name: string;
  /** MIDI pitches, top string first. */
  tuning: number[];
  user: boolean;
}

export const TUNINGS_KEY = 'quorvalin.tunings';

export const builtInTunings: readonly Readonly<TuningEntry>[] = presetList.map((e) =>
  Object.freeze({ name: e.name, tuning: e.pitches as number[], user: false }),
);

const isPitch = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= 127;

// A hand-edited entry without a usable name or pitch list would break every
// list that shows it: such entries are left out.
function readEntry(v: unknown): TuningEntry | null {
  if (!v || typeof v !== 'object') return null;
  const { name, tuning } = v as { name?: unknown; tuning?: unknown };
  if (typeof name !== 'string' || name.trim() === '') return null;
  if (!Array.isArray(tuning) || tuning.length === 0 || !tuning.every(isPitch)) return null;
  return { name, tuning: [...tuning], user: true };
}

export function loadUserTunings(storage: Storage | null = safeStorage()): TuningEntry[] {
  let stored: unknown;
  try {
    stored = JSON.parse(storage?.getItem(TUNINGS_KEY) ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(stored)) return [];
  return stored.map(readEntry).filter((e): e is TuningEntry => e !== null);
}

export function storeUserTunings(list: readonly TuningEntry[], storage: Storage | null = safeStorage()): void {
  try {
    storage?.setItem(TUNINGS_KEY, JSON.stringify(list.map(({ name, tuning }) => ({ name, tuning }))));
  } catch {
    // a full or refused storage keeps the list it had
  }
}

export function allTunings(storage: Storage | null = safeStorage()): TuningEntry[] {
  return [...loadUserTunings(storage), ...builtInTunings.map((e) => ({ ...e, tuning: [...e.tuning] }))];
}

/** Puts the tuning first, replacing any stored one of exactly that name. */
export function saveUserTuning(name: string, pitches: readonly number[], storage: Storage | null = safeStorage()): void {
  const rest = loadUserTunings(storage).filter((e) => e.name !== name);
  storeUserTunings([{ name, tuning: [...pitches], user: true }, ...rest], storage);
}

export function deleteUserTuning(name: string, storage: Storage | null = safeStorage()): void {
  storeUserTunings(loadUserTunings(storage).filter((e) => e.name !== name), storage);
}
