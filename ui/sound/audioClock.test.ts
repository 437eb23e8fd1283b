import { describe, expect, it } from 'vitest';
import { AudioClock, anchorMs, clockOutput, outputClock } from './audioClock';

const rate = 48000;
const quantumMs = (128 * 1000) / rate;
// page ms = context ms + 5000 for the sound; the page reads the context late by `late(t)`
const base = 5000;

/**
 * A run of `ms` of quanta from context frame 0: `played(k)` frames of quantum
 * k count as played (128 unless the output ran short); the page handles
 * quantum k and reads the context's clock `late(t)` ms after it was rendered.
 */
function run(ms: number, late: (t: number) => number, played: (k: number) => number = () => 128, stepMs = 10): AudioClock {
  const clock = new AudioClock(rate);
  for (let k = 0; k * quantumMs < ms; k++) {
    const ctxMs = k * quantumMs;
    const t = base + ctxMs + late(base + ctxMs);
    // the context's clock has run on to where the page reads it, in steps (10 ms) as the device asks for sound
    clock.quantum(k * 128, played(k), t, Math.floor((t - base) / stepMs) * stepMs);
  }
  return clock;
}

describe('the audio clock', () => {
  // a page stalled for 300 ms reads everything of that stretch late, and then catches up
  const stall = (t: number) => (t > base + 2000 && t < base + 2300 ? base + 2300 - t : 0);
  const noisy = (t: number) => (Math.floor(t / 7) % 3 === 0 ? 0 : 40 + (Math.floor(t) % 90));
  it.each([
    ['a steady page', () => 0],
    ['a page stalled for 300 ms', stall],
    ['a page late by up to 130 ms most of the time', noisy],
  ])('places the played frames at a page time on the audio clock with %s', (_name, late) => {
    const clock = run(4000, late);
    for (const at of [500, 1999, 2150, 2299, 3000]) {
      expect(Math.abs((clock.playedAt(base + at) ?? NaN) - (at * rate) / 1000)).toBeLessThan(129);
      expect(Math.abs((clock.timeOfPlayed((at * rate) / 1000) ?? NaN) - (base + at))).toBeLessThan(quantumMs + 0.01);
    }
  });

  it('foresees when a frame still to come sounds by the least late of the last readings', () => {
    // the device asks for sound in 100 ms steps: a single reading may lag by up to that
    const clock = run(3000, () => 0, () => 128, 100);
    for (const ahead of [0, 400, 900])
      expect(Math.abs((clock.timeOfPlayed(((3000 + ahead) * rate) / 1000) ?? NaN) - (base + 3000 + ahead))).toBeLessThan(quantumMs + 0.01);
  });

  it('holds the played frames while the output runs short, and goes on after', () => {
    // 100 ms from 1 s on without samples
    const short = (k: number) => (k * quantumMs >= 1000 && k * quantumMs < 1100 ? 0 : 128);
    const clock = run(3000, () => 0, short);
    const at = (ms: number) => (clock.playedAt(base + ms) ?? NaN) / (rate / 1000);
    // to a quantum: the gap begins and ends with one
    expect(Math.abs(at(1050) - at(1000))).toBeLessThan(quantumMs);
    expect(Math.abs(at(1500) - 1400)).toBeLessThan(quantumMs);
    expect(Math.abs(clock.short - 0.1 * rate)).toBeLessThanOrEqual(128);
    // a frame played after the gap sounds after it
    expect(Math.abs((clock.timeOfPlayed(1200 * (rate / 1000)) ?? NaN) - base - 1300)).toBeLessThan(quantumMs);
  });

  it('counts as short the silence a processor keeping time counted as played', () => {
    // 100 ms from 1 s on without samples, each quantum still counted whole
    const clock = new AudioClock(rate);
    for (let k = 0; k * quantumMs < 2000; k++) {
      const ms = k * quantumMs;
      clock.quantum(k * 128, 128, base + ms, ms, ms >= 1000 && ms < 1100 ? 128 : 0);
    }
    expect(Math.abs(clock.short - 0.1 * rate)).toBeLessThanOrEqual(128);
    // the time ran on through it
    expect(Math.abs((clock.playedAt(base + 1500) ?? NaN) - 1.5 * rate)).toBeLessThan(129);
  });

  it('knows nothing before its first stamp', () => {
    const clock = new AudioClock(rate);
    expect(clock.playedAt(1000)).toBeNull();
    expect(clock.timeOfPlayed(0)).toBeNull();
    clock.quantum(48000, 128, 6000, 1000);
    expect(clock.playedAt(5990)).toBeNull();
    expect(clock.playedAt(6000)).toBe(0);
  });
});

describe('the player millisecond 0 in frames passed on', () => {
  it('is the greatest bound the reports give, however late most came', () => {
    // the player began at its millisecond 2000; reports reach the page after 0 to 5 more batches went
    const reports = Array.from({ length: 40 }, (_, i) => {
      const f = (i + 1) * 512;
      return { ms: 2000 + (f * 1000) / rate, tick: 0, f: f + 512 * (i % 6) };
    });
    expect(anchorMs(reports, rate)).toBeCloseTo(2000, 6);
    expect(anchorMs([], rate)).toBeNull();
  });
});

describe('the engine output with a clock', () => {
  it('stamps the quanta its processor sends and counts what reaches the player', () => {
    const forwarded: number[] = [];
    const output = {
      context: { sampleRate: rate, currentTime: 0 },
      handled: [] as unknown[],
      _handleMessage(e: MessageEvent) {
        this.handled.push(e.data);
        const d = e.data as { cmd: string; samples: number };
        if (d.cmd === 'alphaSynth.output.samplesPlayed') this.onSamplesPlayed(d.samples);
      },
      onSamplesPlayed(n: number) {
        forwarded.push(n);
      },
    };
    let now = 1000;
    const clock = clockOutput(output, () => now)!;
    expect(clockOutput(output)).toBe(clock);
    expect(outputClock(output)).toBeNull();
    for (let k = 0; k < 10; k++) {
      output.context.currentTime = ((k + 1) * 128) / rate;
      now = 1000 + (output.context.currentTime * 1000);
      output._handleMessage({ data: { cmd: 'alphaSynth.output.samplesPlayed', samples: 128, frame: k * 128 } } as MessageEvent);
    }
    expect(output.handled).toHaveLength(10);
    expect(forwarded).toHaveLength(10);
    expect(outputClock(output)).toBe(clock);
    expect(clock.played).toBe(1280);
    expect(clock.forwarded).toBe(1280);
    expect(clock.playedAt(1000 + (640 * 1000) / rate)).toBeCloseTo(640, 6);
  });
});
