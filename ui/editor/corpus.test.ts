// Real files: open, edit bars and tracks, save in the saving format, reopen, compare.
import { describe, expect, it } from 'vitest';
import { model } from '@coderline/alphatab';
import { relinkScore, type Score } from './model';
import { insertBars, loadScoreBytes, newTrack, normalizePercussion, removeBars } from './scoreParts';
import { corpusBytes, corpusScores, roundTrip } from '../testing/editorTesting';

/** What opening a file does to the model besides reading it. */
function prepare(score: Score): Score {
  for (const track of score.tracks) normalizePercussion(track);
  relinkScore(score);
  return score;
}

function beatText(beat: model.Beat): string {
  if (beat.isEmpty) return '_';
  const notes = beat.notes.map((n) => `${n.fret}.${n.string}`).join('+') || 'r';
  return `${notes}/${beat.duration}${'.'.repeat(beat.dots)}${beat.graceType ? 'g' : ''}`;
}

/** Every staff and voice of one bar of a track. */
function barText(track: model.Track, b: number): string {
  return track.staves.map((st) => st.bars[b].voices.map((v) => v.beats.map(beatText).join(' ')).join(' / ')).join(' // ');
}

function trackText(track: model.Track, skip: (b: number) => boolean = () => false): string[] {
  const bars: string[] = [];
  for (let b = 0; b < track.staves[0].bars.length; b++) if (!skip(b)) bars.push(barText(track, b));
  return bars;
}

const metre = (s: Score, skip: (b: number) => boolean = () => false) =>
  s.masterBars.filter((_, b) => !skip(b)).map((m) => `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`);

const files = corpusScores();

describe('corpus round trip', () => {
  it('finds the score files of every format', () => {
    const kinds = new Set(files.map((f) => f.split('.').pop()!.toLowerCase()));
    expect([...kinds].sort()).toEqual(['gp', 'gp3', 'gp4', 'gp5', 'gpx', 'musicxml', 'mxl', 'xml']);
    expect(files.length).toBeGreaterThan(190);
  });

  it.each(files)('%s', { timeout: 300_000 }, (file) => {
    const bytes = corpusBytes(file);
    const baseline = prepare(roundTrip(prepare(loadScoreBytes(bytes))));
    const bars = baseline.masterBars.length;
    const tracks = baseline.tracks.length;

    // two bars after the first, and a new guitar track with one fret in it
    const edited = prepare(loadScoreBytes(bytes));
    insertBars(edited, 1, 2);
    const added = newTrack(edited, { name: 'Added' });
    edited.addTrack(added);
    const beat = added.staves[0].bars[0].voices[0].beats[0];
    beat.isEmpty = false;
    const n = new model.Note();
    n.string = 6;
    n.fret = 5;
    beat.addNote(n);
    relinkScore(edited);

    const inserted = (b: number) => b === 1 || b === 2;
    const back = prepare(roundTrip(edited));
    expect(back.masterBars).toHaveLength(bars + 2);
    expect(back.tracks).toHaveLength(tracks + 1);
    expect(metre(back, inserted)).toEqual(metre(baseline));
    for (let t = 0; t < tracks; t++) {
      expect(trackText(back.tracks[t], inserted)).toEqual(trackText(baseline.tracks[t]));
      for (const b of [1, 2]) expect(back.tracks[t].staves[0].bars[b].voices[0].beats.every((x) => x.isEmpty)).toBe(true);
    }
    const last = back.tracks[tracks];
    expect(last.name).toBe('Added');
    expect(trackText(last)[0]).toBe('5.6/4');

    // and take it all out again
    removeBars(back, 1, 2);
    back.tracks.splice(tracks, 1);
    relinkScore(back);
    const again = prepare(roundTrip(back));
    expect(metre(again)).toEqual(metre(baseline));
    for (let t = 0; t < tracks; t++) expect(trackText(again.tracks[t])).toEqual(trackText(baseline.tracks[t]));
  });
});
