// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterFrame } from '../testing/frameTesting';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { toggleRepeatOpen } from '../editor/barOps';
import { editorDoc } from '../editor/editorDoc';
import { at, noteAt, linkedTex } from '../testing/opsTestKit';
import { inputStore } from '../guitar/stores';
import { ContextMenu, contextMenuItems, contextMenuPosition } from './ContextMenu';
import { handleKeyDown } from './keys';
import { Logo } from './Logo';
import { MenuBar } from './MenuBar';
import { appState, appStore, defaultView } from '../base/store';
import { audioTrackStore } from '../sound/audioTrackState';

// a recording held and switched on, without decoding one
vi.mock('../sound/audioTrackState', async (original) => {
  const real = await original<typeof import('../sound/audioTrackState')>();
  return { ...real, audioTrackPlaying: () => real.audioTrackStore.getState().enabled };
});

let host: HTMLElement;
let outside: HTMLElement;

beforeAll(() => window.addEventListener('keydown', handleKeyDown));
afterAll(() => window.removeEventListener('keydown', handleKeyDown));
beforeEach(() => {
  document.body.innerHTML = '';
  host = document.createElement('div');
  outside = document.createElement('div');
  document.body.append(host, outside);
  appStore.setState({ dialog: null, message: '', menu: null, start: false, view: { ...defaultView } });
  inputStore.setState({ recording: false });
  editorDoc.load(linkedTex('5.3.4 7.3.4 r.2 | r.1'));
  editorDoc.clip = null;
  editorDoc.beatClip = null;
});
afterEach(() => act(() => render(null, host)));

const mouse = (type: string, el: Element) =>
  act(() => void el.dispatchEvent(new MouseEvent(type, { bubbles: type !== 'mouseenter', cancelable: true })));
const key = (code: string, keyName = '') =>
  act(() => void document.body.dispatchEvent(new KeyboardEvent('keydown', { code, key: keyName, bubbles: true, cancelable: true })));
const title = (name: string) => [...host.querySelectorAll('.menu-title')].find((b) => b.textContent === name)!;
const openTitle = () => host.querySelector('.menu.open .menu-title')?.textContent ?? null;
const item = (label: string) => [...host.querySelectorAll('.menu-item')].find((b) => b.querySelector('.label')!.textContent === label)!;
const row = (label: string) => [...item(label).querySelectorAll('span')].map((s) => s.textContent);

describe('menu bar', () => {
  beforeEach(() => act(() => render(<MenuBar />, host)));

  it('shows the brand and the twelve titles, no list at start', () => {
    expect(host.querySelector('.brand')!.textContent).toBe('Quorvalin');
    expect([...host.querySelectorAll('.menu-title')].map((b) => b.textContent)).toEqual([
      'File', 'Edit', 'Track', 'Bar', 'Note', 'Effects', 'Markers', 'Sound', 'View', 'Tools', 'Options', 'Help',
    ]);
    expect(host.querySelector('.menu-list')).toBeNull();
  });

  it('a press on a title opens it, on the open title closes it, and again opens it', () => {
    mouse('mousedown', title('File'));
    expect(openTitle()).toBe('File');
    mouse('mousedown', title('File'));
    expect(openTitle()).toBeNull();
    mouse('mousedown', title('File'));
    expect(openTitle()).toBe('File');
    mouse('mousedown', title('Edit'));
    expect(openTitle()).toBe('Edit');
  });

  it('hovering switches menus only while one is open', () => {
    mouse('mouseenter', title('Edit').parentElement!);
    expect(openTitle()).toBeNull();
    mouse('mousedown', title('File'));
    mouse('mouseenter', title('Edit').parentElement!);
    expect(openTitle()).toBe('Edit');
  });

  it('a press outside closes the list; one on the brand leaves it open', () => {
    mouse('mousedown', title('View'));
    mouse('mousedown', host.querySelector('.brand')!);
    expect(openTitle()).toBe('View');
    mouse('mousedown', outside);
    expect(openTitle()).toBeNull();
  });

  it('draws items with label, shortcut of the first binding and check marks', () => {
    mouse('mousedown', title('Edit'));
    expect(row('Redo')).toEqual(['', 'Redo', 'Ctrl+Y']);
    expect(row('Delete Selection')).toEqual(['', 'Delete Selection', '']);
    expect(host.querySelectorAll('.menu.open hr')).toHaveLength(2);
    mouse('mousedown', title('View'));
    expect(row('Standard Notation')).toEqual(['✓', 'Standard Notation', '']);
    expect(row('Zoom In')).toEqual(['', 'Zoom In', 'Ctrl+=']);
  });

  it('a chosen item closes the list, then runs its command', () => {
    mouse('mousedown', title('Help'));
    let dialogWhileOpen: string | null = 'unset';
    const off = appStore.subscribe((s) => {
      dialogWhileOpen = s.dialog;
    });
    act(() => (item('Keyboard Shortcuts') as HTMLElement).click());
    off();
    expect(dialogWhileOpen).toBe('shortcuts');
    expect(openTitle()).toBeNull();
    expect(host.querySelector('.menu-list')).toBeNull();
  });

  it('while a list is open keys go to it, never to the score; Escape closes it', () => {
    afterFrame(() => editorDoc.setCursor(at(0, 0, 4)));
    mouse('mousedown', title('Effects'));
    key('KeyP', 'p');
    key('Digit7', '7');
    expect(noteAt(editorDoc.score, at(0, 0, 4))!.isPalmMute).toBe(false);
    expect(noteAt(editorDoc.score, at(0, 0, 4))!.fret).toBe(5);
    expect(openTitle()).toBe('Effects');
    key('Escape', 'Escape');
    expect(openTitle()).toBeNull();
    key('KeyP', 'p');
    expect(noteAt(editorDoc.score, at(0, 0, 4))!.isPalmMute).toBe(true);
  });

  const alt = (type: 'keydown' | 'keyup', extra: KeyboardEventInit = {}) =>
    act(() => void document.body.dispatchEvent(new KeyboardEvent(type, { code: 'AltLeft', key: 'Alt', altKey: type === 'keydown', bubbles: true, cancelable: true, ...extra })));
  const activeItem = () => host.querySelector('.menu.open .menu-item.active .label')?.textContent ?? null;

  it.each([
    [[], 'File', 'New'],
    [['ArrowDown'], 'File', 'New from Template…'],
    [['ArrowUp'], 'File', 'Quit'],
    [['End', 'ArrowDown'], 'File', 'New'],
    [['ArrowDown', 'ArrowDown', 'Home'], 'File', 'New'],
    [['ArrowRight'], 'Edit', 'Undo'],
    [['ArrowLeft'], 'Help', 'Keyboard Shortcuts'],
    [['ArrowLeft', 'ArrowRight', 'ArrowRight'], 'Edit', 'Undo'],
    [['ArrowRight', 'ArrowDown', 'ArrowDown'], 'Edit', 'Cut'],
  ])('Alt alone opens the bar on File; then %j stands on %s › %s', (keys, menu, label) => {
    alt('keydown');
    alt('keyup');
    for (const k of keys) key(k, k);
    expect(openTitle()).toBe(menu);
    expect(activeItem()).toBe(label);
  });

  it('Enter runs the item under the keyboard after closing; Alt again closes; Alt with a key opens nothing', () => {
    alt('keydown');
    alt('keyup');
    key('ArrowLeft', 'ArrowLeft');
    key('Enter', 'Enter');
    expect(openTitle()).toBeNull();
    expect(appState().dialog).toBe('shortcuts');
    act(() => appState().openDialog(null));
    alt('keydown');
    alt('keyup');
    expect(openTitle()).toBe('File');
    alt('keydown');
    alt('keyup');
    expect(openTitle()).toBeNull();
    alt('keydown');
    key('KeyI', 'i');
    alt('keyup');
    expect(openTitle()).toBeNull();
  });

  it('keys typed before the page draws again go to the menu as it now stands', () => {
    afterFrame(() => editorDoc.setCursor(at(0, 1, 4)));
    const send = (type: string, code: string, k: string, altKey = false) =>
      document.body.dispatchEvent(new KeyboardEvent(type, { code, key: k, altKey, bubbles: true, cancelable: true }));
    // one task: no drawing, no effect runs between the keys
    act(() => {
      send('keydown', 'AltLeft', 'Alt', true);
      send('keyup', 'AltLeft', 'Alt');
      send('keydown', 'ArrowLeft', 'ArrowLeft');
      send('keydown', 'Enter', 'Enter');
    });
    expect(appState().dialog).toBe('shortcuts');
    expect(editorDoc.cursor.beat).toBe(1);
    act(() => appState().openDialog(null));
  });

  it('the mouse opens a list with no item under the keyboard; Down takes the first', () => {
    mouse('mousedown', title('Markers'));
    expect(activeItem()).toBeNull();
    key('ArrowDown', 'ArrowDown');
    expect(activeItem()).toBe('Marker…');
  });

  it('note effects read as off on a rest, beat items still read the beat', () => {
    afterFrame(() => editorDoc.setCursor(at(0, 2, 4)));
    act(() => void editorDoc.run(toggleRepeatOpen));
    mouse('mousedown', title('Bar'));
    expect(row('Repeat Open')[0]).toBe('✓');
    mouse('mousedown', title('Effects'));
    expect(host.querySelectorAll('.menu.open .check:not(:empty)')).toHaveLength(0);
  });

  it('follows the guitar-input and audio-track stores for their marks', () => {
    mouse('mousedown', title('Sound'));
    expect(row('Record from Guitar')).toEqual(['', 'Record from Guitar', 'F12']);
    act(() => inputStore.setState({ recording: true }));
    expect(row('Record from Guitar')[0]).toBe('✓');
    expect(row('Play the Recording')[0]).toBe('');
    act(() => audioTrackStore.setState({ enabled: true }));
    expect(row('Play the Recording')[0]).toBe('✓');
    act(() => audioTrackStore.setState({ enabled: false }));
  });
});

describe('Logo', () => {
  it('two marks on screen clip with ids of their own', () => {
    act(() => render(<><Logo /><Logo size={40} /></>, host));
    const clips = [...host.querySelectorAll('clipPath')].map((c) => c.id);
    expect(new Set(clips).size).toBe(2);
    const uses = [...host.querySelectorAll('g[clip-path]')].map((g) => g.getAttribute('clip-path'));
    expect(uses).toEqual(clips.map((id) => `url(#${id})`));
    expect([...host.querySelectorAll('svg')].map((s) => s.getAttribute('width'))).toEqual(['18', '40']);
  });
});

describe('context menu', () => {
  beforeEach(() => act(() => render(<ContextMenu />, host)));
  const list = () => host.querySelector('.menu-list.context') as HTMLElement | null;

  it.each([
    [1100, 800, 1000, 700, 700, 180],
    [300, 2, 1000, 700, 300, 8],
    [2, 300, 1000, 700, 8, 180],
    [900, 300, 250, 400, 8, 8],
  ])('a click at %i,%i in %ix%i opens at left %i, top %i', (x, y, w, h, left, top) => {
    expect(contextMenuPosition(x, y, w, h)).toEqual({ left, top });
  });

  it('begins with the selection entries, or Paste over copied beats, else the bar entries', () => {
    expect(contextMenuItems()[0]).toBe('bar.timeSig');
    expect(contextMenuItems()).toHaveLength(22);
    editorDoc.extendTo(at(0, 1, 4));
    editorDoc.copySelection();
    editorDoc.setCursor(at(1, 0, 4));
    expect(contextMenuItems().slice(0, 3)).toEqual(['edit.paste', '-', 'bar.timeSig']);
    editorDoc.extendTo(at(1, 0, 4));
    expect(contextMenuItems().slice(0, 6)).toEqual(['edit.cut', 'edit.copy', 'edit.paste', 'edit.deleteSelection', '-', 'bar.timeSig']);
  });

  it('opens at the clamped position with the title of the cursor bar or the selection', () => {
    expect(list()).toBeNull();
    act(() => editorDoc.gotoBar(1));
    act(() => appState().setMenu({ x: window.innerWidth, y: window.innerHeight }));
    expect(list()!.style.left).toBe(`${Math.max(8, window.innerWidth - 300)}px`);
    expect(list()!.style.top).toBe(`${Math.max(8, window.innerHeight - 520)}px`);
    expect(host.querySelector('.context-title')!.textContent).toBe('Bar 2');
    act(() => editorDoc.extendTo(at(1, 0, 4)));
    expect(host.querySelector('.context-title')!.textContent).toBe('Selection');
    expect(host.querySelectorAll('.menu-item')[0].querySelector('.label')!.textContent).toBe('Cut');
  });

  it('Escape closes it and keeps the selection; keys run nothing while it is open', () => {
    act(() => editorDoc.extendTo(at(0, 1, 4)));
    act(() => appState().setMenu({ x: 20, y: 20 }));
    key('KeyR');
    expect(editorDoc.selection).not.toBeNull();
    key('Escape', 'Escape');
    expect(list()).toBeNull();
    expect(editorDoc.selection).not.toBeNull();
  });

  it('a press outside closes it; a chosen item closes it, then runs', () => {
    act(() => appState().setMenu({ x: 20, y: 20 }));
    mouse('mousedown', list()!);
    expect(list()).not.toBeNull();
    mouse('mousedown', outside);
    expect(list()).toBeNull();
    act(() => appState().setMenu({ x: 20, y: 20 }));
    act(() => (item('Paste Bars…') as HTMLElement).click());
    expect(list()).toBeNull();
    expect(appState().message).toBe('Nothing to paste: copy bars first.');
  });

  it('marks the bar entries of the cursor bar', () => {
    act(() => void editorDoc.run(toggleRepeatOpen));
    act(() => appState().setMenu({ x: 20, y: 20 }));
    expect(row('Repeat Open')[0]).toBe('✓');
    expect(row('Double Bar')[0]).toBe('');
    expect(row('Insert a Beat')).toEqual(['', 'Insert a Beat', 'Ins']);
  });
});
