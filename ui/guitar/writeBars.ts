// Writes transcribed segments into the bars of the cursor's track.
import { model } from '@coderline/alphatab';
import { editStaff } from '../editor/cursor';
import type { Beat } from '../editor/model';
import { trackScoped, type EditOp } from '../editor/ops';
import { placeholderBeat } from '../editor/scoreParts';
import { beatTicks, splitDuration, tripletBeats, type Fingering, type Segment } from './transcribe';

interface Piece {
  from: number;
  to: number;
  segment: number | null;
  tied: boolean;
}

const isGrace = (b: Beat) => b.graceType !== model.GraceType.None;

export function writeTakeBars(
  segments: readonly Segment[],
  fingerings: readonly Fingering[],
  firstBar: number,
  lastBar: number,
  offset: number,
): EditOp {
  return trackScoped((score, cursor) => {
    const staff = editStaff(score, cursor.track);
    const last = Math.min(lastBar, score.masterBars.length - 1);
    for (let b = firstBar; b <= last; b++) {
      const mb = score.masterBars[b];
      const bar = staff.bars[b];
      const start = mb.start;
      const length = mb.calculateDuration();
      const beat = beatTicks(mb.timeSignatureNumerator, mb.timeSignatureDenominator);
      const keep = b === firstBar ? Math.min(offset, length) : 0;
      const voice = bar.voices[0];
      const kept: Beat[] = [];
      let keptEnd = 0;
      if (keep > 0) {
        for (const old of voice.beats) {
          if (old.isEmpty) continue;
          const d = isGrace(old) ? 0 : old.playbackDuration;
          if (keptEnd + d > keep) break;
          kept.push(old);
          keptEnd += d;
        }
      }
      const pieces: Piece[] = [];
      let at = keptEnd;
      if (keep > at) {
        pieces.push({ from: at, to: keep, segment: null, tied: false });
        at = keep;
      }
      segments.forEach((s, i) => {
        if (s.end <= start || s.start >= start + length) return;
        const from = Math.max(s.start - start, keep);
        const to = Math.min(s.end - start, length);
        if (to <= from) return;
        if (from > at) pieces.push({ from: at, to: from, segment: null, tied: false });
        pieces.push({ from, to, segment: i, tied: s.start < start });
        at = to;
      });
      if (at < length) pieces.push({ from: at, to: length, segment: null, tied: false });
      const triplets = tripletBeats(pieces.flatMap((p) => [p.from, p.to]), beat);
      const beats: Beat[] = [...kept];
      for (const p of pieces) {
        const fingering = p.segment === null ? null : fingerings[p.segment];
        splitDuration(p.from, p.to, beat, length, triplets).forEach((value, k) => {
          const nb = new model.Beat();
          nb.duration = value.duration;
          nb.dots = value.dots;
          if (value.triplet) {
            nb.tupletNumerator = 3;
            nb.tupletDenominator = 2;
          }
          for (const f of fingering?.notes ?? []) {
            const note = new model.Note();
            note.string = f.string;
            note.fret = f.fret;
            note.isDead = fingering!.dead;
            note.isTieDestination = !fingering!.dead && (k > 0 || p.tied);
            nb.addNote(note);
          }
          beats.push(nb);
        });
      }
      if (beats.length === 0) beats.push(placeholderBeat(model.Duration.Quarter));
      voice.beats.length = 0;
      for (const nb of beats) voice.addBeat(nb);
      if (keep === 0)
        for (let vi = 1; vi < bar.voices.length; vi++) {
          bar.voices[vi].beats.length = 0;
          bar.voices[vi].addBeat(placeholderBeat(model.Duration.Quarter));
        }
    }
    return cursor;
  });
}

/** The first voice of bars as short text: "|4:1/0 8r". */
export function describeBars(staffBars: { voices: { beats: Beat[] }[] }[], from: number, to: number): string {
  const out: string[] = [];
  for (let b = Math.max(0, from); b <= to && b < staffBars.length; b++) {
    const beats = staffBars[b].voices[0].beats.map((bt) => {
      let s = String(bt.duration) + '.'.repeat(bt.dots) + (bt.tupletNumerator === 3 ? 't' : '');
      if (bt.isRest || bt.notes.length === 0) s += 'r';
      else
        s += ':' + bt.notes.map((n) => (n.isTieDestination ? '~' : '') + (n.isDead ? 'x' : '') + `${n.string}/${n.fret}`).join(',');
      return s;
    });
    out.push('|' + beats.join(' '));
  }
  return out.join(' ');
}
