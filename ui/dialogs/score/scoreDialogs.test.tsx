// @vitest-environment happy-dom
// The rules of the score and track dialogs that need no browser: string
// counts and their limits, the tuning list's groups and labels, template
// names, insert positions; and the tuning picker on tracks beyond its choices.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { editorDoc } from '../../editor/editorDoc';
import { linkedTex } from '../../testing/opsTestKit';
import { newScoreFor } from '../../editor/scoreParts';
import { DialogHost } from '../../base/DialogHost';
import { appState } from '../../base/store';
import { TUNINGS_KEY, allTunings, builtInTunings } from '../../panel/tunings';
import { insertIndex } from './AddTrack';
import { templateHint, templateStartName } from './SaveTemplate';
import { colorText, propsToApply, trackPropsOf } from './TrackProps';
import { TuningPicker, customLabel, pickedEntry, pitchLabel, tuningGroups, withStringCount } from './TuningPicker';
import './index';

describe('string count', () => {
  it.each([
    ['standard to 7 adds B1', [64, 59, 55, 50, 45, 40], 7, [64, 59, 55, 50, 45, 40, 35]],
    ['standard to 8 adds B1 and F#1', [64, 59, 55, 50, 45, 40], 8, [64, 59, 55, 50, 45, 40, 35, 30]],
    ['standard to 4 drops the two lowest', [64, 59, 55, 50, 45, 40], 4, [64, 59, 55, 50]],
    ['the same count keeps the list', [43, 38, 33, 28], 4, [43, 38, 33, 28]],
    ['bass to 6 stops at pitch 20', [43, 38, 33, 28, 23], 6, [43, 38, 33, 28, 23, 20]],
    ['bass to 8 never goes below 20', [43, 38, 33, 28], 8, [43, 38, 33, 28, 23, 20, 20, 20]],
    ['a string already below the floor is not lowered further', [40, 35, 30, 18], 5, [40, 35, 30, 18, 20]],
  ])('%s', (_, tuning, count, expected) => {
    const before = [...tuning];
    expect(withStringCount(tuning, count)).toEqual(expected);
    expect(tuning).toEqual(before);
  });
});

describe('tuning labels', () => {
  it.each([
    [[64, 59, 55, 50, 45, 40], 'Custom (E A D G B E)'],
    [[63, 58, 54, 49, 44, 39], 'Custom (D# G# C# F# A# D#)'],
    [[62, 57, 54, 50, 69], 'Custom (A D F# A D)'],
  ])('%j reads %s, lowest string first, sharps only', (tuning, label) => {
    expect(customLabel(tuning)).toBe(label);
  });

  it.each([
    [40, 'E2'], [64, 'E4'], [20, 'G#0'], [61, 'C#4'], [89, 'F6'], [70, 'A#4'],
  ])('pitch %i shows %s: the engine\'s tuning name, with sharps like every pitch name of the page', (pitch, text) => {
    expect(pitchLabel(pitch)).toBe(text);
  });
});

describe('tuning entries', () => {
  const user = (name: string, tuning: number[]) => ({ name, tuning, user: true });

  it('picks the first entry with the same pitches in the same order, user tunings first', () => {
    const entries = [user('Mine', [64, 59, 55, 50, 45, 40]), ...allTunings(null)];
    expect(pickedEntry(entries, [64, 59, 55, 50, 45, 40])).toBe(0);
    expect(entries[pickedEntry(entries, [64, 59, 55, 50, 45, 38])].name).toBe('Guitar Drop D');
    // the same pitches as a prefix or in another order are not a match
    expect(pickedEntry(entries, [64, 59, 55, 50, 45])).toBe(-1);
    expect(pickedEntry(entries, [40, 45, 50, 55, 59, 64])).toBe(-1);
  });

  it('groups user tunings apart and the built-ins by string count, largest first, a user-only count empty', () => {
    const entries = [user('Nine', [64, 59, 55, 50, 45, 40, 35, 30, 25]), user('Uke', [69, 64, 60, 67]), ...allTunings(null)];
    const { mine, groups } = tuningGroups(entries);
    expect(mine.map((m) => m.entry.name)).toEqual(['Nine', 'Uke']);
    expect(groups.map((g) => `${g.strings}:${g.entries.length}`)).toEqual(['9:0', '8:2', '7:2', '6:20', '5:6', '4:5']);
    expect(groups[4].entries.map((e) => e.entry.name)).toEqual(builtInTunings.filter((t) => t.tuning.length === 5).map((t) => t.name));
    // the indexes point back into the whole list
    expect(groups[1].entries[0].index).toBe(2);
  });
});

describe('Save as Template', () => {
  it.each([
    ['Night Drive', 'song.gp', 'Night Drive'],
    ['', 'riffs.final.gp', 'riffs.final'],
    ['', 'Untitled', 'Untitled'],
    ['', '.gp', 'My template'],
    ['', '', 'My template'],
  ])('title %j, file %j starts with %j', (title, file, name) => {
    expect(templateStartName(title, file)).toBe(name);
  });

  it.each([[1, 'Keeps the 1 instrument with'], [2, 'Keeps the 2 instruments with'], [0, 'Keeps the 0 instruments with']])(
    '%i tracks: %s',
    (n, start) => {
      expect(templateHint(n).startsWith(start)).toBe(true);
      expect(templateHint(n).endsWith('The same name replaces the template.')).toBe(true);
    },
  );
});

describe('Add a Track position', () => {
  it.each([
    ['after', 0, 3, 1], ['after', 2, 3, 3], ['before', 0, 3, 0], ['before', 2, 3, 2], ['end', 0, 3, 3], ['end', 1, 1, 1],
  ] as const)('%s with the cursor on track index %i of %i goes to %i', (position, cursor, tracks, index) => {
    expect(insertIndex(position, cursor, tracks)).toBe(index);
  });
});

describe('Track Properties values', () => {
  it.each([
    [{ r: 200, g: 0, b: 0 }, '#c80000'],
    [{ r: 10, g: 171, b: 255 }, '#0aabff'],
    [{ r: 0, g: 0, b: 0 }, '#000000'],
  ])('colour %j is written %s', (color, text) => {
    expect(colorText(color)).toBe(text);
  });

  it('a percussion track passes only its name and colour; an instrument track its edited values, an empty capo as 0', () => {
    const score = newScoreFor('band');
    const drums = score.tracks[2];
    const own = trackPropsOf(drums);
    const edited = { name: 'Kit', color: '#ff0000', tuning: [64, 59], capo: 5, program: 40 };
    expect(propsToApply(edited, '5', drums)).toEqual({ ...own, name: 'Kit', color: '#ff0000' });
    expect(propsToApply(edited, '', score.tracks[0])).toEqual({ ...edited, capo: 0 });
    expect(propsToApply(edited, '7', score.tracks[0]).capo).toBe(7);
  });
});

describe('TuningPicker', () => {
  let host: HTMLElement;
  let got: number[][];
  const selects = () => [...host.querySelectorAll('select')] as HTMLSelectElement[];
  const draw = (tuning: number[]) => act(() => render(<TuningPicker tuning={tuning} setTuning={(t) => got.push(t)} />, host));
  const choose = (sel: HTMLSelectElement, value: string) => act(() => {
    sel.value = value;
    sel.dispatchEvent(new Event('change', { bubbles: true }));
  });

  beforeEach(() => {
    got = [];
    localStorage.removeItem(TUNINGS_KEY);
    host = document.createElement('div');
    document.body.appendChild(host);
  });
  afterEach(() => {
    act(() => render(null, host));
    host.remove();
  });

  it('shows a track with three strings and a pitch beyond 89 as they are, and keeps them until a choice', () => {
    draw([95, 60, 12]);
    const [name, strings, ...pitches] = selects();
    expect(name.selectedOptions[0].textContent).toBe('Custom (C C B)');
    expect(strings.value).toBe('3');
    expect([...strings.options].map((o) => o.value)).toEqual(['3', '4', '5', '6', '7', '8']);
    expect(pitches.map((p) => p.selectedOptions[0].textContent)).toEqual(['B6', 'C4', 'C0']);
    expect(got).toEqual([]);
    choose(strings, '4');
    expect(got).toEqual([[95, 60, 12, 20]]);
  });

  it('choosing Custom changes nothing; choosing an entry hands over a copy of its pitches', () => {
    draw([64, 59, 55, 50, 45, 40]);
    const name = selects()[0];
    choose(name, 'custom');
    expect(got).toEqual([]);
    const dropD = [...name.options].find((o) => o.textContent === 'Guitar Drop D')!;
    choose(name, dropD.value);
    expect(got).toEqual([[64, 59, 55, 50, 45, 38]]);
    got[0][0] = 0;
    expect(builtInTunings[2].tuning[0]).toBe(64);
  });

  it('offers the pitches 20 to 89 on every string, each with its string\'s number', () => {
    draw([64, 59, 55, 50]);
    const cells = [...host.querySelectorAll('.tuning .tuning-string')] as HTMLElement[];
    expect(cells.map((c) => `${c.dataset.tip}:${c.querySelector('span')!.textContent}`)).toEqual(['String 1:1', 'String 2:2', 'String 3:3', 'String 4:4']);
    const values = [...cells[0].querySelectorAll('option')].map((o) => Number(o.value));
    expect([values.length, values[0], values[values.length - 1]]).toEqual([70, 20, 89]);
    choose(cells[2].querySelector('select')!, '57');
    expect(got).toEqual([[64, 59, 57, 50]]);
  });
});

describe('the dialogs in the host', () => {
  let host: HTMLElement;
  beforeEach(() => {
    host = document.createElement('div');
    document.body.appendChild(host);
    act(() => render(<DialogHost />, host));
  });
  afterEach(() => {
    act(() => appState().openDialog(null));
    act(() => render(null, host));
    host.remove();
  });

  it('every id of this group draws its own titled dialog', () => {
    editorDoc.load(linkedTex(':4 3.6 \\track "Second" :4 5.5'));
    editorDoc.setCursor({ track: 1, bar: 0, beat: 0, string: 1 });
    const titles: string[] = [];
    for (const id of ['scoreInfo', 'saveTemplate', 'trackProps', 'addTrack'] as const) {
      act(() => appState().openDialog(id));
      titles.push(host.querySelector('.modal h2')!.textContent!);
    }
    expect(titles).toEqual(['Score Information', 'Save as Template', 'Track 2 Properties', 'Add a Track']);
    expect((host.querySelector('.modal input') as HTMLInputElement).value).toBe('Track 3');
  });
});
