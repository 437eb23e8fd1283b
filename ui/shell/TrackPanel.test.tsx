// @vitest-environment happy-dom
// The track panel over the real editor document, stores and mixer operations
// (without an engine they only change the tracks); playing from a bar is watched.
// The chosen option of a select is checked in the browser: this DOM does not keep it.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterFrame } from '../testing/frameTesting';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorDoc } from '../editor/editorDoc';
import { linkedTex } from '../testing/opsTestKit';
import { newScoreFor } from '../editor/scoreParts';
import { appState, defaultPlayer, defaultView, playheadStore } from '../base/store';
import { TrackPanel } from './TrackPanel';
import { holdPlace } from '../sound/engineSlot';

const played: number[] = [];
vi.mock('../sound/player', async (load) => ({
  ...(await load<typeof import('../sound/player')>()),
  playFromBar: (bar: number) => played.push(bar),
}));

let host: HTMLElement;
const $ = (sel: string) => host.querySelector(sel) as HTMLElement;
const $$ = (sel: string) => [...host.querySelectorAll(sel)] as HTMLElement[];
const row = (t: number) => $$('.mix-row')[t];
const cell = (t: number, b: number) => $$('.global-row')[t].children[b] as HTMLElement;
const mouse = (el: Element, type: string, init: MouseEventInit = {}) =>
  act(() => void el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, ...init })));
const input = (el: HTMLInputElement | HTMLSelectElement, value: string, type = 'input') =>
  act(() => {
    el.value = value;
    el.dispatchEvent(new Event(type, { bubbles: true }));
  });

beforeEach(() => {
  played.length = 0;
  act(() => {
    appState().setView({ ...defaultView });
    appState().setPlayer({ ...defaultPlayer });
    appState().setMenu(null);
    appState().openDialog(null);
    playheadStore.getState().set(null, []);
    editorDoc.load(newScoreFor('band'));
  });
  host = document.createElement('div');
  document.body.appendChild(host);
  act(() => render(<TrackPanel />, host));
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

describe('mixer', () => {
  it('lists every track with number, name, instrument or Percussion', () => {
    const tracks = editorDoc.score.tracks;
    expect($$('.mix-row').length).toBe(tracks.length);
    const drums = tracks.findIndex((t) => t.staves[0].isPercussion);
    const guitar = tracks.findIndex((t) => !t.staves[0].isPercussion);
    expect(row(drums).querySelector('.c-ins')?.textContent).toBe('Percussion');
    expect(row(drums).querySelector('select')).toBeNull();
    const select = row(guitar).querySelector('select')!;
    expect(select.options.length).toBe(128);
    expect([select.options[0].textContent, select.options[127].textContent]).toEqual(['001 Acoustic Grand Piano', '128 Gunshot']);
    expect($('.mix-head').textContent).toBe('#TrackMSVolumePanInstrument');
    expect(row(0).className).toBe('mix-row active');
  });

  it('an unnamed track is called by its number', () => {
    act(() => {
      editorDoc.load(linkedTex(':1 1.6'));
      editorDoc.score.tracks[0].name = '';
      editorDoc.markDirty();
    });
    expect(row(0).querySelector('.c-name')?.textContent).toBe('Track 1');
    expect(row(0).querySelector('.c-name')?.getAttribute('data-tip')).toBe('Track 1');
  });

  it('mute and solo toggle the track without moving the cursor or adding an undo step', () => {
    const info = editorDoc.score.tracks[1].playbackInfo;
    const undo = editorDoc.history.undoStack.length;
    const [mute, solo] = [...row(1).querySelectorAll('button')];
    mouse(mute, 'mousedown');
    mouse(mute, 'click');
    expect([info.isMute, mute.className, editorDoc.cursor.track, editorDoc.dirty]).toEqual([true, 'c-ms toggle mix-toggle on mute', 0, true]);
    mouse(solo, 'click');
    expect([info.isSolo, solo.className]).toEqual([true, 'c-ms toggle mix-toggle on solo']);
    mouse(mute, 'click');
    mouse(solo, 'click');
    expect([info.isMute, info.isSolo, mute.className, solo.className]).toEqual([false, false, 'c-ms toggle mix-toggle', 'c-ms toggle mix-toggle']);
    expect(editorDoc.history.undoStack.length).toBe(undo);
  });

  it.each([
    ['volume', '.c-vol', '16', 'Volume 16', 'volume', 16],
    ['volume', '.c-vol', '0', 'Volume 0', 'volume', 0],
    ['pan', '.c-pan', '0', 'Pan -8', 'balance', 0],
    ['pan', '.c-pan', '8', 'Pan 0', 'balance', 8],
    ['pan', '.c-pan', '16', 'Pan 8', 'balance', 16],
  ] as const)('the %s slider at %s', (_, sel, value, tip, key, stored) => {
    const box = row(2).querySelector(sel) as HTMLElement;
    input(box.querySelector('input')!, value);
    expect(editorDoc.score.tracks[2].playbackInfo[key]).toBe(stored);
    expect(box.getAttribute('data-tip')).toBe(tip);
  });

  it('the instrument chooser sets the program', () => {
    input(row(0).querySelector('select')!, '40', 'change');
    expect(editorDoc.score.tracks[0].playbackInfo.program).toBe(40);
  });

  it('a press on a row selects its track; a double click on the name opens its properties', () => {
    mouse(row(2).querySelector('.c-name')!, 'mousedown');
    expect([editorDoc.cursor.track, row(2).className, row(0).className]).toEqual([2, 'mix-row active', 'mix-row']);
    mouse(row(2).querySelector('.c-name')!, 'dblclick');
    expect(appState().dialog).toBe('trackProps');
  });
});

describe('bar overview', () => {
  it('shows markers placed by bar, numbers and one cell per bar and track', () => {
    act(() => {
      editorDoc.load(linkedTex(':1 1.6 | 2.6 | \\section "Verse" 3.6 | 4.6 | 5.6'));
    });
    const marker = $('.g-marker');
    expect([marker.textContent, marker.style.left, marker.style.width, marker.getAttribute('data-tip')]).toEqual([
      'Verse', '60px', '90px', 'Verse (bar 3)',
    ]);
    expect($('.global-markers').style.width).toBe('150px');
    expect($$('.g-num').map((n) => n.textContent)).toEqual(['1', '2', '3', '4', '5']);
    expect(cell(0, 0).className).toBe('g-cell full cur');
    expect(cell(0, 0).style.getPropertyValue('--tc')).not.toBe('');
    mouse(marker, 'mousedown');
    expect(editorDoc.cursor.bar).toBe(2);
  });

  it('an empty cell carries no track colour; the cursor column and play head are marked', () => {
    act(() => {
      editorDoc.setCursor({ track: 1, bar: 2, beat: 0, string: 1 });
      playheadStore.getState().set(3, []);
    });
    expect(cell(1, 2).className).toBe('g-cell empty cur');
    expect(cell(0, 2).className).toBe('g-cell empty col');
    expect(cell(0, 3).className).toBe('g-cell empty play');
    expect(cell(0, 3).style.getPropertyValue('--tc')).toBe('');
    expect($$('.g-num').map((n) => n.className).slice(1, 4)).toEqual(['g-num', 'g-num cur', 'g-num play']);
    expect(cell(0, 3).getAttribute('data-tip')).toBe('Track 1, bar 4');
  });

  it('a cell press sets the cell cursor; a bar number press only the bar', () => {
    afterFrame(() => editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 2 }));
    mouse(cell(0, 3), 'mousedown');
    expect(editorDoc.cursor).toEqual({ track: 0, bar: 3, beat: 0, string: 2 });
    const other = editorDoc.score.tracks.findIndex((t, i) => i > 0 && !t.staves[0].isPercussion);
    mouse(cell(other, 1), 'mousedown');
    expect(editorDoc.cursor).toEqual({ track: other, bar: 1, beat: 0, string: editorDoc.score.tracks[other].staves[0].tuning.length });
    mouse($$('.g-num')[2], 'mousedown');
    expect([editorDoc.cursor.track, editorDoc.cursor.bar]).toEqual([other, 2]);
    mouse(cell(0, 0), 'mousedown', { button: 2 });
    expect(editorDoc.cursor.bar).toBe(2);
  });

  it.each([
    [true, true, [1]],
    [true, false, []],
    [false, true, []],
  ])('with clicks playing %s and the player playing %s a press plays from %j', (plays, playing, expected) => {
    act(() => {
      appState().setView({ overviewClickPlays: plays });
      appState().setPlayer({ playing });
    });
    mouse(cell(0, 1), 'mousedown');
    expect(played).toEqual(expected);
    mouse($$('.g-num')[1], 'mousedown');
    expect(played).toEqual([...expected, ...expected]);
    expect(editorDoc.cursor.bar).toBe(1);
  });

  it('a press while a MIDI made again holds the player plays from the bar; once it is let go, not', () => {
    act(() => {
      appState().setView({ overviewClickPlays: true });
      appState().setPlayer({ playing: false });
    });
    const release = holdPlace(0);
    mouse($$('.g-num')[1], 'mousedown');
    release();
    mouse($$('.g-num')[2], 'mousedown');
    const paused = holdPlace(0, false);
    mouse($$('.g-num')[3], 'mousedown');
    paused();
    expect(played).toEqual([1]);
    expect(editorDoc.cursor.bar).toBe(3);
  });

  it('a right click opens the context menu at the pointer after moving the cursor', () => {
    mouse(cell(1, 2), 'contextmenu', { clientX: 300, clientY: 200 });
    expect([editorDoc.cursor.track, editorDoc.cursor.bar, appState().menu]).toEqual([1, 2, { x: 300, y: 200 }]);
    act(() => appState().setMenu(null));
    mouse($$('.g-num')[3], 'contextmenu', { clientX: 5, clientY: 6 });
    expect([editorDoc.cursor.track, editorDoc.cursor.bar, appState().menu]).toEqual([1, 3, { x: 5, y: 6 }]);
  });
});
