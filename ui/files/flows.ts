// Every way the open score is replaced or the program left: each asks first
// whether to save unsaved changes, and goes on only when the answer allows it.
import { editorDoc } from '../editor/editorDoc';
import type { Score } from '../editor/model';
import { type StartKind, newScore, newScoreFor } from '../editor/scoreParts';
import { diagLog } from '../base/diag';
import { appState } from '../base/store';
import { clearRecovery } from './recovery';
import { askSaveChanges, inHost, pickScoreFile, readScoreFile, showError } from '../base/bridge';
import { invoke } from '../base/host';
import { exportMidiFile, installScore, openFile, saveDocument } from './scoreFiles';
import { type Template, scoreFromTemplate } from './templates';
import { errorText } from '../base/errors';

export async function confirmDiscard(): Promise<boolean> {
  if (!editorDoc.dirty) return true;
  const name = appState().fileName || 'Untitled';
  const answer = await askSaveChanges(`Do you want to save the changes you made to “${name}”?`);
  if (answer === 'cancel') return false;
  if (answer === 'no') return true;
  await saveDocument(false);
  return !editorDoc.dirty;
}

/** A new score in place of the open one, after the question was answered. */
function install(score: Score): void {
  clearRecovery();
  void installScore(score);
  const app = appState();
  app.setFile('Untitled', null);
  app.setStart(false);
}

export async function newDocument(): Promise<void> {
  if (!(await confirmDiscard())) return;
  install(newScore());
  appState().openDialog('scoreInfo');
}

export async function newDocumentFor(kind: StartKind, tuning?: readonly number[] | null): Promise<void> {
  if (!(await confirmDiscard())) return;
  install(newScoreFor(kind, tuning));
}

function stackOf(e: unknown): string {
  return e instanceof Error && e.stack ? e.stack : errorText(e);
}

export async function createFromTemplate(template: Template, tempo: number): Promise<void> {
  diagLog('template', `create "${template.name}" at ${tempo} bpm (unsaved changes: ${editorDoc.dirty})`);
  if (!(await confirmDiscard())) {
    diagLog('template', 'cancelled at the save question');
    return;
  }
  try {
    const score = scoreFromTemplate(template, tempo);
    install(score);
    diagLog('template', `created: ${score.tracks.length} tracks`);
  } catch (e) {
    diagLog('error', `template "${template.name}": ${stackOf(e)}`);
    void showError(`Cannot create a score from the template “${template.name}”: ${errorText(e)}`);
  }
}

export async function openWithDialog(): Promise<void> {
  if (!(await confirmDiscard())) return;
  let file;
  try {
    file = await pickScoreFile();
  } catch (e) {
    await showError(`Cannot open the file: ${errorText(e)}`);
    return;
  }
  if (file) await openFile(file);
}

export async function openFromPath(path: string): Promise<void> {
  if (!(await confirmDiscard())) return;
  let file;
  try {
    file = await readScoreFile(path);
  } catch (e) {
    await showError(`Cannot open ${path}: ${errorText(e)}`);
    return;
  }
  await openFile(file);
}

export { exportMidiFile, openFile, saveDocument };
export const saveFile = () => saveDocument(false);
export const saveFileAs = () => saveDocument(true);

let quitting = false;

export async function quitApp(): Promise<void> {
  if (quitting || !inHost) return;
  quitting = true;
  try {
    if (!(await confirmDiscard())) return;
    clearRecovery();
    await invoke('quit_app');
  } catch (e) {
    diagLog('error', `quit: ${errorText(e)}`);
  } finally {
    // reached only when the program did not end
    quitting = false;
  }
}
