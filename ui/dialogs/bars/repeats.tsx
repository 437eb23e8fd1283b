// Repeat Close and Alternate Endings of the cursor bar.
import { useState } from 'preact/hooks';
import { setAlternateEndings, setRepeatClose } from '../../editor/barOps';
import { registerDialog } from '../../base/DialogHost';
import { Modal } from '../../base/Modal';
import { NumberPrompt, cursorMasterBar, useStart } from './barFields';
import { hasEnding, repeatStart, setEnding } from './barTexts';

function RepeatCloseDialog() {
  const [start, doc] = useStart((d) => repeatStart(cursorMasterBar(d).repeatCount));
  return (
    <NumberPrompt
      title="Repeat Close"
      label="Number of repeats"
      start={start}
      min={0}
      max={99}
      hint="0 removes the repeat close."
      onOk={(n) => doc.run(setRepeatClose(n))}
    />
  );
}

const endings = [1, 2, 3, 4, 5, 6, 7, 8];

function AltEndingsDialog() {
  const [start, doc] = useStart((d) => cursorMasterBar(d).alternateEndings);
  const [mask, setMask] = useState(start);
  return (
    <Modal title="Alternate Endings" onOk={() => doc.run(setAlternateEndings(mask))}>
      <div class="row checks">
        {endings.map((k) => (
          <label class="field check">
            <input
              type="checkbox"
              id={`ending-${k}`}
              checked={hasEnding(mask, k)}
              onChange={(e) => setMask((m) => setEnding(m, k, e.currentTarget.checked))}
            />
            <span>{k}</span>
          </label>
        ))}
      </div>
    </Modal>
  );
}

registerDialog('repeatClose', RepeatCloseDialog);
registerDialog('altEndings', AltEndingsDialog);
