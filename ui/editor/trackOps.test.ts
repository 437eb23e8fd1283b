import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { EditorDocument } from './editorDoc';
import { at, barText, savedRoundTrip, run, linkedTex } from '../testing/opsTestKit';
import { newScoreFor } from './scoreParts';
import { presetTunings } from './tunings';
import { addTrackAt, deleteTrack, fitPitches, scoreInfoFields, setScoreInfo, setTrackProps, transposeTrack } from './trackOps';

const guitar = [64, 59, 55, 50, 45, 40];
const seven = [64, 59, 55, 50, 45, 40, 35];

describe('fitPitches', () => {
  it.each([
    ['the lowest fret, nearest the top line on a tie', [64], guitar, 0, 24, [[6, 0]]],
    ['two equal pitches on two strings', [45, 45], guitar, 0, 24, [[2, 0], [1, 5]]],
    ['highest first, results in input order', [40, 64, 59], guitar, 0, 24, [[1, 0], [6, 0], [5, 0]]],
    ['seven pitches on six strings: the lowest gets none', [40, 45, 50, 55, 59, 64, 41], guitar, 0, 24,
      [null, [2, 0], [3, 0], [4, 0], [5, 0], [6, 0], [1, 1]]],
    ['the capo raises every open string', [42], guitar, 2, 24, [[1, 0]]],
    ['nothing below the open strings or beyond the maximum fret', [39, 89, 88], guitar, 0, 24, [null, null, [6, 24]]],
  ])('gives %s', (_name, pitches, tuning, capo, max, expected) => {
    const got = fitPitches(pitches, tuning, capo, max).map((f) => (f ? [f.string, f.fret] : null));
    expect(got).toEqual(expected);
  });
});

describe('track list', () => {
  it.each([
    ['after the last track', 2, 2, 6],
    ['before the cursor track', 0, 0, 6],
  ])('adds a track %s and puts the cursor on its top string', (_name, index, track, string) => {
    const score = linkedTex(':1 1.1 | 2.1 \\track "B" :1 3.1 | 4.1');
    const c = run(score, addTrackAt({ name: 'Drums', percussion: true }, index), at(1, 0, 3));
    expect(score.tracks.map((t) => t.name)[track]).toBe('Drums');
    expect(score.tracks[track].staves[0].bars).toHaveLength(2);
    expect(c).toEqual({ track, bar: 1, beat: 0, string });
  });

  it('deletes the cursor track, moving to the new last one; the only track stays', () => {
    const score = newScoreFor('band');
    const c = run(score, deleteTrack, { track: 2, bar: 1, beat: 0, string: 6 });
    expect(score.tracks.map((t) => t.name)).toEqual(['Guitar', 'Bass']);
    expect(c).toEqual({ track: 1, bar: 1, beat: 0, string: 4 });
    run(score, deleteTrack, at(0, 0, 1, 1));
    const alone = run(score, deleteTrack, at(0, 0, 6));
    expect(score.tracks.map((t) => t.name)).toEqual(['Guitar']);
    expect(alone).toEqual(at(0, 0, 6));
  });
});

describe('setTrackProps', () => {
  const props = (over: Partial<Parameters<typeof setTrackProps>[0]> = {}) => ({
    name: 'Guitar',
    tuning: guitar,
    capo: 0,
    program: 25,
    color: '',
    ...over,
  });

  it('re-fits notes by pitch when the number of strings changes, dropping what fits nowhere', () => {
    // the open low E, a top-string fret 24, a two-note beat, and a fret 30 that fits nowhere within 24
    const score = linkedTex(':4 0.6 24.1 (0.6 0.5) 30.1');
    run(score, setTrackProps(props({ tuning: seven })), at(0, 0, 6));
    expect(score.tracks[0].staves[0].tuning).toEqual(seven);
    expect(barText(score, 0, 0)).toBe('4[2:0] 4[7:24] 4[2:0 3:0] 4[]');
  });

  it('keeps strings and frets when only the pitches of the strings change, and sets the capo', () => {
    const score = linkedTex(':4 3.6 5.1');
    run(score, setTrackProps(props({ tuning: presetTunings['Guitar Drop D'] ?? [64, 59, 55, 50, 45, 38], capo: 2 })), at(0, 0, 6));
    expect(barText(score, 0, 0)).toBe('4[1:3] 4[6:5]');
    expect(score.tracks[0].staves[0].capo).toBe(2);
  });

  it('sets name, short name, program with its clef, and a readable colour only', () => {
    const score = linkedTex(':1 1.1 | 2.1');
    const before = score.tracks[0].color.rgba;
    run(score, setTrackProps(props({ name: 'Rhythm guitar', program: 34, color: 'ff8800' })), at(0, 0, 6));
    const track = score.tracks[0];
    expect([track.name, track.shortName, track.playbackInfo.program]).toEqual(['Rhythm guitar', 'Rhythm gui', 34]);
    expect(track.staves[0].bars.map((b) => b.clef)).toEqual([model.Clef.F4, model.Clef.F4]);
    expect(track.color).not.toBeNull();
    expect(track.color.rgba).toBe(before);
    run(score, setTrackProps(props({ color: '#ff8800' })), at(0, 0, 6));
    expect(track.color.rgba).toBe(model.Color.fromJson('#ff8800')!.rgba);
    // the program is heard and saved through the first beat's instrument change
    expect(savedRoundTrip(score).tracks[0].playbackInfo.program).toBe(25);
  });

  it('changes only the name and colour of a drum track', () => {
    const score = newScoreFor('band');
    run(score, setTrackProps(props({ name: 'Kit', tuning: guitar, capo: 3 })), { track: 2, bar: 0, beat: 0, string: 6 });
    const staff = score.tracks[2].staves[0];
    expect([score.tracks[2].name, staff.isPercussion, staff.tuning, staff.capo]).toEqual(['Kit', true, [0, 0, 0, 0, 0, 0], 0]);
  });

  it('redraws from bar 0 in the document', () => {
    const doc = new EditorDocument(linkedTex(':1 1.1 | 2.1 | 3.1'));
    doc.gotoBar(2);
    doc.run(setTrackProps(props({ name: 'X' })));
    expect(doc.firstChangedBar).toBe(0);
  });
});

describe('transposeTrack', () => {
  it('shifts frets, re-fitting only a beat that would leave 0..30', () => {
    const score = linkedTex(':4 3.6 (0.6 29.5) 5.3');
    run(score, transposeTrack(2), at(0, 0, 6));
    // 29 + 2 is over 30: that beat's pitches 42 and 76 are placed again
    expect(barText(score, 0, 0)).toBe('4[1:5] 4[1:2 6:12] 4[4:7]');
    run(score, transposeTrack(-4), at(0, 0, 6));
    expect(barText(score, 0, 0).split(' ')[0]).toBe('4[1:1]');
  });

  it('leaves a drum track alone and is track-scoped', () => {
    const score = newScoreFor('band');
    const op = transposeTrack(5);
    expect(op.scope).toBe('track');
    run(score, op, { track: 2, bar: 0, beat: 0, string: 6 });
    expect(barText(score, 2, 0)).toBe('E4[]');
  });
});

describe('score information', () => {
  it('writes the ten header texts, empty ones too, and survives saving', () => {
    const score = linkedTex(':1 r');
    score.title = 'Old';
    const info = Object.fromEntries(scoreInfoFields.map((f, i) => [f, i === 0 ? '' : `${f} text`])) as unknown as Parameters<typeof setScoreInfo>[0];
    const op = setScoreInfo(info);
    expect(op.header).toBe(true);
    run(score, op, at(0, 0, 6));
    const back = savedRoundTrip(score);
    expect(scoreInfoFields.map((f) => back[f])).toEqual(scoreInfoFields.map((f) => info[f]));
  });
});
