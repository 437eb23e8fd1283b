import { describe, expect, it, vi } from 'vitest';
import { model } from '@coderline/alphatab';
import type { Score, Track } from '../editor/model';
import { articulationToMidi } from '../editor/scoreParts';
import { corpusBytes, corpusDir } from '../testing/editorTesting';
import { countNoteOns, importMidi, quantizeTick, splitTicks } from './midiImport';
import { OpenRefusal } from './scoreCheck';
import { Midi } from '@tonejs/midi';
import { type Event, manyNotes, note, program, smf, tempo, timeSig, trackName } from '../testing/smfTesting';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';

function pitchOf(track: Track, n: model.Note): number {
  if (track.staves[0].isPercussion) return articulationToMidi(track, n.percussionArticulation);
  const t = track.staves[0].stringTuning.tunings;
  return t[t.length - n.string] + n.fret;
}

/** Each bar as "ticks:pitches" beats; "~" marks a tie destination, "r" a rest. */
function bars(score: Score, t = 0): string[] {
  const track = score.tracks[t];
  return track.staves[0].bars.map((bar) =>
    bar.voices[0].beats
      .map((b) => {
        const notes = b.notes.map((n) => `${n.isTieDestination ? '~' : ''}${pitchOf(track, n)}`).join('+');
        return `${b.displayDuration}:${notes || 'r'}`;
      })
      .join(' '),
  );
}

const barTicks = (score: Score, t = 0) =>
  score.tracks[t].staves[0].bars.map((bar) => bar.voices[0].beats.reduce((s, b) => s + b.displayDuration, 0));

// the corpus files take a few seconds on a busy machine
vi.setConfig({ testTimeout: 30000 });

const one = (...events: Event[][]) => importMidi(smf([events.flat()]));

describe('the grid', () => {
  it.each([
    [250, 240],
    [170, 160],
    [200, 240],
    [120, 160],
    [0, 0],
    [330, 320],
    [600, 640],
    [720, 720],
  ])('quantizeTick(%i) = %i', (tick, want) => expect(quantizeTick(tick)).toBe(want));

  it.each([
    [1200, [960, 240]],
    [1040, [960, 80]],
    [200, [120, 80]],
    [140, [80]],
    [79, []],
    [3840 + 720, [3840, 720]],
    [400, [320, 80]],
  ])('splitTicks(%i)', (len, want) => expect(splitTicks(len).map((p) => p.ticks)).toEqual(want));
});

describe('importMidi', () => {
  it('writes a bar of quarters, rests around a late note, and a whole note tied over the bar line', () => {
    const s = one(note(0, 960, 64), note(960, 960, 67), note(2880, 960 * 4, 60));
    expect(bars(s)).toEqual(['960:64 960:67 960:r 960:60', '2880:~60 960:r']);
    expect(s.masterBars.map((m) => `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`)).toEqual(['4/4', '4/4']);
  });

  it('ties the pieces of one long note inside a bar', () => {
    expect(bars(one(note(0, 1200, 64)))[0].split(' ').slice(0, 2)).toEqual(['960:64', '240:~64']);
    expect(bars(one(note(960, 960 + 720, 62)))[0].split(' ').slice(1, 3)).toEqual(['1440:62', '240:~62']);
  });

  it('makes chords of notes that start together, writing a key once', () => {
    const s = one(note(0, 960, 64), note(5, 960, 60), note(0, 960, 64), note(0, 960, 67));
    expect(bars(s)[0].split(' ')[0]).toBe('960:64+67+60');
  });

  it('moves pitches by octaves into the tuning range, and reads bass tunings', () => {
    const s = one(note(0, 960, 100), note(960, 960, 30));
    expect(bars(s)[0]).toBe('960:88 960:42 1920:r');
    const bass = importMidi(smf([[program(0, 0, 33), ...note(0, 960, 80)]]));
    expect(bass.tracks[0].staves[0].stringTuning.tunings).toEqual([43, 38, 33, 28]);
    expect(bars(bass)[0].split(' ')[0]).toBe('960:56');
    const named = importMidi(smf([[trackName(0, 'Fretless BASS'), ...note(0, 960, 40)]]));
    expect(named.tracks[0].staves[0].stringTuning.tunings.length).toBe(4);
  });

  it('gives a short note the minimum length, but never past the next onset or the bar line', () => {
    expect(bars(one(note(0, 10, 64)))[0]).toBe('120:64 360:r 2880:r 480:r');
    // groups 80 ticks apart on the triplet grid: each keeps its own place
    const close = one(note(0, 10, 64), note(160, 10, 65), note(240, 10, 66));
    expect(bars(close)[0].split(' ').slice(0, 3)).toEqual(['160:64', '80:65', '120:66']);
    expect(barTicks(close)).toEqual([3840]);
    // a short note 160 ticks before the bar line ends there
    const late = importMidi(smf([[timeSig(0, 4, 4), ...note(3680, 10, 64), ...note(3840, 960, 65)]]));
    expect(barTicks(late)).toEqual([3840, 3840]);
    expect(bars(late)[0].endsWith('160:64')).toBe(true);
    expect(bars(late)[1].startsWith('960:65')).toBe(true);
  });

  it('lays bars by the signatures, a change inside a bar waiting for the bar line', () => {
    const s = importMidi(smf([[timeSig(0, 4, 4), timeSig(1000, 3, 4), ...note(0, 960 * 8, 50)]]));
    expect(s.masterBars.map((m) => `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`)).toEqual(['4/4', '3/4', '3/4']);
    expect(barTicks(s)).toEqual([3840, 2880, 2880]);
    expect(bars(s)[1]).toBe('2880:~50');
  });

  it('scales the division and places tempo changes as automations', () => {
    const s = importMidi(smf([[tempo(0, 90), tempo(480 * 6, 140.4), ...note(0, 480 * 8, 64)]], { division: 480 }));
    const autos = s.masterBars.map((m) => m.tempoAutomations.map((a) => [a.value, a.ratioPosition, a.isLinear]));
    expect(autos).toEqual([[[90, 0, false]], [[140, 0.5, false]]]);
    expect(bars(s)).toEqual(['3840:64', '3840:~64']);
    expect(one(note(0, 960, 64)).masterBars[0].tempoAutomations.map((a) => a.value)).toEqual([120]);
  });

  it('turns channel 10 into drums whose hits never cross the bar line', () => {
    const s = one(note(0, 5000, 36, 9), note(960, 10, 38, 9), note(960, 10, 42, 9));
    const track = s.tracks[0];
    expect(track.staves[0].isPercussion).toBe(true);
    expect(track.name).toBe('Drums');
    expect(track.playbackInfo.primaryChannel).toBe(9);
    expect(bars(s)[0]).toBe('960:36 2880:38+42');
    expect(s.masterBars.length).toBe(2);
    expect(bars(s)[1]).toBe('3840:r');
  });

  it('names tracks and the score, splits tracks by program, drops an empty first track', () => {
    const meta = [trackName(0, 'My Song'), tempo(0, 100)];
    const lead = [trackName(0, 'Lead'), program(0, 0, 29), ...note(0, 960, 64), program(1920, 0, 40), ...note(1920, 960, 64)];
    const s = importMidi(smf([meta, lead], { format: 1 }));
    expect(s.title).toBe('My Song');
    expect(s.tracks.map((t) => t.name)).toEqual(['Lead', 'violin']);
    expect(s.tracks.map((t) => t.playbackInfo.program)).toEqual([29, 40]);
    const unnamed = importMidi(smf([[program(0, 1, 26), ...note(0, 960, 60, 1)]]));
    expect(unnamed.tracks[0].name).toBe('electric guitar (jazz)');
  });

  it('gives a file without notes one bar of 4/4 and "Track 1"', () => {
    const s = importMidi(smf([[trackName(0, 'Empty')]]));
    expect(s.masterBars.length).toBe(1);
    expect(s.tracks.map((t) => t.name)).toEqual(['Track 1']);
    expect(s.tracks[0].playbackInfo.program).toBe(25);
    expect(s.tracks[0].staves[0].bars.length).toBe(1);
  });

  it('refuses garbage and SMPTE divisions with an error that has a message', () => {
    const garbage = () => importMidi(new TextEncoder().encode('this is not a MIDI file at all'));
    expect(garbage).toThrow(Error);
    expect(garbage).toThrow(/Bad MIDI file/);
    // 25 frames per second, 40 ticks per frame
    const smpte = smf([note(0, 100, 60)], { division: ((0x100 - 25) << 8) | 40 });
    expect(() => importMidi(smpte)).toThrow(/SMPTE/);
  });
});

describe('damaged files', () => {
  const bar = 3840;
  const refusal = (bytes: Uint8Array): string => {
    try {
      importMidi(bytes);
    } catch (e) {
      expect(e).toBeInstanceOf(OpenRefusal);
      return (e as Error).message;
    }
    return 'imported';
  };

  it.each([
    ['a delta time of 0x7fffff7f', smf([note(0x7fffff7f, 960, 64)]), 'the file asks for more than 10000 bars.'],
    ['the same at a small division', smf([note(0x7fffff7f, 10, 64)], { division: 24 }), 'the file asks for more than 10000 bars.'],
    ['a note ending one bar past the limit', smf([note(bar * 10000 - 960, 961, 64)]), 'the file asks for more than 10000 bars.'],
    ['21 tracks of 10000 bars', smf(Array.from({ length: 21 }, (_, t) => note(bar * 9999, 960, 50 + t, t % 9)), { format: 1 }),
      'the file asks for more than 200000 bars over its 21 tracks.'],
    ['100001 notes', manyNotes(100001), 'the file holds more than 100000 notes.'],
    ['a division of 0', smf([note(0, 960, 64)], { division: 0 }), 'the file gives a quarter note 0 ticks: its header is damaged.'],
  ])('%s is refused with a plain text', (_, bytes, text) => {
    expect(refusal(bytes)).toBe(text);
  });

  // ten thousand bars take seconds on a busy machine
  it('keeps a file of exactly 10000 bars', { timeout: 120_000 }, () => {
    const last = importMidi(smf([note(bar * 10000 - 960, 960, 64)]));
    expect(last.masterBars.length).toBe(10000);
    expect(bars(last)[9999]).toBe('2880:r 960:64');
  });

  it('counts the note-ons as the reader finds them, before it runs', () => {
    const files = readdirSync(join(corpusDir, 'midi')).filter((f) => /\.midi?$/i.test(f));
    const counts = files.map((f) => {
      const bytes = corpusBytes(`midi/${f}`);
      return [f, countNoteOns(bytes), new Midi(bytes).tracks.reduce((n, t) => n + t.notes.length, 0)];
    });
    for (const [f, mine, theirs] of counts) expect([f, mine]).toEqual([f, theirs]);
    expect(counts.every(([, n]) => (n as number) > 0)).toBe(true);
    expect([countNoteOns(manyNotes(100000)), new Midi(manyNotes(1000)).tracks[0].notes.length]).toEqual([100000, 1000]);
  });

  it.each([
    ['0 beats', [0, 0xff, 0x58, 4, 0, 2, 24, 8]],
    ['a denominator of 2^200', [0, 0xff, 0x58, 4, 3, 200, 24, 8]],
    ['a denominator of 1/2', [0, 0xff, 0x58, 4, 3, 255, 24, 8]],
  ])('a time signature of %s is passed over: the bars stay 4/4', (_, event) => {
    const s = importMidi(smf([[event as Event, ...note(0, 960 * 8, 64)]]));
    expect(s.masterBars.map((m) => `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`)).toEqual(['4/4', '4/4']);
    expect(bars(s)).toEqual(['3840:64', '3840:~64']);
  });

  it('passes over a tempo of no length, keeping the next', () => {
    const s = importMidi(smf([[[0, 0xff, 0x51, 3, 0, 0, 0], tempo(3840, 90), ...note(0, 960 * 8, 64)]]));
    expect(s.masterBars.map((m) => m.tempoAutomations.map((a) => a.value))).toEqual([[], [90]]);
  });
});

describe('the MIDI files of the corpus', () => {
  const files = readdirSync(join(corpusDir, 'midi')).filter((f) => /\.midi?$/i.test(f));

  it('holds the MIDI files', () => expect(files.length).toBeGreaterThanOrEqual(5));

  it.each(files)('%s imports with full bars and notes', (f) => {
    const s = importMidi(corpusBytes(`midi/${f}`));
    expect(s.tracks.length).toBeGreaterThan(0);
    let notes = 0;
    for (let t = 0; t < s.tracks.length; t++) {
      const lengths = s.masterBars.map((m) => m.calculateDuration());
      expect(barTicks(s, t)).toEqual(lengths);
      for (const bar of s.tracks[t].staves[0].bars) for (const b of bar.voices[0].beats) notes += b.notes.length;
    }
    expect(notes).toBeGreaterThan(0);
  });

  it('reads the drum beat as drums and the 230 bpm file at its tempo', () => {
    const beat = importMidi(corpusBytes('midi/beat.mid'));
    expect(beat.tracks.some((t) => t.staves[0].isPercussion)).toBe(true);
    const fast = importMidi(corpusBytes('midi/230_bpm_multitrack.mid'));
    expect(fast.masterBars[0].tempoAutomations[0].value).toBe(230);
    expect(fast.tracks.length).toBeGreaterThan(1);
  });
});
