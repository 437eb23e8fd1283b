// @vitest-environment happy-dom
// Where the keyboard stands when a dialog opens: in the first value field with
// its text selected, so that typing replaces it and Enter is OK.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { editorDoc } from '../editor/editorDoc';
import { linkedTex } from '../testing/opsTestKit';
import type { DialogId } from '../base/dialogIds';
import { DialogHost } from '../base/DialogHost';
import { Field, Modal } from '../base/Modal';
import { appState, appStore } from '../base/store';
import './';

let host: HTMLElement;
beforeEach(() => {
  document.body.innerHTML = '';
  host = document.createElement('div');
  document.body.append(host);
  appStore.setState({ dialog: null });
  editorDoc.load(linkedTex('5.3.4 7.3.4 r.2 | r.1'));
  act(() => render(<DialogHost />, host));
});
afterEach(() => act(() => render(null, host)));

const focused = () => document.activeElement as HTMLInputElement | null;

describe('focus on opening', () => {
  it.each<[DialogId, string, string]>([
    ['marker', 'text', ''],
    ['tempo', 'number', '120'],
    ['timeSig', 'number', '4'],
    ['text', 'text', ''],
    ['repeatClose', 'number', '2'],
    ['scoreInfo', 'text', ''],
  ])('%s: the first value field, a %s field holding %j, has the focus and its text selected', (id, type, value) => {
    act(() => appState().openDialog(id));
    const first = host.querySelector<HTMLInputElement>('.modal-body input[type="text"], .modal-body input[type="number"], .modal-body input:not([type])');
    expect(first).not.toBeNull();
    expect(focused()).toBe(first);
    expect(first!.type).toBe(type);
    expect(first!.value).toBe(value);
    if (type === 'text') expect([first!.selectionStart, first!.selectionEnd]).toEqual([0, value.length]);
  });

  it('a dialog with OK and no value field focuses OK', () => {
    act(() =>
      render(
        <Modal title="Choice" onOk={() => {}}>
          <Field label="Kind">
            <select>
              <option>a</option>
            </select>
          </Field>
        </Modal>,
        host,
      ),
    );
    expect(focused()?.className).toBe('primary');
  });

  it('the first of two value fields takes the focus with its whole text selected; a submission runs OK', () => {
    let got = '';
    act(() =>
      render(
        <Modal title="Name" onOk={() => (got = (host.querySelector('#n') as HTMLInputElement).value)}>
          <Field label="Name">
            <input id="n" type="text" value="Verse" />
          </Field>
          <Field label="Times">
            <input id="t" type="number" value="3" />
          </Field>
        </Modal>,
        host,
      ),
    );
    const field = focused()!;
    expect(field.id).toBe('n');
    expect(field.value.slice(field.selectionStart!, field.selectionEnd!)).toBe('Verse');
    act(() => (host.querySelector('form') as HTMLFormElement).requestSubmit());
    expect(got).toBe('Verse');
  });
});
