import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import {
  addBarAtEnd,
  clearBarRange,
  deleteBarRange,
  insertBar,
  setAlternateEndings,
  setKeySignature,
  setMarker,
  setRepeatClose,
  setTempo,
  setTimeSignature,
  toggleDoubleBar,
  toggleRepeatOpen,
} from './barOps';
import { EditorDocument } from './editorDoc';
import { at, barText, savedRoundTrip, run, linkedTex } from '../testing/opsTestKit';
import { loadScoreBytes, newScoreFor } from './scoreParts';
import { corpusBytes } from '../testing/editorTesting';

const signatures = (s: model.Score) => s.masterBars.map((mb) => `${mb.timeSignatureNumerator}/${mb.timeSignatureDenominator}`);
const tempos = (mb: model.MasterBar) => mb.tempoAutomations.map((a) => `${a.value}@${a.ratioPosition}`);

describe('bar insert, append and delete', () => {
  it('inserts an empty bar in the cursor bar time signature in front of it, the cursor on it', () => {
    const score = linkedTex('\\ts 3 4 :4 1.1 1.1 1.1 | \\ts 6 8 :8 2.1 2.1 2.1 2.1 2.1 2.1 | 3.1');
    const c = run(score, insertBar, at(1, 2, 6));
    expect(signatures(score)).toEqual(['3/4', '6/8', '6/8', '6/8']);
    expect(barText(score, 0, 1)).toBe('E4[]');
    expect(barText(score, 0, 2)).toBe('8[6:2] 8[6:2] 8[6:2] 8[6:2] 8[6:2] 8[6:2]');
    expect(c).toEqual(at(1, 0, 6));
  });

  it('appends a bar like the last one and moves onto it', () => {
    const score = linkedTex('\\ts 3 4 :4 1.1 1.1 1.1');
    const c = run(score, addBarAtEnd, at(0, 2, 3));
    expect(signatures(score)).toEqual(['3/4', '3/4']);
    expect(c).toEqual(at(1, 0, 3));
  });

  it('keeps the starting tempo when a bar is inserted before the first or the first bars are deleted', () => {
    const score = linkedTex('\\tempo 90 :4 1.1 | \\tempo 140 2.1 | 3.1 | 4.1');
    run(score, insertBar, at(0, 0, 6));
    expect(score.tempo).toBe(90);
    expect(tempos(score.masterBars[1])).toEqual(['90@0']);
    run(score, deleteBarRange(0, 2), at(0, 0, 6));
    // the bar now first played at 140 before the delete, and still does
    expect(score.tempo).toBe(140);
    run(score, deleteBarRange(0, 9), at(1, 0, 6));
    expect(score.masterBars).toHaveLength(1);
    expect(score.tempo).toBe(140);
    expect(barText(score, 0, 0)).toBe('E4[]');
    expect(signatures(score)).toEqual(['4/4']);
  });

  it('deletes a bar with its marks on every track and puts the cursor on the new last bar', () => {
    const score = newScoreFor('band');
    const doc = new EditorDocument(score);
    doc.gotoBar(3);
    doc.run(setMarker('Outro'));
    doc.run(toggleRepeatOpen);
    doc.run(setTempo(80));
    doc.run(deleteBarRange(3, 3));
    expect(doc.score.masterBars).toHaveLength(3);
    expect(doc.score.masterBars.map((mb) => [mb.section, mb.isRepeatStart, mb.tempoAutomations.length > 0])).toEqual([
      [null, false, true],
      [null, false, false],
      [null, false, false],
    ]);
    expect(doc.score.tracks.map((t) => t.staves[0].bars.length)).toEqual([3, 3, 3]);
    expect(doc.cursor.bar).toBe(2);
  });

  it.each([
    [false, ['E4[]', '4[6:5]']],
    [true, ['E4[]', 'E4[]']],
  ])('clears bars of the cursor track or of all tracks (all: %s)', (allTracks, texts) => {
    const score = linkedTex(':4 1.1 | 2.1 | 3.1 \\track "B" :4 5.1 | 5.1 | 5.1');
    const c = run(score, clearBarRange(1, 2, allTracks), at(2, 0, 6));
    expect([barText(score, 0, 1), barText(score, 1, 2)]).toEqual(texts);
    expect([barText(score, 0, 0), barText(score, 1, 0)]).toEqual(['4[6:1]', '4[6:5]']);
    expect(c).toEqual(at(2, 0, 6));
  });
});

describe('master bar edits', () => {
  it('sets a time signature over the run of equal bars from the cursor on', () => {
    const score = linkedTex(
      ':1 r | r | r | r | r | r | r | r | \\ts 6 8 r | r',
    );
    run(score, setTimeSignature(3, 4), at(4, 0, 6));
    expect(signatures(score)).toEqual(['4/4', '4/4', '4/4', '4/4', '3/4', '3/4', '3/4', '3/4', '6/8', '6/8']);
    run(score, setTimeSignature(5, 8), at(8, 0, 6));
    expect(signatures(score).slice(8)).toEqual(['5/8', '5/8']);
  });

  it('sets a key signature on every track up to a change in the number of accidentals of track 0', () => {
    const score = linkedTex(':1 r | r | r | r \\track "B" :1 r | r | r | r');
    const lead = score.tracks[0].staves[0].bars;
    lead[2].keySignatureType = model.KeySignatureType.Minor;
    lead[3].keySignature = 2 as model.KeySignature;
    run(score, setKeySignature(-2, true), at(0, 0, 6));
    const keys = (t: number) => score.tracks[t].staves[0].bars.map((b) => `${b.keySignature}${b.keySignatureType ? 'm' : ''}`);
    // A minor has as many accidentals as C major: the run goes through it
    expect(keys(0)).toEqual(['-2m', '-2m', '-2m', '2']);
    expect(keys(1)).toEqual(['-2m', '-2m', '-2m', '0']);
  });

  it.each([
    ['repeat open', toggleRepeatOpen, (mb: model.MasterBar) => mb.isRepeatStart, true],
    ['repeat close 3', setRepeatClose(3), (mb: model.MasterBar) => mb.repeatCount, 3],
    ['endings 1 and 3', setAlternateEndings(0b101), (mb: model.MasterBar) => mb.alternateEndings, 5],
    ['double bar', toggleDoubleBar, (mb: model.MasterBar) => mb.isDoubleBar, true],
    ['marker', setMarker('Chorus'), (mb: model.MasterBar) => mb.section?.text, 'Chorus'],
  ])('writes the %s on the cursor master bar and survives saving', (_name, op, read, value) => {
    const score = linkedTex(':1 r | r | r');
    run(score, op, at(1, 0, 6));
    expect(read(score.masterBars[1])).toBe(value);
    expect(read(savedRoundTrip(score).masterBars[1])).toBe(value);
  });

  it.each([
    ['a repeat close of 0', setRepeatClose(3), setRepeatClose(0), (mb: model.MasterBar) => mb.isRepeatEnd, false],
    ['an empty marker', setMarker('A'), setMarker(''), (mb: model.MasterBar) => mb.section, null],
    ['no endings', setAlternateEndings(3), setAlternateEndings(0), (mb: model.MasterBar) => mb.alternateEndings, 0],
  ])('removes with %s', (_name, first, second, read, value) => {
    const score = linkedTex(':1 r | r');
    run(score, first, at(1, 0, 6));
    run(score, second, at(1, 0, 6));
    expect(read(score.masterBars[1])).toBe(value);
  });

  it('changes the tempo at the bar start in place and keeps the list in position order', () => {
    const score = loadScoreBytes(corpusBytes('misc/full-song.gp5'));
    run(score, setTempo(150), at(0, 0, 6));
    expect(score.tempo).toBe(150);
    expect(score.masterBars[0].tempoAutomations.filter((a) => a.ratioPosition === 0)).toHaveLength(1);
    const mb = score.masterBars[5];
    const later = model.Automation.buildTempoAutomation(false, 0.5, 100, 2, true);
    mb.tempoAutomations = [later];
    run(score, setTempo(70), at(5, 0, 6));
    expect(tempos(mb)).toEqual(['70@0', '100@0.5']);
    const reopened = savedRoundTrip(score);
    expect(reopened.tempo).toBe(150);
    expect(tempos(reopened.masterBars[5])[0]).toBe('70@0');
  }, 60_000);
});
