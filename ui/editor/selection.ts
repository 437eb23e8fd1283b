// The beat-range selection on one track: positions, their order and the beats
// a range covers in each bar.
import { editVoice } from './cursor';
import type { Score } from './model';
import { type EditOp, trackScoped } from './ops';
import { placeholderBeat } from './scoreParts';

export interface Pos {
  bar: number;
  beat: number;
}

export interface Selection {
  track: number;
  anchor: Pos;
  head: Pos;
}

export function comparePos(a: Pos, b: Pos): number {
  return a.bar !== b.bar ? a.bar - b.bar : a.beat - b.beat;
}

export function selectionRange(selection: Selection): { from: Pos; to: Pos } {
  const { anchor, head } = selection;
  return comparePos(anchor, head) <= 0 ? { from: anchor, to: head } : { from: head, to: anchor };
}

function beatsIn(score: Score, track: number, bar: number): number {
  return score.tracks[track]?.staves[0]?.bars[bar]?.voices[0]?.beats.length ?? 0;
}

/** First and last beat index of the range inside one bar. */
export function barSpan(score: Score, track: number, from: Pos, to: Pos, bar: number): [number, number] {
  const m = beatsIn(score, track, bar);
  const first = bar === from.bar ? from.beat : 0;
  const last = bar === to.bar ? Math.min(to.beat, m - 1) : m - 1;
  return [first, last];
}

export function coversWholeBars(score: Score, track: number, from: Pos, to: Pos): boolean {
  return from.beat === 0 && to.beat >= beatsIn(score, track, to.bar) - 1;
}

export function deleteRangeOp(from: Pos, to: Pos): EditOp {
  return trackScoped((score, c, ctx) => {
    for (let bar = from.bar; bar <= to.bar; bar++) {
      const [first, last] = barSpan(score, c.track, from, to, bar);
      const voice = editVoice(score, c.track, bar);
      if (last >= first) voice.beats.splice(first, last - first + 1);
      if (voice.beats.length === 0) voice.addBeat(placeholderBeat(ctx.duration));
    }
    const beats = beatsIn(score, c.track, from.bar);
    return { ...c, bar: from.bar, beat: Math.min(from.beat, beats - 1) };
  });
}
