// Redraws that wait until the next frame is on the screen: a cursor move's own
// frame carries the cursor box alone, and the frame's other parts (status bar,
// toolbar, panels) follow it, all in one go however many moves came between.
// While moves keep coming (a held arrow key) they wait for a pause, up to
// `longestWaitMs`, so that each repeat's frame stays small.
const pending = new Set<() => void>();
let queued = false;
let asks = 0;

export const longestWaitMs = 250;

/** Runs `draw` once the frame after the last ask has been drawn (at most once however often asked). */
export function drawAfterFrame(draw: () => void): void {
  pending.add(draw);
  asks++;
  if (queued) return;
  queued = true;
  const first = Date.now();
  const afterFrame = (then: () => void) => {
    let done = false;
    const once = () => {
      if (done) return;
      done = true;
      then();
    };
    // a hidden page has no frames: the guard draws anyway
    const guard = setTimeout(once, 100);
    if (typeof requestAnimationFrame === 'function') {
      requestAnimationFrame(() => {
        clearTimeout(guard);
        setTimeout(once, 0);
      });
    }
  };
  const wait = () => {
    const seen = asks;
    afterFrame(() => {
      if (!queued) return;
      if (asks !== seen && Date.now() - first < longestWaitMs) wait();
      else drawPendingNow();
    });
  };
  wait();
}

/** Forgets a redraw asked for (its component went). */
export function cancelAfterFrame(draw: () => void): void {
  pending.delete(draw);
}

/** Runs every waiting redraw at once. */
export function drawPendingNow(): void {
  queued = false;
  const draws = [...pending];
  pending.clear();
  for (const draw of draws) draw();
}
