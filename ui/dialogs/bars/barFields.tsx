// What the bar dialogs share: bar numbers as the user counts them, the cursor's
// bar and beat read at opening, number fields with their range, a From/To row,
// and the two one-field prompts.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import type { EditorDocument } from '../../editor/editorDoc';
import { cursorBeat as beatAt } from '../../editor/cursor';
import type { Beat, MasterBar } from '../../editor/model';
import { Field, Modal } from '../../base/Modal';
import { useEditorDoc } from '../../base/useEditorDoc';

/** Bars are counted from 1 on screen and from 0 by the operations. */
export const barNumber = (index: number): number => index + 1;
export const barIndex = (number: number): number => number - 1;

/** A whole number within the range; what is not a number takes the minimum. */
export function clampNumber(value: number, min: number, max: number): number {
  if (!Number.isFinite(value)) return min;
  return Math.max(min, Math.min(max, Math.round(value)));
}

/**
 * The bar indices of a From/To pair given in either order, held to the bars
 * that exist (count of them).
 */
export function barRange(from: number, to: number, count: number): { first: number; last: number } {
  const lo = clampNumber(Math.min(from, to), 1, count);
  const hi = clampNumber(Math.max(from, to), 1, count);
  return { first: barIndex(lo), last: barIndex(hi) };
}

export function cursorMasterBar(doc: EditorDocument): MasterBar {
  return doc.score.masterBars[doc.cursor.bar];
}

/** Voice 0 of the cursor bar of the cursor track, at the cursor's beat. */
export function cursorBeat(doc: EditorDocument): Beat | null {
  return beatAt(doc.score, doc.cursor);
}

/** Starting values are taken once, when the dialog opens, not on every redraw. */
export function useStart<T>(read: (doc: EditorDocument) => T): [T, EditorDocument] {
  const doc = useEditorDoc();
  const [start] = useState(() => read(doc));
  return [start, doc];
}

export interface NumberInputProps {
  id: string;
  value: number;
  min: number;
  max: number;
  onChange: (value: number) => void;
}

/**
 * A number field of whole numbers. An emptied field holds 0; a half-typed
 * number ("-") is left in the field, where the form refuses it.
 */
export function NumberInput({ id, value, min, max, onChange }: NumberInputProps) {
  const [partial, setPartial] = useState(false);
  return (
    <input
      id={id}
      type="number"
      min={min}
      max={max}
      step={1}
      value={partial ? '' : value}
      onInput={(e) => {
        const input = e.currentTarget;
        const bad = input.validity.badInput;
        setPartial(bad);
        if (!bad) onChange(input.value === '' ? 0 : Number(input.value));
      }}
    />
  );
}

export interface BarRange {
  from: number;
  to: number;
}

/** The "From bar" / "To bar" row, both from 1 to the number of bars. */
export function BarRangeFields({ range, bars, onChange }: { range: BarRange; bars: number; onChange: (r: BarRange) => void }) {
  return (
    <div class="row pair">
      <Field label="From bar">
        <NumberInput id="bar-from" value={range.from} min={1} max={bars} onChange={(from) => onChange({ ...range, from })} />
      </Field>
      <Field label="To bar" class="second">
        <NumberInput id="bar-to" value={range.to} min={1} max={bars} onChange={(to) => onChange({ ...range, to })} />
      </Field>
    </div>
  );
}

export interface NumberPromptProps {
  title: string;
  label: string;
  start: number;
  min: number;
  max: number;
  onOk: (value: number) => void;
  hint?: ComponentChildren;
}

/** One number field; OK clamps the number to the range and hands it on. */
export function NumberPrompt({ title, label, start, min, max, onOk, hint }: NumberPromptProps) {
  const [value, setValue] = useState(start);
  return (
    <Modal title={title} onOk={() => onOk(clampNumber(value, min, max))}>
      <Field label={label} class="prompt">
        <NumberInput id="prompt-value" value={value} min={min} max={max} onChange={setValue} />
      </Field>
      {hint !== undefined && <p class="hint">{hint}</p>}
    </Modal>
  );
}

export interface TextPromptProps {
  title: string;
  label: string;
  start: string;
  onOk: (text: string) => void;
  hint?: ComponentChildren;
}

/** One text field; OK trims the text and hands it on. */
export function TextPrompt({ title, label, start, onOk, hint }: TextPromptProps) {
  const [text, setText] = useState(start);
  return (
    <Modal title={title} onOk={() => onOk(text.trim())}>
      <Field label={label} class="prompt">
        <input id="prompt-text" type="text" value={text} onInput={(e) => setText(e.currentTarget.value)} />
      </Field>
      {hint !== undefined && <p class="hint">{hint}</p>}
    </Modal>
  );
}
