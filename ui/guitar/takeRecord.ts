// The record a take keeps while it runs: where it started, what the player
// and the guitar reported, and what it saved of the player settings.
import type { AudioClock } from '../sound/audioClock';
import type { PositionSample } from './timeline';

export interface TakeNote {
  t: number;
  end: number | null;
  midi: number | null;
  power: boolean;
  level: number;
  cents: number;
  clarity: number;
}

export interface Take {
  track: number;
  fromBar: number;
  offset: number;
  fromTick: number;
  startTick: number;
  leadBars: number;
  origBars: number;
  positions: PositionSample[];
  // the page's sound on the audio thread's clock, once its output has one: heard times are placed by it
  clock: AudioClock | null;
  notes: Map<string, TakeNote>;
  saved: { metronome: boolean; countIn: boolean; mutes: boolean[]; buffer: number | null };
  calibrate: boolean;
  liveBar: number;
  // what the last live rewrite wrote: the same again is not written
  liveKey: string;
  timer: ReturnType<typeof setTimeout> | null;
  // the score bar the player was last heard in: the live rewrite runs when it changes
  heardBar: number;
  detach: () => void;
  stopped: boolean;
  begun: boolean;
  // note ids restart with every new detector: a generation tells them apart
  generation: number;
  lastId: number;
}
