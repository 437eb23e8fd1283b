// What the marker, text, chord and tempo dialogs start from: read from the
// score at the cursor when the dialog opens.
import type { Cursor } from '../../editor/cursor';
import { cursorBeat } from '../../editor/cursor';
import type { Score } from '../../editor/model';

export const tempoMin = 20;
export const tempoMax = 400;

export function markerStart(score: Score, c: Cursor): string {
  return score.masterBars[c.bar]?.section?.text ?? '';
}

export function beatTextStart(score: Score, c: Cursor): string {
  return cursorBeat(score, c)?.text ?? '';
}

export function chordStart(score: Score, c: Cursor): string {
  return cursorBeat(score, c)?.chord?.name ?? '';
}

/**
 * The bar's first tempo change, else the score's tempo (not the one in force
 * at the bar). Files may hold fractions, which the whole-number field would
 * refuse: made whole here.
 */
export function tempoStart(score: Score, c: Cursor): number {
  const first = score.masterBars[c.bar]?.tempoAutomations[0];
  return Math.round(first ? first.value : score.tempo);
}
