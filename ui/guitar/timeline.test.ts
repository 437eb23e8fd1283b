import { describe, expect, it } from 'vitest';
import { AudioClock } from '../sound/audioClock';
import { heardTick, heardTimeOfTick, type PositionSample } from './timeline';

const rate = 48000;
const quantumMs = (128 * 1000) / rate;
// page ms = context ms + 5000; the page handles each quantum `late(t)` ms after it played
const base = 5000;

function run(ms: number, late: (t: number) => number): AudioClock {
  const clock = new AudioClock(rate);
  for (let k = 0; k * quantumMs < ms; k++) {
    const t = base + k * quantumMs + late(base + k * quantumMs);
    clock.quantum(k * 128, 128, t, Math.floor((t - base) / 10) * 10);
  }
  return clock;
}

describe('heard notes on the audio clock', () => {
  // 120 bpm: 1.92 ticks a ms; the player starts at its ms 0 and tick 0 with the clock's frame 0
  const slope = 1.92;
  function samples(late: (t: number) => number): PositionSample[] {
    const out: PositionSample[] = [];
    for (let f = 512; f <= 4 * rate; f += 512) {
      const ms = (f * 1000) / rate;
      const t = base + ms + 3 + late(base + ms);
      // batches passed on while the report was on its way
      out.push({ t, tick: ms * slope, ms, f: f + Math.floor(late(base + ms) / 11) * 512 });
    }
    return out;
  }
  const stalled = (t: number) => (t > base + 1500 && t < base + 2200 ? base + 2200 - t : 0);

  it('places a note by the sound, not by when the reports of its moment reached the page', () => {
    const clock = run(4000, stalled);
    const s = samples(stalled);
    for (const at of [1000, 1600, 2100, 3000]) {
      expect(Math.abs((heardTick(s, base + at, slope, clock) ?? NaN) - at * slope)).toBeLessThan(2 * slope * quantumMs);
      expect(Math.abs((heardTimeOfTick(s, at * slope, slope, clock) ?? NaN) - (base + at))).toBeLessThan(2 * quantumMs);
    }
  });

  // a page kept busy for two seconds: every report and reading of that time at least 60 ms late
  const congested = (t: number) => (t > base + 1000 && t < base + 3000 ? 60 + (Math.floor(t) % 50) : 0);

  it('places a note by the sound on a page that is late all the time, where the reports alone place it early', () => {
    const clock = run(4000, congested);
    const s = samples(congested);
    expect(Math.abs((heardTick(s, base + 2000, slope, clock) ?? NaN) - 2000 * slope)).toBeLessThan(2 * slope * quantumMs);
    expect(2000 * slope - (heardTick(s, base + 2000, slope, null) ?? NaN)).toBeGreaterThan(100);
  });

  it('falls back to the reports without a clock', () => {
    expect(heardTimeOfTick(samples(() => 0), 100, slope, null)).toBeNull();
    expect(heardTick(samples(() => 0), base + 1000, slope, null)).not.toBeNull();
  });
});

