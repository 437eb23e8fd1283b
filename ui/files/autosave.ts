// Unsaved work survives a crash: every 30 s the dirty score goes, as a .gp
// file with its recording, to recovery.gp (local storage in a browser) with a
// record of which file it was; the next start offers to restore it.
import { editorDoc } from '../editor/editorDoc';
import { appState } from '../base/store';
import { attachBackingTrack } from '../sound/backingTrack';
import { isPlaying } from '../sound/engineSlot';
import { askConfirm } from '../base/bridge';
import { diagLog } from '../base/diag';
import { exportGp, installScore, openBytes } from './scoreFiles';
import { clearRecovery, lastAutosavedRevision, readRecord, readRecovery, storeRecovery } from './recovery';

export const autosaveIntervalMs = 30000;

/**
 * Writing a long song holds the page's thread for a few hundred ms, which the
 * built-in synthesiser's sound and a take's timing pass through: while the
 * player plays, the write waits for the stop, at most this long.
 */
export const autosaveMaxWaitMs = 5 * 60000;
let waitingSince: number | null = null;

// One write of recovery.gp at a time.
let writing: Promise<void> | null = null;

export function startAutosave(): () => void {
  const timer = setInterval(() => {
    autosaveTick().catch(() => {});
  }, autosaveIntervalMs);
  return () => clearInterval(timer);
}

export async function autosaveTick(now = Date.now(), playing = isPlaying()): Promise<void> {
  if (writing) return; // the next tick comes back for what this one skips
  if (!editorDoc.dirty || editorDoc.revision === lastAutosavedRevision()) {
    waitingSince = null;
    return;
  }
  if (playing) {
    waitingSince ??= now;
    if (now - waitingSince < autosaveMaxWaitMs) return;
  }
  waitingSince = null;
  const revision = editorDoc.revision;
  const run = (async () => {
    attachBackingTrack(editorDoc.score);
    const bytes = await exportGp(editorDoc.score);
    const app = appState();
    await storeRecovery(bytes, { fileName: app.fileName, filePath: app.filePath, time: Date.now() }, revision);
  })();
  writing = run;
  try {
    await run;
  } finally {
    writing = null;
  }
}

export function timeAgo(time: number, now = Date.now()): string {
  const minutes = Math.floor((now - time) / 60000 + 0.5);
  if (minutes < 1) return 'less than a minute ago';
  if (minutes < 60) return `${minutes} min ago`;
  return new Date(time).toLocaleString();
}

/** Whether a restore is to be offered at the start. */
export function recoveryWaiting(): boolean {
  return readRecord() !== null;
}

/** Offers the restore of unsaved work, if any; `asked` is called once the question is sent (or there is none). */
export async function offerRecovery(asked: () => void = () => {}): Promise<boolean> {
  const record = readRecord();
  if (!record) {
    asked();
    return false;
  }
  // a file opened (a drop, a second launch, Open) or an edit made while the
  // question is up belongs to the user now: the restore never replaces it
  const offered = { score: editorDoc.score, revision: editorDoc.revision };
  const overtaken = () => editorDoc.score !== offered.score || editorDoc.revision !== offered.revision;
  const name = record.fileName || 'Untitled';
  // the benchmarks time the offer from this line
  diagLog('file', 'restore offered');
  const answer = askConfirm(
    `Quorvalin was closed with unsaved changes to “${name}” (saved ${timeAgo(record.time)}). Restore them?`,
    'Restore',
    'Discard',
  );
  // the question goes to the host in the tasks just after this one
  setTimeout(asked, 0);
  const restore = await answer;
  if (overtaken()) {
    // the record, if any, is the autosave of what is open now
    if (restore) appState().say(`The unsaved changes to “${name}” were not restored: another score was opened or edited meanwhile.`);
    return false;
  }
  if (!restore) {
    clearRecovery();
    return false;
  }
  let score;
  try {
    score = openBytes('recovery.gp', await readRecovery());
  } catch {
    if (!overtaken()) clearRecovery();
    return false;
  }
  if (overtaken()) {
    appState().say(`The unsaved changes to “${name}” were not restored: another score was opened or edited meanwhile.`);
    return false;
  }
  const adopted = installScore(score);
  editorDoc.markDirty();
  const app = appState();
  app.setFile(record.fileName || 'Untitled', record.filePath);
  app.setStart(false);
  app.say('Unsaved changes restored. Save them to keep them.');
  await adopted;
  return true;
}

export { deleteTemplate, loadTemplates, scoreFromTemplate, storeTemplates, templateFromScore } from './templates';
export type { Template, TemplateTrack } from './templates';
