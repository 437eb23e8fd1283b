import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { holdReleaseWhile, openStillBusy, releaseAfterOpen, releaseQuietMs } from './memoryRelease';

describe('memory release after an open', () => {
  const calls = vi.fn();
  beforeEach(() => {
    vi.useFakeTimers();
    calls.mockReset();
    (globalThis as Record<string, unknown>).__quorvalinReleaseMemory = calls;
  });
  afterEach(() => {
    vi.runAllTimers();
    vi.useRealTimers();
    delete (globalThis as Record<string, unknown>).__quorvalinReleaseMemory;
  });

  it.each([
    // [what happens, ms steps between busy notes after the open, releases expected]
    ['an open left quiet', [], 1],
    ['drawings and MIDI within the quiet time put it off', [1000, 1000, 1000], 1],
  ])('%s', (_, steps: number[], expected) => {
    releaseAfterOpen();
    for (const ms of steps) {
      vi.advanceTimersByTime(ms);
      openStillBusy();
    }
    // still busy: nothing yet
    vi.advanceTimersByTime(releaseQuietMs - 1);
    expect(calls).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(calls).toHaveBeenCalledTimes(expected);
  });

  it('edits after the release ask for none', () => {
    releaseAfterOpen();
    vi.advanceTimersByTime(releaseQuietMs);
    expect(calls).toHaveBeenCalledTimes(1);
    for (let i = 0; i < 5; i++) {
      openStillBusy();
      vi.advanceTimersByTime(releaseQuietMs * 2);
    }
    expect(calls).toHaveBeenCalledTimes(1);
  });

  it('waits while the player plays, and releases once it has stopped', () => {
    let playing = true;
    holdReleaseWhile(() => playing);
    try {
      releaseAfterOpen();
      vi.advanceTimersByTime(releaseQuietMs * 4);
      expect(calls).not.toHaveBeenCalled();
      playing = false;
      vi.advanceTimersByTime(releaseQuietMs);
      expect(calls).toHaveBeenCalledTimes(1);
    } finally {
      holdReleaseWhile(() => false);
    }
  });

  it('two opens in a row release once, after the second', () => {
    releaseAfterOpen();
    vi.advanceTimersByTime(releaseQuietMs / 2);
    releaseAfterOpen();
    vi.advanceTimersByTime(releaseQuietMs - 1);
    expect(calls).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(calls).toHaveBeenCalledTimes(1);
  });

  it('does nothing where the program offers no release (a browser)', () => {
    delete (globalThis as Record<string, unknown>).__quorvalinReleaseMemory;
    releaseAfterOpen();
    expect(() => vi.advanceTimersByTime(releaseQuietMs)).not.toThrow();
  });
});
