// The page at rest: no finite animation or transition runs and two frames are
// drawn, so what a check measures is the settled layout. Waits no longer than
// the page needs (a guard of a few seconds aside).
export function settle(page, ms = 5000) {
  return page.evaluate(async (ms) => {
    const end = performance.now() + ms;
    const running = () => document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity);
    while (running() && performance.now() < end) await new Promise((r) => setTimeout(r, 16));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  }, ms);
}
