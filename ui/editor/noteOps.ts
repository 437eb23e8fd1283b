import { model } from '@coderline/alphatab';
import { type Cursor, cursorBeat, cursorNote, editStaff, isDrumTrack } from './cursor';
import { midiToArticulation } from './percussion';
import { openPitch, stringCountOf } from './scoreParts';
import { type EditContext, type EditOp, trackScoped } from './ops';

/** Highest fret any string shift or semitone step may reach. */
export const maxFret = 30;

/**
 * A placeholder becomes a real beat of the entry duration once something is
 * written into it; its dots and tuplet stay.
 */
export function materialise(beat: model.Beat, ctx: EditContext): void {
  if (!beat.isEmpty) return;
  beat.isEmpty = false;
  beat.duration = ctx.duration;
}

/** Voice 0 of a bar of a track's staff 0, or null when the bar does not exist. */
export function voiceAt(score: model.Score, t: number, b: number): model.Voice | null {
  return score.tracks[t]?.staves[0]?.bars[b]?.voices[0] ?? null;
}

/** The note on a string (or drum line) of a beat, searched in the note list itself. */
export function noteOnString(beat: model.Beat | null | undefined, string: number): model.Note | null {
  if (!beat) return null;
  for (const note of beat.notes) if (note.string === string) return note;
  return null;
}

/**
 * The beat before the cursor beat in voice 0: within the bar, else the last beat
 * of the previous bar. Grace and placeholder beats count.
 */
export function previousBeatOf(score: model.Score, c: Cursor): model.Beat | null {
  if (c.beat > 0) return voiceAt(score, c.track, c.bar)?.beats[c.beat - 1] ?? null;
  if (c.bar === 0) return null;
  const beats = voiceAt(score, c.track, c.bar - 1)?.beats ?? [];
  return beats[beats.length - 1] ?? null;
}

function removeAllNotes(beat: model.Beat): void {
  for (const note of [...beat.notes]) beat.removeNote(note);
}

function addNewNote(beat: model.Beat, string: number, fret: number): model.Note {
  const note = new model.Note();
  note.string = string;
  note.fret = fret;
  beat.addNote(note);
  return note;
}

/** Writes a fret (a drum number on a drum track) on the cursor string. */
export function setFret(fret: number): EditOp {
  return trackScoped((score, c, ctx) => {
    const beat = cursorBeat(score, c);
    if (!beat) return c;
    materialise(beat, ctx);
    const existing = noteOnString(beat, c.string);
    if (isDrumTrack(score, c)) {
      const note = existing ?? new model.Note();
      note.percussionArticulation = midiToArticulation(score.tracks[c.track], fret);
      note.fret = fret;
      if (!existing) {
        note.string = c.string;
        beat.addNote(note);
      }
    } else if (existing) {
      existing.fret = fret;
      existing.isDead = false;
      existing.isTieDestination = false;
    } else {
      addNewNote(beat, c.string, fret);
    }
    return c;
  });
}

/** Removes the cursor note; a beat left without notes is a rest of its own duration. */
export const deleteNote: EditOp = trackScoped((score, c) => {
  const beat = cursorBeat(score, c);
  const note = noteOnString(beat, c.string);
  if (beat && note) beat.removeNote(note);
  return c;
});

/** Turns the cursor beat into a rest (a placeholder into one of the entry duration). */
export const makeRest: EditOp = trackScoped((score, c, ctx) => {
  const beat = cursorBeat(score, c);
  if (!beat) return c;
  materialise(beat, ctx);
  removeAllNotes(beat);
  return c;
});

/** Moves the cursor note one string up or down, keeping its pitch. */
export function shiftString(delta: number): EditOp {
  return trackScoped((score, c) => {
    if (isDrumTrack(score, c)) return c;
    const beat = cursorBeat(score, c);
    const note = noteOnString(beat, c.string);
    if (!beat || !note) return c;
    const staff = editStaff(score, c.track);
    const target = c.string + delta;
    if (target < 1 || target > stringCountOf(staff) || noteOnString(beat, target)) return c;
    const fret = openPitch(staff, c.string) + note.fret - openPitch(staff, target);
    if (fret < 0 || fret > maxFret) return c;
    beat.noteStringLookup.delete(note.string);
    note.string = target;
    note.fret = fret;
    // the relink would tie the moved note to whatever the new string held before,
    // and the note tied from it to an older note on the old string
    note.isTieDestination = false;
    if (note.tieDestination) note.tieDestination.isTieDestination = false;
    return { ...c, string: target };
  });
}

/** Raises or lowers the cursor note by a semitone; a drum note steps through the kit. */
export function shiftSemitone(delta: number): EditOp {
  return trackScoped((score, c) => {
    const note = cursorNote(score, c);
    if (!note) return c;
    if (isDrumTrack(score, c)) {
      const kitSize = score.tracks[c.track].percussionArticulations.length;
      let index = Math.max(0, note.percussionArticulation + delta);
      if (kitSize > 0) index = Math.min(kitSize - 1, index);
      if (index === note.percussionArticulation) return c;
      note.percussionArticulation = index;
    } else {
      const fret = Math.min(maxFret, Math.max(0, note.fret + delta));
      if (fret === note.fret) return c;
      note.fret = fret;
    }
    // a tie would hand the old fret back to the note at the relink
    note.isTieDestination = false;
    return c;
  });
}

/** Flips the tie of the cursor note, or ties a new note to the previous beat's note on the string. */
export const tieNote: EditOp = trackScoped((score, c, ctx) => {
  if (isDrumTrack(score, c)) return c;
  const beat = cursorBeat(score, c);
  if (!beat) return c;
  const note = noteOnString(beat, c.string);
  if (note) {
    note.isTieDestination = !note.isTieDestination;
    return c;
  }
  const origin = noteOnString(previousBeatOf(score, c), c.string);
  if (!origin) return c;
  materialise(beat, ctx);
  addNewNote(beat, c.string, origin.fret).isTieDestination = true;
  return c;
});

/** Replaces the cursor beat with notes tied to every note of the previous beat. */
export const tieBeat: EditOp = trackScoped((score, c, ctx) => {
  if (isDrumTrack(score, c)) return c;
  const beat = cursorBeat(score, c);
  const previous = previousBeatOf(score, c);
  if (!beat || !previous || previous.notes.length === 0) return c;
  materialise(beat, ctx);
  removeAllNotes(beat);
  for (const origin of previous.notes) addNewNote(beat, origin.string, origin.fret).isTieDestination = true;
  return c;
});
