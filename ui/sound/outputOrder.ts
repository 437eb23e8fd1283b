// The engine's Web Audio output starts its source only once its worklet module
// has loaded (a promise), yet it is told to pause and play again at once, as
// the short sounds of edits do: a pause before that start stops a source that
// never started ("cannot call stop without calling start first"), and a play
// before it makes the pending start run on the next source, which then starts
// twice ("Cannot call start more than once") while the first worklet is left
// connected. Here its play and pause run in order, each waiting for the
// previous play's worklet.
import type { AlphaTabApi } from '@coderline/alphatab';
import { KEEP_TIME_CMD, REST_CMD, blocksFor } from './outputRing';
import { clockOutput, outputClock, type AudioClock } from './audioClock';

export interface WorkletOutput {
  play(): void;
  pause(): void;
  destroy(): void;
  _worklet: unknown;
  source?: { disconnect(): void } | null;
}

/**
 * How long a play may wait for its worklet before the next call goes ahead:
 * only a module that failed to load takes this long, as a busy machine's
 * first load took over 3 s.
 */
export const workletWaitMs = 20000;

const ordered = new WeakSet<object>();

function isWorkletOutput(o: unknown): o is WorkletOutput {
  return !!o && typeof o === 'object' && '_worklet' in o && typeof (o as WorkletOutput).play === 'function';
}

export function orderOutput(output: unknown): boolean {
  if (!isWorkletOutput(output) || ordered.has(output)) return false;
  ordered.add(output);
  const play = output.play.bind(output);
  const pause = output.pause.bind(output);
  const destroy = output.destroy.bind(output);

  const queue: ('play' | 'pause' | 'destroy')[] = [];
  let busy = false;
  let playing = false;
  let waiting: (() => void) | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  // the engine sets the worklet when the module has loaded; it starts the source right after
  let worklet = output._worklet;
  Object.defineProperty(output, '_worklet', {
    configurable: true,
    enumerable: true,
    get: () => worklet,
    set(value: unknown) {
      worklet = value;
      if (value) tellTiming(output);
      if (value && waiting) queueMicrotask(waiting);
    },
  });

  const settle = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    waiting = null;
    busy = false;
    next();
  };
  // The source starts as soon as its worklet is set; one without a worklet
  // never started (its module failed to load), and stopping it is refused.
  const stop = () => {
    if (output._worklet == null && output.source) {
      output.source.disconnect();
      output.source = null;
    } else pause();
  };
  const next = () => {
    while (!busy && queue.length > 0) {
      const op = queue.shift();
      if (op === 'destroy') {
        finish();
        return;
      }
      if (op === 'pause') {
        playing = false;
        stop();
        continue;
      }
      // a play while playing: the sounding source and its worklet go first
      if (playing) stop();
      playing = true;
      busy = true;
      waiting = settle;
      timer = setTimeout(settle, workletWaitMs);
      try {
        play();
      } catch (err) {
        settle();
        throw err;
      }
    }
  };

  output.play = () => {
    queue.push('play');
    next();
  };
  output.pause = () => {
    queue.push('pause');
    next();
  };
  const finish = () => {
    if (playing) stop();
    playing = false;
    // the engine's own destroy pauses through the methods it finds on the object
    output.play = play;
    output.pause = stop;
    destroy();
  };
  // a play still waiting for its worklet is let finish first, or its pending
  // start would run on a closed output
  output.destroy = () => {
    queue.length = 0;
    if (busy) queue.push('destroy');
    else finish();
  };
  return true;
}

/** Quanta of the worklet (128 frames each) told to the player as one. */
export const playedBatch = 4;

/**
 * The worklet tells the page of every 128 frames it played, and the page
 * passes each on to the synthesiser's worker, which answers with a position:
 * hundreds of messages a second through the page's thread, which also carries
 * the samples. Here they go on in fours (about 11 ms), at once when the
 * worklet found fewer samples than it played (a gap, or the end).
 */
export function batchPlayed(output: unknown): boolean {
  const o = output as { onSamplesPlayed?: (n: number) => void } | null;
  if (!isWorkletOutput(output) || typeof o?.onSamplesPlayed !== 'function' || batched.has(output)) return false;
  batched.add(output);
  const played = o.onSamplesPlayed.bind(output);
  let count = 0;
  let sum = 0;
  const flush = () => {
    const total = sum;
    count = 0;
    sum = 0;
    if (total > 0) played(total);
  };
  o.onSamplesPlayed = (n: number) => {
    count++;
    sum += n;
    if (count >= playedBatch || n < 128) flush();
  };
  // what played before a pause counts to that playing, not the next
  const pause = output.pause.bind(output);
  output.pause = () => {
    flush();
    pause();
  };
  return true;
}
const batched = new WeakSet<object>();

/**
 * What the engine's worklet holds: the frames handed to it since its play,
 * less those it played. A quantum it played short of 128 frames was silence
 * for the rest: the player's time stood while the clock went on.
 */
interface OutputFill {
  added: number;
  played: number;
}

const fills = new WeakMap<object, OutputFill>();
// the worklet's context may come only with its first play
const sampleRate = (output: unknown) => (output as { context?: { sampleRate?: number } }).context?.sampleRate ?? 44100;
const underrunListeners = new Set<(ms: number) => void>();

/** Called with the milliseconds of silence whenever the engine's worklet runs short. */
export function onUnderrun(listener: (ms: number) => void): () => void {
  underrunListeners.add(listener);
  return () => underrunListeners.delete(listener);
}

export function watchFill(output: unknown): boolean {
  const o = output as {
    onSamplesPlayed?: (n: number) => void;
    addSamples?: (f: Float32Array) => void;
    resetSamples?: () => void;
  } | null;
  if (!isWorkletOutput(output) || typeof o?.onSamplesPlayed !== 'function' || typeof o.addSamples !== 'function' || fills.has(output)) return false;
  const fill: OutputFill = { added: 0, played: 0 };
  fills.set(output, fill);
  const played = o.onSamplesPlayed.bind(output);
  const add = o.addSamples.bind(output);
  const play = output.play.bind(output);
  const pause = output.pause.bind(output);
  // a new worklet starts empty, a stopped one is gone
  const empty = () => {
    fill.added = 0;
    fill.played = 0;
  };
  o.onSamplesPlayed = (n: number) => {
    fill.played += n;
    if (n < 128 && fill.added > 0) {
      const ms = ((128 - n) * 1000) / sampleRate(output);
      for (const listener of [...underrunListeners]) listener(ms);
    }
    played(n);
  };
  // two channels, interleaved
  o.addSamples = (f: Float32Array) => {
    fill.added += f.length / 2;
    add(f);
  };
  if (typeof o.resetSamples === 'function') {
    const reset = o.resetSamples.bind(output);
    o.resetSamples = () => {
      fill.added = fill.played;
      reset();
    };
  }
  output.play = () => {
    empty();
    play();
  };
  output.pause = () => {
    empty();
    pause();
  };
  return true;
}

/** The sound the engine's worklet holds ahead, in ms, or null when its output is not watched. */
export function bufferedMs(e: AlphaTabApi): number | null {
  const output = engineOutput(e);
  const fill = output && typeof output === 'object' ? fills.get(output) : undefined;
  if (!fill) return null;
  return (Math.max(0, fill.added - fill.played) * 1000) / sampleRate(output);
}

// the engine keeps its output on its player's instance, which it does not type
function engineOutput(e: AlphaTabApi): unknown {
  return (e.player as unknown as { instance?: { output?: unknown } } | null)?.instance?.output;
}

interface ModuleLoader {
  addModule(url: string | URL): Promise<void>;
}
const ownModule = new WeakSet<object>();

/**
 * The worklet output's audio thread runs `url` instead of the engine's own
 * module, loaded once: the engine asks for its module (the whole engine,
 * parsed in the audio thread) at every play, and on a busy machine the first
 * load held the first sound back for seconds. Answers whether it was set now.
 */
export function ownWorklet(output: unknown, url: string): boolean {
  const worklet = (output as { context?: { audioWorklet?: ModuleLoader } } | null)?.context?.audioWorklet;
  if (!isWorkletOutput(output) || !worklet || typeof worklet.addModule !== 'function' || ownModule.has(worklet)) return false;
  ownModule.add(worklet);
  const load = worklet.addModule.bind(worklet);
  let loaded: Promise<void> | null = null;
  worklet.addModule = () => {
    loaded ??= load(url).catch((err: unknown) => {
      loaded = null;
      throw err;
    });
    return loaded;
  };
  return true;
}

interface KeptOutput extends WorkletOutput {
  _handleMessage?: (e: MessageEvent) => void;
  _bufferTimeInMilliseconds?: number;
  activate?: () => void;
  onSampleRequest?: () => void;
  context?: { sampleRate?: number } | null;
}
const kept = new WeakSet<object>();
const portOf = (w: unknown) => (w as { port?: { postMessage(m: unknown): void } } | null)?.port ?? null;

/**
 * One worklet node for every play of the output: the engine makes a new one
 * at each play and drops it at the pause, and WebKit's new node played its
 * first quantum 0.1-0.3 s after it was made, the most of the time from Space
 * to the first sound. Here the first play's node rests at a pause (silent,
 * asking for nothing) and the next play wakes it. Only for the page's own
 * processor, which knows the word; to be set up before the output's other
 * wrappers, which then call these play and pause.
 */
export function keepWorklet(output: unknown): boolean {
  if (!isWorkletOutput(output) || kept.has(output)) return false;
  kept.add(output);
  const o = output as KeptOutput;
  const play = o.play.bind(o);
  const pause = o.pause.bind(o);
  // each rest and each wake starts a new run of the node's messages: what it
  // said before (quanta played just ahead of a pause) never reaches the player
  let run = 0;
  if (typeof o._handleMessage === 'function') {
    const handle = o._handleMessage.bind(o);
    o._handleMessage = (e: MessageEvent) => {
      const d = e.data as { run?: number } | null;
      if ((d?.run ?? 0) === run) handle(e);
    };
  }
  o.play = () => {
    const port = portOf(o._worklet);
    if (!port) return play();
    // a context suspended meanwhile (another output sounded) runs again
    o.activate?.();
    // the first blocks are asked for here, as the woken processor would ask
    // for them: their way to the synthesiser does not wait for the wake's
    // way to the audio thread and back through a page that is busy starting
    const ms = o._bufferTimeInMilliseconds ?? 0;
    const asked = typeof o.onSampleRequest === 'function' ? blocksFor(ms, o.context?.sampleRate ?? 44100) >> 1 : 0;
    run++;
    port.postMessage({ cmd: REST_CMD, on: false, bufferMs: ms, asked, run });
    for (let i = 0; i < asked; i++) o.onSampleRequest?.();
    // the node is there at once: whoever waits for it hears so as for a new one
    // eslint-disable-next-line no-self-assign
    o._worklet = o._worklet;
  };
  o.pause = () => {
    const port = portOf(o._worklet);
    if (!port) return pause();
    run++;
    port.postMessage({ cmd: REST_CMD, on: true, run });
  };
  const destroy = o.destroy.bind(o);
  o.destroy = () => {
    // the engine's own pause lets the node go with its context
    o.pause = pause;
    destroy();
  };
  return true;
}

// whether the page's own sound is silent, its processor counting every
// quantum as played (see outputWorklet); each new worklet is told
let timeKept = false;

function tellTiming(output: WorkletOutput): void {
  const port = (output._worklet as { port?: { postMessage(m: unknown): void } } | null)?.port;
  port?.postMessage({ cmd: KEEP_TIME_CMD, on: timeKept });
}

/**
 * While the page's own sound is silent (another output sounds), its player
 * keeps time by the audio clock: a stall of the page's thread that leaves the
 * worklet short of samples no longer holds the player's time back. Only the
 * page's own processor does this; an ordered output tells each of its worklets.
 */
export function keepOutputTime(e: AlphaTabApi | null, on: boolean): void {
  timeKept = on;
  const output = e ? engineOutput(e) : null;
  if (isWorkletOutput(output) && ordered.has(output) && output._worklet) tellTiming(output);
}

/** Whether the engine's player time runs with the audio clock whatever its output holds. */
export function keepsOutputTime(e: AlphaTabApi): boolean {
  const output = engineOutput(e);
  const worklet = (output as { context?: { audioWorklet?: object } } | null)?.context?.audioWorklet;
  return timeKept && isWorkletOutput(output) && ordered.has(output) && !!worklet && ownModule.has(worklet);
}

/** The audio clock of an engine's output, once its processor has stamped a quantum. */
export function engineClock(e: AlphaTabApi | null): AudioClock | null {
  return e ? outputClock(engineOutput(e)) : null;
}

/** The output behind an engine's player, when it is the worklet output. */
export function orderEngineOutput(e: AlphaTabApi, workletUrl?: string): boolean {
  const output = engineOutput(e);
  const own = !!workletUrl && ownWorklet(output, workletUrl);
  // before the batching, so that it counts the frames the player is told of
  clockOutput(output);
  // a node kept from play to play needs the page's own processor; after the
  // clock, so that what it drops of the node's messages is not counted either
  if (own) keepWorklet(output);
  batchPlayed(output);
  // after the batching, so each quantum is seen; before the ordering, so the real play and pause are
  watchFill(output);
  return orderOutput(output);
}

/**
 * Loads the worklet's module ahead of the first play: the output loads it at
 * each play, and the first load (the engine's code, parsed in the audio
 * thread) took most of a second before the first sound. A play and a pause
 * of the output alone, in order, sound nothing. Only for an ordered output.
 */
export function warmOutput(e: AlphaTabApi): boolean {
  const output = engineOutput(e);
  if (!isWorkletOutput(output) || !ordered.has(output) || output._worklet) return false;
  output.play();
  output.pause();
  return true;
}

/**
 * Sets how much sound the engine's worklet output holds ahead, from its next
 * play on: the samples pass through the page's thread, and a fuller buffer
 * rides out a longer stall of it. Answers the former time, or null when the
 * engine's output is not the worklet one.
 */
export function setOutputBuffer(e: AlphaTabApi, ms: number): number | null {
  const output = engineOutput(e) as { _bufferTimeInMilliseconds?: unknown } | undefined;
  if (!output || typeof output._bufferTimeInMilliseconds !== 'number') return null;
  const was = output._bufferTimeInMilliseconds;
  output._bufferTimeInMilliseconds = ms;
  return was;
}
