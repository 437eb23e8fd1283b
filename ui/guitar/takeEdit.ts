// The edit that writes a take's heard notes into its track as tablature:
// quantised, fingered, and written over a range of bars.
import type { Cursor } from '../editor/cursor';
import { editorDoc } from '../editor/editorDoc';
import type { Score } from '../editor/model';
import { trackScoped, type EditOp } from '../editor/ops';
import { openPitches } from './link';
import { inputStore } from './stores';
import type { Take } from './takeRecord';
import { takeTicksPerMs } from './takePosition';
import { fingerNotes, quantizeNotes, type ScoreNote } from './transcribe';
import { writeTakeBars } from './writeBars';

export interface TakeOp extends EditOp {
  lastEnd: number;
  segments: readonly unknown[];
}

export function takeEditOp(take: Take, notes: ScoreNote[], toBar: number, writeFrom = take.fromBar): TakeOp | null {
  const score = editorDoc.score;
  const { fromBar, offset } = take;
  if (fromBar > toBar || !score.masterBars[toBar]) return null;
  const prefs = inputStore.getState().prefs;
  const perMs = takeTicksPerMs(take);
  const origin = score.masterBars[fromBar].start;
  const last = score.masterBars[toBar];
  const segments = quantizeNotes(notes, {
    rests: prefs.rests,
    from: origin + offset,
    to: last.start + last.calculateDuration(),
    origin,
    tolerance: Math.round(60 * perMs),
    scrape: Math.round(100 * perMs),
  });
  const fingerings = fingerNotes(segments, openPitches(score, take.track), prefs.maxFret, prefs.octave);
  const writer = writeTakeBars(segments, fingerings, writeFrom, toBar, writeFrom === fromBar ? offset : 0);
  const op = trackScoped(((s: Score, c: Cursor, ctx) => {
    writer(s, { ...c, track: take.track }, ctx);
    return c;
  }) as TakeOp);
  op.lastEnd = segments.length ? segments[segments.length - 1].end : origin + offset;
  op.segments = segments;
  return op;
}
