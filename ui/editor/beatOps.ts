import { model } from '@coderline/alphatab';
import { cursorBeat } from './cursor';
import { copyBarDeep } from './model';
import { placeholderBeat, restLike } from './scoreParts';
import { deleteNote, materialise, voiceAt } from './noteOps';
import { type EditOp, trackScoped } from './ops';

const { Duration, GraceType } = model;

/** An independent copy of a beat of the cursor bar, with fresh ids. */
function copyOfBeat(score: model.Score, track: number, bar: number, beat: number): model.Beat | null {
  return copyBarDeep(score, track, bar).voices[0]?.beats[beat] ?? null;
}

/** Adds a grace copy before the cursor beat, or removes the grace beat standing there. */
export const toggleGrace: EditOp = trackScoped((score, c) => {
  const voice = voiceAt(score, c.track, c.bar);
  const beat = cursorBeat(score, c);
  if (!voice || !beat) return c;
  const before = c.beat > 0 ? voice.beats[c.beat - 1] : undefined;
  if (before && before.graceType !== GraceType.None) {
    voice.beats.splice(c.beat - 1, 1);
    return { ...c, beat: c.beat - 1 };
  }
  if (beat.notes.length === 0) return c;
  const grace = copyOfBeat(score, c.track, c.bar, c.beat);
  if (!grace) return c;
  grace.graceType = GraceType.BeforeBeat;
  grace.duration = Duration.ThirtySecond;
  grace.dots = 0;
  grace.tupletNumerator = -1;
  grace.tupletDenominator = -1;
  grace.text = null;
  grace.chordId = null;
  voice.beats.splice(c.beat, 0, grace);
  return { ...c, beat: c.beat + 1 };
});

/** Inserts a rest like the cursor beat before it; a placeholder only becomes a rest. */
export const insertBeat: EditOp = trackScoped((score, c, ctx) => {
  const voice = voiceAt(score, c.track, c.bar);
  const beat = cursorBeat(score, c);
  if (!voice || !beat) return c;
  if (beat.isEmpty) materialise(beat, ctx);
  else voice.beats.splice(c.beat, 0, restLike(beat));
  return c;
});

/** Removes the cursor beat; an emptied voice gets a placeholder back. */
export const deleteBeat: EditOp = trackScoped((score, c, ctx) => {
  const voice = voiceAt(score, c.track, c.bar);
  if (!voice || !voice.beats[c.beat]) return c;
  voice.beats.splice(c.beat, 1);
  if (voice.beats.length === 0) voice.beats.push(placeholderBeat(ctx.duration));
  return { ...c, beat: Math.min(c.beat, voice.beats.length - 1) };
});

/** Deletes a rest or placeholder beat, else the cursor note. */
export const deleteNoteOrRest: EditOp = trackScoped((score, c, ctx) => {
  const beat = cursorBeat(score, c);
  if (!beat) return c;
  const op = beat.isEmpty || beat.notes.length === 0 ? deleteBeat : deleteNote;
  return op(score, c, ctx);
});

/** Deletes the cursor beat and steps back onto the beat before it. */
export const backspaceBeat: EditOp = trackScoped((score, c, ctx) => {
  const after = deleteBeat(score, c, ctx);
  if (c.beat > 0) return { ...after, beat: c.beat - 1 };
  if (c.bar > 0) {
    const beats = voiceAt(score, c.track, c.bar - 1)?.beats.length ?? 1;
    return { ...after, bar: c.bar - 1, beat: Math.max(0, beats - 1) };
  }
  return { ...after, beat: 0 };
});

/** Appends a rest like the bar's last beat and moves onto it. */
export const addBeatAtEnd: EditOp = trackScoped((score, c) => {
  const voice = voiceAt(score, c.track, c.bar);
  if (!voice) return c;
  voice.beats.push(restLike(voice.beats[voice.beats.length - 1]));
  return { ...c, beat: voice.beats.length - 1 };
});

/** Appends an independent copy of the cursor beat to its bar and moves onto it. */
export const copyBeatToEnd: EditOp = trackScoped((score, c) => {
  const voice = voiceAt(score, c.track, c.bar);
  if (!voice || !cursorBeat(score, c)) return c;
  const copy = copyOfBeat(score, c.track, c.bar, c.beat);
  if (!copy) return c;
  voice.beats.push(copy);
  return { ...c, beat: voice.beats.length - 1 };
});
