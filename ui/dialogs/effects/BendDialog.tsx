// Bend: the shape and amount of the cursor note's bend, with its curve drawn.
import { useState } from 'preact/hooks';
import { cursorNote } from '../../editor/cursor';
import { editorDoc } from '../../editor/editorDoc';
import { type BendKind, setBend } from '../../editor/effectOps';
import { registerDialog } from '../../base/DialogHost';
import { Field, Modal } from '../../base/Modal';
import { useNoteOrClose } from './HarmonicDialog';
import {
  type BendWork,
  amountChoices,
  amountText,
  bendKindTexts,
  bendPreview,
  bendStart,
  fitBend,
  isPrebend,
  previewHeight,
  previewWidth,
  targetChoices,
} from './bendChoices';

function AmountSelect({ value, choices, onChange }: { value: number; choices: number[]; onChange: (v: number) => void }) {
  return (
    <select value={String(value)} onChange={(e) => onChange(Number(e.currentTarget.value))}>
      {choices.map((v) => (
        <option key={v} value={String(v)}>{amountText(v)}</option>
      ))}
    </select>
  );
}

export function BendPreviewDrawing({ work }: { work: BendWork }) {
  const { grid, curve } = bendPreview(work);
  return (
    <svg class="bend-preview" role="img" aria-label="Bend curve" width={previewWidth} height={previewHeight}
      viewBox={`0 0 ${previewWidth} ${previewHeight}`}>
      {grid.map((y) => (
        <line key={y} class="grid" x1={0} y1={y} x2={previewWidth} y2={y} />
      ))}
      <polyline class="curve" points={curve} />
    </svg>
  );
}

export function BendDialog() {
  const note = cursorNote(editorDoc.score, editorDoc.cursor);
  // the note's own values stay offered even where the lists lack them
  const [start] = useState(() => (note ? bendStart(note) : { kind: 'bend' as BendKind, amount: 4, target: 8 }));
  const noteTarget = start.kind === 'prebendBend' ? start.target : undefined;
  const [work, setWork] = useState<BendWork>(() => fitBend(start, start.amount, noteTarget));
  const change = (next: Partial<BendWork>) => setWork(fitBend({ ...work, ...next }, start.amount, noteTarget));
  useNoteOrClose(note !== null);
  if (!note) return null;
  const { kind, amount, target } = work;
  return (
    <Modal title="Bend" onOk={() => editorDoc.run(setBend(kind, amount, kind === 'prebendBend' ? target : undefined))}>
      <Field label="Type" class="bend-field">
        <select value={kind} onChange={(e) => change({ kind: e.currentTarget.value as BendKind })}>
          {bendKindTexts.map(([k, text]) => (
            <option key={k} value={k}>{text}</option>
          ))}
        </select>
      </Field>
      {kind !== 'none' && (
        <Field label={isPrebend(kind) ? 'Pre-bend (tones)' : 'Bend (tones)'} class="bend-field">
          <AmountSelect value={amount} choices={amountChoices(kind, start.amount, noteTarget)} onChange={(v) => change({ amount: v })} />
        </Field>
      )}
      {kind === 'prebendBend' && (
        <Field label="Then bend to (tones)" class="bend-field">
          <AmountSelect value={target} choices={targetChoices(amount, noteTarget)} onChange={(v) => change({ target: v })} />
        </Field>
      )}
      {kind !== 'none' && <BendPreviewDrawing work={work} />}
    </Modal>
  );
}

registerDialog('bend', BendDialog);
