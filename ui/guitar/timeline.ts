// Page time to player tick, and the take's tempo.
import type { Score } from '../editor/model';
import { ticksPerQuarter } from '../editor/noteValues';
import { appState } from '../base/store';
import { msAtTickOf, tickAtMs, tickAtPageTime, type AudibleReport } from '../sound/audible';
import { anchorMs, type AudioClock, type ClockedReport } from '../sound/audioClock';

export interface PositionSample {
  t: number;
  tick: number;
  /** the player's own milliseconds at the report, when it gave them */
  ms?: number;
  /** the frames the page had passed on to the player when the report came, when its output is clocked */
  f?: number;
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
 * The player tick heard at a page time. By the output's audio clock when it
 * has one: the frames played by then, counted where the audio thread played
 * them, give the player's milliseconds; the reports only tie milliseconds to
 * ticks, so none of them, however late it came, moves the place. Without a
 * clock, with the player's own milliseconds the reports' least lag places it;
 * without those, a fit through the reports.
 */
export function heardTick(samples: readonly PositionSample[], time: number, fallbackSlope: number, clock: AudioClock | null = null): number | null {
  const clocked = clock ? clockedReports(samples) : [];
  if (clock && clocked.length > 0) {
    const anchor = anchorMs(clocked, clock.rate);
    const f = clock.playedAt(time);
    if (anchor !== null && f !== null) return tickAtMs(clocked, anchor + (f * 1000) / clock.rate, fallbackSlope);
  }
  if (samples.length > 0 && samples.every((s) => s.ms !== undefined)) return tickAtPageTime(samples as readonly AudibleReport[], time, fallbackSlope);
  return tickAtTime(samples, time, fallbackSlope);
}

// the reports that carry the player's milliseconds and the frames passed on when they came
function clockedReports(samples: readonly PositionSample[]): ClockedReport[] {
  return samples.filter((s): s is PositionSample & ClockedReport => s.ms !== undefined && s.f !== undefined);
}

/**
 * The page time at which a player tick sounds (or sounded) by the audio
 * clock: the inverse of `heardTick`. Null without a clock or clocked reports.
 */
export function heardTimeOfTick(samples: readonly PositionSample[], tick: number, fallbackSlope: number, clock: AudioClock | null): number | null {
  const clocked = clock ? clockedReports(samples) : [];
  const anchor = clock ? anchorMs(clocked, clock.rate) : null;
  if (!clock || anchor === null) return null;
  const ms = msAtTickOf(clocked, tick, fallbackSlope);
  return clock.timeOfPlayed(((ms - anchor) * clock.rate) / 1000);
}
