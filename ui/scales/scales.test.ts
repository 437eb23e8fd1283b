import { describe, expect, it } from 'vitest';
import { linkedTex } from '../testing/opsTestKit';
import {
  countPitchClasses, findScales, noteName, scaleGroups, scaleIntervals, scaleNames, scaleNoteLabel, scaleSteps, stepScale,
} from './scales';

const label = (m: { root: number; name: string; incidents: number }) => `${noteName(m.root)} ${m.name} [${m.incidents}]`;

describe('names', () => {
  it.each([
    [60, true, 'C4'], [61, true, 'C#4'], [24, true, 'C1'], [40, true, 'E2'], [0, true, 'C-1'], [127, true, 'G9'],
    [-1, false, 'B'], [-1, true, 'B-2'], [70, false, 'A#'], [71, false, 'B'],
  ])('noteName(%i, %s) is %s', (pitch, oct, name) => {
    expect(noteName(pitch, oct)).toBe(name);
  });

  it('the table holds 90 unique names in 8 groups, each list rising from 0', () => {
    expect(scaleGroups.map((g) => g.name)).toEqual(['Major', 'Minor', 'Symmetric', 'Exotic', 'Major modes', 'Minor modes', 'Pentatonic modes', 'Arpeggios']);
    expect(scaleNames).toHaveLength(90);
    expect(new Set(scaleNames).size).toBe(90);
    for (const g of scaleGroups) for (const s of g.scales) {
      expect(s.semitones[0]).toBe(0);
      expect(s.semitones.every((v, i) => i === 0 || v > s.semitones[i - 1]) && s.semitones.at(-1)! < 12).toBe(true);
    }
    expect(scaleIntervals('Major Scale')).toEqual(scaleIntervals('Ionian Mode'));
    expect(scaleIntervals('Nope')).toBeNull();
  });

  it.each([
    ['Major Scale', -1, 'Diminished Arpeggio'], ['Diminished Arpeggio', 1, 'Major Scale'], ['Nope', 1, 'Pentatonic Major Scale'],
    ['Nope', -1, 'Diminished Arpeggio'], ['Blues Major Scale', 1, 'Minor Scale'], ['Minor Scale', -1, 'Blues Major Scale'],
  ])('stepScale(%s, %i) is %s', (name, step, out) => {
    expect(stepScale(name, step)).toBe(out);
  });

  it.each([
    ['Major Scale', '2 2 1 2 2 2 1'], ['Pentatonic Minor Scale', '3 2 2 3 2'], ['Chromatic Scale', '1 1 1 1 1 1 1 1 1 1 1 1'],
    ['Diminished Arpeggio', '3 3 3 3'], ['Major Arpeggio', '4 3 5'], ['Nope', ''],
  ])('scaleSteps(%s) is "%s"', (name, steps) => {
    expect(scaleSteps(name)).toBe(steps);
  });

  it.each([
    [{ root: 9, name: 'Minor Scale' }, 72, 'interval', 'b3'],
    [{ root: 9, name: 'Minor Scale' }, 72, 'degree', 'bIII'],
    [{ root: 9, name: 'Minor Scale' }, 72, 'name', 'C'],
    [{ root: 9, name: 'Minor Scale' }, 73, 'interval', null],
    [{ root: 9, name: 'Minor Scale' }, 57, 'degree', 'I'],
    [{ root: 0, name: 'Augmented fifth Scale' }, 68, 'interval', '#5'],
    [{ root: 0, name: 'Augmented fifth Scale' }, 68, 'degree', 'bVI'],
    [{ root: 10, name: 'Major Scale' }, 3, 'name', 'D#'], // Bb major's fourth, sharps only
    [{ root: 10, name: 'Major Scale' }, -2, 'interval', '1'],
    [{ root: 11, name: 'Locrian Mode' }, 5, 'degree', 'bV'],
    [{ root: 0, name: 'Nope' }, 60, 'name', null],
  ])('scaleNoteLabel(%o, %i, %s) is %s', (scale, pitch, kind, out) => {
    expect(scaleNoteLabel(scale, pitch, kind)).toBe(out);
  });
});

describe('findScales', () => {
  // standard tuning; text strings count from the top: 1 = E4 ... 6 = E2
  const cMajor = ':8 1.2 3.2 0.1 1.1 3.1 5.1 7.1 3.2';

  it('gives 900 candidates, never the chromatic scale nor an arpeggio', () => {
    const all = findScales(linkedTex(cMajor), 0, 0, null);
    expect(all).toHaveLength(900);
    expect(new Set(all.map((m) => `${m.root} ${m.name}`)).size).toBe(900);
    expect(all.some((m) => m.name === 'Chromatic Scale' || m.name.endsWith('Arpeggio'))).toBe(false);
  });

  it('ranks a C major passage: the seven-note matches in table order, then the eight-note ones', () => {
    const all = findScales(linkedTex(cMajor), 0, 0, null);
    const top = all.slice(0, 14).map(label);
    expect(all[14].incidents).toBeGreaterThan(0);
    expect(top).toEqual([
      'C Major Scale [0]', 'A Minor Scale [0]', 'A Ethiopian Scale [0]', 'C Ionian Mode [0]', 'D Dorian Mode [0]',
      'E Phrygian Mode [0]', 'F Lydian Mode [0]', 'G Mixolydian Mode [0]', 'A Aeolian Mode [0]', 'B Locrian Mode [0]',
      'C Be-Bop Scale [0]', 'G Be-Bop Scale [0]', 'C Augmented fifth Scale [0]', 'B Spanish 8 Tone Scale [0]',
    ]);
  });

  it('ranks a C E G triad: five-note scales first', () => {
    const top = findScales(linkedTex(':4 1.2 0.1 3.1'), 0, 0, null).slice(0, 4).map(label);
    expect(top).toEqual(['C Pentatonic Major Scale [0]', 'A Pentatonic Minor Scale [0]', 'E Balinese Scale [0]', 'C Chinese Scale [0]']);
  });

  it('weighs each note: three Cs and one D# put C minor ahead of C major', () => {
    const all = findScales(linkedTex(':4 1.2 1.2 1.2 4.1'), 0, 0, null);
    const of = (root: number, name: string) => all.find((m) => m.root === root && m.name === name)!.incidents;
    expect([of(0, 'Major Scale'), of(0, 'Minor Scale'), of(2, 'Major Scale'), of(11, 'Major Scale'), of(1, 'Major Scale')]).toEqual([1, 0, 4, 3, 0]);
  });

  it('an empty count leaves the candidates in their order, five notes first', () => {
    const top = findScales(linkedTex(':1 r | r'), 0, 1, null).slice(0, 40).map(label);
    const roots = (name: string, n = 12) => Array.from({ length: n }, (_, r) => `${noteName(r)} ${name} [0]`);
    expect(top).toEqual([
      ...roots('Pentatonic Major Scale'), ...roots('Pentatonic Minor Scale'), ...roots('Balinese Scale'), ...roots('Chinese Scale', 4),
    ]);
  });

  it('leaves out dead notes, tied continuations and percussion tracks; counts grace notes; one track or all', () => {
    // bar 0: C, a dead note on the E string, a D tied over; bar 1: a grace F# before G
    const score = linkedTex(':4 1.2 x.1 (3.2).4 -.2.4 | 2.1{gr} 3.1.2 \\track "B" :1 4.1 \\track "K" :1 6.1');
    score.tracks[2].staves[0].isPercussion = true;
    const c = countPitchClasses(score, 0, 1, 0);
    expect(c[0]).toBe(1); // C
    expect(c[2]).toBe(1); // the D once, not its tie
    expect(c[4]).toBe(0); // the dead note
    expect([c[6], c[7]]).toEqual([1, 1]); // grace F#, G
    expect(countPitchClasses(score, 0, 1, 1)[3 + 5]).toBe(1); // track B: G#4
    const every = countPitchClasses(score, 0, 5, null);
    expect(every.reduce((a, b) => a + b, 0)).toBe(5); // both pitched tracks, no drums, bars past the end ignored
    expect(countPitchClasses(score, 1, 1, 0)[0]).toBe(0);
  });
});
