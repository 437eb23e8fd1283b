// File and question wrappers for the editor's flows: the host's native
// services inside the desktop host, the browser's own equivalents outside.
// The service pieces are loaded on first use, so a browser never loads them.
import { inHost } from './host';
import { baseName } from './paths';

export { inHost };

export interface PickedFile {
  name: string;
  path: string | null;
  data: Uint8Array;
}

/** Where a save went: `path` is null for a browser download, which has none. */
export interface SavedFile {
  path: string | null;
  name: string;
}

export const openExtensions = ['gp', 'gp3', 'gp4', 'gp5', 'gpx', 'musicxml', 'xml', 'mxl', 'capx', 'mid', 'midi'] as const;

const dialogs = () => import('./services/dialog');
const files = () => import('./services/fs');

export async function openLink(url: string): Promise<void> {
  if (inHost) return (await import('./services/opener')).openUrl(url);
  window.open(url, '_blank', 'noopener');
}

export async function openResourceFile(relative: string): Promise<void> {
  if (!inHost) return;
  const { resolveResource } = await import('./services/path');
  const path = await resolveResource(relative);
  return (await import('./services/opener')).openPath(path);
}

export async function readScoreFile(path: string): Promise<PickedFile> {
  const data = await (await files()).readFile(path);
  return { name: baseName(path), path, data };
}

export async function pickScoreFile(): Promise<PickedFile | null> {
  if (inHost) {
    const chosen = await (await dialogs()).open({
      multiple: false,
      filters: [
        { name: 'Tablatures and MIDI', extensions: [...openExtensions] },
        { name: 'All files', extensions: ['*'] },
      ],
    });
    if (typeof chosen !== 'string') return null;
    return readScoreFile(chosen);
  }
  const file = await pickBrowserFile(openExtensions);
  return file && { name: file.name, path: null, data: new Uint8Array(await file.arrayBuffer()) };
}

/** The browser's file chooser: the chosen file, or null when it is closed without one. */
export function pickBrowserFile(extensions: readonly string[]): Promise<File | null> {
  return new Promise<File | null>((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = extensions.map((e) => '.' + e).join(',');
    input.style.display = 'none';
    const settle = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener('change', () => settle(input.files?.[0] ?? null), { once: true });
    input.addEventListener('cancel', () => settle(null), { once: true });
    document.body.appendChild(input);
    input.click();
  });
}

/** Saves bytes to `path`, or asks where; null when the user cancels. `writing`
 *  hears the file name before the write, so that a failure can name it. */
export async function saveBytes(
  data: Uint8Array,
  defaultName: string,
  extension: string,
  path: string | null,
  writing: (name: string) => void = () => {},
): Promise<SavedFile | null> {
  if (inHost) {
    let target = path;
    if (target === null) {
      target = await (await dialogs()).save({
        defaultPath: defaultName,
        filters: [{ name: extension.toUpperCase(), extensions: [extension] }],
      });
      if (typeof target !== 'string') return null;
    }
    writing(baseName(target));
    await (await files()).writeFile(target, data);
    return { path: target, name: baseName(target) };
  }
  writing(defaultName);
  const url = URL.createObjectURL(new Blob([data as BlobPart]));
  const link = document.createElement('a');
  link.href = url;
  link.download = defaultName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
  return { path: null, name: defaultName };
}

export async function askSaveChanges(question: string): Promise<'yes' | 'no' | 'cancel'> {
  if (inHost) {
    const label = await (await dialogs()).message(question, {
      title: 'Save changes?',
      kind: 'warning',
      buttons: ['Yes', 'No', 'Cancel'],
    });
    return label === 'Yes' ? 'yes' : label === 'No' ? 'no' : 'cancel';
  }
  return window.confirm(`${question}\n\nOK saves, Cancel discards the changes.`) ? 'yes' : 'no';
}

export async function askConfirm(text: string, okLabel = 'OK', cancelLabel = 'Cancel'): Promise<boolean> {
  if (inHost) {
    const label = await (await dialogs()).message(text, { kind: 'warning', buttons: [okLabel, cancelLabel] });
    return label === okLabel;
  }
  return window.confirm(text);
}

export async function showError(text: string): Promise<void> {
  if (inHost) {
    await (await dialogs()).message(text, { kind: 'error' });
    return;
  }
  window.alert(text);
}
