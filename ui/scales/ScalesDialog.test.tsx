// @vitest-environment happy-dom
// The Scales dialog in the real dialog host over the real editor document;
// only the player's sound is left out.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorDoc } from '../editor/editorDoc';
import { linkedTex } from '../testing/opsTestKit';
import { DialogHost } from '../base/DialogHost';
import { appState, defaultView } from '../base/store';
import { barField, finderRange } from './ScalesDialog';

const played: number[] = [];
vi.mock('../sound/player', () => ({ playPitch: (p: number) => played.push(p) }));

let host: HTMLElement;
const $ = <T extends Element = HTMLElement>(sel: string) => host.querySelector(sel) as T;
const $$ = (sel: string) => [...host.querySelectorAll(sel)] as HTMLElement[];
const button = (text: string) => $$('button').find((b) => b.textContent === text || b.title === text)!;
const click = (el: Element) => act(() => (el as HTMLElement).click());
function choose(sel: HTMLSelectElement | HTMLInputElement, value: string) {
  act(() => {
    sel.value = value;
    sel.dispatchEvent(new Event(sel.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
  });
}
const selects = () => $$('.modal select') as unknown as HTMLSelectElement[];
const numbers = () => $$('.modal input[type=number]') as unknown as HTMLInputElement[];

beforeEach(() => {
  played.length = 0;
  // five bars: C major in bar 2, an E-G-B chord in bar 4 on track 0; a G# in every bar of track B
  editorDoc.load(linkedTex(':1 r | :8 1.2 3.2 0.1 1.1 3.1 5.1 7.1 3.2 | :1 r | :1 (0.1 3.1 7.1) | :1 r \\track "B" :1 4.1 | 4.1 | 4.1 | 4.1 | 4.1'));
  appState().setView({ ...defaultView });
  host = document.createElement('div');
  document.body.appendChild(host);
  act(() => render(<DialogHost />, host));
  act(() => appState().openDialog('scales'));
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

describe('bar fields', () => {
  it.each([
    ['8', '3', 5, [2, 4]], ['3', '8', 5, [2, 4]], ['', '3', 5, [0, 2]], ['0', '0', 5, [0, -1]], ['2', '2', 5, [1, 1]],
    ['-4', 'x', 5, [0, -1]], ['2.7', '4', 5, [1, 3]],
  ])('from %s to %s of %i bars searches %o', (from, to, n, range) => {
    expect(finderRange(barField(from), barField(to), n)).toEqual(range);
  });
});

describe('ScalesDialog', () => {
  it('opens on C Major Scale with its notes and steps, and the finder over all bars', () => {
    expect($('.modal h2').textContent).toBe('Scales');
    expect(selects()[0].value).toBe('0');
    expect(selects()[1].value).toBe('Major Scale');
    expect(selects()[1].querySelectorAll('optgroup')).toHaveLength(8);
    expect($$('.scale-note').map((b) => b.textContent)).toEqual(['C1', 'D2', 'E3', 'F4', 'G5', 'A6', 'B7']);
    expect($('.hint').textContent).toBe('Steps in semitones: 2 2 1 2 2 2 1');
    expect(numbers().map((i) => [i.value, i.min, i.max])).toEqual([['1', '', ''], ['5', '', '']]);
    expect($('.primary').textContent).toBe('Show on the fretboard / keyboard');
    expect($('.found')).toBeNull();
  });

  it('steps and chooses scales and tonality, and plays each note from middle C', () => {
    click(button('Previous scale'));
    expect(selects()[1].value).toBe('Diminished Arpeggio');
    click(button('Next scale'));
    click(button('Next scale'));
    expect(selects()[1].value).toBe('Pentatonic Major Scale');
    choose(selects()[0], '9');
    choose(selects()[1], 'Minor Scale');
    expect($$('.scale-note').map((b) => b.textContent)).toEqual(['A1', 'B2', 'Cb3', 'D4', 'E5', 'F#5', 'Gb7']);
    $$('.scale-note').forEach((b) => click(b));
    expect(played).toEqual([69, 71, 72, 74, 76, 77, 79]);
  });

  it('"From 8" to 3 finds over bars 3 to 5 of the active track and OK is still allowed', () => {
    choose(numbers()[0], '8');
    choose(numbers()[1], '3');
    click(button('Find!'));
    const found = $$('.found .list-item').map((b) => b.textContent);
    expect(found).toHaveLength(40);
    // bar 4's E G B chord: the five-note scales holding E, G and B, in table order
    expect(found.slice(0, 8)).toEqual([
      'G Pentatonic Major Scale [0]', 'E Pentatonic Minor Scale [0]', 'E Balinese Scale [0]', 'G Chinese Scale [0]',
      'A Egyptian Scale [0]', 'F# Iwato Scale [0]', 'B Japanese Scale [0]', 'E Hirajoshi Scale [0]',
    ]);
    expect(numbers()[0].checkValidity()).toBe(true);
  });

  it('an emptied field counts as 0; all tracks count the other track too', () => {
    choose(numbers()[0], '');
    choose(numbers()[1], '2');
    choose(selects()[2], 'all');
    click(button('Find!'));
    // bars 1-2 of both tracks: C major's notes and two D#s
    // bars 1 and 2 of both tracks: C major's notes and two G#s; only one eight-note scale holds them all
    const found = $$('.found .list-item').map((b) => b.textContent);
    expect(found.slice(0, 2)).toEqual(['C Augmented fifth Scale [0]', 'A Harmonic Minor Scale [1]']);
    choose(selects()[2], 'active');
    click(button('Find!'));
    expect($$('.found .list-item')[0].textContent).toBe('C Major Scale [0]');
  });

  it('a result becomes the choice, marked; OK shows it on the fretboard in one view change', () => {
    appState().setView({ instrument: 'none' });
    click(button('Find!'));
    const item = $$('.found .list-item').find((b) => b.textContent === 'A Minor Scale [0]')!;
    click(item);
    expect(item.className).toBe('list-item sel');
    expect([selects()[0].value, selects()[1].value]).toEqual(['9', 'Minor Scale']);
    expect(appState().view.scale).toBeNull();
    const spy = vi.spyOn(appState(), 'setView');
    click($('.primary'));
    expect(spy).toHaveBeenCalledTimes(1);
    spy.mockRestore();
    expect(appState().dialog).toBeNull();
    const v = appState().view;
    expect([v.scale, v.showMode, v.instrument]).toEqual([{ root: 9, name: 'Minor Scale' }, 'scale', 'fretboard']);
  });

  it('OK keeps an instrument already shown; Clear scale display only shows while a scale is set', () => {
    act(() => appState().openDialog(null));
    appState().setView({ instrument: 'keyboard', scale: { root: 4, name: 'Blues Mode' }, showMode: 'scale' });
    act(() => appState().openDialog('scales'));
    expect([selects()[0].value, selects()[1].value]).toEqual(['4', 'Blues Mode']);
    click(button('Clear scale display'));
    expect(appState().dialog).toBeNull();
    expect([appState().view.scale, appState().view.showMode, appState().view.instrument]).toEqual([null, 'beat', 'keyboard']);
    act(() => appState().openDialog('scales'));
    expect(button('Clear scale display')).toBeUndefined();
    click($('.primary'));
    expect([appState().view.scale, appState().view.instrument]).toEqual([{ root: 0, name: 'Major Scale' }, 'keyboard']);
  });

  it('Cancel changes nothing', () => {
    choose(selects()[0], '5');
    click(button('Cancel'));
    expect(appState().dialog).toBeNull();
    expect(appState().view.scale).toBeNull();
  });
});
