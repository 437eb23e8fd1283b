import { describe, expect, it } from 'vitest';
import { exporter, model } from '@coderline/alphatab';
import { engineSettings, relinkScore, type Score } from './model';
import { fallbackDrumKit } from './percussion';
import {
  applyClef,
  articulationMidi,
  articulationToMidi,
  barFill,
  clefFor,
  defaultDrumKit,
  ensureArticulations,
  freeChannels,
  insertBars,
  loadScoreBytes,
  makeTuning,
  midiToArticulation,
  newBar,
  newMasterBar,
  newScore,
  newScoreFor,
  newTrack,
  normalizePercussion,
  openPitch,
  placeholderBeat,
  presetTunings,
  removeBars,
  restLike,
  startTunings,
  stringCountOf,
  voiceTicks,
} from './scoreParts';
import { corpusBytes, drumScore, frets, roundTrip, tex } from '../testing/editorTesting';

const { Clef, Duration } = model;
const staff0 = (s: Score, t = 0) => s.tracks[t].staves[0];
const info = (s: Score) =>
  s.tracks.map((t) => ({
    name: t.name,
    channels: [t.playbackInfo.primaryChannel, t.playbackInfo.secondaryChannel],
    program: t.playbackInfo.program,
    tuning: t.staves[0].tuning.join(' '),
    clef: t.staves[0].bars[0].clef,
  }));

describe('tunings and strings', () => {
  it('lists 35 presets, each pitch list once, top string first, with the start screen picks among them', () => {
    expect(Object.keys(presetTunings)).toHaveLength(35);
    expect(new Set(Object.values(presetTunings).map((p) => p.join(' '))).size).toBe(35);
    expect(presetTunings['Banjo 5 (open G)']).toEqual([62, 59, 55, 50, 67]);
    expect(presetTunings['Bass 6 (B E A D G C)']).toEqual([48, 43, 38, 33, 28, 23]);
    expect(startTunings.guitar).toHaveLength(12);
    expect(startTunings.bass).toHaveLength(4);
    for (const name of [...startTunings.guitar, ...startTunings.bass]) expect(presetTunings[name]).toBeDefined();
  });

  it('makeTuning names a known tuning, copies the list and leaves unknown ones unnamed', () => {
    const pitches = [64, 59, 55, 50, 45, 40];
    const standard = makeTuning(pitches);
    expect(standard.isStandard).toBe(true);
    expect(standard.name).not.toBe('');
    standard.tunings[0] = 1;
    expect(pitches[0]).toBe(64);
    expect(makeTuning([64, 59, 55, 50, 45, 40]).tunings[0]).toBe(64);
    const odd = makeTuning([61, 59, 55, 50, 45, 40]);
    expect([odd.name, odd.isStandard]).toEqual(['', false]);
  });

  it('counts strings from the lowest and adds the capo', () => {
    const s = newScoreFor('bass');
    const staff = staff0(s);
    expect(stringCountOf(staff)).toBe(4);
    expect([1, 2, 3, 4].map((n) => openPitch(staff, n))).toEqual([28, 33, 38, 43]);
    staff.capo = 2;
    expect(openPitch(staff, 1)).toBe(30);
    expect(stringCountOf(staff0(drumScore([38])))).toBe(6);
  });

  it.each([
    [0, Clef.G2],
    [25, Clef.G2],
    [33, Clef.F4],
    [42, Clef.F4],
    [70, Clef.F4],
    [71, Clef.G2],
  ])('program %i gets clef %i', (program, clef) => {
    const s = newScore();
    s.tracks[0].playbackInfo.program = program;
    applyClef(s.tracks[0]);
    expect(clefFor(s.tracks[0])).toBe(clef);
    expect(staff0(s).bars.every((b) => b.clef === clef)).toBe(true);
  });
});

describe('beats and bars', () => {
  it('makes placeholders and rests like a beat', () => {
    expect(placeholderBeat(Duration.Eighth)).toMatchObject({ isEmpty: true, duration: Duration.Eighth });
    const s = tex(':8{tu 3} 3.6 3.6 3.6 :4 3.6 3.6');
    const triplet = s.tracks[0].staves[0].bars[0].voices[0].beats[0];
    expect(restLike(triplet)).toMatchObject({ isEmpty: false, duration: Duration.Eighth, tupletNumerator: 3, tupletDenominator: 2 });
    expect(restLike(null)).toMatchObject({ isEmpty: false, duration: Duration.Quarter, notes: [] });
    expect(restLike(undefined, Duration.Half).duration).toBe(Duration.Half);
  });

  it('new bars copy clef, key and voice count; new master bars only the metre', () => {
    const s = tex('\\ts 3 4 \\ks D \\clef F4 :4 3.6 3.6 3.6');
    const template = s.tracks[0].staves[0].bars[0];
    template.addVoice(new model.Voice());
    const bar = newBar(template);
    expect(bar.voices).toHaveLength(2);
    expect(bar.voices.map((v) => v.beats.map((b) => [b.isEmpty, b.duration]))).toEqual([[[true, 4]], [[true, 4]]]);
    expect([bar.clef, bar.keySignature]).toEqual([Clef.F4, template.keySignature]);
    expect([newBar().voices.length, newBar().clef]).toEqual([1, Clef.G2]);

    const mb = s.masterBars[0];
    mb.section = new model.Section();
    mb.isRepeatStart = true;
    const copy = newMasterBar(mb);
    expect([copy.timeSignatureNumerator, copy.timeSignatureDenominator, copy.section, copy.isRepeatStart]).toEqual([3, 4, null, false]);
    expect([newMasterBar().timeSignatureNumerator, newMasterBar().timeSignatureDenominator]).toEqual([4, 4]);
  });

  it('appending takes the last bar of each staff as the model', () => {
    const s = tex('\\track "A" \\ts 3 4 :4 3.6 3.6 3.6 | \\ks A 3.6 3.6 3.6 \\track "B" \\clef F4 :4 5.6 5.6 5.6 | 5.6 5.6 5.6');
    insertBars(s, s.masterBars.length);
    relinkScore(s);
    expect(s.masterBars).toHaveLength(3);
    expect(s.masterBars[2].timeSignatureNumerator).toBe(3);
    expect(staff0(s, 0).bars[2].keySignature).toBe(staff0(s, 0).bars[1].keySignature);
    expect(staff0(s, 1).bars[2].clef).toBe(Clef.F4);
    expect(frets(s, 1)[2]).toEqual(['_']);
  });

  it('inserting before a 3/4 bar makes 3/4 bars in every staff', () => {
    const s = tex('\\track "A" \\ts 3 4 :4 3.6 3.6 3.6 | \\ts 4 4 3.6 \\track "B" :4 5.6 5.6 5.6 | 5.6');
    insertBars(s, 0, 2);
    relinkScore(s);
    expect(s.masterBars.map((m) => m.timeSignatureNumerator)).toEqual([3, 3, 3, 4]);
    expect(frets(s, 0)).toEqual([['_'], ['_'], ['3.1', '3.1', '3.1'], ['3.1']]);
    expect(frets(s, 1)).toEqual([['_'], ['_'], ['5.1', '5.1', '5.1'], ['5.1']]);
    expect(s.masterBars.map((m) => m.start)).toEqual([0, 2880, 5760, 8640]);
  });

  it('removing every bar leaves one empty 4/4 bar in every staff', () => {
    const s = newScoreFor('band');
    s.masterBars[0].timeSignatureNumerator = 3;
    removeBars(s, 0, 3);
    relinkScore(s);
    expect(s.masterBars).toHaveLength(1);
    expect([s.masterBars[0].timeSignatureNumerator, s.masterBars[0].timeSignatureDenominator]).toEqual([4, 4]);
    for (let t = 0; t < 3; t++) expect(frets(s, t)).toEqual([['_']]);
  });

  it('removing a range keeps the rest in order', () => {
    const s = tex(':1 1.6 | 2.6 | 3.6 | 4.6');
    removeBars(s, 1, 2);
    relinkScore(s);
    expect(frets(s)).toEqual([['1.1'], ['4.1']]);
  });

  it.each([
    ['three quarters', ':4 3.6 3.6 3.6', 'short'],
    ['four quarters', ':4 3.6 3.6 3.6 3.6', 'full'],
    ['a dotted half and a quarter', ':2 3.6{d} :4 3.6', 'full'],
    ['a whole and a quarter', ':1 3.6 :4 3.6', 'over'],
    // The grace takes its played time out of the quarter before it.
    ['four quarters and a grace note', ':4 3.6 3.6{gr} 3.6 3.6 3.6', 'full'],
    ['a triplet and a half and a quarter', ':8{tu 3} 3.6 3.6 3.6 :2 3.6 :4 3.6', 'full'],
    ['a rest', ':4 r', 'short'],
  ])('a 4/4 bar of %s is %s', (_, src, fill) => {
    expect(barFill(tex(src).tracks[0].staves[0].bars[0])).toBe(fill);
  });

  it('a bar of placeholders is empty and counts no ticks', () => {
    const s = newScore();
    const bar = staff0(s).bars[0];
    expect(barFill(bar)).toBe('empty');
    expect(voiceTicks(bar.voices[0])).toBe(0);
    bar.voices[0].beats.length = 0;
    expect(barFill(bar)).toBe('empty');
  });

  it('counts a grace note out of the voice ticks', () => {
    const s = tex(':4 3.6 3.6{gr} 3.6 3.6 3.6');
    const voice = staff0(s).bars[0].voices[0];
    // played, the quarter before the grace is shorter: the drawn length counts
    expect(voice.beats[0].playbackDuration).toBeLessThan(voice.beats[0].displayDuration);
    expect(voiceTicks(voice)).toBe(3840);
  });
});

describe('channels', () => {
  const withChannels = (...pairs: [number, number][]) => {
    const s = newScore();
    s.tracks.length = 0;
    for (const [a, b] of pairs) {
      const t = new model.Track();
      t.playbackInfo.primaryChannel = a;
      t.playbackInfo.secondaryChannel = b;
      s.tracks.push(t);
    }
    return s;
  };
  it.each([
    ['tracks on 0 to 3', [[0, 1], [2, 3]], [4, 5]],
    ['tracks on 0 to 8', [[0, 1], [2, 3], [4, 5], [6, 7], [8, 8]], [10, 11]],
    ['only 15 free', [[0, 1], [2, 3], [4, 5], [6, 7], [8, 10], [11, 12], [13, 14]], [15, 15]],
    ['none free', [[0, 1], [2, 3], [4, 5], [6, 7], [8, 10], [11, 12], [13, 14], [15, 15]], [0, 1]],
    ['no tracks', [], [0, 1]],
  ] as [string, [number, number][], number[]][])('%s give %j', (_, pairs, expected) => {
    expect(freeChannels(withChannels(...pairs))).toEqual(expected);
  });
});

describe('new tracks and scores', () => {
  it('newScore: four 4/4 bars at 120 bpm, one guitar track', () => {
    const s = newScore();
    expect(s.masterBars).toHaveLength(4);
    expect(s.masterBars.map((m) => [m.timeSignatureNumerator, m.timeSignatureDenominator, m.tempoAutomations.length])).toEqual([
      [4, 4, 1],
      [4, 4, 0],
      [4, 4, 0],
      [4, 4, 0],
    ]);
    expect(s.tempo).toBe(120);
    expect(s.title).toBe('');
    expect(info(s)).toEqual([{ name: 'Track 1', channels: [0, 1], program: 25, tuning: '64 59 55 50 45 40', clef: Clef.G2 }]);
    expect([s.tracks[0].playbackInfo.volume, s.tracks[0].playbackInfo.balance]).toEqual([13, 8]);
    expect(frets(s)).toEqual([['_'], ['_'], ['_'], ['_']]);
    expect(staff0(s).showTablature).toBe(true);
  });

  it('newScoreFor makes the start-screen kinds', () => {
    expect(info(newScoreFor('bass'))).toEqual([
      { name: 'Bass', channels: [0, 1], program: 33, tuning: '43 38 33 28', clef: Clef.F4 },
    ]);
    expect(info(newScoreFor('bass', presetTunings['Bass 5 (B E A D G)']))[0].tuning).toBe('43 38 33 28 23');
    expect(info(newScoreFor('guitar', presetTunings['Guitar Drop D']))).toEqual([
      { name: 'Track 1', channels: [0, 1], program: 25, tuning: '64 59 55 50 45 38', clef: Clef.G2 },
    ]);
    const band = newScoreFor('band', presetTunings['Guitar Drop D']);
    expect(info(band)).toEqual([
      { name: 'Guitar', channels: [0, 1], program: 25, tuning: '64 59 55 50 45 40', clef: Clef.G2 },
      { name: 'Bass', channels: [2, 3], program: 33, tuning: '43 38 33 28', clef: Clef.F4 },
      { name: 'Drums', channels: [9, 9], program: 0, tuning: '0 0 0 0 0 0', clef: Clef.Neutral },
    ]);
    expect(band.tracks[0].shortName).toBe('Guitar');
  });

  it('a new drum track is a visible six-line tablature with the default kit', () => {
    const s = newScore();
    const drums = newTrack(s, { name: 'Drum kit and more', percussion: true });
    const staff = drums.staves[0];
    expect([staff.isPercussion, staff.showTablature, staff.showStandardNotation]).toEqual([true, true, true]);
    expect(staff.tuning).toEqual([0, 0, 0, 0, 0, 0]);
    expect(staff.bars).toHaveLength(4);
    expect(drums.shortName).toBe('Drum kit a');
    expect(drums.percussionArticulations.length).toBe(defaultDrumKit().length);
    expect(defaultDrumKit().length).toBeGreaterThan(40);
  });

  it('a new track takes free channels and the default program', () => {
    const s = newScore();
    const t = newTrack(s, { name: 'Lead' });
    expect([t.playbackInfo.primaryChannel, t.playbackInfo.secondaryChannel, t.playbackInfo.program]).toEqual([2, 3, 25]);
    expect(t.staves[0].tuning).toEqual([64, 59, 55, 50, 45, 40]);
  });
});

describe('percussion map', () => {
  it.each([
    [38, 38],
    [42, 42],
    [91, 38],
    [92, 46],
    [5000, 5000],
  ])('articulation id %i plays key %i', (id, key) => {
    expect(articulationMidi(id)).toBe(key);
  });

  it('turns articulation ids into indices of the kit', () => {
    const s = drumScore([38]);
    const track = s.tracks[0];
    track.percussionArticulations = [];
    const n = staff0(s).bars[0].voices[0].beats[0].notes[0];
    n.percussionArticulation = 92;
    ensureArticulations(track);
    expect(track.percussionArticulations[n.percussionArticulation].id).toBe(92);
    expect(articulationToMidi(track, n.percussionArticulation)).toBe(46);
  });

  it('deals drum notes without a line onto free lines from the top', () => {
    const s = drumScore([38, 42, 36]);
    const beat = staff0(s).bars[0].voices[0].beats[0];
    beat.notes[0].string = -1;
    beat.notes[1].string = -1;
    beat.notes[2].string = 6;
    normalizePercussion(s.tracks[0]);
    expect(beat.notes.map((n) => n.string)).toEqual([5, 4, 6]);
  });

  it('a seventh note of one beat shares line 1', () => {
    const s = drumScore([35, 36, 38, 40, 42, 46, 49]);
    expect(staff0(s).bars[0].voices[0].beats[0].notes.map((n) => n.string)).toEqual([6, 5, 4, 3, 2, 1, 1]);
  });

  it('a note shows the drum key of its entry as its fret', () => {
    const s = drumScore([42], [38], [36]);
    expect(frets(s)[0]).toEqual(['42.6', '38.6', '36.6']);
    const track = s.tracks[0];
    const i = staff0(s).bars[0].voices[0].beats[0].notes[0].percussionArticulation;
    expect(articulationToMidi(track, i)).toBe(42);
    expect(articulationToMidi(track, -1)).toBe(0);
  });

  it('typing a key the list lacks appends the kit entry for it', () => {
    const s = drumScore([42]);
    const track = s.tracks[0];
    track.percussionArticulations = track.percussionArticulations.filter((a) => a.outputMidiNumber !== 38);
    const before = track.percussionArticulations.length;
    const index = midiToArticulation(track, 38);
    expect(index).toBe(before);
    expect(track.percussionArticulations[index]).toBe(defaultDrumKit().find((a) => a.outputMidiNumber === 38));
    expect(midiToArticulation(track, 38)).toBe(index);
  });

  it('gives a loaded drum track without a list the kit and keeps its sounds through a save', () => {
    const s = loadScoreBytes(corpusBytes('guitarpro5/percussion-all.gp5'));
    expect(s.tracks[0].percussionArticulations).toHaveLength(0);
    normalizePercussion(s.tracks[0]);
    relinkScore(s);
    expect(s.tracks[0].percussionArticulations.length).toBeGreaterThan(0);
    const keys = frets(s).flat();
    expect(keys.slice(0, 3)).toEqual(['42.6', '60.6', '59.6']);
    const back = roundTrip(s);
    normalizePercussion(back.tracks[0]);
    relinkScore(back);
    expect(frets(back).flat()).toEqual(keys);
  });

  it('the fixed fallback kit also survives a save and reopen', () => {
    const s = drumScore();
    const track = s.tracks[0];
    track.percussionArticulations = fallbackDrumKit();
    const voice = staff0(s).bars[0].voices[0];
    voice.beats.length = 0;
    for (const key of [35, 38, 42, 49, 81]) {
      const beat = new model.Beat();
      beat.duration = Duration.Sixteenth;
      const n = new model.Note();
      n.percussionArticulation = midiToArticulation(track, key);
      beat.addNote(n);
      voice.addBeat(beat);
    }
    relinkScore(s);
    expect(track.percussionArticulations).toHaveLength(47);
    const back = roundTrip(s);
    normalizePercussion(back.tracks[0]);
    relinkScore(back);
    expect(frets(back)[0]).toEqual(['35.6', '38.6', '42.6', '49.6', '81.6']);
  });
});

describe('loadScoreBytes', () => {
  it.each([
    ['no bytes', new Uint8Array(0)],
    ['ten zero bytes', new Uint8Array(10)],
    ['a kilobyte of zero bytes', new Uint8Array(1024)],
    ['blanks', new TextEncoder().encode(' \n\t '.repeat(40))],
    ['binary junk', Uint8Array.from({ length: 64 }, (_, i) => (i * 37) % 251)],
  ])('refuses %s', (_, bytes) => {
    expect(() => loadScoreBytes(bytes)).toThrow('No compatible importer found for file');
  });

  it('reads the saving format and passes a broken file\'s own error on', () => {
    const bytes = new exporter.Gp7Exporter().export(newScoreFor('band'), engineSettings);
    expect(loadScoreBytes(bytes).tracks.map((t) => t.name)).toEqual(['Guitar', 'Bass', 'Drums']);
    expect(() => loadScoreBytes(bytes.slice(0, 200))).toThrow();
    expect(() => loadScoreBytes(bytes.slice(0, 200))).not.toThrow('No compatible importer found for file');
  });
});
