// The engine's own worklet output over a stand-in for Web Audio that refuses
// what browsers refuse: a source stopped before it started or started twice.
import { Environment, Settings, synth } from '@coderline/alphatab';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { batchPlayed, keepWorklet, orderOutput, ownWorklet, playedBatch, setOutputBuffer, warmOutput, workletWaitMs } from './outputOrder';
import { REST_CMD } from './outputRing';

const faults: string[] = [];

class Source {
  started = false;
  stopped = false;
  target: unknown = null;
  buffer: unknown = null;
  loop = false;
  start() {
    if (this.started) faults.push('Cannot call start more than once');
    else this.started = true;
  }
  stop() {
    if (!this.started) faults.push('cannot call stop without calling start first');
    else this.stopped = true;
  }
  connect(node: unknown) {
    this.target = node;
  }
  disconnect() {
    this.target = null;
  }
}

const destination = { name: 'destination' };
let sources: Source[] = [];
let worklets: Worklet[] = [];
let moduleLoads = 0;
let loadMs = 30;

class Context {
  state = 'running';
  sampleRate = 44100;
  destination = destination;
  createBuffer() {
    return {};
  }
  createBufferSource() {
    const s = new Source();
    sources.push(s);
    return s;
  }
  resume() {
    return Promise.resolve();
  }
  closed = false;
  close() {
    this.closed = true;
    return Promise.resolve();
  }
}

class Worklet {
  target: unknown = null;
  said: unknown[] = [];
  port = { addEventListener() {}, removeEventListener() {}, start() {}, postMessage: (m: unknown) => void this.said.push(m) };
  constructor(
    _ctx: unknown,
    _name: string,
    readonly options?: { processorOptions?: { bufferTimeInMilliseconds?: number } },
  ) {
    worklets.push(this);
  }
  connect(node: unknown) {
    this.target = node;
  }
  disconnect() {
    this.target = null;
  }
}

// worklet module loads still under way; the calls queued behind them run once they are in
let loading = 0;
const tick = (ms: number) => new Promise((r) => setTimeout(r, ms));
async function settle(): Promise<void> {
  do await tick(50);
  while (loading > 0);
  await tick(50);
}

function output(ordered: boolean) {
  // the engine exports the class without its type
  const Output = (synth as unknown as { AlphaSynthAudioWorkletOutput: new (s: Settings) => unknown }).AlphaSynthAudioWorkletOutput;
  const out = new Output(new Settings()) as {
    context: unknown;
    play(): void;
    pause(): void;
    destroy(): void;
  };
  out.context = new Context();
  if (ordered) expect(orderOutput(out)).toBe(true);
  return out;
}

beforeEach(() => {
  faults.length = 0;
  loading = 0;
  sources = [];
  worklets = [];
  moduleLoads = 0;
  loadMs = 30;
  vi.stubGlobal('AudioWorkletNode', Worklet);
  // the worklet module loads after 30 ms, as a real one takes its time
  Environment.initializeMain(
    () => {
      throw new Error('no worker here');
    },
    () => {
      moduleLoads++;
      loading++;
      return new Promise<void>((r) =>
        setTimeout(() => {
          loading--;
          r();
        }, loadMs),
      );
    },
  );
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

type Step = 'play' | 'pause';
describe('the engine output with its calls in order', () => {
  it.each<[string, Step[]]>([
    ['a pause before the worklet loaded', ['play', 'pause']],
    ['an edit sounded again before the first sound started', ['play', 'pause', 'play']],
    ['many edits in a row', ['play', 'pause', 'play', 'pause', 'play', 'pause', 'play']],
    ['a play while playing', ['play', 'play']],
    ['a pause with nothing playing', ['pause', 'play', 'pause']],
  ])('%s: nothing refused, one source sounding at most', async (_name, steps) => {
    const out = output(true);
    for (const step of steps) out[step]();
    await settle();
    expect(faults).toEqual([]);
    const sounding = steps[steps.length - 1] === 'play';
    const live = worklets.filter((w) => w.target === destination);
    expect(live).toHaveLength(sounding ? 1 : 0);
    // every source started but the last one is stopped again
    const started = sources.filter((s) => s.started);
    expect(started.filter((s) => !s.stopped)).toHaveLength(sounding ? 1 : 0);
    if (sounding) expect(sources[sources.length - 1].started).toBe(true);
    out.destroy();
    expect(worklets.every((w) => w.target === null)).toBe(true);
  });

  it.each<[string, Step[]]>([
    ['while its first play waits for the worklet', ['play']],
    ['after a pause that waits for the worklet', ['play', 'pause']],
    ['while an edit sounds again', ['play', 'pause', 'play']],
  ])('destroyed %s: nothing refused, nothing left sounding, the output closed', async (_name, steps) => {
    const out = output(true) as ReturnType<typeof output> & { context: Context | null };
    const context = out.context as Context;
    for (const step of steps) out[step]();
    out.destroy();
    await settle();
    expect(faults).toEqual([]);
    expect(worklets.every((w) => w.target === null)).toBe(true);
    expect(sources.filter((s) => s.started && !s.stopped)).toHaveLength(0);
    expect(context.closed).toBe(true);
  });

  it('a worklet module that never loads: the wait ends, and the pause after it is not refused', async () => {
    vi.useFakeTimers();
    loadMs = workletWaitMs * 10;
    const out = output(true) as ReturnType<typeof output> & { context: Context | null };
    const context = out.context as Context;
    out.play();
    out.pause();
    out.play();
    await vi.advanceTimersByTimeAsync(workletWaitMs);
    // the second play goes ahead once the first one's wait is over
    expect(moduleLoads).toBe(2);
    await vi.advanceTimersByTimeAsync(workletWaitMs);
    out.destroy();
    await vi.advanceTimersByTimeAsync(workletWaitMs);
    expect(faults).toEqual([]);
    expect(sources.some((s) => s.started)).toBe(false);
    expect(context.closed).toBe(true);
  });

  it('the engine output alone refuses the same calls', async () => {
    const out = output(false);
    const thrown: string[] = [];
    const seen = (e: unknown) => thrown.push(String(e));
    process.on('unhandledRejection', seen);
    try {
      out.play();
      out.pause();
      out.play();
      await settle();
    } finally {
      process.off('unhandledRejection', seen);
    }
    expect(faults).toContain('cannot call stop without calling start first');
    expect(faults).toContain('Cannot call start more than once');
  });

  it('is applied once to an output, and not to one without a worklet', () => {
    const out = output(true);
    expect(orderOutput(out)).toBe(false);
    expect(orderOutput({ play() {}, pause() {}, destroy() {} })).toBe(false);
    expect(orderOutput(null)).toBe(false);
  });
});

describe('the engine output keeping its worklet from play to play', () => {
  function keptOutput() {
    const out = output(false) as ReturnType<typeof output> & { context: Context; _bufferTimeInMilliseconds: number };
    expect(keepWorklet(out)).toBe(true);
    expect(keepWorklet(out)).toBe(false);
    expect(orderOutput(out)).toBe(true);
    out._bufferTimeInMilliseconds = 500;
    return out;
  }
  const rests = (w: Worklet) => w.said.filter((m) => (m as { cmd?: string }).cmd === REST_CMD);

  it('makes one node, which rests at each pause and wakes at once at each play, with the buffer of that play', async () => {
    const out = keptOutput();
    out.play();
    await settle();
    expect(worklets).toHaveLength(1);
    const [node] = worklets;
    let asked = 0;
    (out as unknown as { sampleRequest: { on(h: () => void): void } }).sampleRequest.on(() => asked++);
    // the plays after the first wait for no module and no node: no time passes
    vi.useFakeTimers();
    out.pause();
    out.play();
    setOutputBuffer({ player: { instance: { output: out } } } as never, 2000);
    out.pause();
    out.play();
    out.pause();
    await vi.advanceTimersByTimeAsync(0);
    vi.useRealTimers();
    expect(worklets).toHaveLength(1);
    expect(moduleLoads).toBe(1);
    expect(node.target).toBe(destination);
    expect(rests(node)).toEqual([
      { cmd: REST_CMD, on: true, run: 1 },
      { cmd: REST_CMD, on: false, bufferMs: 500, asked: 2, run: 2 },
      { cmd: REST_CMD, on: true, run: 3 },
      { cmd: REST_CMD, on: false, bufferMs: 2000, asked: 10, run: 4 },
      { cmd: REST_CMD, on: true, run: 5 },
    ]);
    // the woken node's first blocks were asked for by the page, half its buffer as the processor asks
    expect(asked).toBe(2 + 10);
    // what the node said in a run before (quanta played just ahead of the pause) never reaches the player
    const heard: number[] = [];
    const o = out as unknown as { _handleMessage(e: unknown): void; samplesPlayed: { on(h: (n: number) => void): void } };
    o.samplesPlayed.on((n) => heard.push(n));
    out.play();
    for (const run of [undefined, 5, 6, 4]) o._handleMessage({ data: { cmd: 'alphaSynth.output.samplesPlayed', samples: 128, run } });
    expect(heard).toEqual([128]);
    out.pause();
    await tick(0);
    expect(sources.filter((s) => s.started && !s.stopped)).toHaveLength(1);
    expect(faults).toEqual([]);
    out.destroy();
    expect(node.target).toBeNull();
    expect(sources.filter((s) => s.started && !s.stopped)).toHaveLength(0);
    expect(out.context).toBeNull();
  });

  it('a suspended context is resumed when the resting node wakes', async () => {
    const out = keptOutput();
    out.play();
    await settle();
    out.pause();
    const context = out.context;
    context.state = 'suspended';
    let resumed = 0;
    context.resume = () => {
      resumed++;
      return Promise.resolve();
    };
    out.play();
    expect(resumed).toBe(1);
    out.destroy();
  });

  it('a pause before the first node is there is the engine\'s own, and the play after it makes the node', async () => {
    const out = keptOutput();
    out.play();
    out.pause();
    out.play();
    await settle();
    expect(faults).toEqual([]);
    expect(worklets.filter((w) => w.target === destination)).toHaveLength(1);
    out.destroy();
  });
});

describe('the engine output\'s buffer', () => {
  it('is the one set when the next play makes its worklet, and the former one is answered', async () => {
    const out = output(true) as ReturnType<typeof output> & { _bufferTimeInMilliseconds: number };
    // what the engine's open keeps of its settings
    out._bufferTimeInMilliseconds = 500;
    const e = { player: { instance: { output: out } } } as never;
    expect(setOutputBuffer(e, 2000)).toBe(500);
    out.play();
    await settle();
    expect(setOutputBuffer(e, 500)).toBe(2000);
    out.play();
    await settle();
    expect(worklets.map((w) => w.options?.processorOptions?.bufferTimeInMilliseconds)).toEqual([2000, 500]);
    out.destroy();
    expect(setOutputBuffer({ player: null } as never, 2000)).toBeNull();
  });
});

describe('warming the engine output', () => {
  it('loads the worklet module once ahead, sounds nothing, and a play after it sounds', async () => {
    const out = output(true);
    const e = { player: { instance: { output: out } } } as never;
    expect(warmOutput(e)).toBe(true);
    await settle();
    expect(moduleLoads).toBe(1);
    expect(faults).toEqual([]);
    expect(worklets.filter((w) => w.target === destination)).toHaveLength(0);
    expect(sources.filter((s) => s.started && !s.stopped)).toHaveLength(0);
    out.play();
    await settle();
    expect(worklets.filter((w) => w.target === destination)).toHaveLength(1);
    // sounding already, or an output whose calls are not ordered: left alone
    expect(warmOutput(e)).toBe(false);
    expect(warmOutput({ player: { instance: { output: output(false) } } } as never)).toBe(false);
    out.destroy();
  });
});

describe('the played samples told to the player', () => {
  it('go on in batches, at once at a gap, and all before a pause', () => {
    const out = output(false) as ReturnType<typeof output> & {
      onSamplesPlayed(n: number): void;
      samplesPlayed: { on(h: (n: number) => void): void };
    };
    const told: number[] = [];
    out.samplesPlayed.on((n) => told.push(n));
    expect(batchPlayed(out)).toBe(true);
    expect(batchPlayed(out)).toBe(false);
    for (let i = 0; i < 2 * playedBatch; i++) out.onSamplesPlayed(128);
    // the buffer ran short: what was played goes at once
    out.onSamplesPlayed(128);
    out.onSamplesPlayed(40);
    out.onSamplesPlayed(0);
    out.onSamplesPlayed(128);
    out.pause();
    expect(told).toEqual([128 * playedBatch, 128 * playedBatch, 168, 128]);
    expect(told.reduce((a, n) => a + n, 0)).toBe(128 * (2 * playedBatch + 2) + 40);
  });
});

describe('the worklet module of the page\'s own', () => {
  it('is loaded in place of the engine\'s, once for every play, and again after a load that failed', async () => {
    const asked: string[] = [];
    let fail = true;
    // the engine asks its context for its own module at every play
    Environment.initializeMain(
      () => {
        throw new Error('no worker here');
      },
      (ctx: unknown) => (ctx as { audioWorklet: { addModule(url: string): Promise<void> } }).audioWorklet.addModule('engine-worklet.mjs'),
    );
    const out = output(true) as ReturnType<typeof output> & { context: Context & { audioWorklet?: unknown } };
    out.context.audioWorklet = {
      addModule(url: string) {
        asked.push(url);
        loading++;
        return new Promise<void>((resolve, reject) =>
          setTimeout(() => {
            loading--;
            if (fail) reject(new Error('refused'));
            else resolve();
          }, 30),
        );
      },
    };
    expect(ownWorklet(out, '/assets/own.js')).toBe(true);
    expect(ownWorklet(out, '/assets/own.js')).toBe(false);
    vi.useFakeTimers();
    const seen = (e: unknown) => void e;
    process.on('unhandledRejection', seen);
    try {
      out.play();
      // a play whose module failed holds the next call until its wait is over
      await vi.advanceTimersByTimeAsync(workletWaitMs + 100);
    } finally {
      process.off('unhandledRejection', seen);
    }
    expect(worklets).toHaveLength(0);
    fail = false;
    for (const step of ['pause', 'play', 'pause', 'play'] as const) out[step]();
    await vi.advanceTimersByTimeAsync(500);
    expect(asked).toEqual(['/assets/own.js', '/assets/own.js']);
    expect(worklets.filter((w) => w.target === destination)).toHaveLength(1);
    expect(faults).toEqual([]);
    out.destroy();
    expect(ownWorklet({ play() {}, pause() {}, destroy() {} }, '/assets/own.js')).toBe(false);
  });
});
