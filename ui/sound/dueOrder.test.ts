import { describe, expect, it } from 'vitest';
import { DUE_KEPT_MS, DueOrder, HELD_SPAN_MS, LISTS_APART_MS } from './dueOrder';

// 120 bpm at 960 ticks a quarter
const MS_PER_TICK = 60000 / (120 * 960);

describe('the order of what went to the host', () => {
  // sent at page time 1000: tick 960 due at 1300, 1080 at 1362, 1920 at 1800
  const sent = () => {
    const o = new DueOrder();
    o.sent([
      { tick: 1920, at: 1800 },
      { tick: 960, at: 1300 },
      { tick: 1080, at: 1362 },
    ]);
    return o;
  };

  it.each([
    // [what the event is, tick, its own delay at page time 1100, the delay kept]
    ['of a later tick, due before what went: goes just after it', 2000, 100, 700 + LISTS_APART_MS],
    ['of a later tick, due after: unchanged', 2000, 900, 900],
    ['between two, due after the next: goes just before it', 1000, 400, 1362 - LISTS_APART_MS - 1100],
    ['between two, due in between: unchanged', 1000, 230, 230],
    ['between two, due before the one before: goes just after it', 1000, 100, 200 + LISTS_APART_MS],
    ['before all, due after the first: goes just before it', 900, 400, 1300 - LISTS_APART_MS - 1100],
    ['before all, farther back than a report can lag: unchanged', 960 - Math.ceil(HELD_SPAN_MS / MS_PER_TICK) - 1, 400, 400],
    ['of a tick that went: no sooner than it', 1080, 0, 262],
  ])('an event %s', (_what, tick, delay, kept) => {
    expect(sent().bound(tick, delay, 1100, MS_PER_TICK)).toBeCloseTo(kept, 6);
  });

  it('one heard after what follows it is already due goes at once, never a negative delay', () => {
    expect(sent().bound(1000, 300, 1400, MS_PER_TICK)).toBe(0);
  });

  it('only ticks past the last sent are kept, and their due never falls', () => {
    const o = sent();
    o.sent([{ tick: 1500, at: 2000 }, { tick: 2880, at: 1700 }]);
    // 1500 lies below 1920 and is not kept: a tick between 1080 and 1920 still goes before 1920
    expect(o.bound(1600, 900, 1100, MS_PER_TICK)).toBeCloseTo(1800 - LISTS_APART_MS - 1100, 6);
    // 2880 came due before 1920: kept at 1920's due
    expect(o.bound(3000, 0, 1100, MS_PER_TICK)).toBeCloseTo(700 + LISTS_APART_MS, 6);
  });

  it('what fell due long ago holds nothing back, except the last as a floor', () => {
    const o = sent();
    const later = 1800 + DUE_KEPT_MS + 1;
    expect(o.bound(900, 50, later, MS_PER_TICK)).toBe(50);
    expect(o.bound(1000, 50, later, MS_PER_TICK)).toBe(50);
    const floor = new DueOrder();
    floor.sent([{ tick: 960, at: 5000 }]);
    expect(floor.bound(1000, 0, 5000 + DUE_KEPT_MS * 3, MS_PER_TICK)).toBe(0);
    expect(floor.bound(1000, 0, 4000, MS_PER_TICK)).toBe(1000 + LISTS_APART_MS);
  });

  it('a rewind takes back what went from its tick on; a reset forgets all', () => {
    const o = sent();
    o.rewind(1080, 1350);
    // 1920's due is gone: 1080 anew at 1350 is the last
    expect(o.bound(1500, 0, 1100, MS_PER_TICK)).toBeCloseTo(250 + LISTS_APART_MS, 6);
    expect(o.bound(1000, 400, 1100, MS_PER_TICK)).toBeCloseTo(1350 - LISTS_APART_MS - 1100, 6);
    o.reset();
    expect(o.bound(1000, 400, 1100, MS_PER_TICK)).toBe(400);
  });
});
