// Test-only page: the real dialog frame and host with three small dialogs,
// driven by the browser test in Chromium.
import { render } from 'preact';
import { useState } from 'preact/hooks';
import { Field, Modal } from '../../base/Modal';
import { DialogHost, registerDialog } from '../../base/DialogHost';
import { appState } from '../../base/store';
import '../../shell/style.css';

const log: string[] = [];
Object.assign(window, { __log: log, __open: (id: string | null) => appState().openDialog(id) });
window.addEventListener('keydown', (e) => log.push(`window key ${e.key}`));

function WithOk() {
  const [title, setTitle] = useState('Song');
  const [bars, setBars] = useState(4);
  return (
    <Modal title="With OK" onOk={() => log.push(`ok ${title} ${bars}`)}>
      <Field label="Title">
        <input id="title" value={title} onInput={(e) => setTitle(e.currentTarget.value)} />
      </Field>
      <Field label="Bars">
        <input id="bars" type="number" min={1} max={10} step={1} value={bars}
          onInput={(e) => setBars(Number(e.currentTarget.value))} />
      </Field>
      <div class="row">
        <button id="plus" onClick={() => log.push('plus')}>+</button>
        <button id="clear" onClick={() => log.push('clear')}>Clear list</button>
      </div>
    </Modal>
  );
}

function NoFocus() {
  return (
    <Modal title="No focus" wide>
      <p class="hint">Nothing here takes the focus.</p>
    </Modal>
  );
}

function OneField() {
  return (
    <Modal title="One field" wide>
      <Field label="Find">
        <input id="find" autoFocus onInput={(e) => log.push(`find ${e.currentTarget.value}`)} />
      </Field>
    </Modal>
  );
}

registerDialog('scoreInfo', WithOk);
registerDialog('about', NoFocus);
registerDialog('recent', OneField);
render(<DialogHost />, document.getElementById('root')!);
