// What the instrument panel marks: the notes of the sounding or cursor beat,
// the secondary notes, and the state and text of one mark.
import type { model } from '@coderline/alphatab';
import { type Cursor, cursorBeat, editStaff } from '../editor/cursor';
import { openPitch } from '../editor/scoreParts';
import type { ViewSettings } from '../base/store';
import { type ChosenScale, noteName, scaleNoteLabel } from '../scales/scales';

export interface PanelNotes {
  beatNotes: Map<string, number>;
  extra: Map<string, number>;
  scale: ChosenScale | null;
  isPlaying: boolean;
}

export const placeKey = (string: number, fret: number): string => `${string}:${fret}`;
export const pitchKey = (pitch: number): string => `p:${pitch}`;

export function notePitch(staff: model.Staff, note: model.Note): number {
  return staff.isPercussion ? note.fret : openPitch(staff, note.string) + note.fret;
}

function mark(into: Map<string, number>, staff: model.Staff, beat: model.Beat | null | undefined): void {
  for (const note of beat?.notes ?? []) {
    if (note.isDead) continue;
    const p = notePitch(staff, note);
    into.set(placeKey(note.string, note.fret), p);
    into.set(pitchKey(p), p);
  }
}

type View = Pick<ViewSettings, 'showMode' | 'scale'>;

export function panelNotes(score: model.Score, cursor: Cursor, view: View, playing: readonly unknown[]): PanelNotes {
  const beatNotes = new Map<string, number>();
  const extra = new Map<string, number>();
  const staff = score.tracks[cursor.track] ? editStaff(score, cursor.track) : null;
  const sounding = (playing as model.Beat[]).filter((b) => b?.voice?.bar?.staff?.track?.index === cursor.track);
  if (staff) {
    for (const b of sounding) mark(beatNotes, staff, b);
    if (sounding.length === 0) {
      mark(beatNotes, staff, cursorBeat(score, cursor));
      const beats = staff.bars[cursor.bar]?.voices[0]?.beats ?? [];
      if (view.showMode === 'bar') for (const b of beats) mark(extra, staff, b);
      else if (view.showMode === 'next') {
        mark(extra, staff, cursor.beat + 1 < beats.length ? beats[cursor.beat + 1] : staff.bars[cursor.bar + 1]?.voices[0]?.beats[0]);
      }
    }
  }
  return { beatNotes, extra, scale: view.showMode === 'scale' ? view.scale : null, isPlaying: sounding.length > 0 };
}

export interface Mark {
  /** `play`, `beat`, `extra`, `scale` or none, with ` root` added. */
  state: string;
  text: string;
}

/** The mark of a fret cell or key with key `k` and pitch `p`; none when nothing marks it. */
export function markOf(notes: PanelNotes, k: string, p: number, view: Pick<ViewSettings, 'naming' | 'scaleLabel'>): Mark | null {
  const onBeat = notes.beatNotes.has(k);
  const onExtra = notes.extra.has(k);
  const scaleText = notes.scale ? scaleNoteLabel(notes.scale, p, view.scaleLabel) : null;
  const isRoot = !!notes.scale && (((p - notes.scale.root) % 12) + 12) % 12 === 0;
  let state = onBeat ? (notes.isPlaying ? 'play' : 'beat') : onExtra ? 'extra' : scaleText !== null ? 'scale' : '';
  if (isRoot && !onBeat) state = state ? `${state} root` : 'root';
  if (!onBeat && !onExtra && scaleText === null) return null;
  let text = '';
  if (onBeat) text = view.naming === 'none' ? '' : noteName(p);
  else if (scaleText !== null) text = scaleText;
  else if (onExtra && view.naming === 'all') text = noteName(p);
  return { state, text };
}
