import { describe, expect, it } from 'vitest';
import { barIndex, barNumber, barRange, clampNumber } from './barFields';

describe('bar numbers', () => {
  it('count from 1 on screen and from 0 in the operations', () => {
    expect([0, 4, 99].map(barNumber)).toEqual([1, 5, 100]);
    expect([1, 5, 100].map(barIndex)).toEqual([0, 4, 99]);
  });
});

describe('clampNumber', () => {
  it.each([
    [5, 0, 99, 5],
    [-3, 0, 99, 0],
    [150, 0, 99, 99],
    [1000, 1, 999, 999],
    [0, 1, 999, 1],
    [2.6, 0, 99, 3],
    [Number.NaN, 20, 400, 20],
    [-30, -24, 24, -24],
  ])('%d in %d..%d is %d', (value, min, max, out) => {
    expect(clampNumber(value, min, max)).toBe(out);
  });
});

describe('barRange', () => {
  it.each([
    // from, to, bars -> first, last (indices)
    [2, 5, 8, 1, 4],
    [5, 2, 8, 1, 4],
    [3, 3, 8, 2, 2],
    [0, 4, 8, 0, 3],
    [1, 12, 8, 0, 7],
    [12, 10, 8, 7, 7],
    [0, 0, 1, 0, 0],
  ])('From %d To %d of %d bars is %d..%d', (from, to, bars, first, last) => {
    expect(barRange(from, to, bars)).toEqual({ first, last });
  });
});
