// Heard notes on the score's timeline turned into segments, fingerings and
// note values. Pure functions; times are score ticks, 960 to the quarter.
import { type NoteValue, denominatorTicks, noteValues } from '../editor/noteValues';

export interface ScoreNote {
  tick: number;
  endTick: number | null;
  midi: number | null;
  power: boolean;
  level: number;
  cents: number;
  clarity: number;
}

export interface QuantizeOptions {
  rests: boolean;
  from: number;
  to: number;
  origin: number;
  tolerance: number;
  scrape: number;
}

export interface Segment {
  start: number;
  end: number;
  midi: number | null;
  power: boolean;
}

export interface StringFret {
  string: number;
  fret: number;
}

export interface Shape {
  notes: StringFret[];
  low: number;
  high: number;
  cost: number;
}

export interface Fingering {
  notes: StringFret[];
  dead: boolean;
}

export const straightValues: readonly NoteValue[] = noteValues.filter((v) => !v.triplet);
export const tripletValues: readonly NoteValue[] = noteValues.filter((v) => v.triplet);

const roundHalfUp = (x: number) => Math.floor(x + 0.5);
const byTick = (a: ScoreNote, b: ScoreNote) => a.tick - b.tick;

/** Scrapes and noise just before a note fold into it: the earlier onset survives. */
export function mergeScrapes(notes: readonly ScoreNote[], window: number): ScoreNote[] {
  const out: ScoreNote[] = [];
  for (const n of [...notes].sort(byTick)) {
    const kept = out[out.length - 1];
    if (kept && n.tick - kept.tick < window && (kept.midi === null || kept.level < n.level - 5)) {
      out[out.length - 1] = { ...n, tick: kept.tick };
    } else out.push(n);
  }
  return out;
}

const clarityOf = (n: ScoreNote) => (Number.isFinite(n.clarity) ? n.clarity : 1);
const isClear = (n: ScoreNote) => n.midi !== null && !n.power && clarityOf(n) >= 0.6;

/** Doubtful pitches corrected from agreeing clear neighbours. */
export function fixByContext(notes: readonly ScoreNote[], window = 2880): ScoreNote[] {
  return notes.map((n, i) => {
    let before: ScoreNote | undefined;
    for (let j = i - 1; j >= 0 && n.tick - notes[j].tick <= window; j--)
      if (isClear(notes[j])) {
        before = notes[j];
        break;
      }
    let after: ScoreNote | undefined;
    for (let j = i + 1; j < notes.length && notes[j].tick - n.tick <= window; j++)
      if (isClear(notes[j])) {
        after = notes[j];
        break;
      }
    if (!before || !after || before.midi !== after.midi) return n;
    const p = before.midi as number;
    if (isClear(n) && n.midi === p) return n;
    if (n.power && n.midi !== null && (n.midi - p) % 12 === 0) return { ...n, midi: p, power: false };
    if (!n.power && n.midi === p + 1 && n.cents < -20) return { ...n, midi: p };
    if (!n.power && n.midi === p - 1 && n.cents > 20) return { ...n, midi: p };
    if (clarityOf(n) >= 0.3 && clarityOf(n) < 0.6) return { ...n, midi: p, power: false };
    return n;
  });
}

/** A lag shared by most notes against the eighth grid, or 0. */
export function globalLag(notes: readonly ScoreNote[], origin: number): number {
  if (notes.length < 4) return 0;
  const offsets = notes.map((n) => {
    const m = (((n.tick - origin) % 480) + 480) % 480;
    return m > 240 ? m - 480 : m;
  });
  const sorted = [...offsets].sort((a, b) => a - b);
  const m = sorted[Math.floor(sorted.length / 2)];
  const near = offsets.filter((o) => Math.abs(o - m) <= 80).length;
  return Math.abs(m) > 30 && Math.abs(m) <= 160 && near >= 0.7 * offsets.length ? m : 0;
}

function snapBeat(ticks: readonly number[], origin: number, b: number, g: number): { at: number[]; error: number } | null {
  const at = ticks.map((t) => Math.max(b, origin + g * roundHalfUp((t - origin) / g)));
  for (let i = 0; i < at.length; i++) if (at[i] >= b + 960 || (i > 0 && at[i] <= at[i - 1])) return null;
  return { at, error: Math.max(...ticks.map((t, i) => Math.abs(t - at[i]))) };
}

/** Snapped onsets, one per note (notes in tick order). */
function snapOnsets(notes: readonly ScoreNote[], origin: number, tolerance: number): number[] {
  const h = Math.min(tolerance, 240);
  const beats = new Map<number, number[]>();
  notes.forEach((n, i) => {
    const index = Math.floor((n.tick - origin + h) / 960);
    const list = beats.get(index) ?? [];
    list.push(i);
    beats.set(index, list);
  });
  const out = new Array<number>(notes.length);
  for (const index of [...beats.keys()].sort((a, b) => a - b)) {
    const members = beats.get(index)!;
    const ticks = members.map((i) => notes[i].tick);
    const b = origin + index * 960;
    let straight: { g: number; at: number[] } | null = null;
    for (const g of [960, 480, 240, 120]) {
      const s = snapBeat(ticks, origin, b, g);
      if (s && s.error <= tolerance) {
        straight = { g, at: s.at };
        break;
      }
    }
    let triplet: { g: number; at: number[] } | null = null;
    for (const g of [320, 160]) {
      const s = snapBeat(ticks, origin, b, g);
      if (s && s.error <= tolerance / 2) {
        triplet = { g, at: s.at };
        break;
      }
    }
    const chosen = triplet && (!straight || triplet.g > straight.g) ? triplet : straight;
    members.forEach((i, k) => {
      out[i] = chosen ? chosen.at[k] : origin + 60 * roundHalfUp((notes[i].tick - origin) / 60);
    });
  }
  return out;
}

export function quantizeNotes(input: readonly ScoreNote[], o: QuantizeOptions): Segment[] {
  let notes = fixByContext(mergeScrapes(input, o.scrape));
  const lag = globalLag(notes, o.origin);
  if (lag !== 0)
    notes = notes.map((n) => ({ ...n, tick: n.tick - lag, endTick: n.endTick === null ? null : n.endTick - lag }));
  const onsets: ScoreNote[] = [];
  for (const n of notes) {
    const kept = onsets[onsets.length - 1];
    if (kept && n.tick - kept.tick < 120) {
      if (kept.midi === null && n.midi !== null) onsets[onsets.length - 1] = n;
    } else onsets.push(n);
  }
  const snapped = snapOnsets(onsets, o.origin, o.tolerance);
  const segs: { start: number; note: ScoreNote }[] = [];
  onsets.forEach((n, i) => {
    const start = Math.max(snapped[i], o.from);
    if (start >= o.to) return;
    const prev = segs[segs.length - 1];
    if (prev && prev.start >= start) {
      if (prev.note.midi === null && n.midi !== null) prev.note = n;
    } else segs.push({ start, note: n });
  });
  return segs.map((s, i) => {
    const next = i + 1 < segs.length ? segs[i + 1].start : o.to;
    let end = next;
    if (o.rests && s.note.endTick !== null) {
      const release = Math.max(s.start + 240, o.origin + 240 * roundHalfUp((s.note.endTick + 80 - o.origin) / 240));
      if (next - release >= 240) end = release;
    }
    return { start: s.start, end: Math.min(end, o.to), midi: s.note.midi, power: s.note.power };
  });
}

// ---- fingering ---------------------------------------------------------------

const emptyShape: Shape = { notes: [], low: 0, high: 0, cost: 0 };

function placements(pitches: readonly number[], open: readonly number[], maxFret: number, power: boolean): Shape[] {
  const out: Shape[] = [];
  for (let s = 1; s + pitches.length - 1 <= open.length; s++) {
    const notes = pitches.map((p, k) => ({ string: s + k, fret: p - open[s + k - 1] }));
    if (notes.some((n) => n.fret < 0 || n.fret > maxFret)) continue;
    const fretted = notes.filter((n) => n.fret > 0).map((n) => n.fret);
    const low = fretted.length ? Math.min(...fretted) : 0;
    const high = fretted.length ? Math.max(...fretted) : 0;
    if (high - low > 3) continue;
    const cost = 0.5 * Math.max(0, high - 12) + (power ? 1.2 * (s - 1) : 0);
    out.push({ notes, low, high, cost });
  }
  return out;
}

function candidates(seg: Segment, open: readonly number[], maxFret: number, octave: boolean): Shape[] {
  if (seg.midi === null) return [emptyShape];
  const p = seg.midi;
  if (seg.power) {
    const shapes = placements(octave ? [p, p + 7, p + 12] : [p, p + 7], open, maxFret, true);
    if (shapes.length) return shapes;
    const single = placements([p], open, maxFret, false).map((s) => ({ ...s, cost: s.cost + 3 }));
    if (single.length) return single;
    return [emptyShape];
  }
  const single = placements([p], open, maxFret, false);
  return single.length ? single : [emptyShape];
}

interface State {
  shape: Shape;
  h: number;
  total: number;
  from: number;
}

/** Strings and frets for the whole take: the cheapest path over hand positions. */
export function fingerNotes(segments: readonly Segment[], open: readonly number[], maxFret: number, octave: boolean): Fingering[] {
  const layers: State[][] = [];
  for (const seg of segments) {
    const prev = layers[layers.length - 1];
    const layer: State[] = [];
    for (const shape of candidates(seg, open, maxFret, octave)) {
      for (let h = 1; h <= maxFret; h++) {
        if (shape.high > 0 && (shape.low < h || shape.high > h + 3)) continue;
        const allOpen = shape.notes.length > 0 && shape.high === 0;
        const cost = shape.cost + 0.03 * h + (allOpen && h > 4 ? 0.6 : 0);
        let best = 0;
        let from = -1;
        if (prev) {
          best = Infinity;
          prev.forEach((p, k) => {
            const t = p.total + Math.abs(h - p.h);
            if (t < best) {
              best = t;
              from = k;
            }
          });
        }
        layer.push({ shape, h, total: cost + best, from });
      }
    }
    // a maxFret below 1 leaves no hand position: keep the shapes still
    if (layer.length === 0) layer.push({ shape: emptyShape, h: 1, total: prev ? Math.min(...prev.map((p) => p.total)) : 0, from: prev ? 0 : -1 });
    layers.push(layer);
  }
  const chosen: Shape[] = new Array(segments.length);
  if (layers.length) {
    const last = layers[layers.length - 1];
    let k = 0;
    last.forEach((s, i) => {
      if (s.total < last[k].total) k = i;
    });
    for (let i = layers.length - 1; i >= 0; i--) {
      chosen[i] = layers[i][k].shape;
      k = layers[i][k].from;
    }
  }
  return segments.map((seg, i) => {
    if (seg.midi !== null) return { notes: chosen[i].notes, dead: false };
    let source: StringFret[] | null = null;
    for (let j = i - 1; j >= 0 && !source; j--) if (segments[j].midi !== null && chosen[j].notes.length) source = chosen[j].notes;
    for (let j = i + 1; j < segments.length && !source; j++)
      if (segments[j].midi !== null && chosen[j].notes.length) source = chosen[j].notes;
    return { notes: (source ?? [{ string: 1, fret: 0 }]).map((n) => ({ ...n })), dead: true };
  });
}

// ---- note values -------------------------------------------------------------

export function beatTicks(numerator: number, denominator: number): number {
  if (denominator === 8 && numerator > 3 && numerator % 3 === 0) return 1440;
  return denominatorTicks(denominator);
}

export function tripletBeats(boundaries: readonly number[], beatLength: number): Set<number> {
  const out = new Set<number>();
  for (const b of boundaries) if (b % 60 !== 0) out.add(Math.floor(b / beatLength));
  return out;
}

/** The fewest note values that fill from..to inside a bar. */
export function splitDuration(from: number, to: number, beat: number, barLength: number, triplets: ReadonlySet<number>): NoteValue[] {
  const end = Math.min(to, barLength);
  if (from >= end) return [];
  const memo = new Map<number, NoteValue[] | null>();
  const choices = (x: number): NoteValue[] => {
    const b = Math.floor(x / beat);
    if (triplets.has(b)) return tripletValues.filter((t) => x + t.ticks <= (b + 1) * beat && x + t.ticks <= end);
    return straightValues.filter((s) => {
      const e = x + s.ticks;
      return e <= end && !(e % beat !== 0 && triplets.has(Math.floor(e / beat)));
    });
  };
  const search = (x: number): NoteValue[] | null => {
    if (x === end) return [];
    if (memo.has(x)) return memo.get(x)!;
    let best: NoteValue[] | null = null;
    for (const c of choices(x)) {
      const rest = search(x + c.ticks);
      if (rest && (!best || rest.length + 1 < best.length)) best = [c, ...rest];
    }
    memo.set(x, best);
    return best;
  };
  const found = search(from);
  if (found) return found;
  const out: NoteValue[] = [];
  for (let x = from; ; ) {
    const c = choices(x)[0];
    if (!c) break;
    out.push(c);
    x += c.ticks;
  }
  return out;
}
