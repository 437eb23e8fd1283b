// Where a take is in the score: beats and bars at a tick, the score tick of a
// player tick (the player unrolls repeats, the score does not), and the heard
// notes placed on the score's timeline.
import { type AlphaTabApi, model } from '@coderline/alphatab';
import { editStaff } from '../editor/cursor';
import { editorDoc } from '../editor/editorDoc';
import type { Score } from '../editor/model';
import { scoreEngine } from '../sound/engineSlot';
import { outputLatency } from './link';
import type { Take } from './takeRecord';
import { heardTick, ticksPerMs } from './timeline';
import type { ScoreNote } from './transcribe';

const isGrace = (b: model.Beat) => b.graceType !== model.GraceType.None;

export function beatOffset(score: Score, track: number, bar: number, beat: number): number {
  const beats = editStaff(score, track).bars[bar]?.voices[0]?.beats ?? [];
  let sum = 0;
  for (let i = 0; i < beat && i < beats.length; i++) if (!beats[i].isEmpty && !isGrace(beats[i])) sum += beats[i].playbackDuration;
  return sum;
}

export function barAtTick(score: Score, tick: number): number {
  let found = 0;
  score.masterBars.forEach((mb, i) => {
    if (mb.start <= tick) found = i;
  });
  return found;
}

export function beatAtTick(score: Score, track: number, tick: number): { bar: number; beat: number } {
  const bar = barAtTick(score, tick);
  const beats = editStaff(score, track).bars[bar].voices[0].beats;
  const start = score.masterBars[bar].start;
  for (let i = 0; i < beats.length; i++) if (start + beatOffset(score, track, bar, i) >= tick) return { bar, beat: i };
  if (bar + 1 < score.masterBars.length) return { bar: bar + 1, beat: 0 };
  return { bar, beat: beats.length - 1 };
}

function startPointTick(take: Take, e: AlphaTabApi | null): number {
  const mb = editorDoc.score.masterBars[take.fromBar];
  const cache = e?.tickCache;
  return (cache && mb ? cache.getMasterBarStart(mb) : (mb?.start ?? 0)) + take.offset;
}

export function scoreTickOf(take: Take, playerTick: number): number | null {
  const e = scoreEngine();
  const cache = e?.tickCache;
  if (!cache || playerTick < take.startTick) return take.fromTick + (playerTick - startPointTick(take, e));
  const met = new Set<number>();
  for (const entry of cache.masterBars) {
    if (entry.end <= take.startTick) continue;
    const index = entry.masterBar.index;
    const first = !met.has(index);
    met.add(index);
    if (entry.start <= playerTick && playerTick < entry.end) return first ? entry.masterBar.start + (playerTick - entry.start) : null;
  }
  return null;
}

/** The score's ticks per millisecond where the take starts. */
export const takeTicksPerMs = (take: Take) => ticksPerMs(editorDoc.score, take.fromBar);

export function heardScoreNotes(take: Take): ScoreNote[] {
  const latency = outputLatency();
  const out: ScoreNote[] = [];
  for (const n of take.notes.values()) {
    const p = heardTick(take.positions, n.t - latency, takeTicksPerMs(take), take.clock);
    if (p === null) continue;
    const tick = scoreTickOf(take, p);
    if (tick === null || tick < take.fromTick - 120) continue;
    let endTick: number | null = null;
    if (n.end !== null) {
      const pe = heardTick(take.positions, n.end - latency, takeTicksPerMs(take), take.clock);
      const e = pe === null ? null : scoreTickOf(take, pe);
      endTick = e !== null && e > tick ? e : null;
    }
    out.push({ tick, endTick, midi: n.midi, power: n.power, level: n.level, cents: n.cents, clarity: n.clarity });
  }
  return out.sort((a, b) => a.tick - b.tick);
}
