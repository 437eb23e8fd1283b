import { describe, expect, it } from 'vitest';
import { linkedTex } from '../testing/opsTestKit';
import { barAtTick, beatAtTick, beatOffset } from './takePosition';

// bar 0: four quarters from tick 0; bar 1: two halves from tick 3840
const score = linkedTex('\\ts 4 4 0.6.4 1.6.4 2.6.4 3.6.4 | 5.5.2 7.5.2');

describe('score positions of a take', () => {
  it.each([
    [0, 0, 0],
    [0, 2, 1920],
    [0, 9, 3840],
    [1, 1, 1920],
  ])('bar %i beat %i starts %i ticks into its bar', (bar, beat, ticks) => {
    expect(beatOffset(score, 0, bar, beat)).toBe(ticks);
  });

  it.each([
    [0, 0],
    [3839, 0],
    [3840, 1],
    [99999, 1],
  ])('tick %i lies in bar %i', (tick, bar) => {
    expect(barAtTick(score, tick)).toBe(bar);
  });

  it.each([
    // the first beat at or after the tick, else the next bar's first, else the last beat
    [960, 0, 1],
    [1000, 0, 2],
    [3000, 1, 0],
    [5000, 1, 1],
    [6000, 1, 1],
  ])('tick %i puts the cursor on bar %i beat %i', (tick, bar, beat) => {
    expect(beatAtTick(score, 0, tick)).toEqual({ bar, beat });
  });
});
