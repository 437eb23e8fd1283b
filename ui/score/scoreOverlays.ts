// The editing overlays over the engine's drawing: the cursor with its column
// and bar, the selection's boxes and the take's play head.
import { cursorBeat, editStaff } from '../editor/cursor';
import { editorDoc } from '../editor/editorDoc';
import { stringCountOf } from '../editor/scoreParts';
import { barSpan, selectionRange } from '../editor/selection';
import { appState } from '../base/store';
import { inputStore } from '../guitar/stores';
import { takeScoreTick } from '../guitar/take';
import { type Box, type Lookup, placeCursor, selectionBox, takeCursorLine } from './scoreGeometry';

export interface Overlays {
  bar: HTMLElement;
  selections: HTMLElement;
  column: HTMLElement;
  cursor: HTMLElement;
  take: HTMLElement;
}

function place(el: HTMLElement, b: Box | null): void {
  el.classList.toggle('placed', !!b);
  if (!b) {
    el.style.display = 'none';
    return;
  }
  el.style.display = 'block';
  el.style.left = `${b.x}px`;
  el.style.top = `${b.y}px`;
  el.style.width = `${b.w}px`;
  el.style.height = `${b.h}px`;
}

export class ScoreOverlays {
  private renders = 0;
  private drawnKey = '';
  // the cursor moved while no drawing could place it: scroll to it once drawn
  private scrollPending = false;
  private takeTick: number | null = null;

  constructor(
    private readonly els: Overlays,
    private readonly lookup: () => Lookup | null,
  ) {}

  /** A new drawing: the cursor is placed on it, scrolled to if it was waiting for one or the view changed width. */
  redrawn(resized = false): void {
    this.renders++;
    this.drawEditCursor(this.scrollPending || resized);
  }

  drawEditCursor(scroll: boolean): void {
    const lookup = this.lookup();
    const { score, cursor, selection } = editorDoc;
    // the same cursor on the same drawing is already placed: no second
    // placement, and no layout forced by scrolling to it again
    const key = JSON.stringify([this.renders, !!lookup, appState().view.zoom, cursor, selection]);
    if (key === this.drawnKey) return;
    this.drawnKey = key;
    const o = this.els;
    const placed = lookup
      ? placeCursor(lookup, cursorBeat(score, cursor), cursor, stringCountOf(editStaff(score, cursor.track)), appState().view.zoom)
      : null;
    place(o.cursor, placed?.box ?? null);
    place(o.column, placed?.column ?? null);
    place(o.bar, placed?.bar ?? null);
    if (placed && scroll) {
      // the cursor's whole system where it fits, so the strings below the cursor
      // are seen too; then the cursor itself, should the system be the taller
      o.column.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      o.cursor.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    }
    if (scroll) this.scrollPending = !placed;
    this.drawSelection();
  }

  private drawSelection(): void {
    const box = this.els.selections;
    box.replaceChildren();
    const lookup = this.lookup();
    const { score, selection } = editorDoc;
    if (!selection || !lookup) return;
    const { from, to } = selectionRange(selection);
    for (let bar = from.bar; bar <= to.bar; bar++) {
      const beats = editStaff(score, selection.track)?.bars[bar]?.voices[0]?.beats ?? [];
      const [first, last] = barSpan(score, selection.track, from, to, bar);
      const rect = selectionBox(lookup, beats, bar, selection.track, first, last);
      if (!rect) continue;
      const el = document.createElement('div');
      el.className = 'edit-selection';
      place(el, rect);
      box.appendChild(el);
    }
  }

  // The player reports its position every few milliseconds; the take cursor
  // (which scrolls, and so lays the page out) is drawn once a frame, so the
  // page's thread stays free to pass the synthesiser's samples on.
  queueTakeCursor(playerTick: number): void {
    const first = this.takeTick === null;
    this.takeTick = playerTick;
    if (!first) return;
    requestAnimationFrame(() => {
      const tick = this.takeTick;
      this.takeTick = null;
      if (tick !== null && inputStore.getState().recording) this.drawTakeCursor(tick);
    });
  }

  private drawTakeCursor(playerTick: number): void {
    const scoreTick = takeScoreTick(playerTick);
    const lookup = this.lookup();
    if (scoreTick === null || !lookup) return;
    const { score, cursor } = editorDoc;
    const beatsOf = (bar: number) => editStaff(score, cursor.track)?.bars[bar]?.voices[0]?.beats ?? [];
    const line = takeCursorLine(lookup, score.masterBars, beatsOf, cursor.track, scoreTick);
    if (!line) return;
    place(this.els.take, line);
    this.els.take.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }

  hideTakeCursor(): void {
    place(this.els.take, null);
  }
}
