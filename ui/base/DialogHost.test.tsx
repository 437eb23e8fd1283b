// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { DialogHost, registerDialog } from './DialogHost';
import { appState, appStore } from './store';

let host: HTMLElement;

beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
  appStore.setState({ dialog: null });
  act(() => render(<DialogHost />, host));
});

afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

describe('dialog host', () => {
  it('draws a registered dialog and closes an id that has none, so the keys are not left blocked', () => {
    registerDialog('marker', () => <form class="marker-test">marker</form>);
    act(() => appState().openDialog('marker'));
    expect(host.querySelector('.marker-test')).not.toBeNull();
    expect(appState().dialog).toBe('marker');

    act(() => appState().openDialog('tempo'));
    expect(host.innerHTML).toBe('');
    expect(appState().dialog).toBeNull();
  });

  it('takes only the listed ids, so a misspelt one fails to compile', () => {
    registerDialog('marker', () => <form class="marker-test" />);
    // @ts-expect-error not a dialog id
    act(() => appState().openDialog('Marker'));
    expect(host.querySelector('.marker-test')).toBeNull();
    expect(appState().dialog).toBeNull();
    // checked by the compiler only: registering under a misspelt id
    // @ts-expect-error not a dialog id
    void (() => registerDialog('Marker', () => null));
  });
});
