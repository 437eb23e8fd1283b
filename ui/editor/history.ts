// Undo works on snapshots: before each recorded edit the score, or only the
// edited track, is kept packed as text (see packed.ts), sharing every unchanged
// bar with the record before it; undo and redo swap the present state with a
// kept one.
import type { Cursor } from './cursor';
import { type Score, putTrack } from './model';
import { type PackedScore, type PiecePool, newPool, packScore, unpackScore } from './packed';

export const historyLimit = 100;

/** The time a coalesced step stays open for the next edit with the same key. */
export const coalesceMs = 1000;

export interface UndoRecord {
  snap: PackedScore;
  /** Absent: a whole-score snapshot. */
  track?: number;
  cursor: Cursor;
  key?: string;
  time: number;
  /** The edit changed bars before the cursor too: its undo redraws from bar 0. */
  header?: boolean;
}

export interface Restored {
  score: Score;
  cursor: Cursor;
  header?: boolean;
}

export function takeSnapshot(score: Score, track?: number, pool?: PiecePool): PackedScore {
  return packScore(score, track, pool);
}

export class UndoHistory {
  undoStack: UndoRecord[] = [];
  redoStack: UndoRecord[] = [];
  /** The pieces of the latest snapshot, which the next one shares. */
  pool: PiecePool = newPool();

  constructor(private readonly now: () => number = Date.now) {}

  /** Returns true when a new record was pushed, false when the edit joined the newest one. */
  record(score: Score, cursor: Cursor, key?: string, track?: number, header?: boolean): boolean {
    const now = this.now();
    const last = this.undoStack[this.undoStack.length - 1];
    if (key !== undefined && last && last.key === key && last.track === track && now - last.time < coalesceMs) {
      last.time = now;
      last.header ||= header;
      return false;
    }
    this.undoStack.push({ snap: takeSnapshot(score, track, this.pool), track, cursor: { ...cursor }, key, time: now, header });
    if (this.undoStack.length > historyLimit) this.undoStack.shift();
    this.redoStack = [];
    return true;
  }

  undo(score: Score, cursor: Cursor): Restored | null {
    return this.swap(this.undoStack, this.redoStack, score, cursor);
  }

  redo(score: Score, cursor: Cursor): Restored | null {
    return this.swap(this.redoStack, this.undoStack, score, cursor);
  }

  swap(from: UndoRecord[], to: UndoRecord[], score: Score, cursor: Cursor): Restored | null {
    const r = from.pop();
    if (!r) return null;
    to.push({ snap: takeSnapshot(score, r.track, this.pool), track: r.track, cursor: { ...cursor }, time: this.now(), header: r.header });
    return { score: restore(score, r), cursor: { ...r.cursor }, header: r.header };
  }

  clear(): void {
    this.undoStack = [];
    this.redoStack = [];
    this.pool = newPool();
  }
}

/** The state a record holds: a new score for a whole-score record, else the live one with its track put back. */
export function restore(score: Score, r: UndoRecord): Score {
  if (r.track === undefined) return unpackScore(r.snap);
  putTrack(score, r.track, unpackScore(r.snap).tracks[0]);
  return score;
}
