import { model } from '@coderline/alphatab';
import { cursorBeat } from './cursor';
import { type EditOp, trackScoped } from './ops';

const { Duration } = model;

/** The durations the shorter/longer steps walk, longest first. */
export const durationLadder: readonly model.Duration[] = [
  Duration.Whole,
  Duration.Half,
  Duration.Quarter,
  Duration.Eighth,
  Duration.Sixteenth,
  Duration.ThirtySecond,
  Duration.SixtyFourth,
];

/** Sets the entry duration and the cursor beat's duration (a placeholder stays one). */
export function setDuration(duration: model.Duration): EditOp {
  return trackScoped((score, c, ctx) => {
    ctx.duration = duration;
    const beat = cursorBeat(score, c);
    if (beat) beat.duration = duration;
    return c;
  });
}

/**
 * The ladder value one step shorter or longer. A value beyond either end of the
 * ladder (a 128th, a breve) comes back to the nearest end rather than jumping.
 */
function stepOnLadder(duration: model.Duration, shorter: boolean): model.Duration {
  const i = durationLadder.indexOf(duration);
  if (i < 0) return duration < Duration.Whole ? Duration.Whole : Duration.SixtyFourth;
  const next = Math.min(durationLadder.length - 1, Math.max(0, i + (shorter ? 1 : -1)));
  return durationLadder[next];
}

export function stepDuration(shorter: boolean): EditOp {
  return trackScoped((score, c, ctx) => {
    const beat = cursorBeat(score, c);
    if (!beat) return c;
    beat.duration = stepOnLadder(beat.duration, shorter);
    ctx.duration = beat.duration;
    return c;
  });
}

/** One dot on, or every dot off. */
export const toggleDot: EditOp = trackScoped((score, c) => {
  const beat = cursorBeat(score, c);
  if (beat) beat.dots = beat.dots === 0 ? 1 : 0;
  return c;
});

/** A 3:2 triplet on, or any tuplet replaced by one; a triplet off. */
export const toggleTriplet: EditOp = trackScoped((score, c) => {
  const beat = cursorBeat(score, c);
  if (!beat) return c;
  const isTriplet = beat.tupletNumerator === 3 && beat.tupletDenominator === 2;
  beat.tupletNumerator = isTriplet ? -1 : 3;
  beat.tupletDenominator = isTriplet ? -1 : 2;
  return c;
});
