import { describe, expect, it } from 'vitest';
import type { Beat } from '../editor/model';
import {
  type BarBox,
  type BeatBox,
  type Lookup,
  partialFrom,
  placeCursor,
  selectionBox,
  stringAtY,
  stringLineY,
  trackBarBounds,
  viewKeyOf,
} from './scoreGeometry';

// A drawn system of two tracks: track 0 with a notation staff over its
// tablature (6 lines, 50 px high), track 1 with a 4-line tablature.
function fakeLookup() {
  const beats: Beat[][] = [0, 1, 2].map((bar) =>
    [0, 1, 2, 3].map((i) => ({ index: i, id: bar * 10 + i, voice: { bar: { index: bar } } }) as unknown as Beat),
  );
  const modelBar = (track: number, index: number) => ({ index, staff: { track: { index: track } } });
  const bars: BarBox[][] = [0, 1, 2].map((bar) => {
    const master = { realBounds: { x: 100 + bar * 200, y: 0, w: 200, h: 300 } };
    const box = (track: number, y: number, h: number): BarBox => ({
      bar: modelBar(track, bar),
      beats: [],
      visualBounds: { x: 100 + bar * 200, y, w: 200, h },
      masterBarBounds: master,
    });
    return [box(0, 20, 40), box(0, 100, 50), box(1, 200, 30)];
  });
  const beatBoxes = new Map<Beat, BeatBox[]>();
  beats.forEach((list, bar) =>
    list.forEach((beat, i) => {
      const x = 100 + bar * 200 + 20 + i * 45;
      beatBoxes.set(beat, [
        { beat, onNotesX: x, realBounds: { x: x - 10, y: 20, w: 40, h: 40 }, barBounds: bars[bar][0] },
        { beat, onNotesX: x + 1, realBounds: { x: x - 9, y: 100, w: 40, h: 50 }, barBounds: bars[bar][1] },
      ]);
    }),
  );
  const lookup: Lookup = {
    findMasterBarByIndex: (i) => (bars[i] ? { bars: bars[i] } : null),
    findBeats: (b) => beatBoxes.get(b) ?? null,
  };
  return { lookup, beats, bars };
}

describe('string lines', () => {
  const { bars } = fakeLookup();
  const tab = bars[0][1]; // y 100, h 50, 6 strings: lines every 10 px

  it.each([
    [6, 100],
    [1, 150],
    [3, 130],
  ])('string %i of six lies at y %i', (s, y) => expect(stringLineY(tab, 6, s)).toBe(y));

  it('a one-line staff puts every string in the middle', () => expect(stringLineY(tab, 1, 1)).toBe(125));

  it.each([
    [100, 6],
    [104.9, 6],
    [105, 5], // halfway goes to the lower line
    [150, 1],
    [154.9, 1],
    [95.1, 6],
    [94.9, null], // more than half a spacing above the top line
    [155.1, null],
  ])('y %f is string %s', (y, s) => expect(stringAtY(tab, 6, y)).toBe(s));
});

describe('overlay placement', () => {
  it('takes only the bars of the asked track, notation first', () => {
    const { lookup, bars } = fakeLookup();
    expect(trackBarBounds(lookup, 1, 0)).toEqual([bars[1][0], bars[1][1]]);
    expect(trackBarBounds(lookup, 1, 1)).toEqual([bars[1][2]]);
    expect(trackBarBounds(lookup, 7, 0)).toEqual([]);
  });

  it('sizes the cursor by zoom and spans the column over every staff of the track', () => {
    const { lookup, beats } = fakeLookup();
    const p = placeCursor(lookup, beats[1][2], { track: 0, bar: 1, string: 6 }, 6, 1.5)!;
    const x = 100 + 200 + 20 + 2 * 45 + 1; // the tablature's note position
    expect(p.box).toEqual({ x: x - 13.5, y: 100 - 12, w: 27, h: 24 });
    expect(p.column).toEqual({ x: x - 13.5 - 2, y: 14, w: 31, h: 150 + 6 - 14 });
    expect(p.bar).toEqual({ x: 300, y: 14, w: 200, h: 142 });
  });

  it('puts a beat drawn nowhere yet 12 px into its bar, and hides a bar without bounds', () => {
    const { lookup } = fakeLookup();
    const fresh = { index: 4 } as unknown as Beat;
    expect(placeCursor(lookup, fresh, { track: 0, bar: 2, string: 1 }, 6, 1)!.box.x).toBe(500 + 12 - 9);
    expect(placeCursor(lookup, fresh, { track: 0, bar: 9, string: 1 }, 6, 1)).toBeNull();
  });

  it('runs a selection from the first beat to the bar end, and over whole middle bars', () => {
    const { lookup, beats } = fakeLookup();
    const first = selectionBox(lookup, beats[0], 0, 0, 2, 3)!;
    expect(first.x).toBe(100 + 20 + 90 - 9);
    expect(first.x + first.w).toBe(300);
    expect(selectionBox(lookup, beats[1], 1, 0, 0, 3)).toEqual({ x: 300, y: 14, w: 200, h: 142 });
    const last = selectionBox(lookup, beats[2], 2, 0, 0, 1)!;
    expect(last.x).toBe(500);
    expect(last.x + last.w).toBe(500 + 20 + 45 - 9 + 40);
  });
});

describe('partial redraw', () => {
  const { lookup } = fakeLookup();
  it.each([
    ['an edit in a drawn bar, page layout', true, 2, 'page', true, 3, 3, 2],
    ['bar 0 redraws everything', true, 0, 'page', true, 3, 3, null],
    ['settings or score changed', false, 2, 'page', true, 3, 3, null],
    ['horizontal layout keeps stale bounds', true, 2, 'horizontal', true, 3, 3, null],
    ['without lazy loading bounds go stale', true, 2, 'page', false, 3, 3, null],
    ['a bar appended past the drawn systems', true, 2, 'page', true, 3, 4, null],
    ['a changed bar in no drawn system', true, 5, 'page', true, 6, 6, null],
  ])('%s', (_name, same, first, layout, lazy, drawn, bars, expected) =>
    expect(partialFrom(same as boolean, first as number, layout as string, lazy as boolean, lookup, drawn as number, bars as number)).toBe(expected),
  );

  it('keys the view by tracks, layout, notation, zoom and theme', () =>
    expect(viewKeyOf({ tracks: [0, 2], layout: 'page', standardNotation: false, zoom: 1.5, theme: 'x' })).toBe('0,2|page|false|1.5|x'));
});
