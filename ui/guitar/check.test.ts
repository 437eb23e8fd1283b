// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeHost, type FakeHost } from '../testing/fakeHost';
import type { CheckAttack } from './check';

let host: FakeHost;
let C: typeof import('./check');
let S: typeof import('./stores');

beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  host = fakeHost();
  host.install();
  C = await import('./check');
  S = await import('./stores');
});
afterEach(() => {
  vi.useRealTimers();
  delete (window as unknown as { __QUORVALIN__?: unknown }).__QUORVALIN__;
});

const a = (t: number, midi: number | null, level = -30, strength = 8, clarity = 0.9): CheckAttack => ({ t, strength, clarity, level, midi });
const picks = (n: number, level = -30) => Array.from({ length: n }, (_, i) => a(i * 2000, 40 + i, level));

describe('judging the notes step', () => {
  it('pitch classes and timing split picks from ringing', () => {
    const r = C.splitAttacks([a(0, 40), a(1000, 52), a(2600, 52)]);
    expect([r.picks.length, r.ringing.length]).toEqual([2, 1]);
    expect(C.splitAttacks([a(0, 40), a(1500, 52)]).picks).toHaveLength(2);
  });

  it.each([
    ['quiet room, clear notes', picks(8), -70, { pickDb: 3, gateDb: -62, retriggerDb: 4, clarity: 0.8 }, []],
    ['hardly heard', picks(8, -65), -70, {}, ['Your notes were hardly heard (the loudest at -65 dB): the detection settings were left as they were. Turn the guitar\'s volume knob and the interface\'s input gain up, then check again.']],
    ['two picks only', picks(2), -70, {}, ['Only 2 notes were heard: the detection settings were left as they were. Check the level meter and try again.']],
    ['a noisy input', picks(8, -10), -35, { gateDb: -27 }, ['The input is noisy (-35 dB with muted strings): turn the gain down or move away from the computer and lights.']],
  ])('%s', (_name, attacks, quiet, values, warnings) => {
    const v = C.judgeNotes(attacks, quiet);
    expect(v.values).toMatchObject(values);
    expect(v.warnings).toEqual(warnings);
  });

  it('muted hits set their level and warn when they still have a pitch', () => {
    const hits = [a(0, null, -34, 6, 0.8), a(500, null, -36, 6, 0.8), a(900, null, -35, 6, 0.2)];
    const v = C.judgeMuted(C.mutedHits(hits, -30, -62), -30, 0.7);
    expect(v.values).toEqual({ deadDb: 9, dead: 'write' });
    expect(v.warnings).toHaveLength(1);
    expect(C.judgeMuted([hits[0]], -30, 0.7).values).toEqual({});
  });

  it('percentiles take the lower index', () => {
    expect(C.percentile([1, 2, 3, 4, 5, 6, 7, 8], 0.9)).toBe(7);
    expect(C.percentile([5, 1, 3], 0.1)).toBe(1);
    expect(C.percentile([], 0.5)).toBeNaN();
  });
});

describe('a check run', () => {
  it('runs its three steps, lays permissive values over the settings while it runs and applies what it found', async () => {
    vi.useFakeTimers();
    await C.startCheck();
    expect(S.checkStore.getState()).toMatchObject({ step: 'quiet', left: 3 });
    host.emit({ kind: 'level', db: -60, hz: 0 });
    await vi.advanceTimersByTimeAsync(3000);
    expect(S.checkStore.getState().step).toBe('notes');
    const sent = host.calls.filter((c) => c.cmd === 'input_settings').map((c) => c.args.settings as Record<string, unknown>);
    expect(sent[sent.length - 1]).toMatchObject({ gateDb: -52, pickDb: 1, retriggerDb: 0, clarity: 0.3, dead: 'ignore' });
    for (let i = 0; i < 8; i++)
      host.emit({ kind: 'note', id: i + 1, t: i * 2000, midi: 40 + i, strength: 8, clarity: 0.9, level: -30 });
    expect(S.checkStore.getState().count).toBe(8);
    await vi.advanceTimersByTimeAsync(1200);
    expect(S.checkStore.getState().step).toBe('muted');
    C.advanceCheck();
    expect(S.checkStore.getState()).toMatchObject({ step: 'done', result: { pickDb: 3, gateDb: -52, retriggerDb: 4, clarity: 0.8 } });
    expect(S.inputStore.getState().prefs).toMatchObject({ gateDb: -52, clarity: 0.8 });
    const last = host.calls.filter((c) => c.cmd === 'input_settings').pop()!.args.settings;
    // the temporary values are gone before the input closes
    expect(last).toMatchObject({ gateDb: -50, pickDb: 3, retriggerDb: 6, clarity: 0.7, dead: 'write' });
    expect(host.calls.map((c) => c.cmd)).toContain('input_stop');
  });

  it('a cancel writes nothing and removes the temporary values; so does the input stopping', async () => {
    vi.useFakeTimers();
    await C.startCheck();
    await vi.advanceTimersByTimeAsync(3000);
    C.cancelCheck();
    expect(S.checkStore.getState().step).toBe('idle');
    expect(S.inputStore.getState().prefs.gateDb).toBe(-50);
    await C.startCheck();
    host.emit({ kind: 'error', message: 'gone' });
    expect(S.checkStore.getState().step).toBe('idle');
  });
});
