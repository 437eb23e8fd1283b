// The first drawing of a newly shown score lays out only the systems that
// reach the bottom of the view: on a long song building every system took most
// of the open's task (half a second or more) before anything could be shown.
// A track or view change of the open score stops a screen below the cursor's
// system instead, where the view then goes.
// The rest is laid out by a redraw from the last system built, the engine's
// own partial redraw that an edit uses, once that first frame is on the screen.
//
// The page layout builds its systems top down in one loop; the drawing stops
// it by a throw from the step that places a system, once a system ends below
// the limit, and reports a height for the whole song estimated from the bars
// built, so that the scroll bar hardly changes when the rest comes.
import * as alphaTab from '@coderline/alphatab';

interface System {
  y: number;
  height: number;
  firstBarIndex: number;
  lastBarIndex: number;
}
interface Renderer {
  settings: alphaTab.Settings;
}
interface PageLayout {
  renderer: Renderer;
  lastBarIndex: number;
  _systems: System[];
  _barsFromPreviousSystem: unknown[];
  _allMasterBarRenderers: unknown[];
  _layoutAndRenderScore(y: number, startIndex: number): number;
  _paintSystem(system: System, totalHeight: number): number;
}

const full = Symbol('first screen laid out');
// the limit of a renderer's next drawing: the drawing's height in pixels
// below the top of the system holding `bar` (below the drawing's top for bar 0)
interface Limit {
  px: number;
  bar: number;
  // where the system holding `bar` begins, once it is built
  from?: number;
}
const limits = new WeakMap<object, Limit>();
// renderers whose last drawing stopped at the limit
const stopped = new WeakSet<object>();
// the layouts building a limited drawing right now
const building = new WeakMap<object, Limit>();
const patched = new WeakSet<object>();

function patch(proto: PageLayout): void {
  if (patched.has(proto)) return;
  const layOut = proto._layoutAndRenderScore;
  const paint = proto._paintSystem;
  if (typeof layOut !== 'function' || typeof paint !== 'function') return;
  patched.add(proto);
  proto._layoutAndRenderScore = function (this: PageLayout, y: number, startIndex: number): number {
    stopped.delete(this.renderer);
    const limit = limits.get(this.renderer);
    if (limit === undefined) return layOut.call(this, y, startIndex);
    limits.delete(this.renderer);
    building.set(this, { ...limit, from: limit.bar === 0 ? 0 : undefined });
    try {
      return layOut.call(this, y, startIndex);
    } catch (err) {
      if (err !== full) throw err;
      stopped.add(this.renderer);
      // the bars that did not fit the last system wait for the next one, which
      // the redraw builds anew from the last system's first bar
      const carried = this._barsFromPreviousSystem;
      this._barsFromPreviousSystem = [];
      this._allMasterBarRenderers = this._allMasterBarRenderers.filter((bar) => !carried.includes(bar));
      const last = this._systems[this._systems.length - 1];
      const end = last.y + Math.floor(last.height);
      const built = last.lastBarIndex - startIndex + 1;
      const left = this.lastBarIndex - last.lastBarIndex;
      return end + ((end - y) * left) / Math.max(1, built);
    } finally {
      building.delete(this);
    }
  };
  proto._paintSystem = function (this: PageLayout, system: System, totalHeight: number): number {
    const height = paint.call(this, system, totalHeight);
    const limit = building.get(this);
    if (limit !== undefined && system.lastBarIndex >= limit.bar && system.lastBarIndex < this.lastBarIndex) {
      const scale = this.renderer.settings.display.scale;
      limit.from ??= system.y * scale;
      if ((system.y + height) * scale >= limit.from + limit.px) throw full;
    }
    return height;
  };
}

// the engine's view hands out a wrapper around its score renderer
function inner(renderer: object): object {
  const wrapped = (renderer as { _instance?: unknown })._instance;
  return wrapped && typeof wrapped === 'object' ? wrapped : renderer;
}

function layoutOf(renderer: object): PageLayout | null {
  const layout = (inner(renderer) as { layout?: PageLayout | null }).layout;
  return layout && typeof layout === 'object' ? layout : null;
}

/**
 * Lays out the next drawing of `renderer` (the engine's score renderer, in page
 * layout) only down to `limitPx` pixels from the drawing's top, or with
 * `throughBar` that many pixels below the top of the system holding that bar.
 */
export function layOutFirstScreen(renderer: object, limitPx: number, throughBar = 0): void {
  // the layout is made anew when the layout mode changes: every page layout shares the class
  const factories = alphaTab.Environment as unknown as {
    getLayoutEngineFactory?: (mode: alphaTab.LayoutMode) => { createLayout(r: unknown): unknown } | undefined;
  };
  const probe = factories.getLayoutEngineFactory?.(alphaTab.LayoutMode.Page)?.createLayout(inner(renderer));
  if (!probe) return;
  patch(Object.getPrototypeOf(probe) as PageLayout);
  limits.set(inner(renderer), { px: limitPx, bar: Math.max(0, throughBar) });
}

/** Forgets a limit the next drawing did not use. */
export function dropFirstScreen(renderer: object): void {
  limits.delete(inner(renderer));
}

/**
 * After a drawing stopped at its limit: the first bar of its last system,
 * from which the redraw lays out the rest; otherwise null.
 */
export function restFrom(renderer: object): number | null {
  if (!stopped.has(inner(renderer))) return null;
  const last = layoutOf(renderer)?._systems?.at(-1);
  return last ? last.firstBarIndex : null;
}

/** The bars the last drawing laid out (all of them unless it stopped at its limit). */
export function barsLaidOut(renderer: object, bars: number): number {
  if (!stopped.has(inner(renderer))) return bars;
  const last = layoutOf(renderer)?._systems?.at(-1);
  return last ? last.lastBarIndex + 1 : bars;
}
