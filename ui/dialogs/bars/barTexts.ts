// The texts and small calculations of the bar dialogs, apart from their drawing.
import type { BarClip } from '../../editor/clipboard';
import { barNumber } from './barFields';

export type TrackChoice = 'all' | 'one';
export type PasteMode = 'insert' | 'replace';

export function copiedText(first: number, last: number, allTracks: boolean): string {
  return `Copied bars ${barNumber(first)}–${barNumber(last)} (${allTracks ? 'all tracks' : 'active track'})`;
}

export function clipHint(clip: BarClip, cursorBar: number): string {
  const bars = clip.to - clip.from + 1;
  const tracks = clip.track === undefined ? 'all tracks' : 'one track';
  return `${bars} bar(s) of ${tracks} at bar ${barNumber(cursorBar)}.`;
}

export const denominators = [1, 2, 4, 8, 16, 32] as const;

const keyNames = ['C♭', 'G♭', 'D♭', 'A♭', 'E♭', 'B♭', 'F', 'C', 'G', 'D', 'A', 'E', 'B', 'F♯', 'C♯'];

/** The key numbers −7 (seven flats) to 7 (seven sharps) with their texts. */
export function keyText(key: number): string {
  const signs = key === 0 ? 'no accidentals' : key > 0 ? `${key}♯` : `${-key}♭`;
  return `${keyNames[key + 7]} (${signs})`;
}

export const keyChoices: readonly { value: number; text: string }[] = keyNames.map((_, i) => ({
  value: i - 7,
  text: keyText(i - 7),
}));

/** Repeat count 0 means no repeat close: the dialog then offers 2. */
export const repeatStart = (count: number): number => (count > 0 ? count : 2);

/** Ending k (1 to 8) is bit k − 1 of the mask. */
export const hasEnding = (mask: number, k: number): boolean => (mask & (1 << (k - 1))) !== 0;

export function setEnding(mask: number, k: number, on: boolean): number {
  const bit = 1 << (k - 1);
  return on ? mask | bit : mask & ~bit;
}
