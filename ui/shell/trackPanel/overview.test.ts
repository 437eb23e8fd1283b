import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { linkedTex } from '../../testing/opsTestKit';
import { newScore, newScoreFor } from '../../editor/scoreParts';
import {
  cellClass,
  cellCursor,
  cellFill,
  cellFills,
  cellTip,
  focusBar,
  followScroll,
  markerTip,
  markersOf,
  numberClass,
  syncedBars,
} from './overview';

describe('markers', () => {
  it('span from one section to the next, the last to the end', () => {
    const s = linkedTex(':1 1.6 | 2.6 | \\section "Verse" 3.6 | 4.6 | 5.6 | \\section "Chorus" 6.6 | 7.6 | 8.6');
    expect(markersOf(s)).toEqual([
      { bar: 2, text: 'Verse', span: 3 },
      { bar: 5, text: 'Chorus', span: 3 },
    ]);
    expect(markerTip(markersOf(s)[1])).toBe('Chorus (bar 6)');
  });

  it.each([
    ['text', 'Intro', 'A', 'Intro'],
    ['marker letter without text', '', 'B', 'B'],
    ['neither', '', '', '•'],
  ])('show the section %s', (_, text, marker, shown) => {
    const s = linkedTex(':1 1.6 | 2.6 | 3.6');
    const section = new model.Section();
    section.text = text;
    section.marker = marker;
    s.masterBars[0].section = section;
    expect(markersOf(s)).toEqual([{ bar: 0, text: shown, span: 3 }]);
  });

  it('a score without sections has none', () => {
    expect(markersOf(linkedTex(':1 1.6 | 2.6'))).toEqual([]);
  });
});

describe('cell fills', () => {
  it.each([
    ['placeholders only', null, 'empty'],
    ['a full bar of rests', ':4 r r r r', 'empty'],
    ['a whole rest', ':1 r', 'empty'],
    ['rests that fall short', ':4 r r', 'short'],
    ['rests that run over', ':4 r r r r r', 'over'],
    ['notes that fill the bar', ':4 1.6 r r 2.6', 'full'],
    ['notes that fall short', ':4 1.6', 'short'],
    ['notes that run over', ':2 1.6 2.6 3.6', 'over'],
  ])('%s: %s', (_, source, fill) => {
    const s = source === null ? newScore() : linkedTex(source);
    expect(cellFill(s.tracks[0].staves[0].bars[0])).toBe(fill);
  });

  it('are kept per track and bar', () => {
    const s = newScoreFor('band');
    const fills = cellFills(s);
    expect(fills.length).toBe(s.tracks.length);
    expect(fills.every((row) => row.length === s.masterBars.length && row.every((f) => f === 'empty'))).toBe(true);
  });
});

describe('cell cursor', () => {
  const s = newScoreFor('band');
  const guitar = s.tracks.findIndex((t) => !t.staves[0].isPercussion && t.staves[0].tuning.length === 6);
  const bass = s.tracks.findIndex((t) => !t.staves[0].isPercussion && t.staves[0].tuning.length === 4);
  const cursor = { track: guitar, bar: 0, beat: 2, string: 2 };

  it.each([
    ['the cursor track keeps the string', guitar, 3, { track: guitar, bar: 3, beat: 0, string: 2 }],
    ['another track takes its top string', bass, 1, { track: bass, bar: 1, beat: 0, string: 4 }],
  ])('%s', (_, track, bar, expected) => {
    expect(cellCursor(s, cursor, track, bar)).toEqual(expected);
  });

  it('a track without strings gets string 1', () => {
    const t = linkedTex(':1 1.6');
    t.tracks[0].staves[0].stringTuning.tunings = [];
    expect(cellCursor(t, { track: 1, bar: 0, beat: 0, string: 3 }, 0, 0).string).toBe(1);
  });
});

describe('following', () => {
  it('the play head wins over the cursor', () => {
    expect([focusBar(7, 2), focusBar(null, 2), focusBar(0, 9)]).toEqual([7, 2, 0]);
  });

  // width 1000 with a 400 mixer leaves 600 of overview; cells of 30
  const box = (scroll: number) => ({ scroll, width: 1000, mixer: 400, cell: 30 });
  it.each([
    ['in view at the left edge', 0, 0, null],
    ['in view at the right edge', 19, 0, null],
    ['one cell past the right edge', 20, 0, 400],
    ['left of the view', 3, 300, 0],
    ['far left of the view', 30, 1500, 700],
    ['just inside after scrolling', 50, 1200, null],
  ])('%s', (_, focus, scroll, next) => {
    expect(followScroll(focus, box(scroll))).toBe(next);
  });

  it('without a mixer the whole width counts', () => {
    expect(followScroll(32, { scroll: 0, width: 1000, mixer: 0, cell: 30 })).toBe(null);
    expect(followScroll(34, { scroll: 0, width: 1000, mixer: 0, cell: 30 })).toBeCloseTo(1020 - 1000 / 3);
  });
});

describe('classes and tips', () => {
  const h = { cursorTrack: 1, cursorBar: 4, playBar: 6 };
  it.each([
    [1, 4, 'full', 'g-cell full cur'],
    [0, 4, 'empty', 'g-cell empty col'],
    [2, 6, 'short', 'g-cell short play'],
    [1, 5, 'over', 'g-cell over'],
  ] as const)('cell of track %i bar %i (%s)', (t, b, fill, cls) => {
    expect(cellClass(fill, t, b, h)).toBe(cls);
  });

  it('the cursor and play head may share a bar', () => {
    expect(cellClass('full', 1, 4, { ...h, playBar: 4 })).toBe('g-cell full cur play');
    expect(numberClass(4, { ...h, playBar: 4 }, new Set([4]))).toBe('g-num cur play sync');
  });

  it.each([
    [4, 'g-num cur'],
    [6, 'g-num play'],
    [9, 'g-num sync'],
    [2, 'g-num'],
  ])('bar number %i', (b, cls) => {
    expect(numberClass(b, h, syncedBars([{ barIndex: 9 }, { barIndex: 9 }]))).toBe(cls);
  });

  it.each([
    ['empty', 'Track 2, bar 5'],
    ['full', 'Track 2, bar 5'],
    ['short', 'Track 2, bar 5 - too short'],
    ['over', 'Track 2, bar 5 - too long'],
  ] as const)('cell tip when %s', (fill, tip) => {
    expect(cellTip(1, 4, fill)).toBe(tip);
  });
});
