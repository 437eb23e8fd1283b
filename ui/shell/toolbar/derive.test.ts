import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { relinkScore } from '../../editor/model';
import { insertBars } from '../../editor/scoreParts';
import { tex } from '../../testing/editorTesting';
import {
  barState,
  countInOptions,
  dropPosition,
  endingsText,
  keyName,
  markerTip,
  outputOptions,
  playRecordingTip,
  recentFolder,
  shownDuration,
  tempoAt,
  tipText,
  writtenBeat,
  zoomText,
} from './derive';

const { Duration, KeySignatureType } = model;

describe('what the toolbar shows', () => {
  it.each([
    [-1, KeySignatureType.Minor, 'Dm'],
    [7, KeySignatureType.Major, 'C♯'],
    [-7, KeySignatureType.Major, 'C♭'],
    [-7, KeySignatureType.Minor, 'A♭m'],
    [0, KeySignatureType.Major, 'C'],
    [0, KeySignatureType.Minor, 'Am'],
    [8, KeySignatureType.Major, 'C'],
    [-8, KeySignatureType.Minor, 'C'],
  ])('key signature %i (type %i) reads %s', (key, type, text) => expect(keyName(key, type)).toBe(text));

  it.each([
    [0, '1'],
    [0b101, '1,3'],
    [0b1, '1'],
    [0xff, '1,2,3,4,5,6,7,8'],
  ])('endings mask %i reads %s', (mask, text) => expect(endingsText(mask)).toBe(text));

  it.each([
    [0.9, '90%'],
    [1, '100%'],
    [1.1 + 0.1 - 0.1, '110%'],
    [0.25, '25%'],
    [2.004, '200%'],
  ])('zoom %f reads %s', (zoom, text) => expect(zoomText(zoom)).toBe(text));

  it.each([
    ['Open…', 'Open'],
    ['Tempo…', 'Tempo'],
    ['Play / Stop', 'Play / Stop'],
    ['Wait……', 'Wait…'],
  ])('the tooltip of "%s" is "%s"', (label, tip) => expect(tipText(label)).toBe(tip));

  it.each([
    [null, false, 'Play along with a recording'],
    ['take.wav', true, 'Playing the recording: take.wav'],
    ['take.wav', false, 'Play the recording'],
  ])('the recording button with %s (on %s) reads %s', (name, on, tip) => expect(playRecordingTip(name, on)).toBe(tip));

  it('names the marker by its text, else by its marker letter', () => {
    const section = new model.Section();
    expect(markerTip(null)).toBe('Marker');
    section.text = 'Chorus';
    section.marker = 'A';
    expect(markerTip(section)).toBe('Marker: Chorus');
    section.text = '';
    expect(markerTip(section)).toBe('Marker: A');
  });
});

describe('the duration at the cursor', () => {
  // bar 1: a dotted eighth and a rest; bar 2: nothing entered
  const score = tex(':8 3.3{d} r');
  insertBars(score, 1);
  relinkScore(score);
  const at = (bar: number, beat: number) => ({ track: 0, bar, beat, string: 3 });

  it.each([
    ['a written beat shows its own duration', 0, 0, Duration.Eighth],
    ['a rest shows its own duration', 0, 1, Duration.Eighth],
    ['a placeholder shows the entry duration', 1, 0, Duration.Sixteenth],
    ['no beat at all shows the entry duration', 1, 5, Duration.Sixteenth],
  ])('%s', (_, bar, beat, shown) => expect(shownDuration(score, at(bar, beat), Duration.Sixteenth)).toBe(shown));

  it('counts a placeholder as no written beat, so neither Rest nor dot is pressed there', () => {
    expect(score.tracks[0].staves[0].bars[1].voices[0].beats[0].isEmpty).toBe(true);
    expect(writtenBeat(score, at(1, 0))).toBeNull();
    expect(writtenBeat(score, at(0, 1))?.isRest).toBe(true);
    expect(writtenBeat(score, at(0, 0))?.dots).toBe(1);
  });
});

describe('the cursor bar', () => {
  it.each([
    ['\\tempo 120 :4 1.1 | 2.1 | \\tempo 90 3.1 | 4.1 | 5.1', [120, 120, 90, 90, 90]],
    ['\\tempo 100 :4 1.1 | \\tempo 140 2.1 | 3.1 | \\tempo 70 4.1 | 5.1', [100, 140, 140, 70, 70]],
    [':4 1.1 | 2.1 | 3.1 | 4.1 | 5.1', [120, 120, 120, 120, 120]],
  ])('shows the tempo in force at each bar of %s', (text, tempos) => {
    const score = tex(text);
    expect([0, 1, 2, 3, 4].map((b) => tempoAt(score, b))).toEqual(tempos);
  });

  it('reads time and key from the master bar and the track bar, repeats, endings, double bar and marker', () => {
    const score = tex('\\ts 3 4 :4 1.1 1.1 1.1 | 2.1 2.1 2.1');
    const mb = score.masterBars[1];
    mb.isRepeatStart = true;
    mb.repeatCount = 3;
    mb.alternateEndings = 0b101;
    mb.isDoubleBar = true;
    const section = new model.Section();
    section.text = 'Solo';
    mb.section = section;
    const bar = score.tracks[0].staves[0].bars[1];
    bar.keySignature = -1 as model.KeySignature;
    bar.keySignatureType = KeySignatureType.Minor;
    expect(barState(score, { track: 0, bar: 1, beat: 0, string: 1 })).toEqual({
      time: '3/4', key: 'Dm', repeatOpen: true, repeatCount: 3, endings: '1,3', endingsOn: true,
      doubleBar: true, markerTip: 'Marker: Solo', markerOn: true,
    });
    expect(barState(score, { track: 0, bar: 0, beat: 0, string: 1 })).toEqual({
      time: '3/4', key: 'C', repeatOpen: false, repeatCount: 0, endings: '1', endingsOn: false,
      doubleBar: false, markerTip: 'Marker', markerOn: false,
    });
  });

  it('is left out when the bar or the track is missing', () => {
    const score = tex(':4 1.1');
    expect(barState(score, { track: 0, bar: 4, beat: 0, string: 1 })).toBeNull();
    expect(barState(score, { track: 3, bar: 0, beat: 0, string: 1 })).toBeNull();
  });
});

describe('the recent drop-down', () => {
  it.each([
    ['/Users/a/Tabs/song.gp', 'song.gp', '/Users/a/Tabs'],
    ['C:\\Tabs\\riff.gp5', 'riff.gp5', 'C:\\Tabs'],
    ['/song.gp', 'song.gp', ''],
    ['song.gp', 'song.gp', ''],
  ])('%s shows the folder "%s"', (path, name, folder) => expect(recentFolder({ path, name, time: 0 })).toBe(folder));

  const rect = { left: 40, right: 100, top: 50, bottom: 80 };
  it.each([
    ['top', { left: 40, top: 84 }],
    [undefined, { left: 40, top: 84 }],
    ['left', { left: 106, top: 50 }],
    ['bottom', { left: 40, bottom: 900 - 50 + 4 }],
  ])('with the toolbar at %s it opens at %o', (side, at) => expect(dropPosition(rect, side, 900)).toEqual(at));
});

describe('the choices', () => {
  it.each([
    [{ system: true, ports: ['Synth A', 'Microsoft GS Wavetable Synth', 'B'] },
      [['system', 'System MIDI synth'], ['builtin', 'Built-in synth (SoundFont)'], ['Synth A', 'MIDI: Synth A'], ['B', 'MIDI: B']]],
    [{ system: false, ports: [] }, [['builtin', 'Built-in synth (SoundFont)']]],
    [{ system: false, ports: ['GS Wavetable'] }, [['builtin', 'Built-in synth (SoundFont)']]],
  ])('the outputs %o are offered as %o', (outputs, offered) =>
    expect(outputOptions(outputs).map((o) => [o.value, o.text])).toEqual(offered));

  it('offers the count-ins in order with their texts, and a stored value beyond them last', () => {
    const texts = countInOptions(4).map((o) => o.text);
    expect(texts).toEqual(['No count-in', '1 click', '2 clicks', '3 clicks', '4 clicks', '6 clicks', '8 clicks', '12 clicks', '16 clicks']);
    const five = countInOptions(5);
    expect(five).toHaveLength(10);
    expect(five[9]).toEqual({ value: 5, text: '5 clicks' });
    expect(countInOptions(16)).toHaveLength(9);
  });
});
