// The page's own worklet processor, driven as the audio thread drives it:
// the messages the engine's output sends it and the quanta it renders.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { KEEP_TIME_CMD, REST_CMD, RingBuffer, blocksFor, OUTPUT_BLOCK } from './outputRing';

type Message = { cmd: string; samples?: number | Float32Array; frame?: number | null };
interface Processor {
  port: { onmessage: ((e: { data: Message }) => void) | null; sent: Message[] };
  process(inputs: unknown[], outputs: Float32Array[][]): boolean;
}
let Registered: (new (options: unknown) => Processor) | null = null;

beforeAll(async () => {
  vi.stubGlobal('sampleRate', 48000);
  vi.stubGlobal('currentFrame', 0);
  vi.stubGlobal('registerProcessor', (name: string, ctor: typeof Registered) => {
    if (name === 'alphatab') Registered = ctor;
  });
  vi.stubGlobal(
    'AudioWorkletProcessor',
    class {
      port = { onmessage: null, sent: [] as Message[], postMessage(m: Message) { this.sent.push(m); } };
    },
  );
  await import('./outputWorklet');
});
afterAll(() => vi.unstubAllGlobals());

function processor(ms: number) {
  const p = new Registered!({ processorOptions: { bufferTimeInMilliseconds: ms } });
  const tell = (data: Message) => p.port.onmessage!({ data });
  const quantum = () => {
    const out = [new Float32Array(128), new Float32Array(128)];
    const alive = p.process([], [out]);
    // the audio clock runs on a quantum each time
    vi.stubGlobal('currentFrame', (globalThis as unknown as { currentFrame: number }).currentFrame + 128);
    return { out, alive };
  };
  const said = (cmd: string) => p.port.sent.filter((m) => m.cmd === cmd);
  return { p, tell, quantum, said };
}
// interleaved frames numbered from `from`: left n, right -n
const frames = (from: number, n: number) => Float32Array.from({ length: 2 * n }, (_v, i) => (i % 2 ? -1 : 1) * (from + (i >> 1)));

describe('the page\'s worklet processor', () => {
  it('plays the frames it was given in order, both channels, and says how many each quantum played', () => {
    const { tell, quantum, said } = processor(1000);
    tell({ cmd: 'alphaSynth.output.addSamples', samples: frames(1, 200) });
    const a = quantum();
    const b = quantum();
    expect(Array.from(a.out[0].slice(0, 3))).toEqual([1, 2, 3]);
    expect(Array.from(a.out[1].slice(0, 3))).toEqual([-1, -2, -3]);
    // the second quantum runs short: what is left, then silence
    expect(b.out[0][71]).toBe(200);
    expect(b.out[0][72]).toBe(0);
    expect(b.out[1][127]).toBe(0);
    expect(said('alphaSynth.output.samplesPlayed').map((m) => m.samples)).toEqual([128, 72]);
    // each stamped with the context frame it was played at
    const [f0, f1] = said('alphaSynth.output.samplesPlayed').map((m) => m.frame as number);
    expect(f1 - f0).toBe(128);
  });

  it.each([
    ['1 s at 48 kHz', 1000, 11],
    ['500 ms', 500, 5],
    ['a buffer shorter than two blocks still asks', 50, 2],
  ])('asks for half its blocks once it holds less than half (%s)', (_name, ms, blocks) => {
    expect(blocksFor(ms, 48000)).toBe(blocks);
    const { tell, quantum, said } = processor(ms);
    const half = (blocks / 2) | 0;
    quantum();
    expect(said('alphaSynth.output.sampleRequest')).toHaveLength(half);
    // asked for and not yet come: not asked again
    quantum();
    expect(said('alphaSynth.output.sampleRequest')).toHaveLength(half);
    for (let i = 0; i < half; i++) tell({ cmd: 'alphaSynth.output.addSamples', samples: new Float32Array(OUTPUT_BLOCK) });
    quantum();
    // half the blocks held, less one quantum: below half again
    expect(said('alphaSynth.output.sampleRequest')).toHaveLength(2 * half);
  });

  it('takes blocks that came unasked without asking for more than it holds', () => {
    const { tell, quantum, said } = processor(500);
    const block = () => tell({ cmd: 'alphaSynth.output.addSamples', samples: new Float32Array(OUTPUT_BLOCK) });
    // two blocks that came before the first quantum asked for any
    block();
    block();
    quantum();
    // below half: it asks for two and they come
    expect(said('alphaSynth.output.sampleRequest')).toHaveLength(2);
    block();
    block();
    quantum();
    expect(said('alphaSynth.output.sampleRequest')).toHaveLength(2);
  });

  it('empties at a reset, and ends once stopped and played out', () => {
    const { tell, quantum, said } = processor(1000);
    tell({ cmd: 'alphaSynth.output.addSamples', samples: frames(1, 300) });
    tell({ cmd: 'alphaSynth.output.resetSamples' });
    expect(quantum().out[0][0]).toBe(0);
    tell({ cmd: 'alphaSynth.output.addSamples', samples: frames(1, 200) });
    tell({ cmd: 'alphaSynth.output.stop' });
    expect(quantum().alive).toBe(true);
    expect(quantum().alive).toBe(false);
    expect(said('alphaSynth.output.samplesPlayed').map((m) => m.samples)).toEqual([0, 128, 72]);
  });
});

describe('the page\'s worklet processor keeping time', () => {
  const keep = (on: boolean) => ({ cmd: KEEP_TIME_CMD, on }) as unknown as Message;
  it('counts a quantum that ran short as played whole, and drops the frames it owes as they come', () => {
    const { tell, quantum, said } = processor(1000);
    tell(keep(true));
    tell({ cmd: 'alphaSynth.output.addSamples', samples: frames(1, 100) });
    quantum();
    // 28 frames owed, then a quantum with nothing: 156 owed
    quantum();
    tell({ cmd: 'alphaSynth.output.addSamples', samples: frames(101, 400) });
    const c = quantum();
    // frames 101-256 were the silence's: the sound goes on from 257
    expect(c.out[0][0]).toBe(257);
    expect(c.out[1][127]).toBe(-384);
    expect(said('alphaSynth.output.samplesPlayed').map((m) => m.samples)).toEqual([128, 128, 128]);
    // the silence is still told, for the page to count
    expect(said('alphaSynth.output.samplesPlayed').map((m) => (m as { dry?: number }).dry)).toEqual([28, 128, 0]);
  });

  it('owes nothing before the first samples, after a reset, once told to stop keeping time, or once stopped', () => {
    const { tell, quantum, said } = processor(1000);
    tell(keep(true));
    // the time stands until the sound starts; a player not yet playing answers with nothing
    quantum();
    tell({ cmd: 'alphaSynth.output.addSamples', samples: new Float32Array(0) });
    quantum();
    tell({ cmd: 'alphaSynth.output.addSamples', samples: frames(1, 100) });
    quantum();
    quantum();
    // a new place: it stands again until its samples come
    tell({ cmd: 'alphaSynth.output.resetSamples' });
    quantum();
    tell({ cmd: 'alphaSynth.output.addSamples', samples: frames(1, 128) });
    expect(quantum().out[0][0]).toBe(1);
    quantum();
    tell(keep(false));
    tell({ cmd: 'alphaSynth.output.addSamples', samples: frames(1, 200) });
    expect(quantum().out[0][0]).toBe(1);
    tell(keep(true));
    tell({ cmd: 'alphaSynth.output.stop' });
    // the rest plays out as it is, and the output ends
    const last = quantum();
    expect(last.alive).toBe(false);
    expect(said('alphaSynth.output.samplesPlayed').map((m) => m.samples)).toEqual([0, 0, 128, 128, 0, 128, 128, 128, 72]);
  });
});

describe('the page\'s worklet processor resting between plays', () => {
  const rest = (on: boolean, bufferMs?: number) => ({ cmd: REST_CMD, on, bufferMs }) as unknown as Message;
  it('rests silent, telling and asking nothing and dropping what comes, and wakes empty as a new node starts', () => {
    const { p, tell, quantum, said } = processor(1000);
    tell({ cmd: KEEP_TIME_CMD, on: true } as unknown as Message);
    tell({ cmd: 'alphaSynth.output.addSamples', samples: frames(1, 300) });
    quantum();
    tell(rest(true));
    p.port.sent.length = 0;
    tell({ cmd: 'alphaSynth.output.addSamples', samples: frames(1000, 300) });
    for (let i = 0; i < 3; i++) {
      const q = quantum();
      expect(q.alive).toBe(true);
      expect(q.out[0].every((v) => v === 0) && q.out[1].every((v) => v === 0)).toBe(true);
    }
    expect(p.port.sent).toEqual([]);
    // awake: what was held before the rest is gone, the time stands until the new play's samples, and it asks for them at once
    tell(rest(false, 1000));
    const first = quantum();
    expect(first.out[0][0]).toBe(0);
    const asked = said('alphaSynth.output.sampleRequest').length;
    expect(asked).toBe(blocksFor(1000, 48000) >> 1);
    tell({ cmd: 'alphaSynth.output.addSamples', samples: frames(5000, 128) });
    expect(quantum().out[0][0]).toBe(5000);
    expect(said('alphaSynth.output.samplesPlayed').map((m) => m.samples)).toEqual([0, 128]);
    // every message of a run carries the run the page named at the wake
    tell({ cmd: REST_CMD, on: true, run: 7 } as unknown as Message);
    tell({ cmd: REST_CMD, on: false, bufferMs: 1000, run: 8 } as unknown as Message);
    quantum();
    const last = p.port.sent.slice(-2) as { run?: number }[];
    expect(last.map((m) => m.run)).toEqual([8, 8]);
  });

  it('woken with blocks the page asked for already, it asks only for what they leave', () => {
    const { tell, quantum, said } = processor(1000);
    tell(rest(true));
    const half = blocksFor(1000, 48000) >> 1;
    tell({ cmd: REST_CMD, on: false, bufferMs: 1000, asked: half } as unknown as Message);
    quantum();
    expect(said('alphaSynth.output.sampleRequest')).toHaveLength(0);
    // the answers come and are played: more is asked once half the buffer is empty again
    for (let i = 0; i < half; i++) tell({ cmd: 'alphaSynth.output.addSamples', samples: new Float32Array(OUTPUT_BLOCK) });
    for (let i = 0; i < (half * OUTPUT_BLOCK) / 256; i++) quantum();
    expect(said('alphaSynth.output.sampleRequest')).toHaveLength(half);
  });

  it('wakes with the buffer of the new play', () => {
    const { tell, quantum, said } = processor(200);
    tell(rest(true));
    tell(rest(false, 4000));
    quantum();
    const blocks = blocksFor(4000, 48000);
    expect(said('alphaSynth.output.sampleRequest')).toHaveLength(blocks >> 1);
    // all of a 4 s buffer fits
    for (let i = 0; i < blocks; i++) tell({ cmd: 'alphaSynth.output.addSamples', samples: new Float32Array(OUTPUT_BLOCK).fill(0.5) });
    let played = 0;
    for (let i = 0; i < (blocks * OUTPUT_BLOCK) / 256; i++) played += quantum().out[0][127] === 0.5 ? 1 : 0;
    expect(played).toBe((blocks * OUTPUT_BLOCK) / 256);
  });
});

describe('the ring of samples', () => {
  it('wraps round, takes only what fits and gives only what it holds', () => {
    const ring = new RingBuffer(8);
    expect(ring.write(Float32Array.of(1, 2, 3, 4, 5, 6))).toBe(6);
    const out = new Float32Array(4);
    expect(ring.read(out)).toBe(4);
    expect(Array.from(out)).toEqual([1, 2, 3, 4]);
    // 2 held, room for 6: the last of 7 is refused
    expect(ring.write(Float32Array.of(7, 8, 9, 10, 11, 12, 13))).toBe(6);
    const all = new Float32Array(10);
    expect(ring.read(all)).toBe(8);
    expect(Array.from(all.slice(0, 8))).toEqual([5, 6, 7, 8, 9, 10, 11, 12]);
    expect(ring.count).toBe(0);
    ring.write(Float32Array.of(1, 2, 3));
    expect(ring.skip(2)).toBe(2);
    expect(ring.skip(5)).toBe(1);
    expect(ring.count).toBe(0);
  });
});
