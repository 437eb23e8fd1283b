import { describe, expect, it } from 'vitest';
import { AudibleTimeline, LAG_WINDOW_MS, STEADY_LAG_WINDOW_MS, tickAtPageTime, type AudibleReport } from './audible';

// Reports every 128 samples at 44.1 kHz; the output starts at page time 1000.
// `lag` says how late each report reached the page; `tickOf` maps ms to tick.
function run(toMs: number, lag: (ms: number, i: number) => number, tickOf = (ms: number) => ms * 1.92): AudibleReport[] {
  const out: AudibleReport[] = [];
  for (let i = 0, ms = 0; ms <= toMs; i++, ms = (i * 128) / 44.1) {
    // the page takes them in order: none before the one ahead of it
    const t = Math.max(1000 + ms + lag(ms, i), out.at(-1)?.t ?? 0);
    out.push({ t, ms, tick: Math.round(tickOf(ms)) });
  }
  return out;
}

// a stall of 22.5 ms every ten reports, caught up report by report: one in ten is 2 ms late
const varying = (_ms: number, i: number) => 2 + 2.5 * (9 - (i % 10));

const feed = (tl: AudibleTimeline, reports: AudibleReport[]) => {
  for (const r of reports) tl.report(r.t, r.ms, r.tick);
};

describe('the audible timeline from the player reports', () => {
  it.each([
    ['prompt reports', () => 2],
    ['late by 2 to 24.5 ms', varying],
    ['a stall of 90 ms at the end', (ms: number) => (ms > 900 ? 92 : 2)],
  ])('%s: a tick is placed by the least late report', (_name, lag) => {
    const tl = new AudibleTimeline();
    feed(tl, run(1000, lag));
    expect(tl.origin()).toBeCloseTo(1002, 6);
    // tick 1920 is ms 1000 at 1.92 ticks a ms
    expect(Math.abs((tl.timeOfTick(1920, 1 / 1.92) ?? 0) - 2002)).toBeLessThan(0.3);
  });

  it('a tempo change between reports is followed by the reports, not by the tempo given', () => {
    // 1.92 ticks a ms up to 500 ms, then twice as fast
    const tickOf = (ms: number) => (ms < 500 ? ms * 1.92 : 960 + (ms - 500) * 3.84);
    const tl = new AudibleTimeline();
    const rs = run(1000, () => 2, tickOf);
    feed(tl, rs);
    expect(Math.abs((tl.msAtTick(960 + 3.84 * 250, 1 / 1.92) ?? 0) - 750)).toBeLessThan(0.3);
    // past the last report, on at the given rate
    expect(tl.msAtTick(rs.at(-1)!.tick + 384, 1 / 3.84)).toBeCloseTo(rs.at(-1)!.ms + 100, 6);
  });

  it.each([
    ['the short window takes the backlog for the song', LAG_WINDOW_MS, 1185.3],
    ['the steady window holds the song where it was', STEADY_LAG_WINDOW_MS, 1002],
  ])('a page whose reports fall further and further behind for 700 ms: %s', (_name, windowMs, origin) => {
    const tl = new AudibleTimeline();
    tl.useWindow(windowMs);
    // from 1000 ms of the song on, each report half a millisecond later than the one before it a millisecond earlier
    feed(tl, run(1700, (ms) => (ms > 1000 ? 2 + (ms - 1000) / 2 : 2)));
    expect(tl.origin()).toBeCloseTo(origin, 0);
  });

  it('a real stall of the output moves the timeline once the window has passed it', () => {
    const tl = new AudibleTimeline();
    // the output stood 50 ms at 1000 ms: every later report is 50 ms later
    feed(tl, run(4000, (ms) => (ms >= 1000 ? 52 : 2)));
    expect(tl.origin()).toBeCloseTo(1052, 6);
  });

  it('an underrun the output tells of moves it at once, and reports from before it do not bring it back', () => {
    const tl = new AudibleTimeline();
    const rs = run(1000, () => 2);
    feed(tl, rs);
    // the output played 80 ms of silence right after ms 1000; a report sent before it still comes in
    const at = rs.at(-1)!.t + 1;
    tl.underrun(at, 80);
    expect(tl.origin()).toBeCloseTo(1082, 6);
    tl.report(at + 2, 1000 + 128 / 44.1, 1922);
    expect(tl.origin()).toBeCloseTo(1082, 6);
    // the reports after it say the same, and once the window is past they alone place it
    for (let ms = 1010; ms <= 2000; ms += 128 / 44.1) tl.report(1082 + ms + 3, ms, Math.round(ms * 1.92));
    expect(tl.origin()).toBeCloseTo(1085, 6);
    // nothing is moved before the first report, nor by nothing
    const fresh = new AudibleTimeline();
    fresh.underrun(500, 80);
    feed(fresh, run(100, () => 2));
    fresh.underrun(2000, 0);
    expect(fresh.origin()).toBeCloseTo(1002, 6);
  });

  it('going back (a loop or a seek backwards) starts it anew; nothing is known before a report', () => {
    const tl = new AudibleTimeline();
    expect([tl.known, tl.origin(), tl.timeOfTick(0, 1)]).toEqual([false, null, null]);
    feed(tl, run(500, () => 2));
    tl.report(5000, 100, 192);
    expect(tl.origin()).toBe(4900);
    tl.report(Number.NaN, 200, 300);
    expect(tl.origin()).toBe(4900);
  });
});

describe('the tick heard at a page time, after the run', () => {
  it.each([
    ['prompt reports', () => 2],
    ['a stall of 200 ms around the note', (ms: number) => (ms > 400 && ms < 700 ? 202 : 2)],
    ['late by a varying amount', varying],
  ])('%s', (_name, lag) => {
    // heard at page time 1602 = ms 600 = tick 1152
    expect(Math.abs((tickAtPageTime(run(3000, lag), 1602, 1.92) ?? 0) - 1152)).toBeLessThan(1);
  });

  it('an underrun of the output before or after the note moves it only when it came before', () => {
    // the output stood 80 ms at ms 500, before the note at page time 1602 + 80
    const before = run(3000, (ms) => (ms >= 500 ? 82 : 2));
    expect(Math.abs((tickAtPageTime(before, 1682, 1.92) ?? 0) - 1152)).toBeLessThan(1);
    // and at ms 700, after the note at 1602
    const after = run(3000, (ms) => (ms >= 700 ? 82 : 2));
    expect(Math.abs((tickAtPageTime(after, 1602, 1.92) ?? 0) - 1152)).toBeLessThan(1);
  });

  it('before the first and after the last report it goes on at the tempo; without reports it knows nothing', () => {
    const rs = run(1000, () => 2);
    expect(tickAtPageTime(rs, 1002 - 100, 1.92)).toBeCloseTo(-192, 6);
    expect(Math.abs((tickAtPageTime(rs, 2002 + 100, 1.92) ?? 0) - 2112)).toBeLessThan(1);
    expect(tickAtPageTime([], 1000, 1.92)).toBeNull();
  });
});
