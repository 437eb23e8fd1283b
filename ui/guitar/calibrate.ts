// Latency calibration: hits on the clicks of four bars, compared with the clicks.
import { editorDoc } from '../editor/editorDoc';
import { diagLog } from '../base/diag';
import { appState } from '../base/store';
import { scoreEngine } from '../sound/engineSlot';
import { outputLatency, setOutputLatency } from './link';
import type { Take } from './takeRecord';
import { heardTick, ticksPerMs } from './timeline';
import { denominatorTicks } from '../editor/noteValues';

interface CacheEntry {
  start: number;
  end: number;
  masterBar: { timeSignatureNumerator: number; timeSignatureDenominator: number };
}

/** Per click, the smallest offset in ms of the hits assigned to it, in the order the clicks were first hit. */
export function clickOffsets(times: readonly number[], take: Pick<Take, 'positions'> & { clock?: Take['clock'] }, entries: readonly CacheEntry[], slope: number): number[] {
  const byClick = new Map<number, number>();
  if (entries.length === 0) return [];
  for (const t of times) {
    const tick = heardTick(take.positions, t, slope, take.clock ?? null);
    if (tick === null) continue;
    const entry = entries.find((en) => en.start - 480 <= tick && tick < en.end) ?? entries[0];
    // the engine clicks once per denominator note, also in compound time
    const click = denominatorTicks(entry.masterBar.timeSignatureDenominator);
    const pos = tick - entry.start;
    const nearest = Math.floor(pos / click + 0.5) * click;
    const clickTick = Math.round(entry.start + nearest);
    const offset = (pos - nearest) / slope;
    const had = byClick.get(clickTick);
    if (had === undefined || offset < had) byClick.set(clickTick, offset);
  }
  return [...byClick.values()];
}

const median = (sorted: readonly number[]) => sorted[Math.floor(sorted.length / 2)];

/** The verdict on a run's offsets: the status text and the latency to store, if any. */
export function judgeOffsets(offsets: readonly number[], quarterMs: number, current: number): { text: string; store: number | null } {
  const usable = offsets.filter((o) => Math.abs(o) < 0.4 * quarterMs);
  const n = usable.length;
  const all = offsets.length;
  const cur = Math.round(current);
  if (n < 4) return { text: `Calibration needs at least 4 hits on the clicks (heard ${n}). Try again a little louder.`, store: null };
  const half = Math.floor(n / 2);
  const a = usable.slice(0, half);
  const b = usable.slice(half);
  const drift = a.length >= 3 && b.length >= 3 ? median([...b].sort((x, y) => x - y)) - median([...a].sort((x, y) => x - y)) : 0;
  if (Math.abs(drift) > 40)
    return {
      text: `The hits slid ${drift < 0 ? 'ahead of' : 'behind'} the clicks by ${Math.round(Math.abs(drift))} ms over the four bars. Try again and keep each hit right on the click. Latency left at ${cur} ms.`,
      store: null,
    };
  const sorted = [...usable].sort((x, y) => x - y);
  const spread = sorted[Math.floor(0.75 * n)] - sorted[Math.floor(0.25 * n)];
  if (n < 0.6 * all || spread > 60)
    return {
      text: `The hits did not follow the clicks (${all} hits, spread ${Math.round(spread)} ms). Hit a fully muted string once on every click. Latency left at ${cur} ms.`,
      store: null,
    };
  const result = sorted[Math.floor(n / 2)];
  if (result < 0)
    return { text: `The hits came ${Math.round(-result)} ms ahead of the clicks: no delay to take out, latency set to 0 ms.`, store: 0 };
  const ms = Math.max(0, Math.round(result));
  return { text: `Latency set to ${ms} ms from ${n} hits.`, store: ms };
}

export function calibrateLatency(take: Take): void {
  const cache = scoreEngine()?.tickCache;
  const slope = ticksPerMs(editorDoc.score, take.fromBar);
  const times = [...take.notes.values()].map((n) => n.t);
  const offsets = cache ? clickOffsets(times, take, cache.masterBars, slope) : [];
  diagLog('calibrate', `offsets ms ${JSON.stringify(offsets.map((o) => Math.round(o)))} slope=${slope.toFixed(4)}`);
  const verdict = judgeOffsets(offsets, 960 / slope, outputLatency());
  if (verdict.store !== null) setOutputLatency(verdict.store);
  appState().say(verdict.text);
}
