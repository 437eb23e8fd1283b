// What the bar overview shows, worked out from the score alone: the marker
// strip, each cell's fill and classes, the cursor a cell click makes, and the
// scroll position that keeps the focus bar in view.
import type { Cursor } from '../../editor/cursor';
import type { Bar, Score } from '../../editor/model';
import { type BarFill, barFill, stringCountOf } from '../../editor/scoreParts';

export interface Marker {
  bar: number;
  text: string;
  span: number;
}

export function markersOf(score: Score): Marker[] {
  const starts: { bar: number; text: string }[] = [];
  score.masterBars.forEach((mb, bar) => {
    const s = mb.section;
    if (s) starts.push({ bar, text: s.text || s.marker || '•' });
  });
  return starts.map((m, k) => ({ ...m, span: (starts[k + 1]?.bar ?? score.masterBars.length) - m.bar }));
}

/** A bar of nothing but rests shows as empty unless it is too short or too long. */
export function cellFill(bar: Bar): BarFill {
  const fill = barFill(bar);
  if (fill === 'short' || fill === 'over') return fill;
  const beats = bar.voices[0]?.beats ?? [];
  return beats.every((b) => b.isRest) ? 'empty' : fill;
}

/** Per track, per bar of its first staff. */
export function cellFills(score: Score): BarFill[][] {
  return score.tracks.map((t) => (t.staves[0]?.bars ?? []).map(cellFill));
}

/** The cursor a cell sets: beat 0, the cursor's string on its own track, else the top string. */
export function cellCursor(score: Score, cursor: Cursor, track: number, bar: number): Cursor {
  const staff = score.tracks[track]?.staves[0];
  const top = staff ? Math.max(1, stringCountOf(staff)) : 1;
  return { track, bar, beat: 0, string: track === cursor.track ? cursor.string : top };
}

export function focusBar(playBar: number | null, cursorBar: number): number {
  return playBar ?? cursorBar;
}

export interface ScrollBox {
  /** the panel's horizontal scroll position */
  scroll: number;
  /** the panel's inner width */
  width: number;
  /** the mixer column's width, 0 when absent */
  mixer: number;
  cell: number;
}

/** The new scroll position, or null when the focus bar is already in view. */
export function followScroll(focus: number, box: ScrollBox): number | null {
  const x = focus * box.cell;
  const visible = box.width - box.mixer;
  if (x < box.scroll || x + box.cell > box.scroll + visible) return Math.max(0, x - visible / 3);
  return null;
}

export interface Highlights {
  cursorTrack: number;
  cursorBar: number;
  playBar: number | null;
}

export function cellClass(fill: BarFill, track: number, bar: number, h: Highlights): string {
  let cls = `g-cell ${fill}`;
  if (bar === h.cursorBar) cls += track === h.cursorTrack ? ' cur' : ' col';
  if (bar === h.playBar) cls += ' play';
  return cls;
}

export function numberClass(bar: number, h: Highlights, synced: ReadonlySet<number>): string {
  let cls = 'g-num';
  if (bar === h.cursorBar) cls += ' cur';
  if (bar === h.playBar) cls += ' play';
  if (synced.has(bar)) cls += ' sync';
  return cls;
}

export function cellTip(track: number, bar: number, fill: BarFill): string {
  const tail = fill === 'short' ? ' - too short' : fill === 'over' ? ' - too long' : '';
  return `Track ${track + 1}, bar ${bar + 1}${tail}`;
}

export function markerTip(m: Marker): string {
  return `${m.text} (bar ${m.bar + 1})`;
}

/** Bars that hold at least one sync point of the backing track. */
export function syncedBars(points: readonly { barIndex: number }[]): Set<number> {
  return new Set(points.map((p) => p.barIndex));
}
