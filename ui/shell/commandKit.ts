// The pieces the command table is built from: the command record, the action
// factories shared by many rows and the readers behind the check marks.
// Actions read the document and the stores at the moment they run.
import type { model } from '@coderline/alphatab';
import { cursorBeat, cursorNote } from '../editor/cursor';
import { editorDoc } from '../editor/editorDoc';
import type { EditOp } from '../editor/ops';
import { noteEffects } from '../editor/effectOps';
import { deleteTrack } from '../editor/trackOps';
import { askConfirm, showError } from '../base/bridge';
import { diagLog } from '../base/diag';
import { type PlayerState, type ViewSettings, appState } from '../base/store';
import { needNoteText } from '../base/texts';
import { errorText } from '../base/errors';
import type { DialogId } from '../base/dialogIds';

export interface Command {
  id: string;
  label: string;
  run: () => unknown;
  checked?: () => unknown;
  /** Flips something without a check mark (play and pause): a held key must not flip it back and forth. */
  toggle?: boolean;
}

// The registry is filled by the table module when it loads; actions that
// hand over to another command look it up here at run time.
const registry = new Map<string, Command>();

export const commandById: ReadonlyMap<string, Command> = registry;

export function registerCommands(list: readonly Command[]): void {
  for (const command of list) registry.set(command.id, command);
}

function failed(id: string, err: unknown): void {
  diagLog('error', `command ${id}: ${errorText(err)}`);
}

/** Runs a command's action; errors, also those of an action that goes on asynchronously, are logged and go no further. */
export function runAction(command: Command): void {
  try {
    const result = command.run();
    if (result instanceof Promise) result.catch((err: unknown) => failed(command.id, err));
  } catch (err) {
    failed(command.id, err);
  }
}

/** An id that is not registered does nothing. */
export function runCommand(id: string): void {
  const command = registry.get(id);
  if (command) runAction(command);
}

/** A command whose second run undoes its first: key auto-repeat must not run it again. */
export function isToggle(command: Command): boolean {
  return command.checked !== undefined || command.toggle === true;
}

export const hammerNeedsFollowText = 'A hammer-on / pull-off needs a following note on the same string.';
export const oneTrackText = 'A score needs at least one track.';
// Paste Bars (and Paste without beats) with no bars copied: the status line tells what to do
export const copyBarsFirstText = 'Nothing to paste: copy bars first.';
export const nothingSelectedText = 'Nothing is selected.';
export const selectionOffText = 'Turn on selection in Options → Preferences → Editing.';
export const letRingText = 'Let ring notes are always shown.';

const say = (text: string) => appState().say(text);

export function runOp(op: EditOp): void {
  editorDoc.run(op);
}

export function dialogCommand(id: DialogId): () => void {
  return () => appState().openDialog(id);
}

const hasCursorNote = () => cursorNote(editorDoc.score, editorDoc.cursor) !== null;

export function noteOp(op: EditOp, needNote = true): () => void {
  return () => {
    if (needNote && !hasCursorNote()) {
      say(needNoteText);
      return;
    }
    editorDoc.run(op);
  };
}

export function noteDialog(id: DialogId): () => void {
  return () => {
    if (hasCursorNote()) appState().openDialog(id);
    else say(needNoteText);
  };
}

export function hammerCommand(): void {
  const before = cursorNote(editorDoc.score, editorDoc.cursor);
  if (!before) {
    say(needNoteText);
    return;
  }
  const wasSet = before.isHammerPullOrigin;
  editorDoc.run(noteEffects.hammer);
  // the relink clears a mark that has no later note on its string to land on
  if (!wasSet && !cursorNote(editorDoc.score, editorDoc.cursor)?.isHammerPullOrigin) say(hammerNeedsFollowText);
}

export function selectionActive(): boolean {
  return appState().view.selection === true && editorDoc.selection !== null;
}

export function copiedMessage(): string {
  return editorDoc.beatClip ? 'Copied the selected beats.' : 'Copied the selected bars.';
}

export function pasteCommand(): void {
  const oneTrackBars = editorDoc.clip !== null && editorDoc.clip.track !== undefined;
  if (editorDoc.beatClip || (appState().view.selection === true && oneTrackBars)) {
    const error = editorDoc.pasteClipboard();
    if (error) void showError(error);
    return;
  }
  runCommand('bar.paste');
}

export function deleteTrackCommand(): void {
  const { score, cursor } = editorDoc;
  if (score.tracks.length <= 1) {
    say(oneTrackText);
    return;
  }
  const asked = score.tracks[cursor.track];
  void askConfirm(`Delete track "${asked.name}"?`, 'Delete', 'Cancel').then((ok) => {
    if (!ok) return;
    // the cursor may have moved, or another score been opened, while the question was up
    const index = editorDoc.score.tracks.indexOf(asked);
    if (index < 0) return;
    if (editorDoc.score.tracks.length <= 1) {
      say(oneTrackText);
      return;
    }
    editorDoc.run(deleteTrackAt(asked));
  });
}

/** Deletes the given track; the cursor stays on its own track unless that was the one deleted. */
function deleteTrackAt(track: model.Track): EditOp {
  return (score, c, ctx) => {
    const index = score.tracks.indexOf(track);
    if (index < 0) return c;
    if (index === c.track) return deleteTrack(score, c, ctx);
    deleteTrack(score, { ...c, track: index }, ctx);
    return { ...c, track: index < c.track ? c.track - 1 : c.track };
  };
}

// ---- player and view -----------------------------------------------------------------

export function setPlayer(partial: Partial<PlayerState>): () => void {
  return () => appState().setPlayer(partial);
}

export function flipView(key: 'multitrack' | 'standardNotation'): () => void {
  return () => appState().setView({ [key]: !appState().view[key] });
}

/** The stored zoom may be anything a hand-edited storage holds; it is a number before it is used. */
export function currentZoom(): number {
  const zoom = appState().view.zoom;
  return typeof zoom === 'number' && Number.isFinite(zoom) ? zoom : 1;
}

export function zoomBy(step: number): () => void {
  return () => {
    const next = Math.round((currentZoom() + step) * 10) / 10;
    appState().setView({ zoom: Math.min(2, Math.max(0.5, next)) });
  };
}

export function toggleInstrument(kind: 'fretboard' | 'keyboard' | 'drums'): () => void {
  return () => appState().setView({ instrument: appState().view.instrument === kind ? 'none' : kind });
}

// ---- readers behind the check marks ----------------------------------------------------

export function beatIs(test: (beat: model.Beat) => boolean): () => boolean {
  return () => {
    const beat = cursorBeat(editorDoc.score, editorDoc.cursor);
    return beat !== null && test(beat);
  };
}

/** Without a note under the cursor every note effect reads as off. */
export function noteIs(test: (note: model.Note) => boolean): () => boolean {
  return () => {
    const note = cursorNote(editorDoc.score, editorDoc.cursor);
    return note !== null && test(note);
  };
}

export function masterBarIs(test: (bar: model.MasterBar) => boolean): () => boolean {
  return () => {
    const bar = editorDoc.score.masterBars[editorDoc.cursor.bar];
    return bar !== undefined && test(bar);
  };
}

export function playerIs<K extends keyof PlayerState>(key: K, value: PlayerState[K] = true as PlayerState[K]): () => boolean {
  return () => appState().player[key] === value;
}

export function viewIs<K extends keyof ViewSettings>(key: K, value: ViewSettings[K] = true as ViewSettings[K]): () => boolean {
  return () => appState().view[key] === value;
}
