// The take written while it records: the heard notes are rewritten into the
// bars around the player's position as new notes are heard.
import { editorDoc } from '../editor/editorDoc';
import { scoreEngine } from '../sound/engineSlot';
import { bufferedMs } from '../sound/outputOrder';
import type { Take } from './takeRecord';
import { takeEditOp } from './takeEdit';
import { barAtTick, heardScoreNotes, scoreTickOf } from './takePosition';
import { takeBufferMs } from './takePlayer';

// a heard note is written this long after its onset, once reports after it place it
export const liveDelayMs = 150;

// The heard notes are written when something new was heard, not at every
// report: each write redraws the changed bars on the page's thread.
export function queueLiveRewrite(take: Take, ms: number): void {
  if (take.calibrate || take.stopped || take.timer !== null) return;
  take.timer = setTimeout(() => rewriteWhenFed(take, 0), ms);
}

// The output's samples pass through this thread too: the worklet asks for
// more once half its buffer (the take's holds two seconds) has played, and a
// redraw then would hold the answer back. So the rewrite waits until the
// output holds more than that again, at most this long.
export const liveWaitMs = 1000;
const liveWaitStepMs = 40;
const fedMs = (takeBufferMs / 2) * 0.6;

function rewriteWhenFed(take: Take, waited: number): void {
  const e = scoreEngine();
  const held = e ? bufferedMs(e) : null;
  if (!take.stopped && held !== null && held < fedMs && waited < liveWaitMs) {
    take.timer = setTimeout(() => rewriteWhenFed(take, waited + liveWaitStepMs), liveWaitStepMs);
    return;
  }
  take.timer = null;
  liveRewrite(take);
}

export function liveRewrite(take: Take): void {
  const e = scoreEngine();
  if (take.stopped || editorDoc.cursor.track !== take.track || !e || take.positions.length === 0) return;
  const p = scoreTickOf(take, e.tickPosition);
  if (p === null) return;
  const notes = heardScoreNotes(take);
  if (notes.length === 0) return;
  const reach = Math.max(...notes.map((n) => Math.min(p, n.endTick ?? p)));
  const a = barAtTick(editorDoc.score, Math.max(reach - 1, notes[notes.length - 1].tick));
  const o = Math.max(take.fromBar, Math.min(take.liveBar, a) - 1);
  const op = takeEditOp(take, notes, a, o);
  take.liveBar = a;
  if (!op) return;
  // Redrawing the score runs on the page's thread, which also hands the
  // synthesiser's sound to the output: bars that would come out the same
  // are not written again.
  const key = JSON.stringify([o, a, op.segments]);
  if (key === take.liveKey) return;
  take.liveKey = key;
  editorDoc.patch(op, o);
}
