// The document's two clipboards, both snapshots: whole bars (of one track or of
// all) and a run of beats of one track. The system clipboard is never used.
import { type Cursor, editStaff, editVoice } from './cursor';
import {
  type Bar,
  type Beat,
  type Score,
  type ScoreSnapshot,
  type Staff,
  type Track,
  cloneScore,
  linkFields,
  renewBeatIds,
  renewIds,
  scoreFromSnapshot,
  scoreSnapshot,
  trackSnapshot,
} from './model';
import { type EditOp, trackScoped } from './ops';
import { midiToArticulation } from './percussion';
import { insertBars, newBar } from './scoreParts';
import { type Pos, barSpan } from './selection';

export interface BarClip {
  source: ScoreSnapshot;
  from: number;
  to: number;
  /** Absent: bars of all tracks. */
  track?: number;
  stringCount: number;
  /** String count and drum flag of every track of the source, for the all-tracks check. */
  shapes: TrackShape[];
}

export interface BeatClip {
  source: ScoreSnapshot;
  from: Pos;
  to: Pos;
  stringCount: number;
}

interface TrackShape {
  strings: number;
  drums: boolean;
}

// the paste itself, reached with no bars copied; the Paste Bars command says copyBarsFirstText
export const nothingToPaste = 'Nothing to paste.';
export const stringsDiffer = 'The source and destination tracks must have the same number of strings.';
export const tracksDiffer = 'Bars of all tracks can only be pasted into a score with the same number of tracks.';
export const allStringsDiffer = 'Bars of all tracks can only be pasted into tracks with the same strings.';

const tuningLength = (staff: Staff) => staff.tuning.length;
const shapeOf = (track: Track): TrackShape => ({
  strings: tuningLength(track.staves[0]),
  drums: track.staves[0].isPercussion,
});

// ---- bars ---------------------------------------------------------------------

export function makeBarClip(score: Score, from: number, to: number, track?: number): BarClip {
  return {
    source: scoreSnapshot(score),
    from,
    to,
    track,
    stringCount: track === undefined ? 0 : tuningLength(editStaff(score, track)),
    shapes: score.tracks.map(shapeOf),
  };
}

export function checkBarPaste(score: Score, clip: BarClip, cursor: Cursor): string | null {
  if (clip.track !== undefined) {
    return tuningLength(editStaff(score, cursor.track)) !== clip.stringCount ? stringsDiffer : null;
  }
  if (clip.shapes.length !== score.tracks.length) return tracksDiffer;
  // a guitar's bars on a bass would leave notes on strings that do not exist
  const fits = score.tracks.every((t, i) => {
    const shape = shapeOf(t);
    return shape.strings === clip.shapes[i].strings && shape.drums === clip.shapes[i].drums;
  });
  return fits ? null : allStringsDiffer;
}

/**
 * Notes moved into another track: on a drum track each plays the drum its fret
 * names, looked up in that track's own list; elsewhere a note has no drum.
 */
function fitNotes(beats: Iterable<Beat>, track: Track, staff: Staff): void {
  for (const beat of beats)
    for (const note of beat.notes) {
      note.percussionArticulation = staff.isPercussion ? midiToArticulation(track, note.fret) : -1;
    }
}

const beatsOf = (bar: Bar): Beat[] => bar.voices.flatMap((v) => v.beats);

const markFlags = ['isTieDestination', 'isHammerPullOrigin', 'slideOutType'] as const;

const notesOf = (bar: Bar) => beatsOf(bar).flatMap((b) => b.notes);

/**
 * The clip's bars `times` over, as one new score whose master bars and staves
 * hold only them, parsed once however many repetitions there are. Links reach
 * outside the range, so they are dropped and the relink finds them again from
 * the notes' own marks; the parse strips marks whose partner lies outside the
 * range, which are put back.
 */
function repeatedClip(clip: BarClip, times: number): Score {
  const copy = scoreFromSnapshot(clip.source);
  if (clip.track !== undefined) copy.tracks = [copy.tracks[clip.track]];
  const repeat = <T>(list: T[]): T[] => {
    const part = list.slice(clip.from, clip.to + 1);
    const out: T[] = [];
    for (let k = 0; k < times; k++) out.push(...part);
    return out;
  };
  for (const track of copy.tracks)
    for (const staff of track.staves)
      for (const bar of staff.bars.slice(clip.from, clip.to + 1))
        for (const note of notesOf(bar)) {
          const links = note as unknown as Record<string, unknown>;
          for (const field of linkFields) links[field] = null;
        }
  copy.masterBars = repeat(copy.masterBars);
  for (const track of copy.tracks) for (const staff of track.staves) staff.bars = repeat(staff.bars);
  const out = cloneScore(copy);
  out.tracks.forEach((track, t) =>
    track.staves.forEach((staff, r) =>
      staff.bars.forEach((bar, i) => {
        const from = notesOf(copy.tracks[t].staves[r].bars[i]);
        notesOf(bar).forEach((note, j) => {
          for (const flag of markFlags) (note as unknown as Record<string, unknown>)[flag] = from[j][flag];
        });
      }),
    ),
  );
  return out;
}

export function pasteBarsOp(clip: BarClip, mode: 'insert' | 'replace', times: number): EditOp {
  return (score, c) => {
    const n = clip.to - clip.from + 1;
    const total = n * times;
    const s = c.bar;
    if (mode === 'insert') insertBars(score, s, total);
    else if (s + total > score.masterBars.length) {
      insertBars(score, score.masterBars.length, s + total - score.masterBars.length);
    }
    const copy = repeatedClip(clip, times);
    for (let i = 0; i < total; i++) {
      const target = s + i;
      if (clip.track === undefined) {
        const mb = score.masterBars[target];
        mb.timeSignatureNumerator = copy.masterBars[i].timeSignatureNumerator;
        mb.timeSignatureDenominator = copy.masterBars[i].timeSignatureDenominator;
        score.tracks.forEach((track, t) =>
          track.staves.forEach((staff, r) => {
            const bar = copy.tracks[t]?.staves[r]?.bars[i];
            if (bar) fitNotes(beatsOf(bar), track, staff);
            staff.bars[target] = bar ? renewIds(bar) : newBar();
          }),
        );
      } else {
        const track = score.tracks[c.track];
        const staff = track.staves[0];
        const bar = renewIds(copy.tracks[0].staves[0].bars[i]);
        fitNotes(beatsOf(bar), track, staff);
        staff.bars[target] = bar;
      }
    }
    return { ...c, beat: 0 };
  };
}

// ---- beats --------------------------------------------------------------------

export function makeBeatClip(score: Score, track: number, from: Pos, to: Pos): BeatClip {
  return {
    source: trackSnapshot(score, track),
    from: { ...from },
    to: { ...to },
    stringCount: tuningLength(editStaff(score, track)),
  };
}

export function clipBeats(clip: BeatClip): Beat[] {
  const copy = scoreFromSnapshot(clip.source);
  const beats: Beat[] = [];
  for (let bar = clip.from.bar; bar <= clip.to.bar; bar++) {
    const [first, last] = barSpan(copy, 0, clip.from, clip.to, bar);
    const voice = copy.tracks[0].staves[0].bars[bar]?.voices[0];
    for (let i = first; voice && i <= last; i++) {
      const beat = voice.beats[i];
      if (beat && !beat.isEmpty) beats.push(renewBeatIds(beat));
    }
  }
  return beats;
}

export function checkBeatPaste(score: Score, clip: BeatClip | null, track: number): string | null {
  if (!clip) return nothingToPaste;
  return tuningLength(editStaff(score, track)) !== clip.stringCount ? stringsDiffer : null;
}

export function pasteBeatsOp(clip: BeatClip): EditOp {
  return trackScoped((score, c) => {
    const beats = clipBeats(clip);
    if (beats.length === 0) return c;
    const track = score.tracks[c.track];
    fitNotes(beats, track, track.staves[0]);
    const voice = editVoice(score, c.track, c.bar);
    const replaced = voice.beats[c.beat]?.isEmpty ? 1 : 0;
    voice.beats.splice(c.beat, replaced, ...beats);
    return { ...c, beat: c.beat + beats.length - 1 };
  });
}
