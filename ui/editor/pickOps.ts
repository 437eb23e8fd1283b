import { model } from '@coderline/alphatab';
import { cursorBeat, editStaff, isDrumTrack } from './cursor';
import { midiToArticulation } from './percussion';
import { openPitch, stringCountOf } from './scoreParts';
import { materialise, maxFret, noteOnString, previousBeatOf, setFret } from './noteOps';
import { type EditOp, trackScoped } from './ops';

/** A fretboard cell: removes that very note, else writes the fret on the clicked string. */
export function fretboardPick(string: number, fret: number): EditOp {
  return trackScoped((score, c, ctx) => {
    const at = { ...c, string };
    const beat = cursorBeat(score, at);
    const note = noteOnString(beat, string);
    if (beat && note && note.fret === fret) beat.removeNote(note);
    else setFret(fret)(score, at, ctx);
    return at;
  });
}

/** Drum lines tried when the cursor line is taken, top line first. */
const drumLines = [6, 5, 4, 3, 2, 1];

/**
 * A drum pad: removes that drum from the beat, else adds it on a free line. A
 * stringed track is left alone: a drum note there would give it a drum kit.
 */
export function drumPick(drum: number): EditOp {
  return trackScoped((score, c, ctx) => {
    if (!isDrumTrack(score, c)) return c;
    const beat = cursorBeat(score, c);
    if (!beat) return c;
    const same = beat.notes.find((n) => n.fret === drum);
    if (same) {
      beat.removeNote(same);
      return c;
    }
    materialise(beat, ctx);
    const line = [c.string, ...drumLines].find((s) => !noteOnString(beat, s));
    if (line === undefined) return c;
    const note = new model.Note();
    note.string = line;
    note.fret = drum;
    note.percussionArticulation = midiToArticulation(score.tracks[c.track], drum);
    beat.addNote(note);
    return { ...c, string: line };
  });
}

/** Average of the fretted (non-open) frets of a beat, or null without any. */
function handPosition(beat: model.Beat | null): number | null {
  const frets = (beat?.notes ?? []).map((n) => n.fret).filter((f) => f > 0);
  return frets.length > 0 ? frets.reduce((a, f) => a + f, 0) / frets.length : null;
}

/**
 * A piano key: removes the note sounding that pitch, else places it on the
 * handiest free string; on a drum track the key is a drum number.
 */
export function keyboardPick(pitch: number): EditOp {
  return trackScoped((score, c, ctx) => {
    const beat = cursorBeat(score, c);
    if (!beat) return c;
    if (isDrumTrack(score, c)) {
      // a lit key toggles off like a pad
      const same = beat.notes.find((n) => n.fret === pitch);
      if (same) {
        beat.removeNote(same);
        return c;
      }
      return setFret(pitch)(score, c, ctx);
    }
    const staff = editStaff(score, c.track);
    const sounding = beat.notes.find((n) => openPitch(staff, n.string) + n.fret === pitch);
    if (sounding) {
      beat.removeNote(sounding);
      return c;
    }
    const hand = handPosition(beat) ?? handPosition(previousBeatOf(score, c)) ?? 0;
    let best: { string: number; fret: number; cost: number } | null = null;
    for (let s = 1; s <= stringCountOf(staff); s++) {
      const fret = pitch - openPitch(staff, s);
      if (fret < 0 || fret > maxFret || noteOnString(beat, s)) continue;
      let cost = fret === 0 ? Math.min(hand, 3) : Math.abs(fret - hand);
      if (fret > 12) cost += 2 * (fret - 12);
      if (s === c.string) cost -= 0.5;
      if (!best || cost < best.cost) best = { string: s, fret, cost };
    }
    if (!best) return c;
    const at = { ...c, string: best.string };
    setFret(best.fret)(score, at, ctx);
    return at;
  });
}
