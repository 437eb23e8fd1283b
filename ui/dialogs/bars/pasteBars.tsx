// Paste Bars: how the bar clipboard goes in at the cursor bar, and how often.
import { useState } from 'preact/hooks';
import { showError } from '../../base/bridge';
import { registerDialog } from '../../base/DialogHost';
import { Field, Modal } from '../../base/Modal';
import { NumberInput, clampNumber, useStart } from './barFields';
import { type PasteMode, clipHint } from './barTexts';

export const maxRepetitions = 999;

function PasteBarsDialog() {
  const [hint, doc] = useStart((d) => (d.clip ? clipHint(d.clip, d.cursor.bar) : ''));
  const [mode, setMode] = useState<PasteMode>('insert');
  const [times, setTimes] = useState(1);

  const ok = () => {
    const refused = doc.paste(mode, clampNumber(times, 1, maxRepetitions));
    // told once the dialog has gone
    if (refused) setTimeout(() => void showError(refused), 0);
  };

  return (
    <Modal title="Paste Bars" onOk={ok}>
      <p class="hint">{hint}</p>
      <Field label="Mode">
        <select id="paste-mode" value={mode} onChange={(e) => setMode(e.currentTarget.value as PasteMode)}>
          <option value="insert">Insert</option>
          <option value="replace">Replace</option>
        </select>
      </Field>
      <Field label="Repetitions">
        <NumberInput id="paste-times" value={times} min={1} max={maxRepetitions} onChange={setTimes} />
      </Field>
    </Modal>
  );
}

registerDialog('pasteBars', PasteBarsDialog);
