import { describe, expect, it } from 'vitest';
import type { BarClip } from '../../editor/clipboard';
import { clipHint, copiedText, hasEnding, keyChoices, keyText, repeatStart, setEnding } from './barTexts';

describe('Copy Bars status text', () => {
  it.each([
    [1, 4, true, 'Copied bars 2–5 (all tracks)'],
    [0, 0, false, 'Copied bars 1–1 (active track)'],
  ])('bars %i..%i', (first, last, all, text) => {
    expect(copiedText(first, last, all)).toBe(text);
  });
});

describe('Paste Bars hint', () => {
  const clip = (from: number, to: number, track?: number) => ({ from, to, track }) as BarClip;
  it.each([
    [clip(1, 4), 0, '4 bar(s) of all tracks at bar 1.'],
    [clip(3, 3, 2), 9, '1 bar(s) of one track at bar 10.'],
    [clip(0, 1, 0), 2, '2 bar(s) of one track at bar 3.'],
  ])('%o at bar index %i', (c, bar, text) => {
    expect(clipHint(c, bar)).toBe(text);
  });
});

describe('key choices', () => {
  it('run from seven flats to seven sharps with major key names', () => {
    expect(keyChoices.map((k) => k.value)).toEqual([-7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7]);
    expect(keyChoices[0].text).toBe('C♭ (7♭)');
    expect(keyChoices[14].text).toBe('C♯ (7♯)');
  });
  it.each([
    [0, 'C (no accidentals)'],
    [1, 'G (1♯)'],
    [3, 'A (3♯)'],
    [-2, 'B♭ (2♭)'],
    [6, 'F♯ (6♯)'],
    [-1, 'F (1♭)'],
  ])('key %i reads %s', (key, text) => {
    expect(keyText(key)).toBe(text);
  });
});

describe('repeat count and endings', () => {
  it.each([
    [0, 2],
    [1, 1],
    [3, 3],
    [99, 99],
  ])('a repeat count of %i opens at %i', (count, start) => {
    expect(repeatStart(count)).toBe(start);
  });

  it.each([
    [0b101, 1, true],
    [0b101, 2, false],
    [0b101, 3, true],
    [0x80, 8, true],
    [0x80, 7, false],
  ])('mask %i has ending %i: %s', (mask, k, on) => {
    expect(hasEnding(mask, k)).toBe(on);
  });

  it.each([
    [0, 1, true, 1],
    [0b101, 1, false, 0b100],
    [0b100, 8, true, 0x84],
    [0x84, 3, false, 0x80],
    [0x84, 3, true, 0x84],
  ])('mask %i, ending %i set to %s, is %i', (mask, k, on, out) => {
    expect(setEnding(mask, k, on)).toBe(out);
  });
});
