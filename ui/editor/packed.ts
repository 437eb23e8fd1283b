// A score kept as text for the undo history: one piece per bar of every staff,
// one per master bar, and one for what is left of each staff, each track and
// the score. A piece equal to one of the previous pack's is that very string,
// so a step holds only the pieces its edit changed and a list of references;
// the engine's plain data of a song takes many times the memory of its text.
import { type Score, type ScoreSnapshot, plainOf, scoreFromLastSnapshot } from './engine';

// A list is absent where the plain data held no list under its key.
export interface PackedStaff {
  rest: string;
  bars?: string[];
}

export interface PackedTrack {
  rest: string;
  staves?: PackedStaff[];
}

export interface PackedScore {
  rest: string;
  masterBars?: string[];
  tracks?: PackedTrack[];
  /** Characters of the pieces this pack did not share with the one before it. */
  fresh: number;
}

// ---- plain data as text -----------------------------------------------------
// JSON, with maps as objects; what JSON has no form for (undefined, NaN, the
// infinities, -0, maps whose keys an object would reorder, typed arrays, plain
// objects) is tagged as an object whose first key starts with "$".

// keys an object would reorder (integers), take as its prototype or read as a tag
const plainKey = /^(?!\$)(?!\d+$)(?!__proto__$)/;

/** The value in a form the native JSON writer keeps exactly. */
function jsonable(v: unknown): unknown {
  switch (typeof v) {
    case 'string':
    case 'boolean':
      return v;
    case 'number':
      return Number.isFinite(v) && !Object.is(v, -0) ? v : { $n: Object.is(v, -0) ? '-0' : String(v) };
    case 'undefined':
      return { $u: 0 };
  }
  if (v === null) return v;
  if (v instanceof Map) {
    const o: Record<string, unknown> = {};
    for (const [k, x] of v) {
      if (typeof k !== 'string' || !plainKey.test(k)) return taggedMap(v);
      o[k] = jsonable(x);
    }
    return o;
  }
  if (Array.isArray(v)) {
    // lists of plain numbers and texts are written as they are
    let copy: unknown[] | null = null;
    for (let i = 0; i < v.length; i++) {
      const x = v[i];
      const y = jsonable(x);
      if (y !== x && copy === null) copy = v.slice(0, i);
      if (copy !== null) copy.push(y);
    }
    return copy ?? v;
  }
  if (ArrayBuffer.isView(v)) return { $t: v.constructor.name, v: Array.from(v as unknown as ArrayLike<number>, jsonable) };
  if (typeof v === 'object') return { $o: jsonable(new Map(Object.entries(v as object))) };
  throw new Error(`cannot keep a ${typeof v} in the undo history`);
}

function taggedMap(v: Map<unknown, unknown>): unknown {
  const list: unknown[] = [];
  for (const [k, x] of v) list.push(jsonable(k), jsonable(x));
  return { $m: list };
}

function encode(v: unknown): string {
  return JSON.stringify(jsonable(v));
}

const typedArrays: Record<string, new (values: number[]) => unknown> = {
  Int8Array,
  Uint8Array,
  Uint8ClampedArray,
  Int16Array,
  Uint16Array,
  Int32Array,
  Uint32Array,
  Float32Array,
  Float64Array,
};

function decodeValue(v: unknown): unknown {
  if (v === null || typeof v !== 'object') return v;
  if (Array.isArray(v)) {
    for (let i = 0; i < v.length; i++) v[i] = decodeValue(v[i]);
    return v;
  }
  const o = v as Record<string, unknown>;
  for (const first in o) {
    if (first.charCodeAt(0) === 36) return decodeTagged(first, o);
    break;
  }
  const map = new Map<string, unknown>();
  for (const k in o) map.set(k, decodeValue(o[k]));
  return map;
}

function decodeTagged(tag: string, o: Record<string, unknown>): unknown {
  switch (tag) {
    case '$u':
      return undefined;
    case '$n':
      return o.$n === '-0' ? -0 : Number(o.$n);
    case '$m': {
      const list = o.$m as unknown[];
      const map = new Map<unknown, unknown>();
      for (let i = 0; i < list.length; i += 2) map.set(decodeValue(list[i]), decodeValue(list[i + 1]));
      return map;
    }
    case '$t':
      return new typedArrays[o.$t as string]((o.v as unknown[]).map(decodeValue) as number[]);
    case '$o':
      return Object.fromEntries(decodeValue(o.$o) as Map<string, unknown>);
  }
  throw new Error(`unknown tag ${tag} in the undo history`);
}

export function encodePlain(v: unknown): string {
  return encode(v);
}

export function decodePlain(text: string): unknown {
  return decodeValue(JSON.parse(text));
}

// ---- packing --------------------------------------------------------------------

/**
 * The pieces of the latest packs by their text, which a new pack takes for equal
 * pieces: the latest whole-score pack's, and each track's latest one-track pack
 * since then. It never holds more than the pieces of about two scores.
 */
export interface PiecePool {
  whole: Map<string, string>;
  tracks: Map<number, Map<string, string>>;
}

export function newPool(): PiecePool {
  return { whole: new Map(), tracks: new Map() };
}

function pooled(pool: PiecePool, text: string): string | undefined {
  const kept = pool.whole.get(text);
  if (kept !== undefined) return kept;
  for (const pieces of pool.tracks.values()) {
    const k = pieces.get(text);
    if (k !== undefined) return k;
  }
  return undefined;
}

type PlainMap = Map<string, unknown>;

/** The map with the list under key left out (null, so the key order stays). */
function without(map: PlainMap, key: string): PlainMap {
  if (!Array.isArray(map.get(key))) return map;
  const copy = new Map(map);
  copy.set(key, null);
  return copy;
}

function listOf(map: PlainMap, key: string): PlainMap[] | undefined {
  const v = map.get(key);
  return Array.isArray(v) ? (v as PlainMap[]) : undefined;
}

/** track: the plain data is that of one track (with the master bars), the score's track of this index. */
export function packPlain(plain: ScoreSnapshot, pool: PiecePool = newPool(), track?: number): PackedScore {
  const next = new Map<string, string>();
  let fresh = 0;
  const piece = (value: unknown): string => {
    const text = encode(value);
    const kept = pooled(pool, text) ?? next.get(text);
    if (kept !== undefined) {
      next.set(kept, kept);
      return kept;
    }
    fresh += text.length;
    next.set(text, text);
    return text;
  };
  const packed: PackedScore = {
    rest: piece(without(without(plain, 'masterbars'), 'tracks')),
    masterBars: listOf(plain, 'masterbars')?.map(piece),
    tracks: listOf(plain, 'tracks')?.map((track) => ({
      rest: piece(without(track, 'staves')),
      staves: listOf(track, 'staves')?.map((staff) => ({
        rest: piece(without(staff, 'bars')),
        bars: listOf(staff, 'bars')?.map(piece),
      })),
    })),
    fresh: 0,
  };
  packed.fresh = fresh;
  if (track === undefined) {
    pool.whole = next;
    pool.tracks.clear();
  } else {
    pool.tracks.set(track, next);
  }
  return packed;
}

export function unpackPlain(packed: PackedScore): ScoreSnapshot {
  const map = (text: string) => decodePlain(text) as PlainMap;
  const score = map(packed.rest);
  if (packed.masterBars) score.set('masterbars', packed.masterBars.map(map));
  if (packed.tracks) {
    score.set(
      'tracks',
      packed.tracks.map((t) => {
        const track = map(t.rest);
        if (t.staves) {
          track.set(
            'staves',
            t.staves.map((s) => {
              const staff = map(s.rest);
              if (s.bars) staff.set('bars', s.bars.map(map));
              return staff;
            }),
          );
        }
        return track;
      }),
    );
  }
  return score;
}

/** The whole score, or with a track index only that track (and the master bars). */
export function packScore(score: Score, track?: number, pool?: PiecePool): PackedScore {
  return packPlain(plainOf(score, track), pool, track);
}

export function unpackScore(packed: PackedScore): Score {
  return scoreFromLastSnapshot(unpackPlain(packed));
}

