import { describe, expect, it } from 'vitest';
import { midi } from '@coderline/alphatab';
import { ccLevel, eventBytes, orderTimed } from './midiBytes';

const T = midi.MidiEventType;

describe('engine events as MIDI bytes', () => {
  it.each([
    ['note-on is status 0x90 although the engine calls it 128', { type: T.NoteOn, channel: 3, noteKey: 64, noteVelocity: 100 }, [0x93, 64, 100]],
    ['note-off is status 0x80 although the engine calls it 144', { type: T.NoteOff, channel: 15, noteKey: 64, noteVelocity: 77 }, [0x8f, 64, 0]],
    ['control change', { type: T.ControlChange, channel: 9, controller: 7, value: 99 }, [0xb9, 7, 99]],
    ['program change', { type: T.ProgramChange, channel: 0, program: 30 }, [0xc0, 30]],
    ['pitch bend centre', { type: T.PitchBend, channel: 1, value: 8192 }, [0xe1, 0, 64]],
    ['pitch bend top', { type: T.PitchBend, channel: 1, value: 16383 }, [0xe1, 127, 127]],
    ['per-note bend centre as a channel bend', { type: T.PerNotePitchBend, channel: 2, noteKey: 60, value: 2 ** 31 }, [0xe2, 0, 64]],
    ['per-note bend top, limited', { type: T.PerNotePitchBend, channel: 2, noteKey: 60, value: 2 ** 32 - 1 }, [0xe2, 127, 127]],
    ['per-note bend bottom', { type: T.PerNotePitchBend, channel: 2, noteKey: 60, value: 0 }, [0xe2, 0, 0]],
    ['a tempo change has no bytes', { type: T.TempoChange }, null],
    // the engine gives scores of many tracks channels past 15: no MIDI status can carry them
    ['a note on channel 16 has no bytes', { type: T.NoteOn, channel: 16, noteKey: 60, noteVelocity: 90 }, null],
    ['a controller on channel 20 has no bytes', { type: T.ControlChange, channel: 20, controller: 7, value: 1 }, null],
  ])('%s', (_name, event, bytes) => {
    expect(eventBytes({ tick: 0, ...event })).toEqual(bytes);
  });

  it('mixer levels: 16 gives 127, 8 gives 63, 0 gives 0', () => {
    expect([16, 8, 0, 1].map(ccLevel)).toEqual([127, 63, 0, 7]);
  });
});

describe('order of a timed list', () => {
  const on = (key: number, vel = 100) => [0x90, key, vel];
  const off = (key: number) => [0x80, key, 0];
  it.each([
    // the note-off is the newer of the batch, so only this rule puts it first
    ['a note-off before a note-on of the same key at equal delay', [[0, 0, off(60)], [0, 0, on(60)]], [off(60), on(60)]],
    ['a note-on of velocity 0 counts as a note-off', [[0, 0, on(62, 0)], [0, 0, on(60)]], [on(62, 0), on(60)]],
    ['at equal delay the earlier tick first, whatever its kind', [[5, 20, off(60)], [5, 10, on(60)]], [on(60), off(60)]],
    // the engine's batch is newest first: a bend ramp at one tick must not run backwards
    ['equal delay and tick: the older event of the batch first', [[0, 0, [0xe0, 0, 66]], [0, 0, [0xe0, 0, 65]], [0, 0, [0xe0, 0, 64]]], [[0xe0, 0, 64], [0xe0, 0, 65], [0xe0, 0, 66]]],
    ['delay before everything', [[30, 0, off(1)], [10, 99, on(2)]], [on(2), off(1)]],
  ])('%s', (_name, rows, bytes) => {
    const list = (rows as [number, number, number[]][]).map(([delay, tick, b], index) => ({ delay, tick, bytes: b, index }));
    expect(orderTimed(list).map(([, b]) => b)).toEqual(bytes);
  });
});
