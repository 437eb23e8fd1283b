import { describe, expect, it } from 'vitest';
import { at, barText, linkedTex, run } from '../testing/opsTestKit';
import type { Take } from './takeRecord';
import { dropRoom, leadBarsFor, leadShift, roomOp } from './takeRoom';

const twoBars = '\\tempo 90 . \\ts 4 4 0.6.4 1.6.4 2.6.4 3.6.4 | 5.5.2 7.5.2';
const quarter = 960;
const texts = (score: ReturnType<typeof linkedTex>) => score.masterBars.map((_mb, i) => barText(score, 0, i));

describe('the bars a take borrows', () => {
  it.each([
    // bar, offset, preroll, lead bars
    [0, 0, 4 * quarter, 1],
    [0, quarter, 4 * quarter, 1],
    [0, 0, 5 * quarter, 2],
    [1, 0, 4 * quarter, 0],
    [1, 0, 5 * quarter, 1],
    [0, 0, 0, 0],
    // a start past the last bar counts from the score's end
    [2, 0, 12 * quarter, 1],
  ])('from bar %i offset %i a count-in of %i ticks needs %i lead bars', (bar, offset, preroll, lead) => {
    expect(leadBarsFor(linkedTex(twoBars), bar, offset, preroll)).toBe(lead);
  });

  it('lead bars take the opening tempo and room follows the start; both go again, the score as it was', () => {
    const score = linkedTex(twoBars);
    const before = texts(score);
    run(score, roomOp(1, 1), at(0, 0, 1));
    expect(score.masterBars.length).toBe(1 + 1 + 17);
    expect(score.masterBars[0].tempoAutomations.map((a) => a.value)).toEqual([90]);
    expect(barText(score, 0, 1)).toBe(before[0]);
    const take = { origBars: 2, leadBars: 1 } as Take;
    expect(leadShift(score, take)).toBe(score.masterBars[0].calculateDuration());
    // nothing written: the take's last bar is the one before its start
    run(score, (s, c) => (dropRoom(s, take, 1), c), at(0, 0, 1));
    expect(texts(score)).toEqual(before);
    expect(score.masterBars[0].tempoAutomations.map((a) => a.value)).toEqual([90]);
  });

  it.each([
    // last written bar (with the lead bar counted), bars left
    [1, 2],
    [2, 3],
    [5, 6],
  ])('a take written up to bar %i keeps one bar after it: %i bars left', (lastBar, left) => {
    const score = linkedTex(twoBars);
    run(score, roomOp(1, 1), at(0, 0, 1));
    run(score, (s, c) => (dropRoom(s, { origBars: 2, leadBars: 1 } as Take, lastBar), c), at(0, 0, 1));
    expect(score.masterBars.length).toBe(left);
  });

  it('no lead bars: nothing is shifted and only the room goes', () => {
    const score = linkedTex(twoBars);
    run(score, roomOp(0, 0), at(0, 0, 1));
    expect(score.masterBars.length).toBe(17);
    const take = { origBars: 2, leadBars: 0 } as Take;
    expect(leadShift(score, take)).toBe(0);
    run(score, (s, c) => (dropRoom(s, take, 0), c), at(0, 0, 1));
    expect(score.masterBars.length).toBe(2);
  });
});
