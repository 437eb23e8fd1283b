// The Bend and Harmonics dialogs' choices over real engine notes: what a
// note opens with, the offered lists, the pre-bend mend and the preview.
import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { type BendKind, setBend, setHarmonic } from '../../editor/effectOps';
import { at, noteAt, run, linkedTex } from '../../testing/opsTestKit';
import {
  amountChoices,
  amountText,
  bendAmounts,
  bendPreview,
  bendStart,
  fitBend,
  targetChoices,
} from './bendChoices';
import { harmonicStart, noNodeHint, offsetChoices } from './harmonicChoices';

const { BendType, HarmonicType } = model;
const c0 = at(0, 0, 6); // string 1 of the text notation is the top string

/** A note at fret 5 given a bend by the real operation and relinked. */
function bentNote(kind: BendKind, amount: number, second?: number): model.Note {
  const score = linkedTex(':4 5.1');
  run(score, setBend(kind, amount, second), c0);
  return noteAt(score, c0)!;
}

describe('bend amounts read as tones', () => {
  it.each([
    [1, '¼'], [2, '½'], [3, '¾'], [4, 'Full'], [5, '1¼'], [6, '1½'], [7, '1¾'], [8, '2'], [12, '3'], [10, '2½'], [16, '4'],
  ])('%i quarter tones read %s', (q, text) => {
    expect(amountText(q)).toBe(text);
  });
});

describe('where the Bend dialog starts', () => {
  it('a note without a bend opens on Bend, Full, with the target four quarter tones higher', () => {
    expect(bendStart(noteAt(linkedTex(':4 5.1'), c0)!)).toEqual({ kind: 'bend', amount: 4, target: 8 });
  });

  it.each([
    ['bend', 6, undefined, { kind: 'bend', amount: 6, target: 10 }],
    ['bendRelease', 3, undefined, { kind: 'bendRelease', amount: 3, target: 7 }],
    ['bendReleaseBend', 8, undefined, { kind: 'bendReleaseBend', amount: 8, target: 12 }],
    ['prebend', 2, undefined, { kind: 'prebend', amount: 2, target: 6 }],
    ['prebendRelease', 5, undefined, { kind: 'prebendRelease', amount: 5, target: 9 }],
    ['prebendBend', 2, 7, { kind: 'prebendBend', amount: 2, target: 7 }],
    ['bend', 12, undefined, { kind: 'bend', amount: 12, target: 16 }],
  ] as [BendKind, number, number | undefined, object][])('a note the engine recorded from %s %i reopens as it was', (kind, amount, second, want) => {
    expect(bendStart(bentNote(kind, amount, second))).toEqual(want);
  });

  it('a pre-bend and bend whose points fall back below the first opens one above the pre-bend', () => {
    const note = bentNote('prebendBend', 4, 8);
    note.bendPoints!.forEach((p) => { p.value = 6; });
    expect(bendStart(note)).toEqual({ kind: 'prebendBend', amount: 6, target: 7 });
  });

  it('a bend toggled on (the plain three-point shape) opens as Bend, Full', () => {
    const note = noteAt(linkedTex(':4 5.1{b (0 4)}'), c0)!;
    expect([note.hasBend, bendStart(note).kind, bendStart(note).amount]).toEqual([true, 'bend', 4]);
  });
});

describe('pre-bend and bend: the target stays above the pre-bend', () => {
  const cases: [number, number][] = [];
  for (const amount of amountChoices('prebendBend')) for (const target of bendAmounts) cases.push([amount, target]);

  it.each(cases)('pre-bend %i with target %i: the engine records a pre-bend and bend', (amount, target) => {
    const work = fitBend({ kind: 'prebendBend', amount, target });
    expect(work.amount).toBe(amount);
    expect(targetChoices(work.amount)).toContain(work.target);
    const note = bentNote('prebendBend', work.amount, work.target);
    expect(note.bendType).toBe(BendType.PrebendBend);
  });

  it.each([[4, 4], [4, 2], [8, 8], [1, 1]])('left as given, pre-bend %i with target %i reads back as another type', (amount, target) => {
    expect(bentNote('prebendBend', amount, target).bendType).not.toBe(BendType.PrebendBend);
  });

  it.each([
    [4, 4, 5], [4, 2, 5], [7, 7, 8], [8, 8, 12], [8, 3, 12], [2, 8, 8], [5, 9, 12],
  ])('pre-bend %i with target %i moves the target to %i', (amount, target, want) => {
    expect(fitBend({ kind: 'prebendBend', amount, target }).target).toBe(want);
  });

  it('3 tones cannot rise further: the pre-bend list stops at 2 and a 3-tone amount comes down to it', () => {
    expect(amountChoices('prebendBend')).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect(amountChoices('prebend')).toEqual([...bendAmounts]);
    expect(fitBend({ kind: 'prebendBend', amount: 12, target: 16 })).toEqual({ kind: 'prebendBend', amount: 8, target: 12 });
  });

  it('other kinds keep what they are given', () => {
    expect(fitBend({ kind: 'prebend', amount: 12, target: 3 })).toEqual({ kind: 'prebend', amount: 12, target: 3 });
  });

  it('a note\'s own values outside the lists stay offered', () => {
    expect(amountChoices('bend', 10)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 10, 12]);
    expect(targetChoices(10, 14)).toEqual([12, 14]);
    expect(amountChoices('prebendBend', 12, 14)).toContain(12);
    expect(fitBend({ kind: 'prebendBend', amount: 12, target: 14 }, 12, 14)).toEqual({ kind: 'prebendBend', amount: 12, target: 14 });
  });
});

describe('the bend preview', () => {
  it('Full bend rises from 0 to the amount at position 15 and holds, on the scale of 8', () => {
    const p = bendPreview({ kind: 'bend', amount: 4, target: 8 });
    expect(p.scale).toBe(8);
    expect(p.curve).toBe('0,92 60,48 120,48 240,48');
    expect(p.grid).toEqual([92, 70, 48, 26, 4]);
  });

  it.each([
    [{ kind: 'bend', amount: 12, target: 16 }, 12, '0,92 60,4 120,4 240,4'],
    [{ kind: 'bend', amount: 8, target: 12 }, 8, '0,92 60,4 120,4 240,4'],
    [{ kind: 'prebendBend', amount: 4, target: 12 }, 12, '0,62.66666666666667 60,62.66666666666667 120,62.66666666666667 240,4'],
    [{ kind: 'bendRelease', amount: 2, target: 6 }, 8, '0,92 60,70 120,70 240,92'],
  ] as const)('%o uses the scale %i', (work, scale, curve) => {
    const p = bendPreview(work);
    expect(p.scale).toBe(scale);
    expect(p.curve).toBe(curve);
    expect(p.grid[4]).toBe(4);
  });
});

describe('where the Harmonics dialog starts', () => {
  function harmonicNote(fret: number, set?: (n: model.Note) => void): model.Note {
    const score = linkedTex(`:4 ${fret}.1`);
    const note = noteAt(score, c0)!;
    set?.(note);
    return note;
  }

  it.each([
    ['no harmonic', undefined, { kind: 'natural', offset: 12 }],
    ['natural', (n: model.Note) => { n.harmonicType = HarmonicType.Natural; n.harmonicValue = 7; }, { kind: 'natural', offset: 12 }],
    ['artificial 7', (n: model.Note) => { n.harmonicType = HarmonicType.Artificial; n.harmonicValue = 7; }, { kind: 'artificial', offset: 7 }],
    ['tapped 3.2', (n: model.Note) => { n.harmonicType = HarmonicType.Tap; n.harmonicValue = 3.2; }, { kind: 'tap', offset: 3 }],
    ['tapped 9.6', (n: model.Note) => { n.harmonicType = HarmonicType.Tap; n.harmonicValue = 9.6; }, { kind: 'tap', offset: 10 }],
    ['pinch', (n: model.Note) => { n.harmonicType = HarmonicType.Pinch; n.harmonicValue = 12; }, { kind: 'pinch', offset: 12 }],
    ['semi', (n: model.Note) => { n.harmonicType = HarmonicType.Semi; n.harmonicValue = 12; }, { kind: 'semi', offset: 12 }],
    ['feedback (not offered)', (n: model.Note) => { n.harmonicType = HarmonicType.Feedback; n.harmonicValue = 12; }, { kind: 'natural', offset: 12 }],
  ] as const)('%s', (_, set, want) => {
    expect(harmonicStart(harmonicNote(5, set))).toEqual(want);
  });

  it('offers the offsets with the fret they land on; a stored offset the list lacks comes first and OK keeps it', () => {
    expect(offsetChoices(5, 12).map((o) => o.text)).toEqual(['12 (17)', '7 (12)', '5 (10)', '19 (24)', '24 (29)', '4 (9)', '9 (14)', '3 (8)']);
    expect(offsetChoices(7, 12)[0].text).toBe('12 (19)');
    expect(offsetChoices(2, 10).map((o) => o.value)).toEqual([10, 12, 7, 5, 19, 24, 4, 9, 3]);
    const score = linkedTex(':4 2.1');
    const note = noteAt(score, c0)!;
    note.harmonicType = HarmonicType.Tap;
    note.harmonicValue = 9.6;
    run(score, setHarmonic('tap', harmonicStart(note).offset), c0);
    expect(noteAt(score, c0)!.harmonicValue).toBe(9.6);
  });

  it.each([
    ['natural', 6, 'Fret 6 has no natural harmonic node; it sounds as the 12th-fret harmonic. Nodes: 2, 3, 4, 5, 7, 8, 9, 10, 12, 14, 15, 16, 17, 19, 21, 22, 24.'],
    ['natural', 0, 'Fret 0 has no natural harmonic node; it sounds as the 12th-fret harmonic. Nodes: 2, 3, 4, 5, 7, 8, 9, 10, 12, 14, 15, 16, 17, 19, 21, 22, 24.'],
    ['natural', 12, null],
    ['natural', 22, null],
    ['tap', 6, null],
    ['none', 6, null],
  ] as const)('%s on fret %i: hint %s', (kind, fret, hint) => {
    expect(noNodeHint(kind, fret)).toBe(hint);
  });
});
