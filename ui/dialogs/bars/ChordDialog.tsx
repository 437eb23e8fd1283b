// Chord: the chord name over the cursor beat; an empty name takes it off.
import { useState } from 'preact/hooks';
import { editorDoc } from '../../editor/editorDoc';
import { setChord } from '../../editor/effectOps';
import { registerDialog } from '../../base/DialogHost';
import { TextPrompt } from './barFields';
import { chordStart } from './startValues';

export function ChordDialog() {
  const [start] = useState(() => chordStart(editorDoc.score, editorDoc.cursor));
  return (
    <TextPrompt
      title="Chord"
      label="Chord name"
      start={start}
      hint="For example Am7. Leave empty to remove."
      onOk={(name) => editorDoc.run(setChord(name))}
    />
  );
}

registerDialog('chord', ChordDialog);
