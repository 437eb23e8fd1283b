// Harmonics: the kind of harmonic of the cursor note and, for artificial and
// tapped ones, the fret above it where it is struck.
import { useEffect, useState } from 'preact/hooks';
import { needNoteText } from '../../base/texts';
import { cursorNote } from '../../editor/cursor';
import { editorDoc } from '../../editor/editorDoc';
import { type HarmonicKind, setHarmonic } from '../../editor/effectOps';
import { registerDialog } from '../../base/DialogHost';
import { Field, Modal } from '../../base/Modal';
import { appState } from '../../base/store';
import { harmonicKindTexts, harmonicStart, noNodeHint, offsetChoices, offsetLabel } from './harmonicChoices';

export function HarmonicDialog() {
  const note = cursorNote(editorDoc.score, editorDoc.cursor);
  const [start] = useState(() => (note ? harmonicStart(note) : { kind: 'natural' as HarmonicKind, offset: 12 }));
  const [kind, setKind] = useState<HarmonicKind>(start.kind);
  const [offset, setOffset] = useState(start.offset);
  useNoteOrClose(note !== null);
  if (!note) return null;
  const fret = note.fret;
  const label = offsetLabel(kind);
  const hint = noNodeHint(kind, fret);
  return (
    <Modal title={`Harmonics - fret ${fret}`} onOk={() => editorDoc.run(setHarmonic(kind, offset))}>
      <div class="radio-list">
        {harmonicKindTexts.map(([k, text]) => (
          <label key={k} class="field check">
            <input type="radio" name="harmonic" value={k} checked={kind === k} onChange={() => setKind(k)} />
            <span>{text}</span>
          </label>
        ))}
      </div>
      {label && (
        <Field label={label}>
          <select value={String(offset)} onChange={(e) => setOffset(Number(e.currentTarget.value))}>
            {offsetChoices(fret, start.offset).map((o) => (
              <option key={o.value} value={String(o.value)}>{o.text}</option>
            ))}
          </select>
        </Field>
      )}
      {hint && <p class="hint">{hint}</p>}
    </Modal>
  );
}

/** Opened without a note under the cursor (the commands never do so): closed again with the commands' words. */
export function useNoteOrClose(hasNote: boolean): void {
  useEffect(() => {
    if (hasNote) return;
    appState().openDialog(null);
    appState().say(needNoteText);
  }, [hasNote]);
}

registerDialog('harmonic', HarmonicDialog);
