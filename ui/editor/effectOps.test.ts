import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import {
  type BendKind,
  type HarmonicKind,
  beatEffects,
  bendShape,
  harmonicNodes,
  naturalHarmonicValue,
  noteEffects,
  setBeatText,
  setBend,
  setChord,
  setHarmonic,
} from './effectOps';
import { fitBend } from './gpLimits';
import { at, beatAt, noteAt, savedRoundTrip, run, linkedTex } from '../testing/opsTestKit';

const {
  AccentuationType,
  BendType,
  BrushType,
  FadeType,
  HarmonicType,
  PickStroke,
  SlideOutType,
  VibratoType,
} = model;

// a note on string 4 with later notes on the same string, so slides and hammers survive the relink
const withFollower = () => linkedTex('5.3.4 7.3.4 5.3.4 r.4');
const c0 = at(0, 0, 4);

describe('note effect toggles', () => {
  it.each([
    ['hammer', 'isHammerPullOrigin', true, false],
    ['slide', 'slideOutType', SlideOutType.Shift, SlideOutType.None],
    ['legatoSlide', 'slideOutType', SlideOutType.Legato, SlideOutType.None],
    ['vibrato', 'vibrato', VibratoType.Slight, VibratoType.None],
    ['wideVibrato', 'vibrato', VibratoType.Wide, VibratoType.None],
    ['dead', 'isDead', true, false],
    ['ghost', 'isGhost', true, false],
    ['letRing', 'isLetRing', true, false],
    ['palmMute', 'isPalmMute', true, false],
    ['staccato', 'isStaccato', true, false],
    ['accent', 'accentuated', AccentuationType.Normal, AccentuationType.None],
  ] as const)('%s switches %s on and off again', (key, field, on, off) => {
    const score = withFollower();
    run(score, noteEffects[key], c0);
    expect(noteAt(score, c0)![field]).toBe(on);
    run(score, noteEffects[key], c0);
    expect(noteAt(score, c0)![field]).toBe(off);
  });

  it.each([
    ['slide', 'legatoSlide', 'slideOutType', SlideOutType.Legato],
    ['vibrato', 'wideVibrato', 'vibrato', VibratoType.Wide],
  ] as const)('%s then %s leaves only the second', (first, second, field, value) => {
    const score = withFollower();
    run(score, noteEffects[first], c0);
    run(score, noteEffects[second], c0);
    expect(noteAt(score, c0)![field]).toBe(value);
  });

  it('does nothing without a note under the cursor', () => {
    const score = withFollower();
    const before = beatAt(score, at(0, 3, 4)).notes.length;
    run(score, noteEffects.dead, at(0, 3, 4));
    run(score, noteEffects.dead, at(0, 0, 1));
    expect(beatAt(score, at(0, 3, 4)).notes.length).toBe(before);
    expect(beatAt(score, at(0, 3, 4)).isEmpty).toBe(false);
  });

  it('a hammer-on with no later note on its string is gone after the relink', () => {
    const score = linkedTex('5.3.4 | 7.2.4 | r.1 | r.1 | r.1');
    run(score, noteEffects.hammer, c0);
    expect(noteAt(score, c0)!.isHammerPullOrigin).toBe(false);
  });

  it('the bend toggle gives a plain bend that the relink keeps, and takes it away again', () => {
    const score = withFollower();
    run(score, noteEffects.bend, c0);
    const note = noteAt(score, c0)!;
    expect(note.bendType).toBe(BendType.Bend);
    expect(note.bendPoints!.map((p) => [p.offset, p.value])).toEqual([[0, 0], [15, 4], [60, 4]]);
    run(score, noteEffects.bend, c0);
    expect(noteAt(score, c0)!.hasBend).toBe(false);
  });

  it('the harmonic toggle writes the natural harmonic value of the fret', () => {
    const score = linkedTex('7.3.4');
    run(score, noteEffects.harmonic, c0);
    expect([noteAt(score, c0)!.harmonicType, noteAt(score, c0)!.harmonicValue]).toEqual([HarmonicType.Natural, 7]);
    run(score, noteEffects.harmonic, c0);
    expect([noteAt(score, c0)!.harmonicType, noteAt(score, c0)!.harmonicValue]).toEqual([HarmonicType.None, 0]);
  });
});

describe('harmonics', () => {
  it.each([
    [0, 12],
    [6, 12],
    [3, 3.2],
    [10, 9.6],
    [15, 14.7],
    [24, 24],
  ])('natural harmonic value on fret %i is %d', (fret, value) => {
    expect(naturalHarmonicValue(fret)).toBe(value);
  });

  it('lists the nodes in fret order', () => {
    expect(harmonicNodes).toEqual([2, 3, 4, 5, 7, 8, 9, 10, 12, 14, 15, 16, 17, 19, 21, 22, 24]);
  });

  it.each([
    ['none', 12, HarmonicType.None, 0],
    ['natural', 12, HarmonicType.Natural, 5],
    ['artificial', 7, HarmonicType.Artificial, 7],
    ['tap', 3, HarmonicType.Tap, 3.2],
    ['pinch', 5, HarmonicType.Pinch, 12],
    ['semi', 5, HarmonicType.Semi, 12],
  ] as [HarmonicKind, number, model.HarmonicType, number][])('%s with distance %i', (kind, value, type, written) => {
    const score = linkedTex('5.3.4');
    run(score, setHarmonic(kind, value), c0);
    expect([noteAt(score, c0)!.harmonicType, noteAt(score, c0)!.harmonicValue]).toEqual([type, written]);
  });
});

describe('bends', () => {
  it('prebendBend ends at amount + 4 unless told otherwise', () => {
    expect(bendShape('prebendBend', 2).map((p) => p.value)).toEqual([2, 2, 2, 6]);
    expect(bendShape('prebendBend', 2, 8).map((p) => p.value)).toEqual([2, 2, 2, 8]);
    expect(bendShape('none', 4)).toEqual([]);
    expect(bendShape('zigzag', 4)).toEqual([]);
  });

  it.each([
    ['bend', BendType.Bend, 4],
    ['bendRelease', BendType.BendRelease, 4],
    ['prebend', BendType.Prebend, 4],
    ['prebendRelease', BendType.PrebendRelease, 4],
    ['prebendBend', BendType.PrebendBend, 8],
    ['bendReleaseBend', BendType.Custom, 4],
  ] as [BendKind, model.BendType, number][])('%s is read back as its bend type after the relink', (kind, type, peak) => {
    const score = linkedTex('5.3.4');
    run(score, setBend(kind, 4), c0);
    const note = noteAt(score, c0)!;
    expect(note.bendType).toBe(type);
    expect(note.maxBendPoint?.value).toBe(peak);
  });

  it('"none" removes a bend', () => {
    const score = linkedTex('5.3.4');
    run(score, setBend('bend', 4), c0);
    run(score, setBend('none', 4), c0);
    const note = noteAt(score, c0)!;
    expect([note.hasBend, note.bendPoints, note.maxBendPoint]).toEqual([false, null, null]);
  });

  it('a shape replaces the previous one whole', () => {
    const score = linkedTex('5.3.4');
    run(score, setBend('bendReleaseBend', 4), c0);
    run(score, setBend('bendRelease', 2), c0);
    expect(noteAt(score, c0)!.bendPoints!.map((p) => p.value)).toEqual([0, 2, 2, 0]);
  });

  // The file holds a bend as an origin, one middle value held between two
  // offsets, and a destination: the two-peak shape comes back as its first bend.
  it('bend, release, bend is saved as a bend that a .gp file holds, and the open note keeps its seven points', () => {
    const score = linkedTex('5.3.4');
    run(score, setBend('bendReleaseBend', 4), c0);
    const back = noteAt(savedRoundTrip(score), c0)!;
    expect(back.hasBend).toBe(true);
    expect([back.bendPoints![0].value, back.maxBendPoint?.value, back.bendPoints!.at(-1)!.value]).toEqual([0, 4, 4]);
    expect(noteAt(score, c0)!.bendPoints?.map((p) => p.value)).toEqual([0, 4, 4, 0, 0, 4, 4]);
  });

  it.each([
    ['two peaks: the first, held', [[0, 0], [10, 4], [20, 4], [30, 0], [40, 0], [50, 4], [60, 4]], [[0, 0], [10, 4], [20, 4], [60, 4]]],
    ['a dip below the start', [[0, 4], [10, 4], [20, 0], [30, 2], [60, 4]], [[0, 4], [20, 0], [20, 0], [60, 4]]],
    ['the farthest of several peaks', [[0, 0], [10, 2], [20, 6], [30, 6], [40, 6], [50, 2], [60, 0]], [[0, 0], [20, 6], [40, 6], [60, 0]]],
  ])('fitBend keeps %s', (_, points, want) => {
    const fitted = fitBend(points.map(([o, v]) => new model.BendPoint(o, v)));
    expect(fitted.map((p) => [p.offset, p.value])).toEqual(want);
  });
});

describe('beat effect toggles', () => {
  it.each([
    ['fadeIn', 'fade', FadeType.FadeIn, FadeType.None],
    ['brushUp', 'brushType', BrushType.BrushUp, BrushType.None],
    ['brushDown', 'brushType', BrushType.BrushDown, BrushType.None],
    ['tap', 'tap', true, false],
    ['slap', 'slap', true, false],
    ['pop', 'pop', true, false],
    ['pickUp', 'pickStroke', PickStroke.Up, PickStroke.None],
    ['pickDown', 'pickStroke', PickStroke.Down, PickStroke.None],
  ] as const)('%s switches %s on a rest and off again', (key, field, on, off) => {
    const score = linkedTex('r.4 3.3.4');
    run(score, beatEffects[key], at(0, 0, 1));
    expect(beatAt(score, at(0, 0, 1))[field]).toBe(on);
    run(score, beatEffects[key], at(0, 0, 1));
    expect(beatAt(score, at(0, 0, 1))[field]).toBe(off);
  });

  it('leaves a placeholder alone', () => {
    const score = linkedTex('r.1');
    beatAt(score, at(0, 0, 1)).isEmpty = true;
    run(score, beatEffects.slap, at(0, 0, 1));
    expect([beatAt(score, at(0, 0, 1)).slap, beatAt(score, at(0, 0, 1)).isEmpty]).toEqual([false, true]);
  });

  it('brush down replaces brush up', () => {
    const score = linkedTex('3.3.4');
    run(score, beatEffects.brushUp, c0);
    run(score, beatEffects.brushDown, c0);
    expect(beatAt(score, c0).brushType).toBe(BrushType.BrushDown);
  });
});

describe('texts and chords', () => {
  const emptyBar = () => {
    const score = linkedTex('3.3.1 | r.1');
    beatAt(score, at(1, 0, 1)).isEmpty = true;
    return score;
  };

  it('a text or chord on a placeholder makes it a rest first, so that saving keeps them', () => {
    const score = emptyBar();
    run(score, setBeatText('intro'), at(1, 0, 1), { duration: model.Duration.Half });
    run(score, setChord('Am7'), at(1, 0, 1));
    const beat = beatAt(score, at(1, 0, 1));
    expect([beat.isEmpty, beat.notes.length, beat.duration]).toEqual([false, 0, model.Duration.Half]);
    const reopened = beatAt(savedRoundTrip(score), at(1, 0, 1));
    expect([reopened.text, reopened.chord?.name]).toEqual(['intro', 'Am7']);
  });

  it('a chord alone on a placeholder makes it a rest too', () => {
    const score = emptyBar();
    run(score, setChord('Dm'), at(1, 0, 1), { duration: model.Duration.Eighth });
    const beat = beatAt(score, at(1, 0, 1));
    expect([beat.isEmpty, beat.notes.length, beat.duration, beat.chord?.name]).toEqual([false, 0, model.Duration.Eighth, 'Dm']);
    expect(beatAt(savedRoundTrip(score), at(1, 0, 1)).chord?.name).toBe('Dm');
  });

  it('an empty text removes the text, an empty name the chord reference', () => {
    const score = linkedTex('3.3.4');
    run(score, setBeatText('verse'), c0);
    run(score, setChord('G'), c0);
    run(score, setBeatText(''), c0);
    run(score, setChord(''), c0);
    const beat = beatAt(score, c0);
    expect([beat.text, beat.chordId]).toEqual([null, null]);
    expect(score.tracks[0].staves[0].getChord('ts-G')?.name).toBe('G');
  });

  it('two beats named alike share one chord entry without a diagram', () => {
    const score = linkedTex('3.3.4 5.3.4');
    run(score, setChord('Am7'), at(0, 0, 4));
    run(score, setChord('Am7'), at(0, 1, 4));
    const staff = score.tracks[0].staves[0];
    expect([...staff.chords!.keys()]).toEqual(['ts-Am7']);
    expect(beatAt(score, at(0, 0, 4)).chord).toBe(beatAt(score, at(0, 1, 4)).chord);
    expect(staff.getChord('ts-Am7')!.showDiagram).toBe(false);
  });
});
