// When the events of a run went to the host, by tick: a list made later keeps
// the song's order with what is queued. A batch that reaches the page late,
// the position jumped ahead, waits for what went before it; an event heard
// late, after the next ones went ahead of the player, goes no later than they.

/** How long past its due a sent event still holds a later one back. */
export const DUE_KEPT_MS = 1000;
/**
 * How far ahead in the song an event sent ahead holds back one heard late:
 * what the player passed while its report was on its way. Farther is another
 * pass of a loop whose jump back is not yet reported.
 */
export const HELD_SPAN_MS = 500;
/** How far apart two lists' clocks may read the same moment, at the host. */
export const LISTS_APART_MS = 3;

export class DueOrder {
  // rising ticks, and their due instants (page time), never falling
  private ticks: number[] = [];
  private ats: number[] = [];

  reset(): void {
    this.ticks = [];
    this.ats = [];
  }

  /**
   * The delay from `now` of an event of `tick` that would go after `delay`:
   * no sooner than the last sent at its tick, after the last sent before it
   * and before the first sent after it, by as much as two lists' clocks can
   * differ (or at once, when that is already due).
   */
  bound(tick: number, delay: number, now: number, msPerTick: number): number {
    this.forget(now);
    const i = this.firstAfter(tick);
    let d = delay;
    if (i > 0) d = Math.max(d, this.ats[i - 1] + (this.ticks[i - 1] < tick ? LISTS_APART_MS : 0) - now);
    const next = this.ats[i];
    if (next >= now - DUE_KEPT_MS && (this.ticks[i] - tick) * msPerTick <= HELD_SPAN_MS) d = Math.min(d, Math.max(0, next - LISTS_APART_MS - now));
    return d;
  }

  /** A batch went: each of its events (tick, due instant); only ticks past the last sent are kept. */
  sent(events: readonly { tick: number; at: number }[]): void {
    for (const e of [...events].sort((a, b) => a.tick - b.tick)) {
      const n = this.ticks.length;
      if (n && e.tick <= this.ticks[n - 1]) continue;
      this.ticks.push(e.tick);
      this.ats.push(n ? Math.max(e.at, this.ats[n - 1]) : e.at);
    }
  }

  /** What went from `tick` on is taken back, to be sent anew after `at`. */
  rewind(tick: number, at: number): void {
    const i = this.firstAfter(tick - 1);
    this.ticks.length = i;
    this.ats.length = i;
    this.sent([{ tick, at }]);
  }

  private firstAfter(tick: number): number {
    let lo = 0;
    let hi = this.ticks.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.ticks[mid] <= tick) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // what fell due long ago holds nothing back (the last stays, as the floor)
  private forget(now: number): void {
    let k = 0;
    while (k < this.ats.length - 1 && this.ats[k] < now - DUE_KEPT_MS) k++;
    if (k === 0) return;
    this.ticks.splice(0, k);
    this.ats.splice(0, k);
  }
}
