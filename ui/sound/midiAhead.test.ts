import { describe, expect, it } from 'vitest';
import { midi } from '@coderline/alphatab';
import { engineSettings } from '../editor/model';
import { tex } from '../testing/editorTesting';
import { AheadCursor, songEvents } from './midiAhead';

const T = midi.MidiEventType;

// 4/4 at 120 bpm, then 60 bpm from the second bar (tick 3840)
const file = {
  division: 960,
  tickShift: 0,
  tracks: [
    {
      events: [
        { tick: 0, type: T.TimeSignature, numerator: 4, denominatorIndex: 2 },
        { tick: 0, type: T.TempoChange, beatsPerMinute: 120 },
        { tick: 0, type: T.NoteOn, channel: 0, noteKey: 60, noteVelocity: 90 },
        { tick: 960, type: T.NoteOff, channel: 0, noteKey: 60 },
        { tick: 3840, type: T.TempoChange, beatsPerMinute: 60 },
        { tick: 3840, type: T.ControlChange, channel: 0, controller: 7, value: 100 },
        { tick: 4800, type: T.NoteOn, channel: 0, noteKey: 62, noteVelocity: 90 },
        { tick: 5760, type: T.NoteOff, channel: 0, noteKey: 62 },
      ],
    },
  ],
};

describe('the song as it goes ahead', () => {
  it('times events and the clicks of every beat as the player does, across a tempo change', () => {
    const got = songEvents(file).map((s) => [Math.round(s.ms), s.event.type === T.AlphaTabMetronome ? `click${s.event.metronomeNumerator}` : `${s.event.type}@${s.event.tick}`]);
    expect(got).toEqual([
      [0, `${T.NoteOn}@0`],
      [0, 'click0'],
      [500, `${T.NoteOff}@960`],
      [500, 'click1'],
      [1000, 'click2'],
      [1500, 'click3'],
      [2000, `${T.ControlChange}@3840`],
      [2000, 'click0'],
      [3000, `${T.NoteOn}@4800`],
      [3000, 'click1'],
      [4000, `${T.NoteOff}@5760`],
    ]);
  });

  it("reads the engine's own file of a score: its notes and a click per beat", () => {
    const score = tex('3.3.4 3.3.4 3.3.4 3.3.4 | 5.2.2 5.2.2');
    const f = new midi.MidiFile();
    new midi.MidiFileGenerator(score, engineSettings, new midi.AlphaSynthMidiFileHandler(f)).generate();
    const events = songEvents(f);
    const ons = events.filter((s) => s.event.type === T.NoteOn);
    expect(ons).toHaveLength(6);
    const beat = 60000 / score.tempo;
    expect(ons.map((s) => Math.round(s.ms))).toEqual([0, 1, 2, 3, 4, 6].map((b) => Math.round(b * beat)));
    const clicks = events.filter((s) => s.event.type === T.AlphaTabMetronome);
    expect(clicks.slice(0, 5).map((s) => [Math.round(s.ms), s.event.metronomeNumerator])).toEqual([0, 1, 2, 3, 0].map((n, i) => [Math.round(i * beat), n]));
  });

  it('goes in lists that cover a while, from where the run began, and answers once for each that went ahead', () => {
    const c = new AheadCursor(songEvents(file));
    // the run's first report at 400 ms: what came before it is the heard path's
    expect(c.take(400, 250, 400).map((s) => Math.round(s.ms))).toEqual([500, 500]);
    // the next (1000) is more than 250 ms ahead: nothing yet
    expect(c.take(700, 250, 400)).toEqual([]);
    expect(c.take(760, 250, 400).map((s) => Math.round(s.ms))).toEqual([1000]);
    expect(c.take(1300, 250, 400).map((s) => Math.round(s.ms))).toEqual([1500]);
    const off = { tick: 960, type: T.NoteOff, channel: 0, noteKey: 60 };
    expect(c.wentAhead(off)).toBe(true);
    expect(c.wentAhead(off)).toBe(false);
    // the first note was heard before the run's first report: not ahead
    expect(c.wentAhead({ tick: 0, type: T.NoteOn, channel: 0, noteKey: 60, noteVelocity: 90 })).toBe(false);
    // a seek: the next report begins a new run there
    c.reset();
    expect(c.take(1900, 250, 400).map((s) => Math.round(s.ms))).toEqual([2000, 2000]);
    expect(c.wentAhead({ tick: 3840, type: T.AlphaTabMetronome, metronomeNumerator: 0 })).toBe(true);
  });

  it('sends at once, before what lies ahead, what a late report finds passed once the run is placed', () => {
    const names = (list: { event: { type: number; tick: number } }[]) => list.map((s) => `${s.event.type}@${s.event.tick}`);
    const c = new AheadCursor(songEvents(file));
    expect(c.take(400, 250, 400).map((s) => Math.round(s.ms))).toEqual([500, 500]);
    // the page stalled: the next report finds the clicks at 1000 and 1500 ms and the change at 2000 ms passed; they go with the note ahead
    expect(names(c.take(2700, 250, 400))).toEqual([`${T.AlphaTabMetronome}@1920`, `${T.AlphaTabMetronome}@2880`, `${T.ControlChange}@3840`, `${T.AlphaTabMetronome}@3840`, `${T.NoteOn}@4800`, `${T.AlphaTabMetronome}@4800`]);
    expect(c.wentAhead({ tick: 3840, type: T.ControlChange, channel: 0, controller: 7, value: 100 })).toBe(true);
    // placed by what was heard after a seek: the passed note goes, what was heard does not
    c.reset();
    c.heard(960);
    expect(names(c.take(1600, 250, 400)).slice(0, 3)).toEqual([`${T.AlphaTabMetronome}@1920`, `${T.AlphaTabMetronome}@2880`, `${T.ControlChange}@3840`]);
  });

  it('never sends ahead what was sent as heard, even when the report comes a moment behind it', () => {
    const c = new AheadCursor(songEvents(file));
    // just after a seek the output holds next to nothing: nothing goes ahead
    expect(c.take(1990, 0, 0)).toEqual([]);
    // the change at 2000 ms is heard and sent; the player's report of that moment reads 1999.6
    c.heard(3840);
    expect(c.take(1999.6, 250, 400)).toEqual([]);
    expect(c.take(2800, 250, 400).map((s) => `${s.event.type}@${s.event.tick}`)).toEqual([`${T.NoteOn}@4800`, `${T.AlphaTabMetronome}@4800`]);
  });
});
