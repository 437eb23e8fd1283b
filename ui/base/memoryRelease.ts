// An open leaves the garbage of its reading, layout and MIDI (tens of MB) in
// the web process until the script engine's own timers collect it and the
// allocator gives the pages back, up to a minute later. Once an open has
// gone quiet (no drawing, MIDI or player start for 3 s, long enough that the
// collection does not fall between the open's own steps) the page asks the
// program's web process to release it at once. Edits never ask: a collection
// while typing would hold up the next key. In a browser the call is not
// there and nothing happens.

import { diagLog } from './diag';

/** How long an open must stay quiet before its garbage is released. */
export const releaseQuietMs = 3000;

type Release = () => void;

// set from an open until its release
let timer: ReturnType<typeof setTimeout> | null = null;
// A collection holds the page's thread for a few hundred ms, which the
// built-in synthesiser's sound passes through: not while this says so.
let held: () => boolean = () => false;

/** While `busy` answers true (the player plays), the release waits. */
export function holdReleaseWhile(busy: () => boolean): void {
  held = busy;
}

function release(): Release | null {
  const fn = (globalThis as { __quorvalinReleaseMemory?: unknown }).__quorvalinReleaseMemory;
  return typeof fn === 'function' ? (fn as Release) : null;
}

/** A score was opened (or the editor started): its garbage goes once it is quiet. */
export function releaseAfterOpen(): void {
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    if (held()) {
      releaseAfterOpen();
      return;
    }
    const fn = release();
    if (!fn) return;
    diagLog('memory', 'release after the open');
    fn();
  }, releaseQuietMs);
}

/** Work that follows an open (a drawing, its MIDI, the player's start) puts the release off. */
export function openStillBusy(): void {
  if (timer !== null) releaseAfterOpen();
}
