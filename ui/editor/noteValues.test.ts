import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { denominatorTicks, noteValues } from './noteValues';

const { Duration } = model;

describe('note values', () => {
  it.each([
    [Duration.Whole, 0, false, 3840], [Duration.Half, 1, false, 2880], [Duration.Quarter, 0, true, 640],
    [Duration.Sixteenth, 1, false, 360], [Duration.ThirtySecond, 1, false, 180], [Duration.ThirtySecond, 0, true, 80],
    [Duration.SixtyFourth, 0, false, 60],
  ])('duration %i with %i dots, triplet %s, lasts %i ticks', (duration, dots, triplet, ticks) => {
    expect(noteValues.filter((v) => v.duration === duration && v.dots === dots && v.triplet === triplet)
      .map((v) => v.ticks)).toEqual([ticks]);
  });

  it('lists each length once, longest first, each a whole number of ticks', () => {
    const ticks = noteValues.map((v) => v.ticks);
    expect(ticks).toEqual([...new Set(ticks)].sort((a, b) => b - a));
    expect(ticks.every(Number.isInteger)).toBe(true);
  });

  it.each([[4, 960], [8, 480], [2, 1920], [16, 240]])('a 1/%i click lasts %i ticks', (den, ticks) => {
    expect(denominatorTicks(den)).toBe(ticks);
  });
});
