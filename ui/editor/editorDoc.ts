// The one open document: score, cursor, entry duration, undo history,
// clipboards and selection. Every change of the score goes through run
// (one undo step) or patch (none), and every change ends with emit.
import { model } from '@coderline/alphatab';
import { addBarAtEnd, deleteBarRange } from './barOps';
import { addBeatAtEnd } from './beatOps';
import {
  type Cursor,
  barEnd,
  barStart,
  clampCursor,
  decideRight,
  defaultCursor,
  editStaff,
  gotoBar,
  isDrumTrack,
  moveString,
  nextMarker,
  prevMarker,
  stepLeft,
  toTrack,
} from './cursor';
import {
  type BarClip,
  type BeatClip,
  checkBarPaste,
  checkBeatPaste,
  makeBarClip,
  makeBeatClip,
  nothingToPaste,
  pasteBarsOp,
  pasteBeatsOp,
} from './clipboard';
import { type UndoRecord, UndoHistory, restore, takeSnapshot } from './history';
import { type Score, relinkScore } from './model';
import { type Selection, coversWholeBars, deleteRangeOp, selectionRange } from './selection';
import { setFret } from './noteOps';
import type { EditContext, EditOp } from './ops';
import { newScore, stringCountOf } from './scoreParts';

/** Two digits at one position within this many milliseconds make one fret. */
export const digitWindowMs = 700;

export interface LastDigit {
  digit: number;
  time: number;
  pos: string;
}

export interface DocumentOptions {
  /** The wall clock in milliseconds; tests give their own. */
  now?: () => number;
}

type Listener = () => void;

export class EditorDocument {
  score: Score;
  cursor: Cursor;
  ctx: EditContext = { duration: model.Duration.Quarter };
  history: UndoHistory;
  clip: BarClip | null = null;
  beatClip: BeatClip | null = null;
  selection: Selection | null = null;
  dirty = false;
  revision = 0;
  /** Counts the scores loaded, so a view can start a new one at its top. */
  loads = 0;
  // Undo steps from the load to the shown state, and where the saved state
  // stands on that count (null: no undo reaches it any more).
  private step = 0;
  private savedStep: number | null = 0;
  version = 0;
  firstChangedBar = 0;
  listeners = new Set<Listener>();
  lastDigit: LastDigit | null = null;
  /**
   * Where a failed edit is told ("This edit could not be applied: ..."); the
   * page points it at the status line.
   */
  say: (text: string) => void = () => {};
  private readonly now: () => number;

  constructor(score: Score, options: DocumentOptions = {}) {
    this.now = options.now ?? Date.now;
    this.history = new UndoHistory(this.now);
    this.score = score;
    this.cursor = this.topString(defaultCursor);
  }

  subscribe(listener: Listener): () => void {
    // a wrapper per call, so the same function subscribed twice is called twice
    const entry = () => listener();
    this.listeners.add(entry);
    return () => {
      this.listeners.delete(entry);
    };
  }

  emit(): void {
    this.version++;
    for (const listener of [...this.listeners]) listener();
  }

  topString(cursor: Cursor): Cursor {
    const c = clampCursor(this.score, cursor);
    return clampCursor(this.score, { ...c, string: stringCountOf(editStaff(this.score, c.track)) });
  }

  load(score: Score): void {
    this.score = score;
    this.firstChangedBar = 0;
    this.cursor = this.topString(defaultCursor);
    this.selection = null;
    this.history.clear();
    this.lastDigit = null;
    this.step = 0;
    this.savedStep = 0;
    this.loads++;
    this.dirty = false;
    this.revision++;
    this.emit();
  }

  setCursor(cursor: Cursor): void {
    this.cursor = clampCursor(this.score, cursor);
    this.selection = null;
    this.emit();
  }

  /** The undoable edit; key joins edits with the same key into one undo step. Returns false when it failed. */
  run(op: EditOp, key?: string): boolean {
    return this.edit(op, true, key);
  }

  /** The same edit without an undo step; firstChangedBar overrides the redraw start. */
  patch(op: EditOp, firstChangedBar?: number): boolean {
    return this.edit(op, false, undefined, firstChangedBar);
  }

  private edit(op: EditOp, recorded: boolean, key?: string, redrawFrom?: number, digit?: LastDigit): boolean {
    const track = op.scope === 'track' ? this.cursor.track : undefined;
    const before = this.cursor;
    const ctxBefore = { ...this.ctx };
    const redoBefore = this.history.redoStack;
    let rollback: UndoRecord;
    let pushed = false;
    if (recorded) {
      pushed = this.history.record(this.score, before, key, track, op.header);
      rollback = this.history.undoStack[this.history.undoStack.length - 1];
    } else {
      rollback = { snap: takeSnapshot(this.score, track, this.history.pool), track, cursor: { ...before }, time: this.now() };
    }
    this.lastDigit = null;
    let first: number;
    let next: Cursor;
    try {
      const after = op(this.score, { ...before }, this.ctx);
      if (redrawFrom !== undefined) first = redrawFrom;
      else if (op.header) first = 0;
      else first = Math.max(0, Math.min(before.bar, after.bar) - (track === undefined ? 1 : 0));
      relinkScore(this.score, track);
      next = clampCursor(this.score, after);
    } catch (err) {
      // a half-done edit leaves a score that cannot be drawn or saved: go back to the state before it
      if (recorded) {
        this.history.undoStack.pop();
        this.history.redoStack = redoBefore;
      }
      this.ctx = ctxBefore;
      const same = rollback.track !== undefined;
      this.score = restore(this.score, rollback);
      this.firstChangedBar = same ? Math.max(0, Math.min(before.bar, rollback.cursor.bar)) : 0;
      this.cursor = clampCursor(this.score, rollback.cursor);
      this.selection = null;
      this.revision++;
      this.say(`This edit could not be applied: ${err instanceof Error ? err.message : String(err)}`);
      this.emit();
      return false;
    }
    this.firstChangedBar = first;
    this.cursor = next;
    this.selection = null;
    if (pushed) {
      // the redo steps are gone, and with them a saved state among them
      if (this.savedStep !== null && this.savedStep > this.step) this.savedStep = null;
      this.step++;
    } else if (this.savedStep === this.step) {
      // joined to the newest step, or no step at all: the saved state is left for good
      this.savedStep = null;
    }
    this.dirty = this.step !== this.savedStep;
    this.revision++;
    if (digit) this.lastDigit = digit;
    this.emit();
    return true;
  }

  undo(): void {
    const state = this.history.undo(this.score, this.cursor);
    if (!state) return;
    this.step--;
    this.replace(state.score, state.cursor, state.header);
  }

  redo(): void {
    const state = this.history.redo(this.score, this.cursor);
    if (!state) return;
    this.step++;
    this.replace(state.score, state.cursor, state.header);
  }

  /** fromStart: the restored edit reached before the cursor (a header edit), so redraw everything. */
  replace(score: Score, cursor: Cursor, fromStart = false): void {
    const inPlace = score === this.score && !fromStart;
    this.firstChangedBar = inPlace ? Math.max(0, Math.min(cursor.bar, this.cursor.bar) - 1) : 0;
    this.score = score;
    this.cursor = clampCursor(score, cursor);
    this.selection = null;
    this.lastDigit = null;
    this.dirty = this.step !== this.savedStep;
    this.revision++;
    this.emit();
  }

  // ---- moves ------------------------------------------------------------------

  right(): void {
    const move = decideRight(this.score, this.cursor);
    if (move.kind === 'move') this.setCursor(move.cursor);
    else if (move.kind === 'appendBeat') this.run(addBeatAtEnd);
    else if (move.kind === 'appendBar') this.run(addBarAtEnd);
  }

  left(): void {
    this.setCursor(stepLeft(this.score, this.cursor));
  }

  up(): void {
    this.setCursor(moveString(this.score, this.cursor, 1));
  }

  down(): void {
    this.setCursor(moveString(this.score, this.cursor, -1));
  }

  barStart(): void {
    this.setCursor(barStart(this.score, this.cursor));
  }

  barEnd(): void {
    this.setCursor(barEnd(this.score, this.cursor));
  }

  gotoBar(i: number): void {
    this.setCursor(gotoBar(this.score, this.cursor, i));
  }

  gotoTrack(i: number): void {
    this.setCursor(toTrack(this.score, this.cursor, i));
  }

  prevMarker(): void {
    this.setCursor(prevMarker(this.score, this.cursor));
  }

  nextMarker(): void {
    this.setCursor(nextMarker(this.score, this.cursor));
  }

  // ---- fret typing --------------------------------------------------------------

  /** pressedAt: when the key went down (ms since the epoch); the window is measured between presses, not handling. */
  typeDigit(d: number, pressedAt: number = this.now()): void {
    const now = pressedAt;
    const c = this.cursor;
    const pos = `fret:${c.track}:${c.bar}:${c.beat}:${c.string}`;
    const limit = isDrumTrack(this.score, c) ? 127 : 30;
    const last = this.lastDigit;
    let fret = d;
    if (last && last.pos === pos && now - last.time < digitWindowMs && last.digit * 10 + d <= limit) {
      fret = last.digit * 10 + d;
    }
    this.edit(setFret(fret), true, pos, undefined, { digit: fret, time: now, pos });
  }

  // ---- clipboards and selection ------------------------------------------------

  copy(from: number, to: number, allTracks: boolean): void {
    this.clip = makeBarClip(this.score, from, to, allTracks ? undefined : this.cursor.track);
    this.beatClip = null;
    this.emit();
  }

  cut(from: number, to: number): void {
    this.copy(from, to, true);
    this.run(deleteBarRange(from, to));
  }

  /** Returns the refusal text, or null once pasted. */
  paste(mode: 'insert' | 'replace', times: number): string | null {
    if (!this.clip) return nothingToPaste;
    const refused = checkBarPaste(this.score, this.clip, this.cursor);
    if (refused) return refused;
    this.run(pasteBarsOp(this.clip, mode, Math.max(1, times)));
    return null;
  }

  pasteClipboard(): string | null {
    if (!this.beatClip) return this.paste('insert', 1);
    const refused = checkBeatPaste(this.score, this.beatClip, this.cursor.track);
    if (refused) return refused;
    this.run(pasteBeatsOp(this.beatClip));
    return null;
  }

  extendTo(cursor: Cursor): void {
    const target = clampCursor(this.score, { ...cursor, track: this.cursor.track });
    const current = this.selection;
    const anchor =
      current && current.track === this.cursor.track
        ? current.anchor
        : { bar: this.cursor.bar, beat: this.cursor.beat };
    this.cursor = target;
    this.selection = { track: target.track, anchor, head: { bar: target.bar, beat: target.beat } };
    this.emit();
  }

  selectRight(): void {
    const move = decideRight(this.score, this.cursor);
    if (move.kind === 'move') this.extendTo(move.cursor);
  }

  selectLeft(): void {
    this.extendTo(stepLeft(this.score, this.cursor));
  }

  selectAll(): void {
    const track = this.cursor.track;
    const last = this.score.masterBars.length - 1;
    const beats = editStaff(this.score, track).bars[last].voices[0].beats.length;
    const head = { bar: last, beat: Math.max(0, beats - 1) };
    this.cursor = clampCursor(this.score, { ...this.cursor, ...head });
    this.selection = { track, anchor: { bar: 0, beat: 0 }, head };
    this.emit();
  }

  clearSelection(): void {
    if (!this.selection) return;
    this.selection = null;
    this.emit();
  }

  copySelection(): void {
    const selection = this.selection;
    if (!selection) return;
    const { from, to } = selectionRange(selection);
    if (coversWholeBars(this.score, selection.track, from, to)) {
      this.clip = makeBarClip(this.score, from.bar, to.bar, selection.track);
      this.beatClip = null;
    } else {
      this.beatClip = makeBeatClip(this.score, selection.track, from, to);
      this.clip = null;
    }
    this.emit();
  }

  deleteSelection(): void {
    const selection = this.selection;
    if (!selection) return;
    const { from, to } = selectionRange(selection);
    this.run(deleteRangeOp(from, to));
  }

  cutSelection(): void {
    this.copySelection();
    this.deleteSelection();
  }

  // ---- saved state ----------------------------------------------------------------

  /** Something outside the notes changed what will be saved: a revision, so autosave sees it. */
  markDirty(): void {
    this.savedStep = null;
    this.dirty = true;
    this.revision++;
    this.emit();
  }

  markSaved(): void {
    this.savedStep = this.step;
    this.dirty = false;
    this.emit();
  }
}

export const editorDoc = new EditorDocument(newScore());
