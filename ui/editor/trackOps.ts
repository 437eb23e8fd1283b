// Edits of the track list, of one track's properties and of the score's header,
// and fitPitches, the string assignment they share with the MIDI import.
import { model } from '@coderline/alphatab';
import { type Cursor, editStaff } from './cursor';
import type { Beat, Score, Staff } from './model';
import { type EditOp, trackScoped } from './ops';
import { type TrackSpec, applyClef, makeTuning, newTrack, stringCountOf } from './scoreParts';

export interface TrackProps {
  name: string;
  /** MIDI pitches, top string first. */
  tuning: readonly number[];
  capo: number;
  program: number;
  /** "#" and six hexadecimal digits, or empty to keep the colour. */
  color: string;
}

export interface PitchFit {
  string: number;
  fret: number;
}

export interface ScoreInfo {
  title: string;
  subTitle: string;
  artist: string;
  album: string;
  words: string;
  music: string;
  copyright: string;
  tab: string;
  instructions: string;
  notices: string;
}

export const scoreInfoFields: readonly (keyof ScoreInfo)[] = [
  'title',
  'subTitle',
  'artist',
  'album',
  'words',
  'music',
  'copyright',
  'tab',
  'instructions',
  'notices',
];

/**
 * Puts pitches on distinct strings at the lowest frets, highest pitch first; on
 * equal frets the string nearer the top line wins. A pitch that fits nowhere gets null.
 */
export function fitPitches(
  pitches: readonly number[],
  tuning: readonly number[],
  capo = 0,
  maxFret = 24,
): (PitchFit | null)[] {
  const n = tuning.length;
  const open = (s: number) => tuning[n - s] + capo;
  const order = pitches.map((p, i) => ({ p, i })).sort((a, b) => b.p - a.p || a.i - b.i);
  const taken = new Set<number>();
  const result: (PitchFit | null)[] = pitches.map(() => null);
  for (const { p, i } of order) {
    let best: PitchFit | null = null;
    for (let s = n; s >= 1; s--) {
      if (taken.has(s)) continue;
      const fret = p - open(s);
      if (fret < 0 || fret > maxFret) continue;
      if (!best || fret < best.fret) best = { string: s, fret };
    }
    if (best) {
      taken.add(best.string);
      result[i] = best;
    }
  }
  return result;
}

/** Sounding pitches without capo, then new strings and frets; notes that fit nowhere leave the beat. */
function refit(beat: Beat, pitches: number[], tuning: readonly number[], maxFret: number): void {
  const fits = fitPitches(pitches, tuning, 0, maxFret);
  const notes = [...beat.notes];
  notes.forEach((note, i) => {
    const fit = fits[i];
    if (fit) {
      note.string = fit.string;
      note.fret = fit.fret;
    } else {
      beat.removeNote(note);
    }
  });
}

function openWithoutCapo(tuning: readonly number[], s: number): number {
  return tuning[tuning.length - s];
}

function eachBeat(staff: Staff, fn: (beat: Beat) => void): void {
  for (const bar of staff.bars) for (const voice of bar.voices) for (const beat of voice.beats) fn(beat);
}

// ---- tracks -------------------------------------------------------------------

// Adding or deleting a track changes every system, also before the cursor: the
// view redraws from the start (header).
export function addTrackAt(spec: TrackSpec, index: number): EditOp {
  const op: EditOp = (score, c) => {
    const track = newTrack(score, spec);
    const at = Math.max(0, Math.min(index, score.tracks.length));
    score.tracks.splice(at, 0, track);
    score.tracks.forEach((t, r) => {
      t.index = r;
      t.score = score;
    });
    return { track: at, bar: c.bar, beat: 0, string: stringCountOf(track.staves[0]) };
  };
  op.header = true;
  return op;
}

export const deleteTrack: EditOp = Object.assign(
  (score: Score, c: Cursor): Cursor => {
    if (score.tracks.length <= 1) return c;
    score.tracks.splice(c.track, 1);
    const track = Math.min(c.track, score.tracks.length - 1);
    return { ...c, track, beat: 0 };
  },
  { header: true },
);

function sameTuning(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((p, i) => p === b[i]);
}

/** A colour text the engine can read, or null; an unreadable one must never be stored. */
function colorOf(text: string): model.Color | null {
  if (!/^#[0-9a-fA-F]{6}$/.test(text)) return null;
  try {
    return model.Color.fromJson(text);
  } catch {
    return null;
  }
}

export function setTrackProps(props: TrackProps): EditOp {
  const op: EditOp = (score, c) => {
    const track = score.tracks[c.track];
    const staff = track.staves[0];
    track.name = props.name;
    track.shortName = props.name.substring(0, 10);
    if (track.playbackInfo.program !== props.program) {
      track.playbackInfo.program = props.program;
      applyClef(track);
    }
    if (!staff.isPercussion) {
      const old = [...staff.tuning];
      if (!sameTuning(old, props.tuning) || staff.capo !== props.capo) {
        staff.stringTuning = makeTuning(props.tuning);
        staff.capo = props.capo;
        if (old.length !== props.tuning.length) {
          eachBeat(staff, (beat) => {
            const pitches = beat.notes.map((n) => openWithoutCapo(old, n.string) + n.fret);
            refit(beat, pitches, props.tuning, 24);
          });
        }
      }
    }
    const color = props.color ? colorOf(props.color) : null;
    if (color) track.color = color;
    return c;
  };
  op.header = true;
  return op;
}

/** Every bar of the track changes, those before the cursor too: header, so all is redrawn. */
export function transposeTrack(semitones: number): EditOp {
  const op: EditOp = trackScoped<EditOp>((score, c) => {
    const staff = editStaff(score, c.track);
    if (staff.isPercussion) return c;
    const tuning = [...staff.tuning];
    eachBeat(staff, (beat) => {
      if (beat.notes.every((n) => n.fret + semitones >= 0 && n.fret + semitones <= 30)) {
        for (const note of beat.notes) note.fret += semitones;
      } else {
        const pitches = beat.notes.map((n) => openWithoutCapo(tuning, n.string) + n.fret + semitones);
        refit(beat, pitches, tuning, 30);
      }
    });
    return c;
  });
  op.header = true;
  return op;
}

// ---- score information -----------------------------------------------------------

export function setScoreInfo(info: ScoreInfo): EditOp {
  const op: EditOp = (score: Score, c) => {
    for (const field of scoreInfoFields) score[field] = info[field] ?? '';
    return c;
  };
  op.header = true;
  return op;
}
