import { describe, expect, it } from 'vitest';
import { noteName } from '../scales/scales';
import {
  TUNINGS_KEY, allTunings, builtInTunings, deleteUserTuning, loadUserTunings, saveUserTuning, storeUserTunings,
} from './tunings';

function memory(initial: string | null = null, failing = false): Storage {
  const m = new Map<string, string>();
  if (initial !== null) m.set(TUNINGS_KEY, initial);
  return {
    get length() { return m.size; },
    clear: () => m.clear(),
    key: (i) => [...m.keys()][i] ?? null,
    getItem: (k) => m.get(k) ?? null,
    removeItem: (k) => void m.delete(k),
    setItem: (k, v) => {
      if (failing) throw new DOMException('full', 'QuotaExceededError');
      m.set(k, v);
    },
  };
}

describe('built-in tunings', () => {
  it('holds the 35 entries with their note names', () => {
    expect(builtInTunings).toHaveLength(35);
    const names = (i: number) => builtInTunings[i].tuning.map((p) => noteName(p, true)).join(' ');
    expect([builtInTunings[2].name, names(2)]).toEqual(['7-string guitar (B)', 'E4 B3 G3 D3 A2 E2 B1']);
    expect(names(18)).toBe('E4 B3 G4 D4 A3 E3'); // Nashville
    expect(names(19)).toBe('D#4 A#3 F#3 C#3 G#2 D#2');
    expect([builtInTunings[27].name, names(27)]).toEqual(['Banjo Open D', 'D4 A3 F#3 D3 A4']);
    expect([builtInTunings[33].name, names(33)]).toEqual(['Mandolin Standard', 'E5 A4 D4 G3']);
    expect(builtInTunings.map((t) => t.tuning.length).join('')).toBe('8877' + '6'.repeat(20) + '5'.repeat(6) + '4'.repeat(5));
    expect(builtInTunings.every((t) => !t.user)).toBe(true);
  });
});

describe('user tunings', () => {
  it('stores, reads back newest first, replaces by exact name and deletes', () => {
    const s = memory();
    saveUserTuning('Drop C', [62, 57, 53, 48, 43, 36], s);
    saveUserTuning('drop c', [1, 2], s);
    saveUserTuning('Drop C', [62, 57, 53, 48, 43, 37], s);
    expect(loadUserTunings(s)).toEqual([
      { name: 'Drop C', tuning: [62, 57, 53, 48, 43, 37], user: true },
      { name: 'drop c', tuning: [1, 2], user: true },
    ]);
    expect(JSON.parse(s.getItem(TUNINGS_KEY)!)).toEqual([
      { name: 'Drop C', tuning: [62, 57, 53, 48, 43, 37] }, { name: 'drop c', tuning: [1, 2] },
    ]);
    deleteUserTuning('drop c', s);
    expect(loadUserTunings(s).map((e) => e.name)).toEqual(['Drop C']);
  });

  it('keeps a copy of the saved pitches', () => {
    const s = memory();
    const pitches = [64, 59];
    saveUserTuning('Two', pitches, s);
    pitches[0] = 0;
    expect(loadUserTunings(s)[0].tuning).toEqual([64, 59]);
  });

  it('lists user entries before the built-in ones; a built-in name may be taken again', () => {
    const s = memory();
    saveUserTuning('Guitar standard (E A D G B E)', [64, 59, 55, 50, 45, 39], s);
    const all = allTunings(s);
    expect(all).toHaveLength(1 + builtInTunings.length);
    expect(all.filter((e) => e.name === 'Guitar standard (E A D G B E)').map((e) => e.user)).toEqual([true, false]);
    all[1].tuning[0] = 0; // a caller's change stays its own
    expect(builtInTunings[0].tuning[0]).toBe(64);
  });

  it.each([
    ['missing', null],
    ['not JSON', '[{'],
    ['not an array', '{"name":"x","tuning":[1]}'],
    ['null', 'null'],
  ])('reads %s storage as no tunings', (_, text) => {
    expect(loadUserTunings(memory(text))).toEqual([]);
  });

  it('drops hand-edited entries without a name or a pitch list and keeps the good ones', () => {
    const text = JSON.stringify([
      { name: 'Good', tuning: [64, 59] },
      { tuning: [64] }, { name: '', tuning: [64] }, { name: 42, tuning: [64] }, { name: 'No list' },
      { name: 'Bad list', tuning: 'E A D' }, { name: 'Empty', tuning: [] }, { name: 'Texts', tuning: ['64'] },
      { name: 'Off range', tuning: [64, 300] }, null, 7, 'x',
      { name: 'Also good', tuning: [40], extra: true },
    ]);
    const s = memory(text);
    expect(loadUserTunings(s)).toEqual([
      { name: 'Good', tuning: [64, 59], user: true }, { name: 'Also good', tuning: [40], user: true },
    ]);
    expect(allTunings(s)).toHaveLength(2 + builtInTunings.length);
    saveUserTuning('New', [50], s);
    expect(loadUserTunings(s).map((e) => e.name)).toEqual(['New', 'Good', 'Also good']);
  });

  it('ignores a storage that refuses to write or to read', () => {
    const s = memory('[{"name":"Kept","tuning":[1]}]', true);
    expect(() => saveUserTuning('New', [2], s)).not.toThrow();
    expect(() => storeUserTunings([], s)).not.toThrow();
    expect(loadUserTunings(s).map((e) => e.name)).toEqual(['Kept']);
    const refusing = { ...s, getItem: () => { throw new DOMException('denied', 'SecurityError'); } } as Storage;
    expect(loadUserTunings(refusing)).toEqual([]);
    expect(loadUserTunings(null)).toEqual([]);
  });
});
