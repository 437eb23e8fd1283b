import { describe, expect, it } from 'vitest';
import { linkedTex } from '../testing/opsTestKit';
import { pageHeightPx, printScaleFor, printTitle, printTracks } from './print';

describe('tracks shown and printed', () => {
  const score = linkedTex('\\track "A" 1.1 \\track "B" 1.1 \\track "C" 1.1');
  const visible = (flags: boolean[]) => flags.forEach((f, i) => (score.tracks[i].isVisibleOnMultiTrack = f));

  it.each([
    ['single view: the cursor track only', [true, true, true], 1, false, [1]],
    ['multitrack: visible ones with the cursor track, in score order', [false, false, true], 1, true, [1, 2]],
    ['multitrack, none visible: the cursor track', [false, false, false], 2, true, [2]],
    ['multitrack, all visible', [true, true, true], 0, true, [0, 1, 2]],
  ])('%s', (_n, flags, cursor, multi, expected) => {
    visible(flags as boolean[]);
    expect(printTracks(score, cursor as number, multi as boolean)).toEqual(expected);
  });
});

describe('print job title', () => {
  it.each([
    ['Song', 'Band', 'Song - Band'],
    ['Song', '', 'Song'],
    ['', 'Band', null],
  ])('%s / %s', (title, artist, expected) => {
    const score = linkedTex('1.1');
    score.title = title;
    score.artist = artist;
    expect(printTitle(score)).toBe(expected);
  });
});

describe('print scale', () => {
  it.each([
    ['systems that fit keep the scale', 900, 0.8, null],
    ['a system as tall as the page fits already', 1031, 0.8, null],
    ['a system of 1400 px is scaled to just under the page', 1400, 0.8, (0.8 * 1031 * 0.96) / 1400],
    ['twice the page halves the scale, with room', 2062, 1, 0.48],
  ])('%s', (_what, tallest, scale, want) => {
    const got = printScaleFor(tallest, scale, 1031);
    if (want === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(want, 6);
  });

  it('takes the A4 height inside the paper\'s and the page\'s margins as the page', () => {
    expect(pageHeightPx).toBeCloseTo(983.8, 1);
    expect(printScaleFor(1600, 0.8)! * 1600 / 0.8).toBeLessThan(pageHeightPx);
  });
});
