// Undo works on snapshots: before each recorded edit the score, or only the
// edited track, is kept in the engine's plain-data form; undo and redo swap the
// present state with a kept one.
import type { Cursor } from './cursor';
import {
  type Score,
  type ScoreSnapshot,
  restoreTrack,
  scoreFromLastSnapshot,
  scoreSnapshot,
  trackSnapshot,
} from './model';

export const historyLimit = 100;

/** The time a coalesced step stays open for the next edit with the same key. */
export const coalesceMs = 1000;

export interface UndoRecord {
  snap: ScoreSnapshot;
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

export function takeSnapshot(score: Score, track?: number): ScoreSnapshot {
  return track === undefined ? scoreSnapshot(score) : trackSnapshot(score, track);
}

export class UndoHistory {
  undoStack: UndoRecord[] = [];
  redoStack: UndoRecord[] = [];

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
    this.undoStack.push({ snap: takeSnapshot(score, track), track, cursor: { ...cursor }, key, time: now, header });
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
    to.push({ snap: takeSnapshot(score, r.track), track: r.track, cursor: { ...cursor }, time: this.now(), header: r.header });
    return { score: restore(score, r), cursor: { ...r.cursor }, header: r.header };
  }

  clear(): void {
    this.undoStack = [];
    this.redoStack = [];
  }
}

/**
 * The state a record holds: a new score for a whole-score record, else the live
 * one with its track put back. The record is spent: it is never restored twice.
 */
export function restore(score: Score, r: UndoRecord): Score {
  if (r.track === undefined) return scoreFromLastSnapshot(r.snap);
  restoreTrack(score, r.track, r.snap);
  return score;
}
