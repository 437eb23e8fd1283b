// The tuning lists: the built-in tunings and the user's own, kept in local
// storage and read afresh by every call.
import { safeStorage } from '../base/stored';

export interface TuningEntry {
  name: string;
  /** MIDI pitches, top string first. */
  tuning: number[];
  user: boolean;
}

export const TUNINGS_KEY = 'quorvalin.tunings';

const t = (name: string, pitches: string): TuningEntry => ({ name, tuning: pitches.split(' ').map(Number), user: false });

export const builtInTunings: readonly Readonly<TuningEntry>[] = [
  t('Guitar 7 strings', '64 59 55 50 45 40 35'),
  t('Guitar Standard', '64 59 55 50 45 40'),
  t('Guitar Dropped D', '64 59 55 50 45 38'),
  t('Guitar Open A', '64 61 57 52 45 40'),
  t('Guitar Open C', '64 60 55 48 43 36'),
  t('Guitar Open Cmin', '63 60 55 48 43 36'),
  t('Guitar Open D', '62 57 54 50 45 38'),
  t('Guitar Open Dmin', '62 57 53 50 45 38'),
  t('Guitar Open Dsus4', '62 57 55 50 45 38'),
  t('Guitar Open E', '64 59 56 52 47 40'),
  t('Guitar Open Emin', '64 59 55 52 47 40'),
  t('Guitar Open Esus11', '64 59 55 52 45 40'),
  t('Guitar Open F', '65 60 53 48 45 41'),
  t('Guitar Open G', '62 59 55 50 43 38'),
  t('Guitar Alternative', '67 64 57 50 43 36'),
  t('Guitar Nashville', '64 59 67 62 57 52'),
  t('Guitar Eb', '63 58 54 49 44 39'),
  t('Bass 6 strings', '48 43 38 33 28 23'),
  t('Bass 5 strings', '43 38 33 28 23'),
  t('Banjo Open G', '62 59 55 50 67'),
  t('Banjo Dropped C', '62 59 55 48 67'),
  t('Banjo Open D', '62 57 54 50 69'),
  t('Banjo G minor', '62 58 55 50 67'),
  t('Banjo G Modal', '62 57 55 50 67'),
  t('Bass Standard', '43 38 33 28'),
  t('Bass Dropped D', '43 38 33 26'),
  t('Bass Eb', '42 37 32 27'),
  t('Mandolin Standard', '76 69 62 55'),
].map((e) => Object.freeze({ ...e, tuning: Object.freeze(e.tuning) as number[] }));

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
