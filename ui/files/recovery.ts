// The stored copy of unsaved work: recovery.gp (local storage in a browser)
// and the record of which file it was. Saving, opening and the autosave all
// clear or write it, so it sits below them.
import { isFiniteNumber, isPlainObject, readStoredJson, safeStorage } from '../base/stored';
import { inHost } from '../base/bridge';

export const RECOVERY_KEY = 'quorvalin.recovery';
export const RECOVERY_DATA_KEY = 'quorvalin.recovery.data';

export interface RecoveryRecord {
  fileName: string;
  filePath: string | null;
  time: number;
}

let lastAutosaved = -1;
// Bumped by every clearing: a write still running then stores no record.
let generation = 0;

export function lastAutosavedRevision(): number {
  return lastAutosaved;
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

/** Writes the bytes of `revision`, then its record unless a clearing came meanwhile. */
export async function storeRecovery(bytes: Uint8Array, record: RecoveryRecord, revision: number): Promise<void> {
  const gen = generation;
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
