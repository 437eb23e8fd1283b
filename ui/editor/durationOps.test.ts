import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { durationLadder, setDuration, stepDuration, toggleDot, toggleTriplet } from './durationOps';
import { at, beatAt, run, linkedTex } from '../testing/opsTestKit';

const { Duration } = model;
const c0 = at(0, 0, 4);

function oneBeat(duration: model.Duration): model.Score {
  const score = linkedTex('3.3.4');
  beatAt(score, c0).duration = duration;
  return score;
}

describe('setDuration', () => {
  it('sets the entry duration and the beat, and a placeholder stays one', () => {
    const score = linkedTex('3.3.4 | r.1');
    beatAt(score, at(1, 0, 1)).isEmpty = true;
    const ctx = { duration: Duration.Quarter };
    run(score, setDuration(Duration.Sixteenth), at(1, 0, 1), ctx);
    expect(ctx.duration).toBe(Duration.Sixteenth);
    expect([beatAt(score, at(1, 0, 1)).duration, beatAt(score, at(1, 0, 1)).isEmpty]).toEqual([Duration.Sixteenth, true]);
  });

  it('leaves dots and tuplet alone', () => {
    const score = linkedTex('3.3.8{d tu 3}');
    run(score, setDuration(Duration.Half), c0);
    const beat = beatAt(score, c0);
    expect([beat.duration, beat.dots, beat.tupletNumerator]).toEqual([Duration.Half, 1, 3]);
  });
});

describe('stepDuration', () => {
  it.each([
    ['quarter, shorter', Duration.Quarter, true, Duration.Eighth],
    ['quarter, longer', Duration.Quarter, false, Duration.Half],
    ['sixty-fourth, shorter', Duration.SixtyFourth, true, Duration.SixtyFourth],
    ['whole, longer', Duration.Whole, false, Duration.Whole],
    ['128th, shorter', Duration.OneHundredTwentyEighth, true, Duration.SixtyFourth],
    ['128th, longer', Duration.OneHundredTwentyEighth, false, Duration.SixtyFourth],
    ['256th, longer', Duration.TwoHundredFiftySixth, false, Duration.SixtyFourth],
    ['breve, shorter', Duration.DoubleWhole, true, Duration.Whole],
    ['breve, longer', Duration.DoubleWhole, false, Duration.Whole],
  ])('%s', (_name, from, shorter, to) => {
    const score = oneBeat(from);
    const ctx = { duration: Duration.Quarter };
    run(score, stepDuration(shorter), c0, ctx);
    expect(beatAt(score, c0).duration).toBe(to);
    expect(ctx.duration).toBe(to);
  });

  it('walks the whole ladder and changes a placeholder without making it real', () => {
    const score = linkedTex('r.1');
    beatAt(score, c0).isEmpty = true;
    beatAt(score, c0).duration = Duration.Whole;
    const seen = [beatAt(score, c0).duration];
    for (let i = 0; i < 7; i++) {
      run(score, stepDuration(true), c0);
      seen.push(beatAt(score, c0).duration);
    }
    expect(seen).toEqual([...durationLadder, Duration.SixtyFourth]);
    expect(beatAt(score, c0).isEmpty).toBe(true);
  });
});

describe('dots and triplets', () => {
  it.each([
    [0, 1],
    [1, 0],
    [2, 0],
  ])('%i dots toggle to %i, and the entry duration stays', (from, to) => {
    const score = linkedTex('3.3.4');
    beatAt(score, c0).dots = from;
    const ctx = { duration: Duration.Eighth };
    run(score, toggleDot, c0, ctx);
    expect(beatAt(score, c0).dots).toBe(to);
    expect(ctx.duration).toBe(Duration.Eighth);
  });

  it.each([
    ['no tuplet', -1, -1, [3, 2]],
    ['a triplet', 3, 2, [-1, -1]],
    ['a 5:4 tuplet', 5, 4, [3, 2]],
  ])('triplet on %s', (_name, num, den, expected) => {
    const score = linkedTex('3.3.8');
    beatAt(score, c0).tupletNumerator = num;
    beatAt(score, c0).tupletDenominator = den;
    run(score, toggleTriplet, c0);
    expect([beatAt(score, c0).tupletNumerator, beatAt(score, c0).tupletDenominator]).toEqual(expected);
  });
});
