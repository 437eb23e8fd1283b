// The player's audible timeline on the page's clock. The player reports its
// position (its own milliseconds and tick) each time the output has played a
// few samples; a report reaches the page's thread late by whatever that
// thread was doing, never early. The smallest lag of the recent reports is
// the best reading of when the output really was there: a stalled report
// cannot move it, and a real stall of the sound (an underrun) moves it within
// the window.

export interface AudibleReport {
  /** page time of the report */
  t: number;
  /** the player's milliseconds since the start of the song at the current speed */
  ms: number;
  tick: number;
}

/** How far back the smallest lag is looked for: longer than a stall of the page, short beside an underrun. */
export const LAG_WINDOW_MS = 500;
/**
 * The same while the player keeps time by the audio clock (it has no
 * underruns then): a stall of the page longer than the short window left
 * only its own late reports in it, and placed the song that much later.
 */
export const STEADY_LAG_WINDOW_MS = 3000;

export class AudibleTimeline {
  private reports: AudibleReport[] = [];
  // the reports of the window by rising lag: a sliding-window minimum
  private lows: AudibleReport[] = [];

  constructor(
    private windowMs = LAG_WINDOW_MS,
    private readonly keepMs = 4000,
  ) {}

  /** How far back the least late report is looked for, from the next report on. */
  useWindow(ms: number): void {
    this.windowMs = ms;
  }

  // after an underrun the output is heard at least this late, whatever reports from before it say
  private floor: { origin: number; until: number } | null = null;

  reset(): void {
    this.reports = [];
    this.lows = [];
    this.floor = null;
  }

  /**
   * The output played `ms` of silence (it ran short of samples) just before
   * page time `t`: the song is heard that much later from then on. The
   * reports of the window from before it would keep the earlier origin for
   * the window's length, so the later one holds until they are gone.
   */
  underrun(t: number, ms: number): void {
    const origin = this.origin();
    if (origin === null || !(ms > 0) || !Number.isFinite(t)) return;
    // reports on their way at the underrun come a little after it
    this.floor = { origin: origin + ms, until: t + this.windowMs + 100 };
  }

  get known(): boolean {
    return this.reports.length > 0;
  }

  /** A report; one that goes back in the song (a seek, a loop) starts anew, and says so. */
  report(t: number, ms: number, tick: number): boolean {
    if (!Number.isFinite(t) || !Number.isFinite(ms) || !Number.isFinite(tick)) return false;
    const last = this.reports[this.reports.length - 1];
    const back = !!last && (ms < last.ms || tick < last.tick);
    if (back) this.reset();
    const r = { t, ms, tick };
    this.reports.push(r);
    const lag = t - ms;
    while (this.lows.length && this.lows[this.lows.length - 1].t - this.lows[this.lows.length - 1].ms >= lag) this.lows.pop();
    this.lows.push(r);
    while (this.lows.length > 1 && this.lows[0].t < t - this.windowMs) this.lows.shift();
    if (this.floor && t > this.floor.until) this.floor = null;
    let drop = 0;
    while (drop < this.reports.length - 2 && this.reports[drop].t < t - this.keepMs) drop++;
    if (drop > 0) this.reports.splice(0, drop);
    return back;
  }

  /** The page time at which the player's millisecond 0 was audible, or null before any report. */
  origin(): number | null {
    const low = this.lows[0];
    if (!low) return null;
    return this.floor ? Math.max(this.floor.origin, low.t - low.ms) : low.t - low.ms;
  }

  /** The player's milliseconds at a tick: between the reports that bound it, else on from the nearest at `msPerTick`. */
  msAtTick(tick: number, msPerTick: number): number | null {
    const rs = this.reports;
    if (rs.length === 0) return null;
    const last = rs[rs.length - 1];
    if (tick >= last.tick) return last.ms + (tick - last.tick) * msPerTick;
    if (tick <= rs[0].tick) return rs[0].ms + (tick - rs[0].tick) * msPerTick;
    return between(rs, tick, (r) => r.tick, (r) => r.ms);
  }

  /** The page time at which a tick is (or was) audible, or null before any report. */
  timeOfTick(tick: number, msPerTick: number): number | null {
    const origin = this.origin();
    const ms = this.msAtTick(tick, msPerTick);
    return origin === null || ms === null ? null : origin + ms;
  }
}

/**
 * The tick audible at a page time, from all reports of a run (kept in order):
 * the smallest lag of the reports that came in the `windowMs` after it (a
 * stall before or after cannot move that, nor can an underrun after it, and
 * one before it is in all of them), else of the last ones before it; then the
 * player's own milliseconds-to-tick pairs around that moment. Null without
 * reports.
 */
export function tickAtPageTime(
  reports: readonly AudibleReport[],
  time: number,
  ticksPerMs: number,
  windowMs = 600,
): number | null {
  if (reports.length === 0) return null;
  let lag = Infinity;
  for (const r of reports) if (r.t >= time && r.t <= time + windowMs) lag = Math.min(lag, r.t - r.ms);
  if (lag === Infinity)
    for (const r of reports) if (r.t < time && r.t >= time - windowMs) lag = Math.min(lag, r.t - r.ms);
  if (lag === Infinity) {
    const nearest = reports.reduce((a, r) => (Math.abs(r.t - time) < Math.abs(a.t - time) ? r : a));
    lag = nearest.t - nearest.ms;
  }
  return tickAtMs(reports, time - lag, ticksPerMs);
}

/** The player's tick at its millisecond `ms`, from its reports (in order); on at `ticksPerMs` outside them. */
export function tickAtMs(reports: readonly { ms: number; tick: number }[], ms: number, ticksPerMs: number): number {
  const first = reports[0];
  const last = reports[reports.length - 1];
  if (ms <= first.ms) return first.tick + (ms - first.ms) * ticksPerMs;
  if (ms >= last.ms) return last.tick + (ms - last.ms) * ticksPerMs;
  return between(reports, ms, (r) => r.ms, (r) => r.tick);
}

/** The player's millisecond at a tick, from its reports (in order); on at `ticksPerMs` outside them. */
export function msAtTickOf(reports: readonly { ms: number; tick: number }[], tick: number, ticksPerMs: number): number {
  const first = reports[0];
  const last = reports[reports.length - 1];
  if (tick <= first.tick) return first.ms + (tick - first.tick) / ticksPerMs;
  if (tick >= last.tick) return last.ms + (tick - last.tick) / ticksPerMs;
  return between(reports, tick, (r) => r.tick, (r) => r.ms);
}

/** `y` at `x` on the line through the rows that bound it; rows in order of `x`, x inside them. */
function between<T>(rows: readonly T[], x: number, xOf: (r: T) => number, yOf: (r: T) => number): number {
  let lo = 0;
  let hi = rows.length - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (xOf(rows[mid]) <= x) lo = mid;
    else hi = mid;
  }
  const [xa, xb] = [xOf(rows[lo]), xOf(rows[hi])];
  const [ya, yb] = [yOf(rows[lo]), yOf(rows[hi])];
  return xb === xa ? ya : ya + ((x - xa) * (yb - ya)) / (xb - xa);
}
