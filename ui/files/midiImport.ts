// Standard MIDI Files into an editable tablature score: bars from the time
// signatures, tempo automations, notes snapped to straight and triplet
// sixteenths, chords, note values with ties, strings and frets, drums.
import { Midi } from '@tonejs/midi';
import { model } from '@coderline/alphatab';
import { cloneScore, type Bar, type Beat, type Score, type Track } from '../editor/model';
import { midiToArticulation, newBar, newTrack, presetTunings } from '../editor/scoreParts';
import { fitPitches } from '../editor/trackOps';
import { type NoteValue, noteValues, ticksPerQuarter, wholeTicks } from '../editor/noteValues';
import { OpenRefusal, maxBars, maxNotes, maxTrackBars } from './scoreCheck';

const { Duration } = model;

const gridStep = 80;
const minNoteTicks = 120;

/** The values the import writes: down to a thirty-second, dotted down to a sixteenth. */
export const durationPieces: readonly NoteValue[] = noteValues.filter(
  (v) => v.duration <= Duration.ThirtySecond && !(v.dots > 0 && v.duration === Duration.ThirtySecond),
);

/** The nearest straight sixteenth, unless the nearest triplet one is more than 1.5 times closer. */
export function quantizeTick(tick: number): number {
  const straight = Math.floor(tick / 240 + 0.5) * 240;
  const triplet = Math.floor(tick / 160 + 0.5) * 160;
  return Math.abs(triplet - tick) * 1.5 < Math.abs(straight - tick) ? triplet : straight;
}

export function splitTicks(length: number): NoteValue[] {
  const pieces: NoteValue[] = [];
  let left = length;
  while (left >= gridStep) {
    const piece =
      durationPieces.find((p) => p.ticks <= left && (left - p.ticks) % gridStep === 0) ??
      durationPieces[durationPieces.length - 1];
    pieces.push(piece);
    left -= piece.ticks;
  }
  return pieces;
}

interface Group {
  start: number;
  end: number;
  pitches: number[];
}

function beatOf(piece: NoteValue): Beat {
  const beat = new model.Beat();
  beat.isEmpty = false;
  beat.duration = piece.duration;
  beat.dots = piece.dots;
  if (piece.triplet) {
    beat.tupletNumerator = 3;
    beat.tupletDenominator = 2;
  }
  return beat;
}

/** Note-on events of every track chunk, counted from the bytes; a damaged chunk counts up to its fault. */
export function countNoteOns(bytes: Uint8Array): number {
  let count = 0;
  let at = 0;
  const u32 = (i: number) => ((bytes[i] << 24) | (bytes[i + 1] << 16) | (bytes[i + 2] << 8) | bytes[i + 3]) >>> 0;
  while (at + 8 <= bytes.length) {
    const isTrack = bytes[at] === 0x4d && bytes[at + 1] === 0x54 && bytes[at + 2] === 0x72 && bytes[at + 3] === 0x6b;
    const end = Math.min(bytes.length, at + 8 + u32(at + 4));
    let i = at + 8;
    at = end;
    if (!isTrack) continue;
    const vlq = () => {
      let v = 0;
      for (let n = 0; n < 4 && i < end; n++) {
        const b = bytes[i++];
        v = v * 128 + (b & 0x7f);
        if (b < 0x80) break;
      }
      return v;
    };
    // the reader keeps the running status across meta and system events
    let status = 0;
    while (i < end) {
      vlq();
      const first = bytes[i];
      if (first >= 0xf0) {
        i += first === 0xff ? 2 : 1;
        const skip = vlq();
        i += skip;
        continue;
      }
      if (first >= 0x80) {
        status = first;
        i++;
      }
      if (status === 0) break;
      const kind = status >> 4;
      if (kind === 0x9 && bytes[i + 1] > 0) count++;
      i += kind === 0xc || kind === 0xd ? 1 : 2;
    }
  }
  return count;
}

/** The reader's failures are sometimes bare texts: always an error with a message. */
function readMidi(bytes: Uint8Array): Midi {
  // the reader's time grows faster than its notes: count them before it runs
  if (countNoteOns(bytes) > maxNotes) throw new OpenRefusal(`the file holds more than ${maxNotes} notes.`);
  let file: Midi;
  try {
    file = new Midi(bytes);
  } catch (e) {
    throw e instanceof Error ? e : new Error(typeof e === 'string' ? e : 'Not a readable MIDI file');
  }
  const ppq = file.header.ppq;
  if (ppq === 0) throw new OpenRefusal('the file gives a quarter note 0 ticks: its header is damaged.');
  if (!(typeof ppq === 'number' && ppq > 0)) {
    // the division counts SMPTE frames: there is no beat to lay bars on
    throw new Error('The file counts time in SMPTE frames, not in beats; only beat-based MIDI files can be imported');
  }
  return file;
}

function octaveInto(pitch: number, low: number, high: number): number {
  let p = pitch;
  while (p < low) p += 12;
  while (p > high) p -= 12;
  return p;
}

export function importMidi(bytes: Uint8Array): Score {
  const file = readMidi(bytes);
  const scale = ticksPerQuarter / file.header.ppq;
  const score = new model.Score();
  score.title = file.header.name ?? '';

  // ---- bars and their signatures ----
  // a damaged signature (no beats, or no power of two) would make bars of no length
  const readable = file.header.timeSignatures
    .map((s) => ({ tick: Math.round(s.ticks * scale), num: s.timeSignature[0], den: s.timeSignature[1] }))
    .filter((s) => Number.isInteger(s.num) && s.num >= 1 && s.num <= 64 && [1, 2, 4, 8, 16, 32, 64].includes(s.den));
  const signatures = readable.length ? readable.sort((a, b) => a.tick - b.tick) : [{ tick: 0, num: 4, den: 4 }];
  const tracks = file.tracks.filter((t) => t.notes.length > 0);
  let length = 1;
  for (const t of tracks) for (const n of t.notes) length = Math.max(length, Math.round((n.ticks + n.durationTicks) * scale));

  // the bar lines first, without building anything: a damaged delta time asks for millions
  const barLines: { at: number; num: number; den: number }[] = [];
  let current = 0;
  for (let at = 0; at < length; ) {
    if (barLines.length >= maxBars) throw new OpenRefusal(`the file asks for more than ${maxBars} bars.`);
    while (current + 1 < signatures.length && signatures[current + 1].tick <= at) current++;
    const sig = signatures[current];
    barLines.push({ at, num: sig.num, den: sig.den });
    at += (wholeTicks / sig.den) * sig.num;
  }
  if (barLines.length * Math.max(1, tracks.length) > maxTrackBars)
    throw new OpenRefusal(`the file asks for more than ${maxTrackBars} bars over its ${tracks.length} tracks.`);

  const starts: number[] = [];
  for (const sig of barLines) {
    const mb = new model.MasterBar();
    mb.timeSignatureNumerator = sig.num;
    mb.timeSignatureDenominator = sig.den;
    score.addMasterBar(mb);
    starts.push(sig.at);
  }
  const ends = starts.slice(1).concat([starts[starts.length - 1] + score.masterBars[starts.length - 1].calculateDuration()]);

  // ---- tempos ----
  const tempos = file.header.tempos.length ? file.header.tempos : [{ ticks: 0, bpm: 120 }];
  for (const t of tempos) {
    if (!(Number.isFinite(t.bpm) && t.bpm > 0)) continue;
    const tick = Math.round(t.ticks * scale);
    // a change at or after the end of the last bar has no bar to sound in
    if (tick < 0 || tick >= ends[ends.length - 1]) continue;
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= tick) lo = mid;
      else hi = mid - 1;
    }
    const b = lo;
    const auto = new model.Automation();
    auto.type = model.AutomationType.Tempo;
    auto.isLinear = false;
    auto.ratioPosition = (tick - starts[b]) / (ends[b] - starts[b]);
    auto.value = Math.round(t.bpm);
    score.masterBars[b].tempoAutomations.push(auto);
  }

  // ---- tracks ----
  for (const source of tracks) {
    const percussion = source.channel === 9;
    const program = source.instrument.number;
    const isBass = (program >= 32 && program <= 39) || /bass/i.test(source.name);
    const tuning = isBass ? presetTunings['Bass 4 (E A D G)'] : presetTunings['Guitar standard (E A D G B E)'];
    const name = source.name || (percussion ? 'Drums' : source.instrument.name) || 'Track';
    const track = newTrack(score, { name, tuning: percussion ? undefined : tuning, percussion, program });
    score.addTrack(track);
    const low = Math.min(...tuning);
    const high = Math.max(...tuning) + 24;

    const byStart = new Map<number, Group>();
    for (const n of source.notes) {
      const start = quantizeTick(n.ticks * scale);
      const end = Math.max(start + minNoteTicks, quantizeTick((n.ticks + n.durationTicks) * scale));
      const pitch = percussion ? n.midi : octaveInto(n.midi, low, high);
      const g = byStart.get(start);
      if (!g) byStart.set(start, { start, end, pitches: [pitch] });
      else {
        g.end = Math.max(g.end, end);
        if (!g.pitches.includes(pitch)) g.pitches.push(pitch);
      }
    }
    const groups = [...byStart.values()].sort((a, b) => a.start - b.start);
    buildBars(track, groups, starts, ends, percussion);
  }

  if (score.tracks.length === 0) score.addTrack(newTrack(score, { name: 'Track 1', program: 25 }));
  for (const track of score.tracks)
    for (const staff of track.staves) while (staff.bars.length < score.masterBars.length) staff.addBar(newBar());
  return cloneScore(score);
}

function buildBars(track: Track, groups: Group[], starts: number[], ends: number[], percussion: boolean): void {
  const staff = track.staves[0];
  const tuning = staff.stringTuning.tunings;
  const bars: Bar[] = [];

  const writeBeats = (voice: model.Voice, g: Group, len: number, tied: boolean) => {
    splitTicks(len).forEach((piece, i) => {
      const beat = beatOf(piece);
      if (percussion) {
        for (const key of g.pitches) {
          const note = new model.Note();
          note.string = -1;
          note.fret = -1;
          note.percussionArticulation = midiToArticulation(track, key);
          beat.addNote(note);
        }
      } else {
        const fits = fitPitches(g.pitches, tuning, 0, 24);
        fits.forEach((fit) => {
          if (!fit) return;
          const note = new model.Note();
          note.string = fit.string;
          note.fret = fit.fret;
          note.isTieDestination = tied || i > 0;
          beat.addNote(note);
        });
      }
      voice.addBeat(beat);
    });
  };
  const rests = (voice: model.Voice, len: number) => {
    for (const piece of splitTicks(len)) voice.addBeat(beatOf(piece));
  };

  let next = 0;
  let previous: Group | null = null;
  for (let b = 0; b < starts.length; b++) {
    const barStart = starts[b];
    const barEnd = ends[b];
    const bar = new model.Bar();
    const voice = new model.Voice();
    bar.addVoice(voice);
    let pos = barStart;

    if (!percussion && previous && previous.end > barStart) {
      const upTo = Math.min(previous.end, groups[next]?.start ?? Infinity, barEnd);
      if (upTo > barStart) {
        writeBeats(voice, previous, upTo - barStart, true);
        pos = upTo;
      }
    }
    while (next < groups.length && groups[next].start < barEnd) {
      const g = groups[next];
      const following = groups[next + 1]?.start ?? Infinity;
      if (g.start > pos) rests(voice, g.start - pos);
      const from = Math.max(g.start, pos);
      const cap = Math.min(percussion ? Infinity : g.end, following, barEnd) - from;
      // the minimum length stops at the next onset and the bar line
      const room = Math.min(following, barEnd) - from;
      let len = room >= gridStep ? Math.min(Math.max(cap, minNoteTicks), room) : room;
      // a gap too short for any rest would leave the bar short: the note takes it
      if (room - len < gridStep) len = room;
      writeBeats(voice, g, len, false);
      pos = from + len;
      previous = g;
      next++;
    }
    if (pos < barEnd) rests(voice, barEnd - pos);
    if (voice.beats.length === 0) {
      const rest = new model.Beat();
      rest.isEmpty = false;
      rest.duration = Duration.Whole;
      voice.addBeat(rest);
    }
    bars.push(bar);
  }
  staff.bars = [];
  for (const bar of bars) staff.addBar(bar);
}
