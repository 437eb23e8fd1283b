// The audio thread's end of the engine's worklet output, in a module of its
// own: the engine's module is the whole engine (over a megabyte), which the
// audio thread parsed before the first play could sound, seconds on a busy
// machine. This one speaks the engine's messages as its processor does: the
// samples come in interleaved blocks, each quantum says how many frames it
// played, and more blocks are asked for once half the buffer is empty.
//
// Told to keep time (while another output sounds and this one is silent), a
// quantum that found too few samples still counts as played whole once the
// play's first samples came: the player's time then runs with the audio
// clock even when the page's thread stalls, instead of standing while the
// silence lasts, and the samples owed are dropped as they come so that the
// synthesiser's rendering keeps up.
//
// Between plays the page lets it rest instead of making a new node for each
// play: a new node's first quantum came 0.1-0.3 s after it was made.
import { RingBuffer, blocksFor, KEEP_TIME_CMD, OUTPUT_BLOCK, REST_CMD } from './outputRing';

declare const sampleRate: number;
declare const currentFrame: number;
declare function registerProcessor(name: string, ctor: unknown): void;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
  constructor(options?: unknown);
}

interface Options {
  processorOptions: { bufferTimeInMilliseconds: number };
}

class OutputProcessor extends AudioWorkletProcessor {
  private ring: RingBuffer;
  private blocks: number;
  private resting = false;
  // the page's count of rests and wakes, sent with every message of this run
  private run: number | undefined = undefined;
  private requested = 0;
  private stopped = false;
  private keepTime = false;
  // frames counted as played that the ring did not hold
  private owed = 0;
  // the time stands until the first samples of a play (or of a new place) come
  private started = false;
  private frame = new Float32Array(0);

  constructor(options: Options) {
    super(options);
    this.blocks = blocksFor(options.processorOptions.bufferTimeInMilliseconds, sampleRate);
    this.ring = new RingBuffer(OUTPUT_BLOCK * this.blocks);
    this.port.onmessage = (e: MessageEvent) => {
      const data = e.data as { cmd: string; samples?: Float32Array };
      if (data.cmd === REST_CMD) this.rest(data as { on?: boolean; bufferMs?: number; asked?: number; run?: number });
      else if (this.resting) return;
      else if (data.cmd === 'alphaSynth.output.addSamples' && data.samples) {
        this.ring.write(data.samples);
        // a block that came unasked (one a stopped worklet asked for, handed
        // on to the next) is no answer still owed: counted as one, more would
        // be asked than fits
        this.requested = Math.max(0, this.requested - 1);
        // a player not (yet) playing answers with nothing
        if (data.samples.length > 0) this.started = true;
      } else if (data.cmd === 'alphaSynth.output.resetSamples') {
        this.ring.clear();
        this.owed = 0;
        this.started = false;
      }
      else if (data.cmd === 'alphaSynth.output.stop') this.stopped = true;
      else if (data.cmd === KEEP_TIME_CMD) {
        this.keepTime = !!(data as { on?: boolean }).on;
        if (!this.keepTime) this.owed = 0;
      }
    };
  }

  // what a play left behind goes, resting or waking: a play starts empty
  // (the page may have asked for the first blocks itself, ahead of the wake)
  private rest({ on, bufferMs, asked, run }: { on?: boolean; bufferMs?: number; asked?: number; run?: number }): void {
    this.resting = !!on;
    this.run = run;
    this.ring.clear();
    this.requested = !on && typeof asked === 'number' && asked > 0 ? asked : 0;
    this.owed = 0;
    this.started = false;
    this.stopped = false;
    const blocks = typeof bufferMs === 'number' ? blocksFor(bufferMs, sampleRate) : this.blocks;
    if (!on && blocks !== this.blocks) {
      this.blocks = blocks;
      this.ring = new RingBuffer(OUTPUT_BLOCK * blocks);
    }
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const [left, right] = outputs[0] ?? [];
    if (!left || !right) return true;
    if (this.resting) {
      left.fill(0);
      right.fill(0);
      return true;
    }
    if (this.frame.length !== left.length * 2) this.frame = new Float32Array(left.length * 2);
    if (this.owed > 0) this.owed -= this.ring.skip(this.owed * 2) >> 1;
    const read = this.ring.read(this.frame);
    const frames = read >> 1;
    for (let i = 0, s = 0; i < left.length; i++) {
      left[i] = i < frames ? this.frame[s++] : 0;
      right[i] = i < frames ? this.frame[s++] : 0;
    }
    // what ran short is owed only while the song goes on
    const keep = this.keepTime && this.started && !this.stopped;
    if (keep) this.owed += left.length - frames;
    // stamped with the context frame, so the page places the sound by the audio clock, not by when it hears of it;
    // `dry` says how much was silence for want of samples, counted as played or not
    this.port.postMessage({
      cmd: 'alphaSynth.output.samplesPlayed',
      samples: keep ? left.length : frames,
      dry: left.length - frames,
      frame: typeof currentFrame === 'number' ? currentFrame : null,
      run: this.run,
    });
    const half = (this.blocks / 2) | 0;
    if (this.ring.count + this.requested * OUTPUT_BLOCK < half * OUTPUT_BLOCK) {
      for (let i = 0; i < half; i++) this.port.postMessage({ cmd: 'alphaSynth.output.sampleRequest', run: this.run });
      this.requested += half;
    }
    return this.ring.count > 0 || !this.stopped;
  }
}

registerProcessor('alphatab', OutputProcessor);
