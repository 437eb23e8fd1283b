import { model } from '@coderline/alphatab';
import type { Cursor } from './cursor';

/** What every edit operation may read and change besides the score. */
export interface EditContext {
  /** The duration a placeholder takes when something is written into it. */
  duration: model.Duration;
}

/**
 * An edit changes the score in place and returns the cursor it wants; the
 * editor document clamps that cursor and relinks the score afterwards.
 * `scope` "track": only the cursor track changes, so undo and relink cover it
 * alone. `header`: something drawn at the head of the score changed.
 */
export interface EditOp {
  (score: model.Score, cursor: Cursor, ctx: EditContext): Cursor;
  scope?: 'track';
  header?: boolean;
}

/** Marks an operation as touching only the cursor track. */
export function trackScoped<T extends EditOp>(op: T): T {
  op.scope = 'track';
  return op;
}

