// The page's sound on the audio thread's own clock. Each quantum the worklet
// plays is stamped there with its context frame; the page reads the context's
// clock beside its own whenever it handles a quantum. Neither depends on when
// a message reaches the page's thread: a stall of that thread, or of the
// synthesiser's worker, delays what the page learns, never where the sound
// was. The player's milliseconds are frames it was told of; a position report
// ties them to the frames passed on before it reached the page.

/** How far after a page time the least late clock reading is looked for. */
export const READING_WINDOW_MS = 500;
const BUCKET_MS = 25;

export class AudioClock {
  // per quantum: its context frame, the frames counted as played before it and in it
  private frames: number[] = [];
  private before: number[] = [];
  private counts: number[] = [];
  // per 25 ms of page time: the least (page ms - context ms) read in it
  private bucketAt: number[] = [];
  private bucketLag: number[] = [];
  /** Frames the worklet counted as played, since the clock was made. */
  played = 0;
  /** Frames passed on to the player, since the clock was made. */
  forwarded = 0;
  /** Frames of silence the worklet played for want of samples, since the clock was made. */
  short = 0;

  constructor(
    public rate: number,
    private readonly keepMs = 60000,
  ) {}

  /**
   * A quantum stamped on the audio thread at context `frame`, `n` of its
   * frames played, `dry` of them silence for want of samples (a processor
   * keeping time counts those as played); `ctxMs` the context's clock read at
   * page time `now`.
   */
  quantum(frame: number, n: number, now: number, ctxMs: number | null, dry: number = 128 - n): void {
    if (!Number.isFinite(frame) || !(n >= 0)) return;
    const last = this.frames.length - 1;
    // a context frame that goes back is another context: start anew
    if (last >= 0 && frame < this.frames[last]) this.clear();
    this.frames.push(frame);
    this.before.push(this.played);
    this.counts.push(n);
    this.played += n;
    if (dry > 0) this.short += dry;
    if (ctxMs !== null && Number.isFinite(ctxMs) && Number.isFinite(now)) this.read(now, ctxMs);
    const keep = (this.keepMs * this.rate) / 1000;
    if (this.frames.length > 4096 && frame - this.frames[0] > 2 * keep) {
      const drop = this.frames.findIndex((f) => f >= frame - keep);
      this.frames.splice(0, drop);
      this.before.splice(0, drop);
      this.counts.splice(0, drop);
    }
  }

  /** The context's clock, `ctxMs`, read at page time `now`. */
  read(now: number, ctxMs: number): void {
    const lag = now - ctxMs;
    const b = Math.floor(now / BUCKET_MS);
    const i = this.bucketAt.length - 1;
    if (i >= 0 && this.bucketAt[i] === b) this.bucketLag[i] = Math.min(this.bucketLag[i], lag);
    else if (i < 0 || b > this.bucketAt[i]) {
      this.bucketAt.push(b);
      this.bucketLag.push(lag);
      const old = b - this.keepMs / BUCKET_MS;
      if (this.bucketAt.length > 4096 && this.bucketAt[0] < old) {
        const drop = this.bucketAt.findIndex((x) => x >= old);
        this.bucketAt.splice(0, drop);
        this.bucketLag.splice(0, drop);
      }
    }
  }

  /** Frames passed on to the player (after batching). */
  forward(n: number): void {
    if (n > 0) this.forwarded += n;
  }

  /**
   * Page ms less context ms at page time `t`: the least of the readings in
   * the window after it (a reading is never early; one taken during a stall
   * is late), else of the last readings before it. Null without readings.
   */
  lagAt(t: number): number | null {
    const n = this.bucketAt.length;
    if (n === 0) return null;
    const from = Math.floor(t / BUCKET_MS);
    const to = Math.floor((t + READING_WINDOW_MS) / BUCKET_MS);
    let lag = Infinity;
    for (let i = lowerBound(this.bucketAt, from); i < n && this.bucketAt[i] <= to; i++) lag = Math.min(lag, this.bucketLag[i]);
    if (lag !== Infinity) return lag;
    // none after it (it is still to come, or nothing was read then): the window before it, or before the last reading
    const end = Math.min(from, this.bucketAt[n - 1]);
    const back = end - READING_WINDOW_MS / BUCKET_MS;
    for (let k = upperBound(this.bucketAt, end) - 1; k >= 0 && this.bucketAt[k] >= back; k--) lag = Math.min(lag, this.bucketLag[k]);
    return lag === Infinity ? this.bucketLag[0] : lag;
  }

  /**
   * The frames counted as played by page time `t`: a quantum plays its
   * counted frames first, then silence; past the last stamp the sound is
   * taken to go on. Null before the first stamp or without readings.
   */
  playedAt(t: number): number | null {
    const lag = this.lagAt(t);
    const n = this.frames.length;
    if (lag === null || n === 0) return null;
    const x = ((t - lag) * this.rate) / 1000;
    if (x < this.frames[0]) return null;
    const i = Math.max(0, upperBound(this.frames, x) - 1);
    const into = x - this.frames[i];
    if (i === n - 1) return this.before[i] + (into <= this.counts[i] ? into : this.counts[i] + Math.max(0, into - 128));
    return this.before[i] + Math.min(into, this.counts[i]);
  }

  /** The page time at which the `f`-th played frame sounds (or sounded); null before the first stamp. */
  timeOfPlayed(f: number): number | null {
    const n = this.frames.length;
    if (n === 0 || f < this.before[0]) return null;
    // the quantum that played it: the last whose frames before it are at most f, and that played any
    let i = Math.max(0, upperBound(this.before, f) - 1);
    while (i > 0 && this.counts[i] === 0) i--;
    const into = f - this.before[i];
    const x = i === n - 1 && into > this.counts[i] ? this.frames[i] + 128 + (into - this.counts[i]) : this.frames[i] + Math.min(into, this.counts[i]);
    const ctxMs = (x * 1000) / this.rate;
    const latest = this.bucketLag[this.bucketLag.length - 1];
    if (latest === undefined) return null;
    const lag = this.lagAt(ctxMs + latest);
    return lag === null ? null : ctxMs + lag;
  }

  clear(): void {
    this.frames = [];
    this.before = [];
    this.counts = [];
  }
}

function lowerBound(xs: readonly number[], x: number): number {
  let lo = 0;
  let hi = xs.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (xs[mid] < x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function upperBound(xs: readonly number[], x: number): number {
  let lo = 0;
  let hi = xs.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (xs[mid] <= x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** What a player report needs to be placed on the clock: its milliseconds and the frames passed on when it came. */
export interface ClockedReport {
  ms: number;
  tick: number;
  /** frames passed on to the player when the report reached the page */
  f: number;
}

/**
 * One report's bound from below on the player's millisecond at the first frame
 * passed on: a report counts at most the frames passed on before it came.
 */
export const anchorBound = (ms: number, f: number, rate: number): number => ms - (f * 1000) / rate;

/**
 * The player's millisecond 0 in frames passed on: the greatest of the reports'
 * bounds, the one that came before the next frames went.
 */
export function anchorMs(reports: readonly ClockedReport[], rate: number): number | null {
  let best = -Infinity;
  for (const r of reports) best = Math.max(best, anchorBound(r.ms, r.f, rate));
  return best === -Infinity ? null : best;
}

// ---- attached to the engine's worklet output ------------------------------------------

const clocks = new WeakMap<object, AudioClock>();

interface StampedOutput {
  _handleMessage?: (e: MessageEvent) => void;
  onSamplesPlayed?: (n: number) => void;
  context?: { sampleRate?: number; currentTime?: number } | null;
}

/**
 * Stamps the quanta of a worklet output whose processor sends its context
 * frame, and counts the frames it passes on. To be called before the played
 * frames are batched, so that it counts what reaches the player.
 */
export function clockOutput(output: unknown, now: () => number = () => performance.now()): AudioClock | null {
  const o = output as StampedOutput | null;
  if (!o || typeof o !== 'object' || typeof o._handleMessage !== 'function' || typeof o.onSamplesPlayed !== 'function') return null;
  const had = clocks.get(o);
  if (had) return had;
  const clock = new AudioClock(o.context?.sampleRate ?? 44100);
  let rateKnown = !!o.context?.sampleRate;
  clocks.set(o, clock);
  const handle = o._handleMessage.bind(o);
  o._handleMessage = (e: MessageEvent) => {
    const d = e.data as { cmd?: string; samples?: number; frame?: number; dry?: number } | null;
    if (d && d.cmd === 'alphaSynth.output.samplesPlayed' && typeof d.frame === 'number' && typeof d.samples === 'number') {
      const ctx = o.context;
      if (!rateKnown && ctx?.sampleRate) {
        clock.rate = ctx.sampleRate;
        rateKnown = true;
      }
      const dry = typeof d.dry === 'number' ? d.dry : undefined;
      clock.quantum(d.frame, d.samples, now(), typeof ctx?.currentTime === 'number' ? ctx.currentTime * 1000 : null, dry);
    }
    handle(e);
  };
  const played = o.onSamplesPlayed.bind(o);
  o.onSamplesPlayed = (n: number) => {
    clock.forward(n);
    played(n);
  };
  return clock;
}

/** The clock of an output, once `clockOutput` stamped it and a stamp came. */
export function outputClock(output: unknown): AudioClock | null {
  const c = output && typeof output === 'object' ? clocks.get(output) : undefined;
  return c && c.played > 0 ? c : null;
}
