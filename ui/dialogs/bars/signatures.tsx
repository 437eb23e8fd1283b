// Time Signature and Key Signature, each from the cursor bar to the next change.
import { useState } from 'preact/hooks';
import { model } from '@coderline/alphatab';
import { setKeySignature, setTimeSignature } from '../../editor/barOps';
import { editBar } from '../../editor/cursor';
import { registerDialog } from '../../base/DialogHost';
import { Field, Modal } from '../../base/Modal';
import { NumberInput, barNumber, clampNumber, cursorMasterBar, useStart } from './barFields';
import { denominators, keyChoices } from './barTexts';

function TimeSigDialog() {
  const [start, doc] = useStart((d) => {
    const mb = cursorMasterBar(d);
    return { bar: barNumber(d.cursor.bar), num: mb.timeSignatureNumerator, den: mb.timeSignatureDenominator };
  });
  const [num, setNum] = useState(start.num);
  const [den, setDen] = useState(start.den);
  return (
    <Modal title={`Time Signature (from bar ${start.bar})`} onOk={() => doc.run(setTimeSignature(clampNumber(num, 1, 32), den))}>
      <div class="row pair">
        <Field label="Numerator">
          <NumberInput id="ts-num" value={num} min={1} max={32} onChange={setNum} />
        </Field>
        <Field label="Denominator" class="second">
          <select id="ts-den" value={String(den)} onChange={(e) => setDen(Number(e.currentTarget.value))}>
            {denominators.map((d) => (
              <option value={String(d)}>{d}</option>
            ))}
          </select>
        </Field>
      </div>
      <p class="hint">Applies up to the next time signature change.</p>
    </Modal>
  );
}

function KeySigDialog() {
  const [start, doc] = useStart((d) => {
    const bar = editBar(d.score, d.cursor.track, d.cursor.bar);
    return { key: bar.keySignature as number, minor: bar.keySignatureType === model.KeySignatureType.Minor };
  });
  const [key, setKey] = useState(start.key);
  const [minor, setMinor] = useState(start.minor);
  return (
    <Modal title="Key Signature" onOk={() => doc.run(setKeySignature(key, minor))}>
      <Field label="Key">
        <select id="key-key" value={String(key)} onChange={(e) => setKey(Number(e.currentTarget.value))}>
          {keyChoices.map((k) => (
            <option value={String(k.value)}>{k.text}</option>
          ))}
        </select>
      </Field>
      <Field label="Mode">
        <select id="key-mode" value={minor ? 'minor' : 'major'} onChange={(e) => setMinor(e.currentTarget.value === 'minor')}>
          <option value="major">Major</option>
          <option value="minor">Minor</option>
        </select>
      </Field>
    </Modal>
  );
}

registerDialog('timeSig', TimeSigDialog);
registerDialog('keySig', KeySigDialog);
