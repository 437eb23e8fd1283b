// The two prompt shapes of the marker, text, chord, tempo and transpose
// dialogs: one text or one number field, handed to one edit on OK.
import { useState } from 'preact/hooks';
import { Field, Modal } from '../../frame/Modal';

/** A number typed into a checked field; an emptied field holds 0, and the value is clamped to its range. */
export function promptNumber(text: string, min: number, max: number): number {
  const n = Math.trunc(Number(text));
  const v = Number.isFinite(n) ? n : 0;
  return Math.max(min, Math.min(max, v));
}

export interface NumberPromptProps {
  title: string;
  label: string;
  start: number;
  min: number;
  max: number;
  onOk: (value: number) => void;
  hint?: string;
}

export function NumberPrompt({ title, label, start, min, max, onOk, hint }: NumberPromptProps) {
  // kept as typed, so a lone minus sign on its way to "-5" is not overwritten
  const [text, setText] = useState(String(start));
  // an emptied field holds 0, before the form checks its range
  const zeroIfEmpty = (input: HTMLInputElement) => {
    if (input.value === '' && !input.validity.badInput) {
      input.value = '0';
      setText('0');
    }
  };
  return (
    <Modal title={title} onOk={() => onOk(promptNumber(text, min, max))}>
      <Field label={label} class="prompt">
        <input
          type="number"
          min={min}
          max={max}
          step={1}
          value={text}
          onInput={(e) => setText(e.currentTarget.value)}
          onChange={(e) => zeroIfEmpty(e.currentTarget)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') zeroIfEmpty(e.currentTarget);
          }}
        />
      </Field>
      {hint && <p class="hint">{hint}</p>}
    </Modal>
  );
}

export interface TextPromptProps {
  title: string;
  label: string;
  start: string;
  onOk: (text: string) => void;
  hint?: string;
}

export function TextPrompt({ title, label, start, onOk, hint }: TextPromptProps) {
  const [text, setText] = useState(start);
  return (
    <Modal title={title} onOk={() => onOk(text.trim())}>
      <Field label={label} class="prompt">
        <input type="text" value={text} onInput={(e) => setText(e.currentTarget.value)} />
      </Field>
      {hint && <p class="hint">{hint}</p>}
    </Modal>
  );
}
