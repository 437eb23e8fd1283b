// Note values in the engine's ticks (960 a quarter): the one table the MIDI
// import, the guitar take and the click maths all read.
import { model } from '@coderline/alphatab';

const { Duration } = model;

export const ticksPerQuarter = 960;
export const wholeTicks = 4 * ticksPerQuarter;

export interface NoteValue {
  ticks: number;
  duration: model.Duration;
  dots: number;
  triplet: boolean;
}

const value = (duration: model.Duration, dots = 0, triplet = false): NoteValue => {
  const plain = wholeTicks / duration;
  const ticks = triplet ? (plain * 2) / 3 : dots ? plain * 1.5 : plain;
  return { ticks, duration, dots, triplet };
};

/** Straight, dotted and triplet values down to a sixty-fourth, longest first. */
export const noteValues: readonly NoteValue[] = Object.freeze(
  [
    value(Duration.Whole), value(Duration.Half, 1), value(Duration.Half), value(Duration.Quarter, 1),
    value(Duration.Quarter), value(Duration.Eighth, 1), value(Duration.Quarter, 0, true), value(Duration.Eighth),
    value(Duration.Sixteenth, 1), value(Duration.Eighth, 0, true), value(Duration.Sixteenth),
    value(Duration.ThirtySecond, 1), value(Duration.Sixteenth, 0, true), value(Duration.ThirtySecond),
    value(Duration.ThirtySecond, 0, true), value(Duration.SixtyFourth),
  ].sort((a, b) => b.ticks - a.ticks),
);

/** Ticks of one denominator note: the length of one click of the metronome, also in compound time. */
export function denominatorTicks(denominator: number): number {
  return wholeTicks / denominator;
}
