import { describe, expect, it } from 'vitest';
import { type BarGroup, latestBars } from './layoutPrune';

// a group of the layout's list: one bar, or a run drawn as one rest; `v` tells the redraw that built it
const g = (first: number, v: number, last = first) => ({
  masterBar: { index: first },
  lastMasterBarIndex: last,
  v,
});
const run = (from: number, to: number, v: number) => Array.from({ length: to - from + 1 }, (_, i) => g(from + i, v));
const shown = (list: BarGroup[]) => list.map((x) => `${x.masterBar?.index}-${x.lastMasterBarIndex}@${(x as { v: number }).v}`);

describe('the layout keeps the bars a redraw built, not those it replaced', () => {
  const cases: [string, BarGroup[], string[]][] = [
    ['a first drawing is kept whole', run(0, 3, 0), ['0-0@0', '1-1@0', '2-2@0', '3-3@0']],
    ['one redraw from bar 2', [...run(0, 3, 0), ...run(2, 3, 1)], ['0-0@0', '1-1@0', '2-2@1', '3-3@1']],
    [
      'redraws one after another, from later and earlier bars',
      [...run(0, 4, 0), ...run(3, 4, 1), ...run(1, 4, 2), ...run(4, 4, 3)],
      ['0-0@0', '1-1@2', '2-2@2', '3-3@2', '4-4@3'],
    ],
    ['bars joined into one rest by a redraw', [...run(0, 3, 0), g(1, 1, 3)], ['0-0@0', '1-3@1']],
    ['a rest parted again by a redraw', [g(0, 0), g(1, 0, 3), ...run(2, 3, 1)], ['0-0@0', '2-2@1', '3-3@1']],
  ];
  it.each(cases)('%s', (_, list, want) => {
    expect(shown(latestBars(list))).toEqual(want);
  });

  it('leaves a list of another shape as it is', () => {
    const odd = [{ masterBar: undefined }, g(0, 0)] as BarGroup[];
    expect(latestBars(odd)).toBe(odd);
  });
});
