import { describe, expect, it } from 'vitest';
import { articulationToMidi } from './percussion';
import { setFret } from './noteOps';
import { at, barText, beatAt, noteAt, run, linkedTex } from '../testing/opsTestKit';
import { drumPick, fretboardPick, keyboardPick } from './pickOps';
import { newScoreFor } from './scoreParts';

const DRUM = 2;

describe('fretboardPick', () => {
  it.each([
    ['the same fret removes the note', 4, 3, '4[5:1]'],
    ['another fret on a used string replaces it', 4, 7, '4[4:7 5:1]'],
    ['a free string gets a new note', 2, 5, '4[2:5 4:3 5:1]'],
  ])('%s, and the cursor goes to the clicked string', (_name, string, fret, text) => {
    const score = linkedTex('(3.3 1.2).4');
    const c = run(score, fretboardPick(string, fret), at(0, 0, 6));
    expect(c).toEqual(at(0, 0, string));
    expect(barText(score, 0, 0)).toBe(text);
  });
});

describe('drumPick', () => {
  const band = () => newScoreFor('band');
  const drumAt = (string: number, beat = 0) => at(0, beat, string, DRUM);

  it('puts the drum on the free cursor line, else on the highest free line', () => {
    const score = band();
    expect(run(score, drumPick(36), drumAt(2))).toEqual(drumAt(2));
    expect(run(score, drumPick(42), drumAt(2))).toEqual(drumAt(6));
    expect(run(score, drumPick(38), drumAt(6))).toEqual(drumAt(5));
    expect(barText(score, DRUM, 0)).toBe('4[2:36 5:38 6:42]');
    const track = score.tracks[DRUM];
    for (const note of beatAt(score, drumAt(1)).notes)
      expect(articulationToMidi(track, note.percussionArticulation)).toBe(note.fret);
  });

  it('a pad already in the beat removes that note and keeps the cursor', () => {
    const score = band();
    run(score, drumPick(36), drumAt(1));
    run(score, drumPick(42), drumAt(1));
    expect(run(score, drumPick(36), drumAt(3))).toEqual(drumAt(3));
    expect(barText(score, DRUM, 0)).toBe('4[6:42]');
  });

  it('adds nothing when all six lines are taken', () => {
    const score = band();
    for (const n of [35, 36, 38, 40, 42, 46]) run(score, drumPick(n), drumAt(6));
    const before = barText(score, DRUM, 0);
    expect(before).toBe('4[1:46 2:42 3:40 4:38 5:36 6:35]');
    expect(run(score, drumPick(49), drumAt(4))).toEqual(drumAt(4));
    expect(barText(score, DRUM, 0)).toBe(before);
  });

  it('leaves a stringed track alone', () => {
    const score = band();
    run(score, drumPick(38), at(0, 0, 6, 0));
    expect(barText(score, 0, 0)).toBe('E4[]');
    expect(score.tracks[0].percussionArticulations).toEqual([]);
  });

  it('turns a placeholder into a beat of the entry duration', () => {
    const score = band();
    expect(beatAt(score, drumAt(6)).isEmpty).toBe(true);
    run(score, drumPick(38), drumAt(6), { duration: 8 });
    expect(barText(score, DRUM, 0)).toBe('8[6:38]');
  });
});

describe('keyboardPick', () => {
  it('plays a drum number on a drum track, and a second press of that key removes it wherever it lies', () => {
    const score = newScoreFor('band');
    run(score, keyboardPick(38), at(0, 0, 4, DRUM));
    expect(noteAt(score, at(0, 0, 4, DRUM))?.fret).toBe(38);
    run(score, keyboardPick(42), at(0, 0, 2, DRUM));
    // the cursor on another line: the snare still goes, the hi-hat stays
    run(score, keyboardPick(38), at(0, 0, 2, DRUM));
    expect(beatAt(score, at(0, 0, 2, DRUM)).notes.map((n) => n.fret)).toEqual([42]);
    run(score, keyboardPick(42), at(0, 0, 5, DRUM));
    expect(beatAt(score, at(0, 0, 2, DRUM)).notes).toEqual([]);
  });

  it('removes the note that already sounds the pitch', () => {
    const score = linkedTex('(5.6 2.5).4');
    expect(run(score, keyboardPick(45), at(0, 0, 6))).toEqual(at(0, 0, 6));
    expect(barText(score, 0, 0)).toBe('4[2:2]');
  });

  it.each([
    // name, pitch, bar, cursor beat and string, the bar after, the string chosen
    ['an open string wins without a hand position', 45, 'r.4', 0, 1, '4[2:0]', 2],
    ['the fret nearest the hand of the beat before', 52, '(7.5 9.4).4 r.4', 1, 1, '4[2:7 3:9] 4[2:7]', 2],
    ['on equal cost the lower string', 52, '(4.6 5.5).4 r.4', 1, 1, '4[1:4 2:5] 4[2:7]', 2],
    ['on equal cost the cursor string', 52, '(4.6 5.5).4 r.4', 1, 3, '4[1:4 2:5] 4[3:2]', 3],
    ['frets above 12 cost extra', 64, '(15.3 15.2).4 r.4', 1, 1, '4[4:15 5:15] 4[6:0]', 6],
  ])('%s', (_name, pitch, fixture, beat, string, text, chosen) => {
    const score = linkedTex(fixture);
    const c = run(score, keyboardPick(pitch), at(0, beat, string));
    expect(c).toEqual(at(0, beat, chosen));
    expect(barText(score, 0, 0)).toBe(text);
  });

  it('adds nothing below the lowest open string or where only used strings fit', () => {
    const score = linkedTex('(1.6 0.5).4');
    run(score, keyboardPick(39), at(0, 0, 6));
    // 42 fits on string 1 (fret 2) only, which is taken
    run(score, keyboardPick(42), at(0, 0, 6));
    expect(barText(score, 0, 0)).toBe('4[1:1 2:0]');
  });

  it('places a pitch on a bass track', () => {
    const score = newScoreFor('bass');
    run(score, setFret(5), at(0, 0, 1));
    const c = run(score, keyboardPick(38), at(0, 0, 4));
    expect(c.string).toBe(2);
    expect(noteAt(score, c)?.fret).toBe(5);
  });
});
