// The engine's page layout redraws an edit from the system that holds the
// changed bar, but never lets go of what it built for the systems it threw
// away: every redraw adds their bar renderers to its list of all bars and
// their drawing closures to its table of sections. On a long song that kept
// the glyphs of tens of old systems per edit (hundreds of MB over a session),
// and a later resize flowed the stale bars back into the page.
import type { AlphaTabApi } from '@coderline/alphatab';

/** One bar (or a run of bars drawn as one rest) of the layout's list of all bars. */
export interface BarGroup {
  masterBar?: { index: number };
  lastMasterBarIndex?: number;
}
interface Layout {
  _allMasterBarRenderers?: BarGroup[];
  _lazyPartials?: Map<string, unknown>;
}
interface Reachable {
  renderer?: { _instance?: { layout?: Layout }; layout?: Layout };
  uiFacade?: { _resultIdToElementLookup?: Map<string, unknown> };
}

/** The engine's current layout, where it can be reached. */
export function engineLayout(e: AlphaTabApi): Layout | null {
  const r = (e as unknown as Reachable).renderer;
  return r?._instance?.layout ?? r?.layout ?? null;
}

/**
 * The layout's list of all bars without what a redraw replaced: a redraw
 * appends the bars it built, so the latest group holding a bar is the one
 * drawn. A list of another shape is left as it is.
 */
export function latestBars(all: BarGroup[]): BarGroup[] {
  const covered = new Set<number>();
  const kept: BarGroup[] = [];
  for (let i = all.length - 1; i >= 0; i--) {
    const first = all[i].masterBar?.index;
    const last = all[i].lastMasterBarIndex ?? first;
    if (typeof first !== 'number' || typeof last !== 'number' || last < first) return all;
    let replaced = false;
    for (let b = first; b <= last && !replaced; b++) replaced = covered.has(b);
    if (replaced) continue;
    for (let b = first; b <= last; b++) covered.add(b);
    kept.push(all[i]);
  }
  return kept.sort((a, b) => (a.masterBar?.index ?? 0) - (b.masterBar?.index ?? 0));
}

/**
 * Keeps only what the drawing shows: the latest bars, and the sections the
 * view has a place for (the only ones it can ask to be drawn).
 */
export function pruneLayout(e: AlphaTabApi): void {
  const layout = engineLayout(e);
  if (!layout) return;
  const all = layout._allMasterBarRenderers;
  if (Array.isArray(all)) {
    const kept = latestBars(all);
    if (kept.length < all.length) layout._allMasterBarRenderers = kept;
  }
  const placed = (e as unknown as Reachable).uiFacade?._resultIdToElementLookup;
  const sections = layout._lazyPartials;
  if (placed instanceof Map && sections instanceof Map && placed.size > 0) {
    for (const id of [...sections.keys()]) if (!placed.has(id)) sections.delete(id);
  }
}

/** Prunes the layout after every drawing the engine finishes. */
export function keepLayoutBounded(e: AlphaTabApi): () => void {
  return e.postRenderFinished.on(() => pruneLayout(e));
}
