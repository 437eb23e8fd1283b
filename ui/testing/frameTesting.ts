// Component tests' way past the frame that a cursor move's other redraws wait for.
import { act } from 'preact/test-utils';
import { drawPendingNow } from '../base/afterFrame';

/** Runs a change, then the redraws it left for after the next frame. */
export function afterFrame(change: () => void): void {
  act(change);
  act(drawPendingNow);
}
