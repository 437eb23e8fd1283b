import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { afterNextFrame } from './afterFrame';

let frames: (() => void)[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (f: () => void) => frames.push(f));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function drawFrame(): void {
  for (const f of frames.splice(0)) f();
}

describe('work after the next frame', () => {
  it('runs in the order asked, in one task after the frame is drawn, never before it', () => {
    const ran: string[] = [];
    afterNextFrame(() => ran.push('a'));
    afterNextFrame(() => ran.push('b'));
    expect(frames).toHaveLength(1);
    vi.advanceTimersByTime(50);
    expect(ran).toEqual([]);
    drawFrame();
    expect(ran).toEqual([]);
    vi.advanceTimersByTime(0);
    expect(ran).toEqual(['a', 'b']);
  });

  it('asked while running, waits for the frame after', () => {
    const ran: string[] = [];
    afterNextFrame(() => afterNextFrame(() => ran.push('later')));
    drawFrame();
    vi.advanceTimersByTime(0);
    expect(ran).toEqual([]);
    drawFrame();
    vi.advanceTimersByTime(0);
    expect(ran).toEqual(['later']);
  });

  it('runs on a page that draws no frames, and a failing piece keeps none of the rest from running', () => {
    const ran: string[] = [];
    afterNextFrame(() => {
      throw new Error('broken');
    });
    afterNextFrame(() => ran.push('after'));
    vi.advanceTimersByTime(99);
    expect(ran).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(ran).toEqual(['after']);
  });
});
