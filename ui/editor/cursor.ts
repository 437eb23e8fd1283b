// The editing position and its movements. Pure: each function reads the score
// and answers a new cursor; the editor document installs it.
import type { Bar, Beat, Note, Score, Staff, Voice } from './model';
import { barFill, stringCountOf } from './scoreParts';

/** string 1 is the lowest-pitched string, the bottom tablature line. */
export interface Cursor {
  track: number;
  bar: number;
  beat: number;
  string: number;
}

export type RightMove =
  | { kind: 'move'; cursor: Cursor }
  | { kind: 'appendBeat' }
  | { kind: 'appendBar' }
  | { kind: 'none' };

export const defaultCursor: Readonly<Cursor> = { track: 0, bar: 0, beat: 0, string: 1 };

const limit = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));

// ---- accessors: the editor edits staff 0 and voice 0 only --------------------

export function editStaff(score: Score, t: number): Staff {
  return score.tracks[t].staves[0];
}

export function editBar(score: Score, t: number, b: number): Bar {
  return editStaff(score, t).bars[b];
}

export function editVoice(score: Score, t: number, b: number): Voice {
  return editBar(score, t, b).voices[0];
}

export function editBeat(score: Score, t: number, b: number, i: number): Beat | null {
  const voice = score.tracks[t]?.staves[0]?.bars[b]?.voices[0];
  return voice?.beats[i] ?? null;
}

export function cursorBeat(score: Score, c: Cursor): Beat | null {
  return editBeat(score, c.track, c.bar, c.beat);
}

export function cursorNote(score: Score, c: Cursor): Note | null {
  // searched directly: the string lookup holds no drum notes
  return cursorBeat(score, c)?.notes.find((n) => n.string === c.string) ?? null;
}

export function isDrumTrack(score: Score, c: Cursor): boolean {
  return !!score.tracks[c.track]?.staves[0]?.isPercussion;
}

// ---- cursor functions ---------------------------------------------------------

function beatCount(score: Score, t: number, b: number): number {
  return score.tracks[t]?.staves[0]?.bars[b]?.voices[0]?.beats.length ?? 0;
}

export function clampCursor(score: Score, c: Cursor): Cursor {
  const track = limit(c.track, 0, score.tracks.length - 1);
  const bar = limit(c.bar, 0, score.masterBars.length - 1);
  const n = beatCount(score, track, bar);
  const beat = n === 0 ? 0 : limit(c.beat, 0, n - 1);
  const strings = stringCountOf(editStaff(score, track));
  const string = strings === 0 ? 1 : limit(c.string, 1, strings);
  return { track, bar, beat, string };
}

export function decideRight(score: Score, c: Cursor): RightMove {
  const n = beatCount(score, c.track, c.bar);
  if (c.beat < n - 1) return { kind: 'move', cursor: { ...c, beat: c.beat + 1 } };
  const fill = barFill(editBar(score, c.track, c.bar));
  if (fill === 'short') return { kind: 'appendBeat' };
  if (c.bar < score.masterBars.length - 1) return { kind: 'move', cursor: { ...c, bar: c.bar + 1, beat: 0 } };
  if (fill === 'empty') return { kind: 'none' };
  return { kind: 'appendBar' };
}

export function stepLeft(score: Score, c: Cursor): Cursor {
  if (c.beat > 0) return { ...c, beat: c.beat - 1 };
  if (c.bar > 0) return { ...c, bar: c.bar - 1, beat: Math.max(0, beatCount(score, c.track, c.bar - 1) - 1) };
  return c;
}

export function moveString(score: Score, c: Cursor, n: number): Cursor {
  return clampCursor(score, { ...c, string: c.string + n });
}

export function barStart(score: Score, c: Cursor): Cursor {
  return clampCursor(score, { ...c, beat: 0 });
}

export function barEnd(score: Score, c: Cursor): Cursor {
  return clampCursor(score, { ...c, beat: beatCount(score, c.track, c.bar) - 1 });
}

export function gotoBar(score: Score, c: Cursor, i: number): Cursor {
  return clampCursor(score, { ...c, bar: i, beat: 0 });
}

export function toTrack(score: Score, c: Cursor, i: number): Cursor {
  const target = limit(i, 0, score.tracks.length - 1);
  if (target === c.track) return c;
  const position = cursorBeat(score, c)?.displayStart ?? 0;
  let beat = 0;
  const beats = score.tracks[target].staves[0]?.bars[c.bar]?.voices[0]?.beats ?? [];
  beats.forEach((b, k) => {
    if (b.displayStart <= position) beat = k;
  });
  const fromTop = stringCountOf(editStaff(score, c.track)) - c.string;
  const string = stringCountOf(editStaff(score, target)) - fromTop;
  return clampCursor(score, { track: target, bar: c.bar, beat, string });
}

export function markerBars(score: Score): number[] {
  const bars: number[] = [];
  score.masterBars.forEach((mb, n) => {
    if (mb.section) bars.push(n);
  });
  return bars;
}

export function prevMarker(score: Score, c: Cursor): Cursor {
  const before = markerBars(score).filter((n) => n < c.bar);
  return before.length > 0 ? gotoBar(score, c, before[before.length - 1]) : c;
}

export function nextMarker(score: Score, c: Cursor): Cursor {
  const after = markerBars(score).find((n) => n > c.bar);
  return after !== undefined ? gotoBar(score, c, after) : c;
}
