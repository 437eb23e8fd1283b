import { describe, expect, it } from 'vitest';
import { clickOffsets, judgeOffsets } from './calibrate';

const q = 500; // a quarter at 120 beats per minute
describe('judging calibration offsets', () => {
  it.each([
    ['eight hits 30 ms late', [30, 30, 30, 30, 30, 30, 30, 30], 'Latency set to 30 ms from 8 hits.', 30],
    ['too few hits', [30, 30, 30], 'Calibration needs at least 4 hits on the clicks (heard 3). Try again a little louder.', null],
    ['hits past the usable limit still count in N', [230, 230, 230, 230, 10, 10, 10, 10],
      'The hits did not follow the clicks (8 hits, spread 0 ms). Hit a fully muted string once on every click. Latency left at 5 ms.', null],
    ['drifting behind', [0, 1, 2, 50, 51, 52],
      'The hits slid behind the clicks by 50 ms over the four bars. Try again and keep each hit right on the click. Latency left at 5 ms.', null],
    ['five hits skip the drift test but not the spread', [0, 0, 100, 100, 100],
      'The hits did not follow the clicks (5 hits, spread 100 ms). Hit a fully muted string once on every click. Latency left at 5 ms.', null],
    ['all ahead', [-20, -20, -20, -20], 'The hits came 20 ms ahead of the clicks: no delay to take out, latency set to 0 ms.', 0],
  ])('%s', (_name, offsets, text, store) => {
    expect(judgeOffsets(offsets, q, 5)).toEqual({ text, store });
  });
});

describe('offsets against the clicks', () => {
  const positions = Array.from({ length: 200 }, (_, i) => ({ t: i * 50, tick: i * 50 * 1.92 }));
  const bar = (start: number, num: number, den: number) => ({
    start, end: start + (3840 / den) * num, masterBar: { timeSignatureNumerator: num, timeSignatureDenominator: den },
  });

  it('keeps the earliest hit of a click', () => {
    expect(clickOffsets([510, 590, 1010], { positions }, [bar(0, 4, 4), bar(3840, 4, 4)], 1.92).map(Math.round)).toEqual([10, 10]);
  });

  it('in 6/8 measures against the eighth-note clicks the engine plays', () => {
    const hits = [0, 1, 2, 3, 4, 5].map((k) => k * 250 + 20);
    const offs = clickOffsets(hits, { positions }, [bar(0, 6, 8), bar(2880, 6, 8)], 1.92);
    expect(offs.map(Math.round)).toEqual([20, 20, 20, 20, 20, 20]);
  });
});
