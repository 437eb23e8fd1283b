// Where the editing overlays go, computed from the engine's bounds lookup of
// the drawn score. Pure: the score view moves its overlay elements to these
// boxes, and the hit test turns a pointer position into a cursor.
import type { Beat, MasterBar } from '../editor/model';

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

// The parts of the engine's bounds that the overlays read.
export interface BeatBox {
  beat: Beat;
  onNotesX: number;
  realBounds: Box;
  barBounds: BarBox;
}
export interface BarBox {
  bar: { index: number; staff: { track: { index: number } } } | null;
  beats: BeatBox[];
  visualBounds: Box;
  masterBarBounds: { realBounds: Box };
}
export interface Lookup {
  findMasterBarByIndex(index: number): { bars: BarBox[] } | null;
  findBeats(beat: Beat): BeatBox[] | null;
}

/** The bar bounds of one master bar that belong to one track, notation first, tablature last. */
export function trackBarBounds(lookup: Lookup, bar: number, track: number): BarBox[] {
  const master = lookup.findMasterBarByIndex(bar);
  if (!master) return [];
  return master.bars.filter((b) => {
    const owner = b.bar ?? (b.beats[0]?.beat.voice.bar as BarBox['bar']) ?? null;
    return owner?.staff.track.index === track;
  });
}

/** The y of a string's line: string n (the highest) on the top line, string 1 at the bottom. */
export function stringLineY(bounds: BarBox, n: number, s: number): number {
  const v = bounds.visualBounds;
  if (n <= 1) return v.y + v.h / 2;
  return v.y + ((n - s) * v.h) / (n - 1);
}

/** The string whose line lies nearest to y, or null more than half a spacing off the staff. */
export function stringAtY(bounds: BarBox, n: number, y: number): number | null {
  const v = bounds.visualBounds;
  const spacing = n <= 1 ? v.h : v.h / (n - 1);
  if (y < v.y - spacing / 2 || y > v.y + v.h + spacing / 2) return null;
  if (n <= 1) return 1;
  // exactly halfway goes to the lower line, so round halves up
  const line = Math.floor((y - v.y) / spacing + 0.5);
  return Math.max(1, Math.min(n, n - line));
}

export interface CursorPlacement {
  box: Box;
  column: Box;
  bar: Box;
}

/** Cursor box, beat column and bar highlight of a cursor, or null when its bar has no bounds. */
export function placeCursor(
  lookup: Lookup,
  beat: Beat | null,
  cursor: { track: number; bar: number; string: number },
  strings: number,
  zoom: number,
): CursorPlacement | null {
  const bars = trackBarBounds(lookup, cursor.bar, cursor.track);
  if (bars.length === 0) return null;
  const tab = bars[bars.length - 1];
  const top = bars[0];
  const all = beat ? (lookup.findBeats(beat) ?? []) : [];
  const beatBox = all.find((b) => b.barBounds === tab) ?? all[0] ?? null;
  const x = beatBox ? beatBox.onNotesX : tab.visualBounds.x + 12;
  const w = 18 * zoom;
  const h = 16 * zoom;
  const lineY = tab.visualBounds.h > 0 ? stringLineY(tab, strings, cursor.string) : tab.visualBounds.y;
  const yTop = top.visualBounds.y - 6;
  const yBottom = tab.visualBounds.y + tab.visualBounds.h + 6;
  const master = tab.masterBarBounds.realBounds;
  return {
    box: { x: x - w / 2, y: lineY - h / 2, w, h },
    column: { x: x - w / 2 - 2, y: yTop, w: w + 4, h: yBottom - yTop },
    bar: { x: master.x, y: yTop, w: master.w, h: yBottom - yTop },
  };
}

/** One selection rectangle for one bar, first..last being the selected beat indices in it. */
export function selectionBox(
  lookup: Lookup,
  beats: readonly Beat[],
  bar: number,
  track: number,
  first: number,
  last: number,
): Box | null {
  const bars = trackBarBounds(lookup, bar, track);
  if (bars.length === 0) return null;
  const tab = bars[bars.length - 1];
  const inTab = (beat: Beat | undefined) =>
    beat ? ((lookup.findBeats(beat) ?? []).find((b) => b.barBounds === tab) ?? null) : null;
  const edge = tab.masterBarBounds.realBounds;
  const firstBox = first === 0 ? null : inTab(beats[first]);
  const lastBox = last >= beats.length - 1 ? null : inTab(beats[last]);
  const left = firstBox ? firstBox.realBounds.x : edge.x;
  const right = lastBox ? lastBox.realBounds.x + lastBox.realBounds.w : edge.x + edge.w;
  const y = bars[0].visualBounds.y - 6;
  const bottom = tab.visualBounds.y + tab.visualBounds.h + 6;
  return { x: left, y, w: right - left, h: bottom - y };
}

/** The x of a score tick inside its bar, refined between the beats' note positions. */
export function takeCursorLine(
  lookup: Lookup,
  masterBars: readonly MasterBar[],
  beatsOf: (bar: number) => readonly Beat[],
  track: number,
  scoreTick: number,
): Box | null {
  let bar = 0;
  masterBars.forEach((mb, i) => {
    if (mb.start <= scoreTick) bar = i;
  });
  const bars = trackBarBounds(lookup, bar, track);
  if (bars.length === 0) return null;
  const tab = bars[bars.length - 1];
  const rect = tab.masterBarBounds.realBounds;
  const master = masterBars[bar];
  const d = scoreTick - (master?.start ?? 0);
  let x = rect.x + (rect.w * Math.max(0, d)) / Math.max(1, master?.calculateDuration() ?? 1);
  const beats = beatsOf(bar);
  const k = beats.findIndex((b) => b.playbackStart <= d && d < b.playbackStart + b.playbackDuration);
  if (k >= 0) {
    const inTab = (beat: Beat) => (lookup.findBeats(beat) ?? []).find((b) => b.barBounds === tab) ?? null;
    const x0 = inTab(beats[k])?.onNotesX;
    const x1 = k + 1 < beats.length ? inTab(beats[k + 1])?.onNotesX : rect.x + rect.w;
    if (x0 !== undefined && x1 !== undefined) {
      const b = beats[k];
      x = x0 + ((x1 - x0) * (d - b.playbackStart)) / Math.max(1, b.playbackDuration);
    }
  }
  const y = bars[0].visualBounds.y - 6;
  return { x: x - 1.5, y, w: 3, h: tab.visualBounds.y + tab.visualBounds.h + 6 - y };
}

// ---- render decisions -------------------------------------------------------------

export interface RenderInput {
  tracks: readonly number[];
  layout: string;
  standardNotation: boolean;
  zoom: number;
  theme: string;
}

export function viewKeyOf(v: RenderInput): string {
  return `${v.tracks.join(',')}|${v.layout}|${v.standardNotation}|${v.zoom}|${v.theme}`;
}

/**
 * Whether an edit may be redrawn from its first changed bar. The engine's
 * partial re-layout keeps stale bounds in horizontal layout, with lazy loading
 * off, and for bars that lie in no drawn system: those get a full layout, and
 * so does any change of the bar count (appended bars land past the drawn systems).
 */
export function partialFrom(
  same: boolean,
  firstChangedBar: number,
  layout: string,
  lazyLoading: boolean,
  lookup: Lookup | null,
  drawnBars: number,
  bars: number,
): number | null {
  if (!same || firstChangedBar <= 0) return null;
  if (layout !== 'page' || !lazyLoading || !lookup) return null;
  if (drawnBars !== bars || !lookup.findMasterBarByIndex(firstChangedBar)) return null;
  return firstChangedBar;
}
