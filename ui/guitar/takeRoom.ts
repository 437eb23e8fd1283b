// The bars a take borrows: empty bars after the start to record into, and
// lead bars before the score's first bar when the count-in needs more time
// than there is before the start. Both go again when the take ends.
import { model } from '@coderline/alphatab';
import type { Score } from '../editor/model';
import type { EditOp } from '../editor/ops';
import { insertBars, removeBars } from '../editor/scoreParts';
import type { Take } from './takeRecord';

const roomBars = 16;

/** The lead bars a count-in of `preroll` ticks before the start point needs. */
export function leadBarsFor(score: Score, bar: number, offset: number, preroll: number): number {
  const bars = score.masterBars;
  const lastBar = bars[bars.length - 1];
  const pointTick = bar < bars.length ? bars[bar].start + offset : lastBar.start + lastBar.calculateDuration();
  const lack = preroll - pointTick;
  return lack > 0 ? Math.ceil(lack / bars[0].calculateDuration()) : 0;
}

export function roomOp(startBar: number, leadBars: number): EditOp {
  return (score, c) => {
    const more = startBar + roomBars + 1 - score.masterBars.length;
    if (more > 0) insertBars(score, score.masterBars.length, more);
    if (leadBars > 0) {
      // the lead bars come first, so they take the score's opening tempo
      const former = score.masterBars[0].tempoAutomations;
      insertBars(score, 0, leadBars);
      for (const a of former) {
        const copy = new model.Automation();
        copy.type = a.type;
        copy.value = a.value;
        copy.isLinear = a.isLinear;
        score.masterBars[0].tempoAutomations.push(copy);
      }
    }
    return c;
  };
}

/** The ticks the lead bars add before the score's own first bar. */
export function leadShift(score: Score, take: Take): number {
  return take.leadBars > 0 ? score.masterBars[take.leadBars].start : 0;
}

/** Removes the borrowed bars: the room left unwritten after `lastBar`, and the lead bars. */
export function dropRoom(score: Score, take: Take, lastBar: number): void {
  const keep = Math.max(take.origBars + take.leadBars, lastBar + 2);
  if (score.masterBars.length > keep) removeBars(score, keep, score.masterBars.length - 1);
  if (take.leadBars > 0) removeBars(score, 0, take.leadBars - 1);
}
