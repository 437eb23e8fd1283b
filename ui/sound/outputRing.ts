// The worklet output's sample store, apart from the audio thread so that it
// can be tested: a ring of interleaved samples that takes what fits.

/** The page's word to its own processor: count every quantum as played (or not). */
export const KEEP_TIME_CMD = 'quorvalin.output.keepTime';
/**
 * The page's word to its own processor between plays: with `on` it rests
 * (silent, asking and telling nothing, dropping what comes), so that one node
 * serves every play; without, it wakes for a new play with a buffer of
 * `bufferMs`, empty, as a new node would start.
 */
export const REST_CMD = 'quorvalin.output.rest';

/** Samples (interleaved, both channels) the synthesiser renders per request. */
export const OUTPUT_BLOCK = 4096;

/** How many blocks a buffer of `ms` holds, as the engine's own processor counts them. */
export function blocksFor(ms: number, rate: number): number {
  return Math.max(2, Math.floor((ms * rate) / 1000 / OUTPUT_BLOCK));
}

export class RingBuffer {
  private readonly data: Float32Array;
  private readAt = 0;
  private writeAt = 0;
  count = 0;

  constructor(size: number) {
    this.data = new Float32Array(size);
  }

  clear(): void {
    this.readAt = 0;
    this.writeAt = 0;
    this.count = 0;
  }

  /** Writes as much of `samples` as fits; answers how many. */
  write(samples: Float32Array): number {
    const n = Math.min(samples.length, this.data.length - this.count);
    const first = Math.min(n, this.data.length - this.writeAt);
    this.data.set(samples.subarray(0, first), this.writeAt);
    this.data.set(samples.subarray(first, n), 0);
    this.writeAt = (this.writeAt + n) % this.data.length;
    this.count += n;
    return n;
  }

  /** Drops up to `n` samples from the front; answers how many. */
  skip(n: number): number {
    const k = Math.min(Math.max(0, n), this.count);
    this.readAt = (this.readAt + k) % this.data.length;
    this.count -= k;
    return k;
  }

  /** Fills `out` from the front as far as the ring holds; answers how many. */
  read(out: Float32Array): number {
    const n = Math.min(out.length, this.count);
    const first = Math.min(n, this.data.length - this.readAt);
    out.set(this.data.subarray(this.readAt, this.readAt + first), 0);
    out.set(this.data.subarray(0, n - first), first);
    this.readAt = (this.readAt + n) % this.data.length;
    this.count -= n;
    return n;
  }
}
