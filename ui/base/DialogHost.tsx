// Renders the open dialog. Dialogs register here by id as they are built;
// an id without a dialog is closed again at once, so the keys keep working.
import type { ComponentType } from 'preact';
import { useEffect } from 'preact/hooks';
import { appState, useApp } from './store';
import { useEditorDoc } from './useEditorDoc';
import type { DialogId } from './dialogIds';

const dialogs = new Map<DialogId, ComponentType>();

export function registerDialog(id: DialogId, dialog: ComponentType): void {
  dialogs.set(id, dialog);
}

export function DialogHost() {
  const id = useApp((s) => s.dialog);
  // the open dialog is drawn again after every document change
  useEditorDoc();
  const Dialog = id === null ? undefined : dialogs.get(id);
  useEffect(() => {
    if (id !== null && !Dialog && appState().dialog === id) appState().openDialog(null);
  }, [id, Dialog]);
  if (id === null) return null;
  // keyed by id: opening a dialog always starts from fresh working values
  return Dialog ? <Dialog key={id} /> : null;
}
