// Page time to player tick, and the take's tempo.
import type { Score } from '../editor/model';
import { ticksPerQuarter } from '../editor/noteValues';
import { appState } from '../base/store';
import { tickAtPageTime, type AudibleReport } from '../sound/audible';

export interface PositionSample {
  t: number;
  tick: number;
  /** the player's own milliseconds at the report, when it gave them */
  ms?: number;
}

/** The tempo of a bar: its first tempo automation, else the score's. */
export function barTempo(score: Score, bar: number): number {
  const mb = score.masterBars[Math.max(0, Math.min(bar, score.masterBars.length - 1))];
  return mb?.tempoAutomations[0]?.value ?? score.tempo;
}

export function ticksPerMs(score: Score, bar: number): number {
  return (barTempo(score, bar) * ticksPerQuarter * appState().player.speed) / 60000;
}

/** Least squares over the samples near the time; the tempo slope when they are too few or too close. */
export function tickAtTime(samples: readonly PositionSample[], time: number, fallbackSlope: number): number | null {
  if (samples.length === 0) return null;
  let window = samples.filter((s) => Math.abs(s.t - time) < 1500);
  if (window.length < 4) window = [...samples].sort((a, b) => Math.abs(a.t - time) - Math.abs(b.t - time)).slice(0, 8);
  const mt = window.reduce((a, s) => a + s.t, 0) / window.length;
  const mk = window.reduce((a, s) => a + s.tick, 0) / window.length;
  let num = 0;
  let den = 0;
  for (const s of window) {
    num += (s.t - mt) * (s.tick - mk);
    den += (s.t - mt) ** 2;
  }
  const ts = window.map((s) => s.t);
  const span = Math.max(...ts) - Math.min(...ts);
  const slope = window.length >= 3 && span > 200 && den !== 0 ? num / den : fallbackSlope;
  return mk + (time - mt) * slope;
}

/**
 * The player tick heard at a page time. With the player's own milliseconds
 * the reports' least lag places it, so that reports held up on the page's
 * thread cannot shift it; without them, a fit through the reports.
 */
export function heardTick(samples: readonly PositionSample[], time: number, fallbackSlope: number): number | null {
  if (samples.length > 0 && samples.every((s) => s.ms !== undefined)) return tickAtPageTime(samples as readonly AudibleReport[], time, fallbackSlope);
  return tickAtTime(samples, time, fallbackSlope);
}
