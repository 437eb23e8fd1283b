// @vitest-environment happy-dom
// The instrument panel over the real editor document and stores; only the
// player's audition is left out.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterFrame } from '../testing/frameTesting';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorDoc } from '../editor/editorDoc';
import { linkedTex } from '../testing/opsTestKit';
import { newScoreFor } from '../editor/scoreParts';
import { appState, defaultView, playheadStore } from '../base/store';
import { InstrumentPanel, drumGroups, fretColumns } from './InstrumentPanel';
import { markOf, panelNotes, pitchKey } from './panelNotes';

const auditions: number[] = [];
vi.mock('../sound/player', () => ({ auditionEdit: () => auditions.push(1), playPitch: () => {} }));

let host: HTMLElement;
const $ = (sel: string) => host.querySelector(sel) as HTMLElement | null;
const $$ = (sel: string) => [...host.querySelectorAll(sel)] as HTMLElement[];
const rows = () => $$('.fb-string');
/** The cell of string s (1 = lowest), fret f. */
const cell = (s: number, f: number) => rows()[rows().length - s].children[f] as HTMLElement;
const press = (el: Element, button = 0) =>
  act(() => void el.dispatchEvent(new MouseEvent('mousedown', { button, bubbles: true, cancelable: true })));

function show(view: Partial<typeof defaultView>) {
  act(() => appState().setView({ ...defaultView, ...view }));
}

beforeEach(() => {
  auditions.length = 0;
  act(() => playheadStore.getState().set(null, []));
  host = document.createElement('div');
  document.body.appendChild(host);
  act(() => render(<InstrumentPanel />, host));
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

describe('panel notes and marks', () => {
  it('marks the cursor beat, a tied note but no dead note; bar and next beat as extra', () => {
    // string 1 is the low E: fret 3 is G2; the text notation counts strings from the top
    const score = linkedTex(':4 (3.6 x.5 2.4) -.6 5.6 7.6 | 9.6');
    const c = { track: 0, bar: 0, beat: 1, string: 1 };
    const beat = panelNotes(score, c, { showMode: 'beat', scale: null }, []);
    expect([...beat.beatNotes]).toEqual([['1:3', 43], ['p:43', 43]]);
    const first = panelNotes(score, { ...c, beat: 0 }, { showMode: 'beat', scale: null }, []);
    expect([...first.beatNotes.keys()]).toEqual(['1:3', 'p:43', '3:2', 'p:52']);
    const bar = panelNotes(score, c, { showMode: 'bar', scale: null }, []);
    expect([...bar.extra.keys()].filter((k) => k.startsWith('p:'))).toEqual(['p:43', 'p:52', 'p:45', 'p:47']);
    const next = (beatIdx: number, barIdx = 0) =>
      [...panelNotes(score, { ...c, bar: barIdx, beat: beatIdx }, { showMode: 'next', scale: null }, []).extra.keys()];
    expect(next(2)).toEqual(['1:7', 'p:47']);
    expect(next(3)).toEqual(['1:9', 'p:49']); // the next bar's first beat
    expect(next(0, 1)).toEqual([]); // the last beat of the last bar
  });

  it('follows the sounding beats of the cursor track only, with no extra marks', () => {
    const score = linkedTex(':4 3.6 5.6 | 7.6 \\track "B" :4 1.6');
    const sounding = [score.tracks[0].staves[0].bars[1].voices[0].beats[0], score.tracks[1].staves[0].bars[0].voices[0].beats[0]];
    const n = panelNotes(score, { track: 0, bar: 0, beat: 0, string: 1 }, { showMode: 'bar', scale: null }, sounding);
    expect([[...n.beatNotes.keys()], n.extra.size, n.isPlaying]).toEqual([['1:7', 'p:47'], 0, true]);
    const other = panelNotes(score, { track: 1, bar: 0, beat: 0, string: 1 }, { showMode: 'beat', scale: null }, sounding.slice(0, 1));
    expect([[...other.beatNotes.keys()], other.isPlaying]).toEqual([['1:1', 'p:41'], false]);
  });

  type On = { beat?: boolean; extra?: boolean; scale?: boolean; root?: boolean; playing?: boolean };
  it.each<[string, On, string, string, string]>([
    // what marks the cell, the naming, the scale label, the text
    ['beat', { beat: true }, 'beat', 'all', 'G'],
    ['beat unnamed', { beat: true }, 'none', 'all', ''],
    ['playing', { beat: true, playing: true }, 'beat', 'all', 'G'],
    ['extra named for all', { extra: true }, 'all', 'name', 'G'],
    ['extra unnamed for beat', { extra: true }, 'beat', 'name', ''],
    ['scale mark carries its text whatever the naming', { scale: true }, 'none', 'degree', 'V'],
    ['a beat note on the root carries no root', { beat: true, scale: true, root: true }, 'beat', 'degree', 'C'],
  ])('%s', (_name, on, naming, label, text) => {
    const p = on.root ? 48 : 43;
    const notes = {
      beatNotes: new Map<string, number>(on.beat ? [[pitchKey(p), p]] : []),
      extra: new Map<string, number>(on.extra ? [[pitchKey(p), p]] : []),
      scale: on.scale ? { root: 0, name: 'Major Scale' } : null,
      isPlaying: !!on.playing,
    };
    const m = markOf(notes, pitchKey(p), p, { naming: naming as 'all', scaleLabel: label as 'degree' });
    const state = on.beat ? (on.playing ? 'play' : 'beat') : on.extra ? 'extra' : 'scale';
    expect(m).toEqual({ state, text });
  });

  it('a root cell off the beat carries root; an unmarked cell has no mark', () => {
    const notes = { beatNotes: new Map(), extra: new Map([[pitchKey(60), 60]]), scale: { root: 0, name: 'Major Scale' }, isPlaying: false };
    expect(markOf(notes, pitchKey(60), 60, { naming: 'beat', scaleLabel: 'interval' })).toEqual({ state: 'extra root', text: '1' });
    expect(markOf(notes, pitchKey(72), 72, { naming: 'beat', scaleLabel: 'interval' })).toEqual({ state: 'scale root', text: '1' });
    expect(markOf(notes, pitchKey(61), 61, { naming: 'all', scaleLabel: 'interval' })).toBeNull();
  });
});

describe('InstrumentPanel', () => {
  it('draws nothing while hidden; the fretboard has a row per string, 25 cells and the fret proportions', () => {
    editorDoc.load(linkedTex(':4 3.6'));
    show({ instrument: 'none' });
    expect(host.innerHTML).toBe('');
    show({ instrument: 'fretboard' });
    expect(rows()).toHaveLength(6);
    expect(rows().every((r) => r.children.length === 25)).toBe(true);
    expect(fretColumns.split(' ').slice(0, 4)).toEqual(['34px', '1.000fr', '0.944fr', '0.891fr']);
    expect(fretColumns.split(' ').at(-1)).toBe('0.265fr');
    expect($$('.fb-numbers span').map((s) => s.textContent).join(',')).toBe(',,,3,,5,,7,,9,,,12,,,15,,17,,19,,21,,,24');
    expect($$('.fb-inlays span').filter((s) => s.textContent).map((s) => s.textContent).join(' ')).toBe('• • • • •• • • • • ••');
    const g = cell(1, 3);
    expect([g.className, g.querySelector('.dot')?.className, g.textContent]).toEqual(['fb-cell', 'dot beat', 'G']);
    afterFrame(() => editorDoc.setCursor({ ...editorDoc.cursor, string: 1 }));
    expect([cell(1, 0).className, cell(1, 3).className]).toEqual(['fb-cell nut cur-string', 'fb-cell cur-string']);
    act(() => void g.dispatchEvent(new MouseEvent('mouseenter')));
    expect($('.inst-hover')!.textContent).toBe('String 6 · fret 3 · G2');
    act(() => void $('.instrument')!.dispatchEvent(new MouseEvent('mouseleave')));
    expect($('.inst-hover')!.textContent).toBe('');
  });

  it('a C major overlay in degrees: roots, and a beat note on a C without root', () => {
    editorDoc.load(linkedTex(':4 3.5'));
    show({ instrument: 'fretboard', showMode: 'scale', scale: { root: 0, name: 'Major Scale' }, scaleLabel: 'degree' });
    const marked = (s: number) => Array.from({ length: 13 }, (_, f) => cell(s, f).querySelector('.dot'));
    // the low E string: E F . G . A . B C . D . E
    expect(marked(1).map((d) => d?.textContent ?? '-').join(' ')).toBe('III IV - V - VI - VII I - II - III');
    expect(cell(1, 8).querySelector('.dot')!.className).toBe('dot scale root');
    expect(cell(2, 3).querySelector('.dot')!.className).toBe('dot beat');
    expect(cell(2, 3).textContent).toBe('C');
    expect(host.querySelectorAll('.scale-switch select')).toHaveLength(2);
  });

  it('seven strings, left-handed only on the fretboard, and the drum-track message', () => {
    const score = newScoreFor('band');
    editorDoc.load(score);
    const seven = linkedTex('\\tuning e4 b3 g3 d3 a2 e2 b1 . :4 0.7');
    editorDoc.load(seven);
    show({ instrument: 'fretboard', leftHanded: true });
    expect(rows()).toHaveLength(7);
    expect($('.fretboard')!.className).toBe('fretboard left');
    expect([...$$('.inst-head button')].some((b) => b.textContent === 'Left-handed' && b.className === 'tb on')).toBe(true);
    show({ instrument: 'keyboard', leftHanded: true });
    expect($$('.inst-head button').some((b) => b.textContent === 'Left-handed')).toBe(false);
    editorDoc.load(score);
    act(() => editorDoc.gotoTrack(score.tracks.findIndex((t) => t.staves[0].isPercussion)));
    show({ instrument: 'fretboard' });
    expect($('.inst-empty')!.textContent).toBe('Drum track: use the drum map, the keyboard or the tablature.');
  });

  it('the keyboard: 73 keys from C1 to C7, black keys straddling, marks by pitch', () => {
    editorDoc.load(linkedTex(':4 (0.6 5.1)'));
    show({ instrument: 'keyboard' });
    const keys = $$('.keyboard .key');
    expect([keys.length, $$('.key.white').length, $$('.key.black').length]).toEqual([73, 43, 30]);
    expect($$('.key.white').filter((k) => k.textContent).map((k) => k.textContent)).toEqual(['C1', 'C2', 'E', 'C3', 'C4', 'A', 'C5', 'C6', 'C7']);
    expect($('.key[data-pitch="40"]')!.className).toBe('key white beat');
    expect($('.key[data-pitch="25"]')!.style.left).toBe('calc(0.7 * 100% / 43)');
    expect($('.keyboard')!.style.getPropertyValue('--whites')).toBe('43');
    // a note at 97 (A4 string, fret 28) is past the last key
    act(() => editorDoc.load(linkedTex(':4 33.1')));
    expect(editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0].realValue).toBe(97);
    expect($$('.key.beat')).toHaveLength(0);
  });

  it('presses: one undo step each, toggling, audition, and the secondary button steps on', () => {
    editorDoc.load(linkedTex(':4 r r'));
    show({ instrument: 'fretboard' });
    const before = editorDoc.revision;
    press(cell(2, 5));
    expect(cell(2, 5).querySelector('.dot.beat')?.textContent).toBe('D');
    expect([editorDoc.cursor.string, auditions.length, editorDoc.revision - before]).toEqual([2, 1, 1]);
    press(cell(2, 5));
    expect(cell(2, 5).querySelector('.dot')).toBeNull();
    press(cell(3, 0), 2);
    expect(editorDoc.cursor.beat).toBe(1);
    act(() => editorDoc.undo());
    act(() => editorDoc.undo());
    act(() => editorDoc.undo());
    expect(editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats.every((b) => b.notes.length === 0)).toBe(true);
  });

  it('the drum map: groups of 47 pads, toggling a pad, and the way to the drum track', () => {
    const pads = drumGroups.flatMap((g) => g.pads.map(([k]) => k)).sort((a, b) => a - b);
    expect(pads).toEqual(Array.from({ length: 47 }, (_, i) => 35 + i));
    const score = newScoreFor('band');
    editorDoc.load(score);
    show({ instrument: 'drums' });
    const drums = score.tracks.findIndex((t) => t.staves[0].isPercussion);
    expect($('.inst-empty')!.textContent).toBe(`The drum map writes on a drum track. Go to ${score.tracks[drums].name}`);
    act(() => $('.inst-empty button')!.click());
    expect(editorDoc.cursor.track).toBe(drums);
    expect($$('.drum-group-name').map((d) => d.textContent)).toEqual(['Kick', 'Snare', 'Hi-hat', 'Toms', 'Cymbals', 'Percussion']);
    const snare = () => $('.drum-pad[data-key="38"]')!;
    expect(snare().title).toBe('Acoustic Snare (38) - click: add or remove, right click: add and go to the next beat');
    press(snare());
    expect(snare().className).toBe('drum-pad beat');
    press(snare(), 2);
    expect([snare().className, editorDoc.cursor.beat]).toEqual(['drum-pad', 1]);
    expect($$('.inst-head select')).toHaveLength(1);
  });

  it('the scale switch steps, chooses and clears in one view change each', () => {
    editorDoc.load(linkedTex(':4 r'));
    show({ instrument: 'keyboard', scale: { root: 2, name: 'Major Scale' }, showMode: 'beat' });
    const b = (t: string) => $$('.scale-switch button').find((x) => x.title === t)!;
    act(() => b('Previous scale').click());
    expect([appState().view.scale, appState().view.showMode]).toEqual([{ root: 2, name: 'Diminished Arpeggio' }, 'scale']);
    act(() => b('Clear the scale display').click());
    expect([appState().view.scale, appState().view.showMode]).toEqual([null, 'beat']);
    expect($('.scale-switch')).toBeNull();
  });
});
