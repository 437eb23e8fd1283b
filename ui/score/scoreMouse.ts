// The mouse on the score: a click places the cursor (and seeks a playing
// score there), a shift-click or a drag extends the selection, a right click
// opens the menu.
import { type Cursor, editStaff } from '../editor/cursor';
import { editorDoc } from '../editor/editorDoc';
import type { Beat } from '../editor/model';
import { stringCountOf } from '../editor/scoreParts';
import { appState } from '../base/store';
import { isPlaying } from '../sound/engineSlot';
import { seekTo } from '../sound/player';
import type { EngineHolder } from './engineLifetime';
import { type Lookup, stringAtY, trackBarBounds } from './scoreGeometry';

export class ScoreMouse {
  private dragging = false;

  constructor(
    private readonly holder: EngineHolder,
    private readonly drawing: HTMLElement,
    private readonly lookup: () => Lookup | null,
  ) {}

  private hitTest(ev: MouseEvent): { beat: Beat; cursor: Cursor } | null {
    const e = this.holder.engine;
    const lookup = this.lookup();
    if (!e || !lookup) return null;
    const box = this.drawing.getBoundingClientRect();
    const x = ev.clientX - box.left;
    const y = ev.clientY - box.top;
    const beat = e.renderer.boundsLookup?.getBeatAtPos(x, y) ?? null;
    if (!beat) return null;
    const track = beat.voice.bar.staff.track.index;
    const bar = beat.voice.bar.index;
    const n = stringCountOf(editStaff(editorDoc.score, track));
    const bars = trackBarBounds(lookup, bar, track);
    let string = bars.length ? stringAtY(bars[bars.length - 1], n, y) : null;
    if (string === null) string = track === editorDoc.cursor.track ? editorDoc.cursor.string : n;
    return { beat, cursor: { track, bar, beat: beat.index, string } };
  }

  down(ev: MouseEvent): void {
    if (ev.button !== 0 && editorDoc.selection) return;
    const hit = this.hitTest(ev);
    if (!hit) return;
    const selecting = appState().view.selection;
    if (selecting && ev.button === 0 && ev.shiftKey && hit.cursor.track === editorDoc.cursor.track) {
      editorDoc.extendTo(hit.cursor);
    } else {
      editorDoc.setCursor(hit.cursor);
    }
    this.dragging = selecting && ev.button === 0;
    const e = this.holder.engine;
    if (e && isPlaying(e) && e.tickCache) seekTo(e.tickCache.getBeatStart(hit.beat));
  }

  move(ev: MouseEvent): void {
    if (!this.dragging) return;
    if ((ev.buttons & 1) === 0) {
      this.dragging = false;
      return;
    }
    const hit = this.hitTest(ev);
    const c = editorDoc.cursor;
    if (hit && hit.cursor.track === c.track && (hit.cursor.bar !== c.bar || hit.cursor.beat !== c.beat)) {
      editorDoc.extendTo(hit.cursor);
    }
  }

  up(): void {
    this.dragging = false;
  }

  contextMenu(ev: MouseEvent): void {
    ev.preventDefault();
    appState().setMenu({ x: ev.clientX, y: ev.clientY });
  }
}
