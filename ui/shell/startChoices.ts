// What the start screen offers: its three new-score tiles, the tunings of the
// guitar and bass tiles with their texts, and the texts of its recent rows.
import { presetTunings, startTunings } from '../editor/scoreParts';
import { type TuningEntry, loadUserTunings } from '../panel/tunings';
import type { IconName } from './toolbar/icons';

export type TileKind = 'guitar' | 'bass' | 'band';
export type TunedKind = 'guitar' | 'bass';

export const startTiles: readonly { kind: TileKind; title: string; icon: IconName }[] = [
  { kind: 'guitar', title: 'Guitar', icon: 'guitar' },
  { kind: 'bass', title: 'Bass', icon: 'bass' },
  { kind: 'band', title: 'Band', icon: 'band' },
];

export const BAND_SUBTITLE = 'Guitar, bass and drums';

export interface SavedStartTuning {
  key: string;
  name: string;
  pitches: number[];
}

const SAVED = 'saved:';

/** A user tuning whose highest pitch is at most 48 is a bass tuning. */
export function savedStartTunings(kind: TunedKind, list: readonly TuningEntry[] = loadUserTunings()): SavedStartTuning[] {
  return list
    .filter((t) => t.tuning.length > 0 && (Math.max(...t.tuning) <= 48) === (kind === 'bass'))
    .map((t) => ({ key: SAVED + t.name, name: t.name, pitches: [...t.tuning] }));
}

export function tuningLabel(name: string): string {
  const text = name.replace(/^Guitar /, '').replace(/^Bass (\d)/, '$1-string');
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function startTuningText(key: string): string {
  return key.startsWith(SAVED) ? key.slice(SAVED.length) : tuningLabel(key);
}

/** The pitches under a key; undefined gives the kind's default tuning. */
export function startTuningPitches(
  kind: TunedKind,
  key: string,
  saved: readonly SavedStartTuning[] = savedStartTunings(kind),
): number[] | undefined {
  // own keys only: a key such as "constructor" names no tuning
  if (Object.prototype.hasOwnProperty.call(presetTunings, key)) return [...presetTunings[key]];
  const mine = saved.find((s) => s.key === key);
  return mine ? [...mine.pitches] : undefined;
}

export function firstStartTuning(kind: TunedKind): string {
  return startTunings[kind][0];
}

const DAY = 86_400_000;

/** Whole 24-hour spans back from now: Today, Yesterday, n days ago, then the date. */
export function relativeDay(time: number | null | undefined, now: number = Date.now()): string {
  if (!time) return '';
  const days = Math.floor((now - time) / DAY);
  if (days < 1) return 'Today';
  if (days < 2) return 'Yesterday';
  if (days < 7) return `${days} days ago`;
  return new Date(time).toLocaleDateString();
}

/** A file name split at its last dot; a leading dot does not start an extension. */
export function splitFileName(fileName: string): { name: string; ext: string } {
  const dot = fileName.lastIndexOf('.');
  if (dot <= 0) return { name: fileName, ext: '' };
  return { name: fileName.slice(0, dot), ext: fileName.slice(dot + 1) };
}

/** The tempo a template form creates with: whole, 120 for 0 or no number, within 20..400. */
export function clampTempo(typed: string | number): number {
  const text = typeof typed === 'string' ? typed.trim() : typed;
  const n = Math.round(Number(text === '' ? NaN : text));
  if (Number.isNaN(n) || n === 0) return 120;
  return Math.max(20, Math.min(400, n));
}
