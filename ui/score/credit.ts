// The engine writes its own credit line under every score it draws; both the
// screen and the printed pages leave it out.

/** The line the engine writes at the end of every score. */
export const engineCredit = 'rendered by alphaTab';

/** Removes every SVG text whose whole text is the engine's credit line. */
export function removeCredit(root: Element): void {
  for (const t of Array.from(root.querySelectorAll('text'))) {
    if (t.textContent?.trim() === engineCredit) t.remove();
  }
}
