import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import {
  addBeatAtEnd,
  backspaceBeat,
  copyBeatToEnd,
  deleteBeat,
  deleteNoteOrRest,
  insertBeat,
  toggleGrace,
} from './beatOps';
import { durationLadder, setDuration, stepDuration, toggleDot, toggleTriplet } from './durationOps';
import { beatEffects, noteEffects, setBeatText, setBend, setChord, setHarmonic } from './effectOps';
import { deleteNote, makeRest, setFret, shiftSemitone, shiftString, tieBeat, tieNote } from './noteOps';
import type { EditOp } from './ops';
import { at, barText, beatAt, savedRoundTrip, run, linkedTex } from '../testing/opsTestKit';
import { drumPick, fretboardPick, keyboardPick } from './pickOps';
import { barFill, newScoreFor } from './scoreParts';

const { Duration, GraceType } = model;

describe('toggleGrace', () => {
  it('adds a grace copy before the beat and takes it away again, the cursor staying on the main beat', () => {
    const score = linkedTex('r.4 (3.3 5.2).4{txt "x"}');
    run(score, setChord('C'), at(0, 1, 4));
    const added = run(score, toggleGrace, at(0, 1, 4));
    expect(added).toEqual(at(0, 2, 4));
    // the engine's finishing draws a lone grace note as an eighth
    expect(barText(score, 0, 0)).toBe('4[] 8g[4:3 5:5] 4[4:3 5:5]');
    const grace = beatAt(score, at(0, 1, 4));
    const main = beatAt(score, added);
    expect([grace.graceType, grace.text, grace.chordId]).toEqual([GraceType.BeforeBeat, null, null]);
    expect([main.text, main.chordId]).toEqual(['x', 'ts-C']);
    expect(grace.id).not.toBe(main.id);
    expect(grace.notes.map((n) => n.id)).not.toContain(main.notes[0].id);
    const removed = run(score, toggleGrace, added);
    expect(removed).toEqual(at(0, 1, 4));
    expect(barText(score, 0, 0)).toBe('4[] 4[4:3 5:5]');
  });

  it('a grace note does not make a full bar read as short', () => {
    const score = linkedTex('3.3.4*4');
    run(score, toggleGrace, at(0, 2, 4));
    expect(barFill(score.tracks[0].staves[0].bars[0])).toBe('full');
  });

  it('does nothing on a rest', () => {
    const score = linkedTex('r.4 3.3.4');
    expect(run(score, toggleGrace, at(0, 0, 4))).toEqual(at(0, 0, 4));
    expect(barText(score, 0, 0)).toBe('4[] 4[4:3]');
  });

  it('copies a beat whose note is tied from the bar before, tie included', () => {
    const score = linkedTex('3.3.4*4 | -.3.4 5.3.4');
    run(score, toggleGrace, at(1, 0, 4));
    expect(barText(score, 0, 1)).toBe('8g[4:3~] 4[4:3~] 4[4:5]');
  });
});

describe('insertBeat', () => {
  it('inserts a rest shaped like the cursor beat before it and stands on it', () => {
    const score = linkedTex('3.3.8{d tu 3} 5.3.4');
    const c = run(score, insertBeat, at(0, 0, 4));
    expect(c).toEqual(at(0, 0, 4));
    expect(barText(score, 0, 0)).toBe('8./3[] 8./3[4:3] 4[4:5]');
  });

  it('only turns a placeholder into a rest of the entry duration', () => {
    const score = linkedTex('r.1');
    beatAt(score, at(0, 0, 1)).isEmpty = true;
    run(score, insertBeat, at(0, 0, 1), { duration: Duration.Half });
    expect(barText(score, 0, 0)).toBe('2[]');
  });
});

describe('deleting beats', () => {
  it('deleting the only beat of a bar leaves a placeholder of the entry duration', () => {
    const score = linkedTex('3.3.1 | 5.3.1');
    const c = run(score, deleteBeat, at(0, 0, 4), { duration: Duration.Eighth });
    expect(c).toEqual(at(0, 0, 4));
    expect(barText(score, 0, 0)).toBe('E8[]');
    expect(barFill(score.tracks[0].staves[0].bars[0])).toBe('empty');
  });

  it('deleting the last beat moves the cursor onto the new last beat', () => {
    const score = linkedTex('3.3.4 5.3.4 7.3.4');
    expect(run(score, deleteBeat, at(0, 2, 4))).toEqual(at(0, 1, 4));
    expect(barText(score, 0, 0)).toBe('4[4:3] 4[4:5]');
  });

  it.each([
    ['a rest is deleted as a beat', at(0, 1, 4), '4[4:3 5:1] 4[4:7]'],
    ['a note is deleted alone', at(0, 0, 4), '4[5:1] 4[] 4[4:7]'],
    ['an empty string of a chord changes nothing', at(0, 0, 6), '4[4:3 5:1] 4[] 4[4:7]'],
  ])('deleteNoteOrRest: %s', (_name, c, text) => {
    const score = linkedTex('(3.3 1.2).4 r.4 7.3.4');
    run(score, deleteNoteOrRest, c);
    expect(barText(score, 0, 0)).toBe(text);
  });

  it.each([
    ['inside a bar goes to the beat before', at(1, 1, 4), at(1, 0, 4), '4[4:2] 4[4:4]'],
    ['on beat 0 goes to the last beat of the bar before', at(1, 0, 4), at(0, 1, 4), '4[4:3] 4[4:4]'],
    ['on the first beat of the score stays on beat 0', at(0, 0, 4), at(0, 0, 4), '4[4:1] 4[4:2] 4[4:3] 4[4:4]'],
  ])('backspaceBeat %s', (_name, from, to, bar1) => {
    const score = linkedTex('0.3.4 1.3.4 | 2.3.4 3.3.4 4.3.4');
    expect(run(score, backspaceBeat, from)).toEqual(to);
    expect(`${barText(score, 0, 0)} ${barText(score, 0, 1)}`).toBe(
      from.bar === 0 ? `4[4:1] 4[4:2] 4[4:3] 4[4:4]` : `4[4:0] 4[4:1] ${bar1}`,
    );
  });
});

describe('appending beats', () => {
  it('addBeatAtEnd appends a rest like the last beat and moves onto it', () => {
    const score = linkedTex('3.3.4 5.3.8{d}');
    expect(run(score, addBeatAtEnd, at(0, 0, 4))).toEqual(at(0, 2, 4));
    expect(barText(score, 0, 0)).toBe('4[4:3] 8.[4:5] 8.[]');
  });

  it('copyBeatToEnd appends an independent copy with its text and chord', () => {
    const score = linkedTex('3.3.4{txt "riff"} r.4');
    run(score, setChord('E5'), at(0, 0, 4));
    const c = run(score, copyBeatToEnd, at(0, 0, 4));
    expect(c).toEqual(at(0, 2, 4));
    const [source, copy] = [beatAt(score, at(0, 0, 4)), beatAt(score, c)];
    expect([copy.text, copy.chord?.name, copy.notes[0].fret]).toEqual(['riff', 'E5', 3]);
    expect(copy.id).not.toBe(source.id);
    run(score, setFret(9), c);
    expect(source.notes[0].fret).toBe(3);
    expect(barText(score, 0, 0)).toBe('4[4:3] 4[] 4[4:9]');
  });
});

// every operation, for the checks that must hold whatever an edit does
const allOps: [string, EditOp][] = [
    ['setFret', setFret(5)],
    ['deleteNote', deleteNote],
    ['makeRest', makeRest],
    ['shiftString', shiftString(1)],
    ['shiftSemitone', shiftSemitone(1)],
    ['tieNote', tieNote],
    ['tieBeat', tieBeat],
    ['noteEffects.bend', noteEffects.bend],
    ['noteEffects.slide', noteEffects.slide],
    ['noteEffects.hammer', noteEffects.hammer],
    ['setHarmonic', setHarmonic('natural')],
    ['setBend', setBend('bendReleaseBend', 4)],
    ['beatEffects.slap', beatEffects.slap],
    ['setBeatText', setBeatText('x')],
    ['setChord', setChord('A')],
    ['toggleGrace', toggleGrace],
    ['setDuration', setDuration(durationLadder[0])],
    ['stepDuration', stepDuration(true)],
    ['toggleDot', toggleDot],
    ['toggleTriplet', toggleTriplet],
    ['insertBeat', insertBeat],
    ['deleteBeat', deleteBeat],
    ['deleteNoteOrRest', deleteNoteOrRest],
    ['backspaceBeat', backspaceBeat],
    ['addBeatAtEnd', addBeatAtEnd],
    ['copyBeatToEnd', copyBeatToEnd],
    ['fretboardPick', fretboardPick(4, 2)],
    ['drumPick', drumPick(38)],
    ['keyboardPick', keyboardPick(52)],
];

describe('voice count', () => {
  // voice 1 holds notes in every bar; each operation must leave the staff finishable
  it.each(allOps)('%s keeps two voices in every bar and leaves voice 1 alone', (_name, op) => {
    const score = linkedTex('\\voice 3.3.1 | 5.3.1 \\voice 12.1.2 12.1.2 | 10.1.1');
    for (const c of [at(0, 0, 4), at(1, 0, 4), at(0, 0, 4)]) run(score, op, c);
    for (const bar of score.tracks[0].staves[0].bars) {
      expect(bar.voices.length).toBe(2);
      expect(bar.voices.every((v) => v.beats.length > 0)).toBe(true);
    }
    expect(score.tracks[0].staves[0].bars.map((b) => b.voices[1].beats.map((x) => x.notes[0]?.fret))).toEqual([[12, 12], [10]]);
  });
});

describe('guitar, bass and drum tracks', () => {
  it.each(allOps)('%s runs on a placeholder, a note and a rest of each, and the score still saves', (_name, op) => {
    const score = newScoreFor('band');
    score.tracks.forEach((track, t) => {
      const top = track.staves[0].tuning.length;
      run(score, setFret(t === 2 ? 38 : 3), at(1, 0, top, t));
      run(score, addBeatAtEnd, at(1, 0, top, t));
      for (const c of [at(0, 0, top, t), at(1, 0, top, t), at(1, 1, top, t)]) {
        const after = run(score, op, c);
        expect(after.track).toBe(t);
      }
    });
    const back = savedRoundTrip(score);
    expect(back.tracks.map((tr) => tr.staves[0].isPercussion)).toEqual([false, false, true]);
    expect(back.tracks.map((tr) => tr.staves[0].bars.length)).toEqual([4, 4, 4]);
  });
});
