// Test fixtures: scores from one line of the engine's text notation, and corpus files.
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { LogLevel, Logger, exporter, importer, model } from '@coderline/alphatab';
import { engineSettings, keepIdCounters, relinkScore, type Score } from '../editor/model';
import { loadScoreBytes, midiToArticulation, newScore, newTrack } from '../editor/scoreParts';

// refused files are part of the tests; the engine would log each one
Logger.logLevel = LogLevel.None;

/** A finished score from alphaTex; in alphaTex "3.6" is fret 3 on model string 1 (low E). */
export function tex(source: string): Score {
  return keepIdCounters(() => {
    const parser = new importer.AlphaTexImporter();
    parser.initFromString(source, engineSettings);
    const score = parser.readScore();
    // the importer hands out the engine's preset tuning arrays: in-place edits would change them
    for (const track of score.tracks)
      for (const staff of track.staves) {
        const t = staff.stringTuning;
        staff.stringTuning = new model.Tuning(t.name, [...t.tunings], t.isStandard);
      }
    return score;
  });
}

/** Saves with the GP7 exporter and reads the bytes back. */
export function roundTrip(score: Score): Score {
  return loadScoreBytes(new exporter.Gp7Exporter().export(score, engineSettings));
}

/** The project's copy of the test corpus (tests/corpus); a missing file fails the test that wants it. */
export const corpusDir = join(__dirname, '../../tests/corpus');

export function corpusPath(path: string): string {
  const full = join(corpusDir, path);
  if (!existsSync(full)) throw new Error(`test corpus file missing: tests/corpus/${path} (the corpus is part of the project)`);
  return full;
}

export function corpusBytes(path: string): Uint8Array {
  return new Uint8Array(readFileSync(corpusPath(path)));
}

const scoreExtensions = /\.(gp3|gp4|gp5|gpx|gp|xml|musicxml|mxl|capx)$/i;

/** Every score file of the corpus (MIDI and audio are not scores), relative to it. */
export function corpusScores(): string[] {
  const out: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (scoreExtensions.test(name)) out.push(relative(corpusDir, path));
    }
  };
  walk(corpusPath('.'));
  return out;
}

/** Frets of voice 0 of staff 0 of a track, bar by bar, "fret.string" per note. */
export function frets(score: Score, t = 0): string[][] {
  return score.tracks[t].staves[0].bars.map((bar) =>
    bar.voices[0].beats.map((beat) => (beat.isEmpty ? '_' : beat.notes.map((n) => `${n.fret}.${n.string}`).join('+') || 'r')),
  );
}

/** A score with one drum track whose bar 0 holds one quarter per list of General MIDI drum keys. */
export function drumScore(...beats: number[][]): Score {
  const score = newScore();
  score.tracks.length = 0;
  score.addTrack(newTrack(score, { name: 'Drums', percussion: true }));
  const track = score.tracks[0];
  const voice = track.staves[0].bars[0].voices[0];
  voice.beats.length = 0;
  for (const keys of beats) {
    const beat = new model.Beat();
    beat.duration = model.Duration.Quarter;
    for (const key of keys) {
      const note = new model.Note();
      note.percussionArticulation = midiToArticulation(track, key);
      beat.addNote(note);
    }
    voice.addBeat(beat);
  }
  relinkScore(score);
  return score;
}

/** One letter a beat, bars apart: L rings, . does not. */
export const ringing = (s: Score) =>
  s.tracks[0].staves[0].bars.map((b) => b.voices[0].beats.map((beat) => (beat.isLetRing ? 'L' : '.')).join('')).join(' ');

/** Where a let-ring line ends: the text score and the beats that ring. */
export const letRingCases: [string, string, string][] = [
  ['to the end of the track, empty bars after', ':4 3.3 5.3{lr} r r | :1 r | r', '.L.. . .'],
  ['across empty bars to a later let-ring note', ':4 5.3{lr} r r r | :1 r | :4 7.3{lr} r 3.3 r', 'L... . L...'],
  ['over rests between let-ring notes in a bar', ':4 5.3{lr} r 7.3{lr} r | :1 r', 'LLL. .'],
  ['up to a note that does not ring', ':4 5.3{lr} r r r | :4 3.3 r r r', 'L... ....'],
];
