// Unsaved work survives a crash: every 30 s the dirty score goes, as a .gp
// file with its recording, to recovery.gp (local storage in a browser) with a
// record of which file it was; the next start offers to restore it.
import { editorDoc } from '../editor/editorDoc';
import { appState, safeStorage } from '../base/store';
import { isFiniteNumber, isPlainObject, readStoredJson } from '../base/stored';
import { adoptBackingTrack, attachBackingTrack } from '../sound/backingTrack';
import { askConfirm, inHost } from '../base/bridge';
import { exportGp, openBytes } from './scoreFiles';

export const RECOVERY_KEY = 'quorvalin.recovery';
export const RECOVERY_DATA_KEY = 'quorvalin.recovery.data';
export const autosaveIntervalMs = 30000;

export interface RecoveryRecord {
  fileName: string;
  filePath: string | null;
  time: number;
}

let lastAutosaved = -1;
// Bumped by every clearing: a write still running then stores no record.
let generation = 0;
// One write of recovery.gp at a time.
let writing: Promise<void> | null = null;

export function lastAutosavedRevision(): number {
  return lastAutosaved;
}

export function startAutosave(): () => void {
  const timer = setInterval(() => {
    autosaveTick().catch(() => {});
  }, autosaveIntervalMs);
  return () => clearInterval(timer);
}

export async function recoveryPath(): Promise<string> {
  const [{ appLocalDataDir, join }, { mkdir }] = await Promise.all([import('../base/services/path'), import('../base/services/fs')]);
  const dir = await appLocalDataDir();
  await mkdir(dir, { recursive: true });
  return join(dir, 'recovery.gp');
}

/** Base64 of bytes, in slices so that a large recording fits one conversion at a time. */
export function toBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(text);
}

export function fromBase64(text: string): Uint8Array {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

export async function autosaveTick(): Promise<void> {
  if (writing) return; // the next tick comes back for what this one skips
  if (!editorDoc.dirty || editorDoc.revision === lastAutosaved) return;
  const revision = editorDoc.revision;
  const gen = generation;
  const run = (async () => {
    attachBackingTrack(editorDoc.score);
    const bytes = exportGp(editorDoc.score);
    const app = appState();
    const record: RecoveryRecord = { fileName: app.fileName, filePath: app.filePath, time: Date.now() };
    if (inHost) {
      const path = await recoveryPath();
      const { writeFile } = await import('../base/services/fs');
      await writeFile(path, bytes);
    } else {
      safeStorage()?.setItem(RECOVERY_DATA_KEY, toBase64(bytes));
    }
    // saved, opened or replaced meanwhile: the record would offer stale work
    if (gen !== generation) return;
    const storage = safeStorage();
    if (!storage) throw new Error('no storage');
    storage.setItem(RECOVERY_KEY, JSON.stringify(record));
    lastAutosaved = revision;
  })();
  writing = run;
  try {
    await run;
  } finally {
    writing = null;
  }
}

export async function readRecovery(): Promise<Uint8Array> {
  if (inHost) {
    const { readFile } = await import('../base/services/fs');
    return readFile(await recoveryPath());
  }
  return fromBase64(safeStorage()?.getItem(RECOVERY_DATA_KEY) ?? '');
}

export function clearRecovery(): void {
  lastAutosaved = -1;
  generation++;
  const storage = safeStorage();
  try {
    storage?.removeItem(RECOVERY_KEY);
  } catch {
    // nothing offers data without its record
  }
  try {
    storage?.removeItem(RECOVERY_DATA_KEY);
  } catch {
    // ignored as well
  }
}

export function readRecord(): RecoveryRecord | null {
  const r = readStoredJson(RECOVERY_KEY);
  if (!isPlainObject(r) || !isFiniteNumber(r.time)) return null;
  return {
    fileName: typeof r.fileName === 'string' ? r.fileName : '',
    filePath: typeof r.filePath === 'string' ? r.filePath : null,
    time: r.time as number,
  };
}

export function timeAgo(time: number, now = Date.now()): string {
  const minutes = Math.floor((now - time) / 60000 + 0.5);
  if (minutes < 1) return 'less than a minute ago';
  if (minutes < 60) return `${minutes} min ago`;
  return new Date(time).toLocaleString();
}

export async function offerRecovery(): Promise<boolean> {
  const record = readRecord();
  if (!record) return false;
  // a file opened (a drop, a second launch, Open) or an edit made while the
  // question is up belongs to the user now: the restore never replaces it
  const offered = { score: editorDoc.score, revision: editorDoc.revision };
  const overtaken = () => editorDoc.score !== offered.score || editorDoc.revision !== offered.revision;
  const name = record.fileName || 'Untitled';
  const restore = await askConfirm(
    `Quorvalin was closed with unsaved changes to “${name}” (saved ${timeAgo(record.time)}). Restore them?`,
    'Restore',
    'Discard',
  );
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
  adoptBackingTrack(score);
  editorDoc.load(score);
  editorDoc.markDirty();
  const app = appState();
  app.setFile(record.fileName || 'Untitled', record.filePath);
  app.setStart(false);
  app.say('Unsaved changes restored. Save them to keep them.');
  return true;
}

export { deleteTemplate, loadTemplates, scoreFromTemplate, storeTemplates, templateFromScore } from './templates';
export type { Template, TemplateTrack } from './templates';
