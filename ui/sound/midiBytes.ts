// The player's events and the score's mixer as MIDI bytes: one message per
// event, the channels each track can address, and the set-up and mixer
// messages an external output needs to sound like the score.
import { midi } from '@coderline/alphatab';
import { editorDoc } from '../editor/editorDoc';

/** One message of a timed list: delay in ms from the host's receipt, and its bytes. */
export type Timed = [number, number[]];

const T = midi.MidiEventType;

/** The seven kinds the engine reports while an external output is active. */
export const FORWARDED_TYPES: readonly midi.MidiEventType[] = Object.freeze([
  T.NoteOn,
  T.NoteOff,
  T.ControlChange,
  T.ProgramChange,
  T.PitchBend,
  T.PerNotePitchBend,
  T.AlphaTabMetronome,
]);

export function ccLevel(x: number): number {
  return Math.max(0, Math.min(127, Math.round(8 * x - 1)));
}

interface TrackLike {
  isPercussion: boolean;
  playbackInfo: {
    primaryChannel: number;
    secondaryChannel: number;
    isMute: boolean;
    isSolo: boolean;
    program: number;
    volume: number;
    balance: number;
  };
}

function tracks(): TrackLike[] {
  return editorDoc.score.tracks as unknown as TrackLike[];
}

// The engine numbers channels past 15 in scores with many tracks; a MIDI
// message cannot address them, and folding them onto 0..15 would change
// another track's instrument, so they are left out.
export const MAX_CHANNEL = 15;
const addressable = (c: number) => Number.isInteger(c) && c >= 0 && c <= MAX_CHANNEL;

function channelsOf(t: TrackLike): number[] {
  const { primaryChannel: a, secondaryChannel: b } = t.playbackInfo;
  return (a === b ? [a] : [a, b]).filter(addressable);
}

export function trackChannels(): { track: TrackLike; channels: number[] }[] {
  return tracks().map((track) => ({ track, channels: channelsOf(track) }));
}

export function mutedChannels(): Set<number> {
  const all = tracks();
  const anySolo = all.some((t) => t.playbackInfo.isSolo);
  const out = new Set<number>();
  for (const t of all) {
    const silent = anySolo ? !t.playbackInfo.isSolo : t.playbackInfo.isMute;
    if (silent) for (const c of channelsOf(t)) out.add(c);
  }
  return out;
}

function channelState(t: TrackLike, c: number): Timed[] {
  const p = t.playbackInfo;
  const out: Timed[] = [];
  if (!t.isPercussion) out.push([0, [0xc0 + c, p.program & 127]]);
  out.push([0, [0xb0 + c, 7, ccLevel(p.volume)]], [0, [0xb0 + c, 10, ccLevel(p.balance)]]);
  return out;
}

/** Program, volume, pan and a pitch-bend range of 16 semitones for every channel. */
export function setupBurst(): Timed[] {
  const out: Timed[] = [];
  for (const { track, channels } of trackChannels()) {
    for (const c of channels) {
      out.push(...channelState(track, c));
      const cc = 0xb0 + c;
      out.push([0, [cc, 101, 0]], [0, [cc, 100, 0]], [0, [cc, 6, 16]], [0, [cc, 38, 0]]);
      out.push([0, [cc, 101, 127]], [0, [cc, 100, 127]]);
    }
  }
  return out;
}

/** A track's program, volume and pan, then all notes off on every muted channel; null for no such track. */
export function mixerStateBytes(track: number): Timed[] | null {
  const t = tracks()[track];
  if (!t) return null;
  const list: Timed[] = channelsOf(t).flatMap((c) => channelState(t, c));
  for (const c of mutedChannels()) list.push([0, [0xb0 + c, 123, 0]]);
  return list;
}

/** The minimal view of an engine MIDI event this module reads. */
export interface PlayedEvent {
  tick: number;
  type: number;
  channel?: number;
  noteKey?: number;
  noteVelocity?: number;
  controller?: number;
  value?: number;
  program?: number;
  metronomeNumerator?: number;
}

const b7 = (v: number | undefined) => (v ?? 0) & 127;

// The engine numbers its event types apart from the status nibbles (its NoteOn
// is 0x80, its NoteOff 0x90): every status byte is spelled out here.
export function eventBytes(e: PlayedEvent): number[] | null {
  const c = e.channel ?? 0;
  if (!addressable(c)) return null;
  switch (e.type) {
    case T.NoteOn:
      return [0x90 + c, b7(e.noteKey), b7(e.noteVelocity)];
    case T.NoteOff:
      return [0x80 + c, b7(e.noteKey), 0];
    case T.ControlChange:
      return [0xb0 + c, b7(e.controller), b7(e.value)];
    case T.ProgramChange:
      return [0xc0 + c, b7(e.program)];
    case T.PitchBend: {
      const v = e.value ?? 8192;
      return [0xe0 + c, v & 127, (v >> 7) & 127];
    }
    case T.PerNotePitchBend: {
      // a 32-bit bend as a channel-wide 14-bit one
      const v = Math.max(0, Math.min(16383, Math.round(((e.value ?? 0) * 16384) / 4294967296)));
      return [0xe0 + c, v & 127, v >> 7];
    }
    default:
      return null;
  }
}

/** A message with what orders it: its tick and its place in the engine's batch. */
export interface Scheduled {
  delay: number;
  bytes: number[];
  tick: number;
  index: number;
}

const soundingNoteOn = (b: number[]) => (b[0] & 0xf0) === 0x90 && (b[2] ?? 0) > 0;

// Batches come newest first: at equal delay the earlier tick goes first, a
// note-off or controller before a note-on, then the older event.
export function orderTimed(list: readonly Scheduled[]): Timed[] {
  return [...list]
    .sort(
      (a, b) =>
        a.delay - b.delay ||
        a.tick - b.tick ||
        Number(soundingNoteOn(a.bytes)) - Number(soundingNoteOn(b.bytes)) ||
        b.index - a.index,
    )
    .map((s) => [s.delay, s.bytes]);
}
