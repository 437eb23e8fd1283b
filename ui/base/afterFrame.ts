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
  const wait = () => {
    const seen = asks;
    afterNextFrame(() => {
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

// Work that must not hold up the frame being drawn, run in the order asked, in
// one task once that frame is on the screen.
let frameQueue: (() => void)[] = [];

/** Runs `then` after the next frame, behind everything asked before it. */
export function afterNextFrame(then: () => void): void {
  frameQueue.push(then);
  if (frameQueue.length > 1) return;
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    const queue = frameQueue;
    frameQueue = [];
    for (const f of queue) {
      try {
        f();
      } catch (e) {
        // one failure does not keep the rest from running; it is still reported
        setTimeout(() => {
          throw e;
        }, 0);
      }
    }
  };
  if (typeof requestAnimationFrame !== 'function') {
    setTimeout(run, 0);
    return;
  }
  // a hidden page has no frames: the guard runs the work anyway
  const guard = setTimeout(run, 100);
  requestAnimationFrame(() => {
    clearTimeout(guard);
    setTimeout(run, 0);
  });
}
