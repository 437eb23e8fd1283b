// Every corpus file through every check that needs it, in a few shares that run
// side by side. Each file is read into a score once per share; the checks that
// only read it, then the round trip that edits it, take that one score, and
// only the two that need it untouched open their own: the edit run (a copy
// costs as much as reading the file again) and the open as the user does it.
// Once a share's first save has put our XML writer in place, every save of the
// share writes with it, as the editor's own save does; the score part check
// holds it to the engine's writer byte for byte on every file.
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { model } from '@coderline/alphatab';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appState } from '../base/store';
import { copyBeatToEnd } from '../editor/beatOps';
import { stepDuration } from '../editor/durationOps';
import { noteEffects, setBeatText, setBend, setChord } from '../editor/effectOps';
import { editorDoc } from '../editor/editorDoc';
import { engineXmlText, gpifDocument, xmlBytes } from '../editor/gpExport';
import { plainOf, relinkScore, scoreSnapshot, type Score } from '../editor/model';
import { setFret, shiftSemitone } from '../editor/noteOps';
import { packPlain, packScore, unpackPlain, unpackScore } from '../editor/packed';
import { drumPick } from '../editor/pickOps';
import { insertBars, loadScoreBytes, newTrack, normalizePercussion, removeBars, stringCountOf } from '../editor/scoreParts';
import { checkScore } from '../files/scoreCheck';
import { openBytes, openFile, saveDocument } from '../files/scoreFiles';
import { audioTrackBytes } from '../sound/audioTrackState';
import { corpusBytes, corpusDir, corpusPath, corpusScores, roundTrip } from './editorTesting';
import { fake } from './fakeServices';
import { at, barText as editedBarText, beatAt, noteAt, run, savedRoundTrip } from './opsTestKit';

/** How many test files (files/corpusN.test.ts, N from 1) share the corpus. */
export const corpusShareCount = 4;

export const corpusMidis = (): string[] =>
  readdirSync(join(corpusDir, 'midi')).filter((f) => /\.midi?$/i.test(f)).map((f) => `midi/${f}`);

/**
 * The files of share k (from 1): largest first, dealt out back and forth, so
 * the few large files (nearly all of the time) land in different shares.
 */
export function corpusShare(k: number, files: string[] = [...corpusScores(), ...corpusMidis()]): string[] {
  const size = new Map(files.map((f) => [f, statSync(corpusPath(f)).size]));
  const bySize = [...files].sort((a, b) => size.get(b)! - size.get(a)! || (a < b ? -1 : 1));
  const n = corpusShareCount;
  return bySize.filter((_, i) => (i % (2 * n) < n ? i % n : 2 * n - 1 - (i % (2 * n))) === k - 1);
}

// ---- the round trip with bars and a track added and taken out ---------------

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

/** Takes the score as read and edits it: nothing may use it after this. */
function barsAndTrackRoundTrip(read: Score): void {
  const edited = prepare(read);
  const baseline = prepare(roundTrip(edited));
  const bars = baseline.masterBars.length;
  const tracks = baseline.tracks.length;

  // two bars after the first, and a new guitar track with one fret in it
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
}

// ---- edits at the start of the first stringed and the first drum track ------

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

function editsSurviveGp7(score: Score, skip: (why: string) => void): void {
  relinkScore(score);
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
    expect(editedBarText(back, t, 0)).toBe(editedBarText(score, t, 0));
    const edited = at(0, 0, 1, t);
    expect(beatMarks(beatAt(back, edited))).toEqual(beatMarks(beatAt(score, edited)));
    expect(beatMarks(beatAt(back, edited))).toMatchObject({ text: 'edit', chord: 'Am7' });
  }
  if (d >= 0) {
    const frets = (s: Score) => beatAt(s, at(0, 0, 1, d)).notes.map((n) => n.fret).sort();
    expect(frets(back)).toEqual(frets(score));
    expect(frets(back)).toContain(38);
  }
}

// ---- opened, saved as .gp and reopened as the user does it ------------------

/** Per track: the number of bars and of notes in each bar, over every voice. */
function shape(score: Score): string[] {
  return score.tracks.map(
    (t) =>
      `${t.name}|${t.staves[0].bars.length}|` +
      t.staves[0].bars.map((b) => b.voices.reduce((n, v) => n + v.beats.reduce((m, bt) => m + bt.notes.length, 0), 0)).join(','),
  );
}

/** Every bent note as "track/bar/voice/beat/string" and its number of points. */
function bendsOf(score: Score): [string, number][] {
  const out: [string, number][] = [];
  score.tracks.forEach((t, ti) =>
    t.staves[0].bars.forEach((b, bi) =>
      b.voices.forEach((v, vi) =>
        v.beats.forEach((bt, i) => {
          for (const n of bt.notes) if (n.hasBend) out.push([`${ti}/${bi}/${vi}/${i}/${n.string}`, n.bendPoints!.length]);
        }),
      ),
    ),
  );
  return out;
}

async function openSaveReopen(path: string): Promise<void> {
  fake.errors = [];
  const name = path.split('/').pop()!;
  const data = corpusBytes(path);
  await openFile({ name, path: `/corpus/${path}`, data });
  expect(fake.errors).toEqual([]);
  const score = editorDoc.score;
  expect(appState().message).toBe(`Opened ${name}: ${score.tracks.length} tracks, ${score.masterBars.length} bars`);
  const before = shape(score);
  const longBends = bendsOf(score).filter(([, points]) => points > 4).length;
  const audio = audioTrackBytes();
  const target = `/saved/${name}.gp`;
  fake.saveDialog.push(target);
  await saveDocument(true);
  expect(fake.errors).toEqual([]);
  // a bend of more points than the file holds is saved with four, and the status line says so
  const said = appState().message;
  if (longBends === 0) expect(said).toBe(`Saved ${name}.gp`);
  else {
    expect(said.startsWith(`Saved ${name}.gp. `)).toBe(true);
    expect(said.slice(`Saved ${name}.gp. `.length)).toMatch(
      longBends === 1
        ? /^The bend on bar \d+ has more points than a \.gp file keeps; it was saved with 4\.$/
        : /^The bends on bars? [\d, ]+( and \d+( more)?)? have more points than a \.gp file keeps; they were saved with 4\.$/,
    );
  }
  const back = openBytes(`${name}.gp`, fake.disk.get(target)!);
  expect(back.masterBars.length).toBe(score.masterBars.length);
  expect(shape(back)).toEqual(before);
  // every bend reopens as a bend
  expect(bendsOf(back).map(([id]) => id)).toEqual(bendsOf(score).map(([id]) => id));
  if (audio) expect(back.backingTrack?.rawAudioFile).toEqual(audio);
  else expect(back.backingTrack?.rawAudioFile ?? null).toBeNull();
}

// ---- the suite of one share -------------------------------------------------

/**
 * The tests of share k. Its test file runs in happy-dom with the host, bridge,
 * file system and path services mocked by the fakes, as the open and save need.
 */
export function corpusShareSuite(k: number): void {
  const scores = corpusScores();
  const midis = corpusMidis();
  const mine = corpusShare(k);

  beforeAll(() => {
    fake.reset();
    fake.inHost = true;
  });

  describe('the corpus', () => {
    it('has files of every readable kind', () => {
      const kinds = new Set(scores.map((f) => f.split('.').pop()!.toLowerCase()));
      expect([...kinds].sort()).toEqual(['gp', 'gp3', 'gp4', 'gp5', 'gpx', 'musicxml', 'mxl', 'xml']);
      expect(scores.length).toBeGreaterThan(190);
      expect(midis.length).toBeGreaterThan(4);
    });

    it('is dealt out whole: every file in one share, and each share has its test file', () => {
      const shares = Array.from({ length: corpusShareCount }, (_, i) => corpusShare(i + 1));
      expect(shares.flat().sort()).toEqual([...scores, ...midis].sort());
      for (const share of shares) expect(share.length).toBeGreaterThan(10);
      const testFiles = readdirSync(join(__dirname, '../files')).filter((f) => /^corpus\d+\.test\.ts$/.test(f));
      expect(testFiles.sort()).toEqual(Array.from({ length: corpusShareCount }, (_, i) => `corpus${i + 1}.test.ts`).sort());
    });
  });

  // a hang guard only: the largest files' save and reopen took 73 s on a busy machine
  const guard = { timeout: 300_000 };
  describe.each(mine)('%s', (file) => {
    // read once, on first use; the checks before the round trip only read it
    let read: Score | undefined;
    const score = () => (read ??= loadScoreBytes(corpusBytes(file)));
    afterAll(() => {
      read = undefined;
    });

    it('opens, saves as .gp and reopens as the user does it', guard, () => openSaveReopen(file));
    // MIDI files have no reader of their own outside the open
    if (file.startsWith('midi/')) return;

    it('passes the whole-score check as read', guard, () => {
      expect(() => checkScore(score())).not.toThrow();
    });

    it('has its score part written by our XML writer as the engine writes it', guard, () => {
      const gpif = gpifDocument(score());
      expect(gpif).not.toBeNull();
      expect(Buffer.from(xmlBytes(gpif!, true)).equals(new TextEncoder().encode(engineXmlText(gpif!, true)))).toBe(true);
    });

    // as the engine's converter gives it, it comes back unchanged
    it('packs to plain data and back unchanged', guard, () => {
      const s = score();
      relinkScore(s);
      const plain = scoreSnapshot(s);
      expect(unpackPlain(packPlain(plain))).toEqual(plain);
      if (s.tracks.length > 1) expect(unpackPlain(packPlain(plainOf(s, 1)))).toEqual(scoreSnapshot(unpackScore(packScore(s, 1))));
    });

    it('keeps its bars and tracks with two bars and a track added, saved, reopened and taken out again', guard, () => {
      const s = score();
      read = undefined;
      barsAndTrackRoundTrip(s);
    });

    it('keeps edits at the start of its tracks through a GP7 save and reopen', guard, ({ skip }) => {
      editsSurviveGp7(loadScoreBytes(corpusBytes(file)), skip);
    });
  });
}
