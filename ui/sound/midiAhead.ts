// The song's events ahead of the player: the page has the same MIDI file the
// synthesiser plays, so an external output can be told each event a while
// before it sounds, due at its own time on the player's timeline, instead of
// when the synthesiser (in its worker) reports it heard.
import { midi } from '@coderline/alphatab';
import { FORWARDED_TYPES, type PlayedEvent } from './midiBytes';

const T = midi.MidiEventType;

export interface SongEvent {
  /** the song's milliseconds at speed 1, as the synthesiser's sequencer counts them */
  ms: number;
  event: PlayedEvent;
}

interface FileEvent extends PlayedEvent {
  beatsPerMinute?: number;
  numerator?: number;
  denominatorIndex?: number;
}
interface FileLike {
  division?: number;
  tickShift?: number;
  tracks: { events: FileEvent[] }[];
}

const forwarded = new Set<number>(FORWARDED_TYPES);

/**
 * The events an external output is sent, with their times, and the clicks
 * the sequencer adds on every beat of the time signature, timed as it times
 * them (so the metronome lands where the built-in one does).
 */
export function songEvents(file: FileLike): SongEvent[] {
  const division = file.division ?? 960;
  const all = file.tracks.flatMap((t) => t.events);
  // stable: events of one tick keep the file's order
  const events = all.map((e, i) => ({ e, i })).sort((a, b) => a.e.tick - b.e.tick || a.i - b.i).map((x) => x.e);
  const out: SongEvent[] = [];
  let bpm = 120;
  let time = 0;
  let previous = 0;
  let count = 0;
  let clickTicks = 0;
  let clickMs = 0;
  let clickTick = file.tickShift ?? 0;
  let clickTime = 0;
  const msPerTick = () => 60000 / (bpm * division);
  for (const e of events) {
    time += (e.tick - previous) * msPerTick();
    previous = e.tick;
    if (forwarded.has(e.type)) out.push({ ms: time, event: e });
    if (clickTicks > 0) {
      while (clickTick < e.tick) {
        const metronomeNumerator = Math.floor(clickTick / clickTicks) % count;
        out.push({ ms: clickTime, event: { tick: clickTick, type: T.AlphaTabMetronome, metronomeNumerator } });
        clickTick += clickTicks;
        clickTime += clickMs;
      }
    }
    if (e.type === T.TempoChange) {
      bpm = Math.max(1, e.beatsPerMinute ?? bpm);
      clickMs = clickTicks * msPerTick();
    } else if (e.type === T.TimeSignature) {
      count = e.numerator ?? 4;
      clickTicks = (division * (4 / 2 ** (e.denominatorIndex ?? 2))) | 0;
      clickMs = clickTicks * msPerTick();
    }
  }
  return out.sort((a, b) => a.ms - b.ms);
}

const keyOf = (e: PlayedEvent) =>
  `${e.tick}|${e.type}|${e.channel ?? ''}|${e.noteKey ?? ''}|${e.controller ?? ''}|${e.value ?? ''}|${e.program ?? ''}|${e.metronomeNumerator ?? ''}`;

/**
 * Which of the song's events have gone ahead: from the first position of a
 * run on, those up to a horizon ahead of the player's own time. An event
 * heard later that went ahead is not sent again; the others (the count-in,
 * what was heard before the run's first report) still go when heard.
 */
export class AheadCursor {
  private next = -1;
  private sent = new Map<string, number>();
  // when each event that went ahead is due (page time), by index
  private due: number[] = [];
  // after a rewind the next take starts where it left, passed or not
  private pinned = false;

  constructor(private readonly events: readonly SongEvent[]) {}

  /** A seek, a stop or a new play: nothing is ahead until the next report. */
  reset(): void {
    this.next = -1;
    this.sent.clear();
    this.due = [];
    this.pinned = false;
  }

  /**
   * Takes back what went ahead due from page time `from` on, to be sent anew
   * (a mute, a new speed): from the first such event that a gap of `2 * eps`
   * parts from the one before it, so that the host's queue splits cleanly
   * between what stays and what goes though each list's clock reads a little
   * apart. Gives the instant the host's queue is replaced from and the tick
   * of the first event taken back; null when nothing that went ahead is due
   * after `from`.
   */
  rewind(from: number, eps: number): { cutoff: number; tick: number } | null {
    const due = this.due;
    let i = this.next;
    while (i > 0 && due[i - 1] >= from) i--;
    while (i < this.next && i > 0 && due[i] - due[i - 1] < 2 * eps) i++;
    if (i >= this.next || !(due[i] >= from)) return null;
    const cutoff = due[i] - eps;
    for (let k = i; k < this.next; k++) {
      const key = keyOf(this.events[k].event);
      const n = this.sent.get(key) ?? 0;
      if (n <= 1) this.sent.delete(key);
      else this.sent.set(key, n - 1);
      delete due[k];
    }
    this.next = i;
    this.pinned = true;
    return { cutoff, tick: this.events[i].event.tick };
  }

  /**
   * The events due to go at a report of the player at song time `songMs`:
   * none while the next unsent one is more than `trigger` ms ahead, else all
   * up to `horizon` ms ahead (so each list covers a while of the song).
   * At a run's first report, what the player has already passed is left to
   * go when heard. Once the run is placed (a first report, or an event sent
   * as heard), what it passed since without going ahead (a report that came
   * late) goes at once, before what lies ahead: its heard report may come
   * later still, after notes that follow it.
   */
  take(songMs: number, trigger: number, horizon: number, dueOf?: (e: SongEvent) => number): SongEvent[] {
    const ev = this.events;
    // a run not yet placed (nor taken back, which places it) begins at the player
    if (this.next < 0) {
      this.next = 0;
      while (this.next < ev.length && ev[this.next].ms <= songMs) this.next++;
    }
    // what was taken back goes again however near
    const pinned = this.pinned;
    this.pinned = false;
    if (this.next >= ev.length || (!pinned && ev[this.next].ms > songMs + trigger)) return [];
    const out: SongEvent[] = [];
    while (this.next < ev.length && (ev[this.next].ms <= songMs + horizon || (pinned && out.length === 0))) {
      const e = ev[this.next];
      if (dueOf) this.due[this.next] = dueOf(e);
      this.next++;
      const k = keyOf(e.event);
      this.sent.set(k, (this.sent.get(k) ?? 0) + 1);
      out.push(e);
    }
    return out;
  }

  /**
   * An event sent as it was heard, not ahead: what lies up to its tick is
   * passed, so a report that comes a moment behind it (just after a seek,
   * when the output holds too little to send ahead) does not send it again.
   */
  heard(tick: number): void {
    const ev = this.events;
    if (this.next < 0) this.next = 0;
    while (this.next < ev.length && ev[this.next].event.tick <= tick) this.next++;
  }

  /** Whether a heard event went ahead (each sending answers once). */
  wentAhead(e: PlayedEvent): boolean {
    const k = keyOf(e);
    const n = this.sent.get(k);
    if (!n) return false;
    if (n === 1) this.sent.delete(k);
    else this.sent.set(k, n - 1);
    return true;
  }
}
