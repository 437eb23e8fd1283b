// What a Guitar Pro 7 file cannot hold as the model does, fitted for the
// writer only: the open score is changed for the length of one write and put
// back, and each loss is reported so that the user can be told.
import { model } from '@coderline/alphatab';
import type { Note, Score } from './engine';

/** A file bend is an origin, one middle value held between two offsets, and a destination. */
export const gpBendPoints = 4;

export interface GpLoss {
  /** 1-based bar number. */
  bar: number;
  track: number;
  points: number;
}

/** The four points the file keeps of a longer bend: its ends and the held run of its farthest value. */
export function fitBend(points: readonly model.BendPoint[]): model.BendPoint[] {
  const first = points[0];
  const last = points[points.length - 1];
  let peak = 1;
  for (let i = 2; i < points.length - 1; i++)
    if (Math.abs(points[i].value - first.value) > Math.abs(points[peak].value - first.value)) peak = i;
  let end = peak;
  while (end + 1 < points.length - 1 && points[end + 1].value === points[peak].value) end++;
  return [first, points[peak], points[end], last].map((p) => new model.BendPoint(p.offset, p.value));
}

/**
 * Runs `write` on the score fitted to the file form: long bends cut to four
 * points, and no drum kit on a track without a drum staff (the writer would
 * store the track as drums). Everything is put back afterwards.
 */
export function withGpLimits<T>(score: Score, write: () => T): { result: T; losses: GpLoss[] } {
  const losses: GpLoss[] = [];
  const undo: (() => void)[] = [];
  try {
    for (const track of score.tracks) {
      if (track.percussionArticulations.length > 0 && !track.staves.some((s) => s.isPercussion)) {
        const kit = track.percussionArticulations;
        track.percussionArticulations = [];
        undo.push(() => (track.percussionArticulations = kit));
      }
      for (const staff of track.staves)
        for (const bar of staff.bars)
          for (const voice of bar.voices)
            for (const beat of voice.beats)
              for (const note of beat.notes) {
                const points = note.bendPoints;
                if (!note.hasBend || !points || points.length <= gpBendPoints) continue;
                losses.push({ bar: bar.index + 1, track: track.index, points: points.length });
                (note as Note).bendPoints = fitBend(points);
                undo.push(() => (note.bendPoints = points));
              }
    }
    return { result: write(), losses };
  } finally {
    for (const u of undo.reverse()) u();
  }
}
