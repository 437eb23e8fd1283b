// Edits on real files: open every corpus score, make a few edits at the start of
// its first stringed track (and its first drum track), save as GP7, reopen, and
// check that the edited bar reads back the same.
import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { copyBeatToEnd } from './beatOps';
import { stepDuration } from './durationOps';
import { noteEffects, setBeatText, setBend, setChord } from './effectOps';
import { relinkScore } from './model';
import { setFret, shiftSemitone } from './noteOps';
import { at, barText, beatAt, noteAt, savedRoundTrip, run } from '../testing/opsTestKit';
import { drumPick } from './pickOps';
import { loadScoreBytes, stringCountOf } from './scoreParts';
import { corpusBytes, corpusScores } from '../testing/editorTesting';

function open(file: string): model.Score {
  const score = loadScoreBytes(corpusBytes(file));
  relinkScore(score);
  return score;
}

const files = corpusScores();


/** What of an edited beat must survive the save besides its notes. */
function beatMarks(beat: model.Beat) {
  return {
    text: beat.text,
    chord: beat.chord?.name ?? null,
    notes: beat.notes.map((n) => ({
      string: n.string,
      fret: n.fret,
      palmMute: n.isPalmMute,
      bend: n.bendType,
    })),
  };
}

describe('edits on corpus scores survive a GP7 save and reopen', () => {
  it('finds the corpus', () => {
    expect(files.length).toBeGreaterThan(100);
  });

  // large files take seconds in the GP7 writer alone
  it.for(files)('%s', { timeout: 300_000 }, (file, { skip }) => {
    const score = open(file);
    const t = score.tracks.findIndex((tr) => !tr.staves[0].isPercussion && stringCountOf(tr.staves[0]) > 0);
    const d = score.tracks.findIndex((tr) => tr.staves[0].isPercussion);
    // notation-only parts (no strings, no drums) give the tablature editor nothing to edit
    if (t < 0 && d < 0) skip('no stringed or drum track');

    if (t >= 0) {
      const top = at(0, 0, stringCountOf(score.tracks[t].staves[0]), t);
      for (const op of [
        setFret(5),
        noteEffects.palmMute,
        setBend('bendRelease', 4),
        shiftSemitone(+1),
        setChord('Am7'),
        setBeatText('edit'),
        stepDuration(true),
      ])
        run(score, op, top);
      const copy = run(score, copyBeatToEnd, top);
      run(score, setFret(3), copy);
      expect(noteAt(score, top)?.fret).toBe(6);
      expect(noteAt(score, copy)?.fret).toBe(3);
    }
    if (d >= 0) run(score, drumPick(38), at(0, 0, 6, d));

    const back = savedRoundTrip(score);
    relinkScore(back);
    if (t >= 0) {
      expect(barText(back, t, 0)).toBe(barText(score, t, 0));
      const edited = at(0, 0, 1, t);
      expect(beatMarks(beatAt(back, edited))).toEqual(beatMarks(beatAt(score, edited)));
      expect(beatMarks(beatAt(back, edited))).toMatchObject({ text: 'edit', chord: 'Am7' });
    }
    if (d >= 0) {
      const frets = (s: model.Score) => beatAt(s, at(0, 0, 1, d)).notes.map((n) => n.fret).sort();
      expect(frets(back)).toEqual(frets(score));
      expect(frets(back)).toContain(38);
    }
  });
});
