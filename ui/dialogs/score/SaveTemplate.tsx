// Save as Template: keeps the score's instruments under a name for the start
// screen. The score itself does not change.
import { useState } from 'preact/hooks';
import { editorDoc } from '../../editor/editorDoc';
import { templateFromScore } from '../../files/templates';
import { registerDialog } from '../../base/DialogHost';
import { Field, Modal } from '../../base/Modal';
import { appState } from '../../base/store';

/** The score's title, else the file name without its last extension, else "My template". */
export function templateStartName(title: string, fileName: string): string {
  if (title) return title;
  const base = fileName.replace(/\.[^.]*$/, '');
  return base || 'My template';
}

export function templateHint(tracks: number): string {
  return (
    `Keeps the ${tracks} instrument${tracks === 1 ? '' : 's'} with their tunings, capo and mix, and the time signature; no notes. ` +
    'It shows up on the start screen, which asks the tempo for a new score. The same name replaces the template.'
  );
}

/** Stores the template; says what was kept. A name of blanks keeps nothing. */
export function saveTemplate(typed: string): boolean {
  const name = typed.trim();
  if (!name) return false;
  const template = templateFromScore(name, editorDoc.score);
  appState().say(`Template “${name}” saved: ${template.tracks.map((t) => t.name).join(', ')}.`);
  return true;
}

export function SaveTemplateDialog() {
  const [name, setName] = useState(() => templateStartName(editorDoc.score.title ?? '', appState().fileName ?? ''));
  return (
    <Modal title="Save as Template" onOk={() => saveTemplate(name)}>
      <Field label="Template name">
        <input class="grow" value={name} onInput={(e) => setName(e.currentTarget.value)} />
      </Field>
      <p class="hint">{templateHint(editorDoc.score.tracks.length)}</p>
    </Modal>
  );
}

registerDialog('saveTemplate', SaveTemplateDialog);
