import type { AlphaTabApi } from '@coderline/alphatab';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PlayerStart, playerDelayMs } from './engineLifetime';

const applyPlayerMode = vi.hoisted(() => vi.fn());
vi.mock('../sound/backingTrack', () => ({ applyPlayerMode }));

function setup(engine: boolean) {
  const holder = { engine: (engine ? {} : null) as AlphaTabApi | null };
  return { holder, start: new PlayerStart(holder) };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('window', globalThis);
  applyPlayerMode.mockClear();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the player’s start', () => {
  it('turns the player on once, however often it is asked', () => {
    const { start } = setup(true);
    start.now();
    start.now();
    start.whenIdle();
    vi.runAllTimers();
    expect(applyPlayerMode).toHaveBeenCalledExactlyOnceWith(true);
  });

  it('waits for an engine before it counts as started', () => {
    const { holder, start } = setup(false);
    start.now();
    expect(applyPlayerMode).not.toHaveBeenCalled();
    holder.engine = {} as AlphaTabApi;
    start.now();
    expect(applyPlayerMode).toHaveBeenCalledOnce();
  });

  it('behind the start screen starts a moment later, with one timer for many asks', () => {
    const { start } = setup(true);
    start.whenIdle();
    start.whenIdle();
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(playerDelayMs - 1);
    expect(applyPlayerMode).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(applyPlayerMode).toHaveBeenCalledOnce();
  });

  it('starts nothing once cancelled', () => {
    const { start } = setup(true);
    start.whenIdle();
    start.cancel();
    vi.runAllTimers();
    expect(applyPlayerMode).not.toHaveBeenCalled();
  });
});
