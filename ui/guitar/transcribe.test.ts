import { describe, expect, it } from 'vitest';
import { editStaff } from '../editor/cursor';
import { at, run, linkedTex } from '../testing/opsTestKit';
import {
  beatTicks, fingerNotes, fixByContext, globalLag, mergeScrapes, quantizeNotes, splitDuration, tripletBeats,
  type ScoreNote, type Segment,
} from './transcribe';
import { describeBars, writeTakeBars } from './writeBars';

const n = (tick: number, midi: number | null, more: Partial<ScoreNote> = {}): ScoreNote => ({
  tick, endTick: null, midi, power: false, level: -20, cents: 0, clarity: 0.9, ...more,
});
const opts = { rests: false, from: 0, to: 3840 * 2, origin: 0, tolerance: 115, scrape: 192 };
const starts = (notes: ScoreNote[], o = {}) => quantizeNotes(notes, { ...opts, ...o }).map((s) => s.start);
const standard = [40, 45, 50, 55, 59, 64];

describe('cleaning heard notes', () => {
  it.each([
    ['a muted hit folds into the note after it at its onset', [n(0, null), n(100, 52)], [[0, 52]]],
    ['a quieter pitched scrape folds in', [n(0, 50, { level: -40 }), n(150, 52)], [[0, 52]]],
    ['a note of the same level is kept', [n(0, 50), n(150, 52)], [[0, 50], [150, 52]]],
    ['beyond the window both stay', [n(0, null), n(200, 52)], [[0, null], [200, 52]]],
    ['several scrapes fold into the note that follows', [n(0, null), n(90, null), n(180, 52)], [[0, 52]]],
  ])('%s', (_name, notes, want) => {
    expect(mergeScrapes(notes, 192).map((x) => [x.tick, x.midi])).toEqual(want);
  });

  it.each([
    ['30 cents sharp one semitone up becomes the neighbours\' pitch', n(960, 58, { cents: -30 }), 57],
    ['a semitone below, sharp by 30 cents', n(960, 56, { cents: 30 }), 57],
    ['10 cents and clear stays', n(960, 56, { cents: 10, clarity: 0.8 }), 56],
    ['10 cents and doubtful is corrected', n(960, 56, { cents: 10, clarity: 0.5 }), 57],
    ['a power chord an octave away becomes a single note', n(960, 45, { power: true }), 57],
  ])('%s', (_name, middle, want) => {
    const out = fixByContext([n(0, 57), middle, n(1920, 57)]);
    expect(out[1].midi).toBe(want);
    expect(out[1].power).toBe(false);
  });

  it('leaves notes alone when the neighbours disagree or are too far', () => {
    expect(fixByContext([n(0, 57), n(960, 56, { clarity: 0.4 }), n(1920, 59)])[1].midi).toBe(56);
    expect(fixByContext([n(0, 57), n(3000, 56, { clarity: 0.4 }), n(3960, 57)])[1].midi).toBe(56);
  });

  it.each([
    [60, 60], [20, 0], [200, 0],
  ])('eight notes %i ticks late give a lag of %i', (late, lag) => {
    const notes = Array.from({ length: 8 }, (_, i) => n(i * 480 + late, 50));
    expect(globalLag(notes, 0)).toBe(lag);
  });
});

describe('grids', () => {
  it.each([
    ['quarter fails, eighth fits', [30, 500], [0, 480]],
    ['eighth triplets beat the sixteenth grid', [0, 330, 650], [0, 320, 640]],
    ['sixteenths', [10, 250, 470, 730], [0, 240, 480, 720]],
    ['a slightly early note counts into the next beat', [900], [960]],
    ['onsets closer than a thirty-second are one', [0, 80], [0]],
  ])('%s', (_name, ticks, want) => {
    expect(starts(ticks.map((t) => n(t, 50 + (t % 7))))).toEqual(want);
  });

  it('a muted hit 60 ticks before a note gives way to the note at the note\'s own onset', () => {
    expect(quantizeNotes([n(0, null, { level: -10 }), n(60, 52, { level: -10 })], { ...opts, scrape: 0 }).map((s) => [s.start, s.midi]))
      .toEqual([[0, 52]]);
  });

  it('nothing is written before the start point or after the end', () => {
    expect(starts([n(0, 50), n(960, 52), n(8000, 55)], { from: 480 })).toEqual([480, 960]);
  });

  it.each([
    ['released at 300 ends at 480 and leaves a rest', 300, 480],
    ['released at 800 lasts to the next note', 800, 960],
  ])('%s', (_name, release, end) => {
    const segs = quantizeNotes([n(0, 50, { endTick: release }), n(960, 52)], { ...opts, rests: true });
    expect(segs[0]).toEqual({ start: 0, end, midi: 50, power: false });
    expect(quantizeNotes([n(0, 50, { endTick: release }), n(960, 52)], opts)[0].end).toBe(960);
  });
});

describe('fingering', () => {
  const seg = (midi: number | null, power = false): Segment => ({ start: 0, end: 960, midi, power });
  const frets = (segs: Segment[], octave = false, open = standard, maxFret = 22) =>
    fingerNotes(segs, open, maxFret, octave).map((f) => f.notes.map((x) => `${f.dead ? 'x' : ''}${x.string}/${x.fret}`).join(','));

  it.each([
    ['a lone 57 on string 4 fret 2', [seg(57)], ['4/2']],
    ['a lone 40 open on string 1', [seg(40)], ['1/0']],
    ['57 59 57 stays in the first position on one string', [seg(57), seg(59), seg(57)], ['4/2', '4/4', '4/2']],
    ['a power chord on 43', [seg(43, true)], ['1/3,2/5']],
    ['a power chord on E', [seg(40, true)], ['1/0,2/2']],
    ['a pitch no string reaches is a rest', [seg(30), seg(100)], ['', '']],
    ['a muted hit after a power chord takes its frets', [seg(43, true), seg(null)], ['1/3,2/5', 'x1/3,x2/5']],
    ['a muted hit before any pitch takes the next one\'s', [seg(null), seg(57)], ['x4/2', '4/2']],
    ['muted hits only: string 1 open', [seg(null), seg(null)], ['x1/0', 'x1/0']],
  ])('%s', (_name, segs, want) => {
    expect(frets(segs)).toEqual(want);
  });

  it('puts the octave on top and keeps a high melody in one hand position', () => {
    expect(frets([seg(43, true)], true)).toEqual(['1/3,2/5,3/5']);
    expect(frets([seg(76), seg(77), seg(79), seg(77)])).toEqual(['6/12', '6/13', '6/15', '6/13']);
  });
});

describe('note values', () => {
  it.each([
    [4, 4, 960], [2, 2, 1920], [3, 8, 480], [7, 8, 480], [6, 8, 1440], [12, 8, 1440], [12, 16, 240],
  ])('the beat of %i/%i is %i ticks', (num, den, want) => {
    expect(beatTicks(num, den)).toBe(want);
  });

  const text = (vals: ReturnType<typeof splitDuration>) => vals.map((x) => `${x.duration}${'.'.repeat(x.dots)}${x.triplet ? 't' : ''}`).join(' ');
  it.each([
    ['0 to 1200 is a quarter and a sixteenth', 0, 1200, [], '4 16'],
    ['0 to 1440 is a dotted quarter', 0, 1440, [], '4.'],
    ['a whole bar', 0, 3840, [], '1'],
    ['a span ending inside a triplet beat', 0, 1280, [1], '4 8t'],
    ['the end of the bar cuts the span', 2880, 5000, [], '4'],
    ['an empty span', 960, 960, [], ''],
  ])('%s', (_name, from, to, triplets, want) => {
    expect(text(splitDuration(from, to, 960, 3840, new Set(triplets)))).toBe(want);
  });

  it('a boundary 320 ticks into a beat makes it a triplet beat', () => {
    expect([...tripletBeats([0, 1280, 1920], 960)]).toEqual([1]);
  });
});

describe('writing bars', () => {
  const write = (source: string, segs: Segment[], first: number, last: number, offset: number, octave = false) => {
    const score = linkedTex(source);
    const fingers = fingerNotes(segs, standard, 22, octave);
    run(score, writeTakeBars(segs, fingers, first, last, offset), at(first, 0, 1));
    return describeBars(editStaff(score, 0).bars, first, last);
  };
  const s = (start: number, end: number, midi: number | null, power = false): Segment => ({ start, end, midi, power });

  it('writes notes, rests and a tie over the bar line', () => {
    expect(write('. \\ts 4 4 r.1 | r.1 | r.1', [s(0, 960, 57), s(1440, 4800, 40)], 0, 1, 0))
      .toBe('|4:4/2 8r 2:1/0 8:~1/0 |4:~1/0 2.r');
  });

  it('writes triplets and keeps the beats before the start point', () => {
    expect(write('. \\ts 4 4 3.2.4 3.3.4 r.2', [s(1920, 2240, 57), s(2240, 2560, 59), s(2560, 2880, 57)], 0, 0, 1920))
      .toBe('|4:5/3 4:4/3 8t:4/2 8t:4/4 8t:4/2 4r');
  });

  it('writes a dead note and an empty bar as a whole rest', () => {
    expect(write('. \\ts 4 4 r.1 | r.1', [s(0, 960, null)], 0, 1, 0)).toBe('|4:x1/0 2.r |1r');
  });
});
