import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { barFill, newScoreFor } from './scoreParts';
import { articulationToMidi } from './percussion';
import {
  deleteNote,
  makeRest,
  setFret,
  shiftSemitone,
  shiftString,
  tieBeat,
  tieNote,
} from './noteOps';
import { at, barText, beatAt, noteAt, run, linkedTex } from '../testing/opsTestKit';

const { Duration } = model;
const eighthCtx = () => ({ duration: Duration.Eighth });
// in text notation string 6 is the low E, model string 1
const drums = () => newScoreFor('band');
const DRUM = 2;

describe('setFret', () => {
  it('turns the placeholder of an empty bar into a beat of the entry duration and leaves the bar short', () => {
    const score = linkedTex('3.3.4*4 | r.1');
    score.tracks[0].staves[0].bars[1].voices[0].beats[0].isEmpty = true;
    const c = run(score, setFret(7), at(1, 0, 2), eighthCtx());
    expect(c).toEqual(at(1, 0, 2));
    expect(barText(score, 0, 1)).toBe('8[2:7]');
    expect(barFill(score.tracks[0].staves[0].bars[1])).toBe('short');
  });

  it('replaces the fret of a tied or dead note and drops those marks, keeping its other effects', () => {
    const score = linkedTex('5.3.4 5.3 5.3 5.3');
    const note = noteAt(score, at(0, 1, 4))!;
    note.isTieDestination = true;
    note.isDead = true;
    note.isHammerPullOrigin = true;
    note.harmonicType = model.HarmonicType.Natural;
    note.harmonicValue = 12;
    note.addBendPoint(new model.BendPoint(0, 0));
    note.addBendPoint(new model.BendPoint(60, 4));
    run(score, setFret(9), at(0, 1, 4));
    const after = noteAt(score, at(0, 1, 4))!;
    expect([after.fret, after.isTieDestination, after.isDead]).toEqual([9, false, false]);
    expect(after.isHammerPullOrigin).toBe(true);
    expect(after.harmonicType).toBe(model.HarmonicType.Natural);
    expect(after.hasBend).toBe(true);
  });

  it('adds a note on an empty string of a chord', () => {
    const score = linkedTex('(0.1 2.2).4');
    run(score, setFret(2), at(0, 0, 4));
    expect(barText(score, 0, 0)).toBe('4[4:2 5:2 6:0]');
  });

  it('on a drum track stores the articulation that plays the typed drum number', () => {
    const score = drums();
    const track = score.tracks[DRUM];
    const kitSize = track.percussionArticulations.length;
    run(score, setFret(38), at(0, 0, 6, DRUM));
    const note = noteAt(score, at(0, 0, 6, DRUM))!;
    expect(note.fret).toBe(38);
    expect(articulationToMidi(track, note.percussionArticulation)).toBe(38);
    expect(track.percussionArticulations.length).toBe(kitSize);
  });

  it('on a drum track appends an articulation for a number the kit lacks', () => {
    const score = drums();
    const track = score.tracks[DRUM];
    const kitSize = track.percussionArticulations.length;
    expect(track.percussionArticulations.some((a) => a.outputMidiNumber === 100)).toBe(false);
    run(score, setFret(100), at(0, 0, 3, DRUM));
    const note = noteAt(score, at(0, 0, 3, DRUM))!;
    expect(track.percussionArticulations.length).toBe(kitSize + 1);
    expect(note.percussionArticulation).toBe(kitSize);
    expect(note.fret).toBe(100);
  });

  it('keeps the dead mark of an existing drum note', () => {
    const score = drums();
    run(score, setFret(38), at(0, 0, 6, DRUM));
    noteAt(score, at(0, 0, 6, DRUM))!.isDead = true;
    run(score, setFret(42), at(0, 0, 6, DRUM));
    const note = noteAt(score, at(0, 0, 6, DRUM))!;
    expect([note.fret, note.isDead]).toEqual([42, true]);
  });
});

describe('deleteNote and makeRest', () => {
  it('deleting the only note leaves a rest of the beat\'s own duration', () => {
    const score = linkedTex('3.3.8 3.3.2');
    run(score, deleteNote, at(0, 0, 4));
    expect(barText(score, 0, 0)).toBe('8[] 2[4:3]');
  });

  it('deleting a note of a chord keeps the others', () => {
    const score = linkedTex('(0.1 2.2).4');
    run(score, deleteNote, at(0, 0, 6));
    expect(barText(score, 0, 0)).toBe('4[5:2]');
  });

  it('makeRest empties a chord and turns a placeholder into a rest of the entry duration', () => {
    const score = linkedTex('(0.1 2.2).2 | r.1');
    score.tracks[0].staves[0].bars[1].voices[0].beats[0].isEmpty = true;
    run(score, makeRest, at(0, 0, 1));
    run(score, makeRest, at(1, 0, 1), eighthCtx());
    expect(barText(score, 0, 0)).toBe('2[]');
    expect(barText(score, 0, 1)).toBe('8[]');
  });
});

describe('shiftString', () => {
  // string 1 fret 5 (A2) and string 5 fret 3 (D4)
  const fixture = () => linkedTex('5.6.4 3.2.4');
  it.each([
    ['up keeps the pitch and moves the cursor', at(0, 0, 1), +1, '4[2:0] 4[5:3]', 2],
    ['down from string 5 keeps the pitch', at(0, 1, 5), -1, '4[1:5] 4[4:7]', 4],
    ['below string 1 does nothing', at(0, 0, 1), -1, '4[1:5] 4[5:3]', 1],
    ['up onto a fret below 0 does nothing', at(0, 1, 5), +1, '4[1:5] 4[5:3]', 5],
  ])('%s', (_name, c, delta, text, string) => {
    const score = fixture();
    const after = run(score, shiftString(delta), c);
    expect(barText(score, 0, 0)).toBe(text);
    expect(after).toEqual({ ...c, string });
  });

  it('refuses a taken string, a string past the top and a fret above 30', () => {
    const score = linkedTex('(5.6 7.5).4 28.1.4');
    run(score, shiftString(+1), at(0, 0, 1));
    run(score, shiftString(+1), at(0, 1, 6));
    run(score, shiftString(-1), at(0, 1, 6));
    expect(barText(score, 0, 0)).toBe('4[1:5 2:7] 4[6:28]');
  });

  it('unties a moved tied note instead of tying it to what the new string held', () => {
    // beat 0: string 3 fret 5 (D3) and string 4 fret 2 (E3); beat 1: the D3 tied
    const score = linkedTex('(5.4 2.3).4 -.4.4');
    expect(barText(score, 0, 0)).toBe('4[3:5 4:2] 4[3:5~]');
    const c = run(score, shiftString(+1), at(0, 1, 3));
    expect(c.string).toBe(4);
    expect(barText(score, 0, 0)).toBe('4[3:5 4:2] 4[4:0]');
  });

  it('unties the note that was tied from the moved note, which keeps its fret', () => {
    const score = linkedTex('7.3.4 r.4 3.3.4 -.3.4');
    expect(barText(score, 0, 0)).toBe('4[4:7] 4[] 4[4:3] 4[4:3~]');
    run(score, shiftString(-1), at(0, 2, 4));
    expect(barText(score, 0, 0)).toBe('4[4:7] 4[] 4[3:8] 4[4:3]');
  });

  it('does nothing on a drum track', () => {
    const score = drums();
    run(score, setFret(38), at(0, 0, 3, DRUM));
    expect(run(score, shiftString(+1), at(0, 0, 3, DRUM)).string).toBe(3);
    expect(noteAt(score, at(0, 0, 3, DRUM))?.fret).toBe(38);
  });
});

describe('shiftSemitone', () => {
  it.each([
    ['up', 5, +1, 6],
    ['down', 5, -1, 4],
    ['up on fret 30 stays', 30, +1, 30],
    ['down on fret 0 stays', 0, -1, 0],
  ])('%s', (_name, fret, delta, expected) => {
    const score = linkedTex(`${fret}.3.4`);
    const c = run(score, shiftSemitone(delta), at(0, 0, 4));
    expect(c).toEqual(at(0, 0, 4));
    expect(noteAt(score, c)?.fret).toBe(expected);
  });

  it('unties a shifted tied note so the relink does not restore the old fret', () => {
    const score = linkedTex('3.3.4 -.3.4');
    run(score, shiftSemitone(+1), at(0, 1, 4));
    expect(barText(score, 0, 0)).toBe('4[4:3] 4[4:4]');
  });

  it('keeps the tie when the fret cannot move', () => {
    const score = linkedTex('0.3.4 -.3.4');
    run(score, shiftSemitone(-1), at(0, 1, 4));
    expect(barText(score, 0, 0)).toBe('4[4:0] 4[4:0~]');
  });

  it('steps a drum note through the kit and stops at both ends of the list', () => {
    const score = drums();
    const track = score.tracks[DRUM];
    const last = track.percussionArticulations.length - 1;
    run(score, setFret(38), at(0, 0, 6, DRUM));
    const note = () => noteAt(score, at(0, 0, 6, DRUM))!;
    note().percussionArticulation = 1;
    run(score, shiftSemitone(+1), at(0, 0, 6, DRUM));
    expect(note().percussionArticulation).toBe(2);
    expect(note().fret).toBe(track.percussionArticulations[2].outputMidiNumber);
    note().percussionArticulation = 0;
    run(score, shiftSemitone(-1), at(0, 0, 6, DRUM));
    expect(note().percussionArticulation).toBe(0);
    note().percussionArticulation = last;
    run(score, shiftSemitone(+1), at(0, 0, 6, DRUM));
    expect(note().percussionArticulation).toBe(last);
    expect(note().fret).toBe(track.percussionArticulations[last].outputMidiNumber);
  });
});

describe('tieNote', () => {
  it('flips the tie of the cursor note', () => {
    const score = linkedTex('3.3.4 3.3.4');
    run(score, tieNote, at(0, 1, 4));
    expect(barText(score, 0, 0)).toBe('4[4:3] 4[4:3~]');
    run(score, tieNote, at(0, 1, 4));
    expect(barText(score, 0, 0)).toBe('4[4:3] 4[4:3]');
  });

  it('on the first beat of a bar ties a new note to the last beat of the previous bar', () => {
    const score = linkedTex('3.3.2 7.3.2 | r.1');
    score.tracks[0].staves[0].bars[1].voices[0].beats[0].isEmpty = true;
    run(score, tieNote, at(1, 0, 4), eighthCtx());
    expect(barText(score, 0, 1)).toBe('8[4:7~]');
    expect(noteAt(score, at(1, 0, 4))?.tieOrigin).toBe(noteAt(score, at(0, 1, 4)));
  });

  it('does nothing on an empty string after a rest, or on a drum track', () => {
    const score = linkedTex('r.4 3.2.4');
    run(score, tieNote, at(0, 1, 4));
    expect(barText(score, 0, 0)).toBe('4[] 4[5:3]');
    const band = drums();
    run(band, setFret(38), at(0, 0, 6, DRUM));
    run(band, tieNote, at(0, 0, 6, DRUM));
    expect(noteAt(band, at(0, 0, 6, DRUM))?.isTieDestination).toBe(false);
  });
});

describe('tieBeat', () => {
  it('after a beat of three notes gives three tied notes, whatever the beat held', () => {
    const score = linkedTex('(0.6 2.5 2.4).4 (5.1 7.2).4');
    run(score, tieBeat, at(0, 1, 6));
    expect(barText(score, 0, 0)).toBe('4[1:0 2:2 3:2] 4[1:0~ 2:2~ 3:2~]');
    expect(beatAt(score, at(0, 1, 1)).notes.map((n) => n.string)).toEqual([1, 2, 3]);
  });

  it('does nothing at the first beat of the track or after a rest', () => {
    const score = linkedTex('3.3.4 r.4 5.1.4');
    run(score, tieBeat, at(0, 0, 4));
    run(score, tieBeat, at(0, 2, 1));
    expect(barText(score, 0, 0)).toBe('4[4:3] 4[] 4[6:5]');
  });
});
