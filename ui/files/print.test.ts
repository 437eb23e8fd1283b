import { describe, expect, it } from 'vitest';
import { tex } from '../editor/opsTestKit';
import { printTitle, printTracks } from './print';

describe('tracks shown and printed', () => {
  const score = tex('\\track "A" 1.1 \\track "B" 1.1 \\track "C" 1.1');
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
    const score = tex('1.1');
    score.title = title;
    score.artist = artist;
    expect(printTitle(score)).toBe(expected);
  });
});
