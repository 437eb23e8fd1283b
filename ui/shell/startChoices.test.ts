import { describe, expect, it } from 'vitest';
import { presetTunings, startTunings } from '../editor/scoreParts';
import type { TuningEntry } from '../panel/tunings';
import {
  clampTempo,
  relativeDay,
  savedStartTunings,
  splitFileName,
  startTuningPitches,
  startTuningText,
  tuningLabel,
} from './startChoices';

const user = (name: string, tuning: number[]): TuningEntry => ({ name, tuning, user: true });

describe('start tunings', () => {
  it('labels every offered preset in the order the tiles list them', () => {
    expect(startTunings.guitar.map(tuningLabel)).toEqual([
      'Standard (E A D G B E)', 'Drop D', 'Eb standard', 'D standard', 'Drop C', 'C standard',
      '7-string guitar (B)', '7-string Drop A', '8-string guitar (F#)', '8-string Drop E', 'Open G', 'DADGAD',
    ]);
    expect(startTunings.bass.map(tuningLabel)).toEqual(['4-string (E A D G)', '5-string (B E A D G)', '4-string Drop D', '6-string (B E A D G C)']);
    // every offered name is a preset with pitches
    for (const name of [...startTunings.guitar, ...startTunings.bass]) expect(presetTunings[name]?.length).toBeGreaterThan(3);
  });

  it('splits the user tunings at a highest pitch of 48, leaving empty ones out', () => {
    const list = [user('Low', [48, 43, 38, 33]), user('Baritone', [49, 44, 40, 35, 30, 25]), user('None', []), user('Lute', [67, 62, 57])];
    expect(savedStartTunings('bass', list)).toEqual([{ key: 'saved:Low', name: 'Low', pitches: [48, 43, 38, 33] }]);
    expect(savedStartTunings('guitar', list).map((s) => s.key)).toEqual(['saved:Baritone', 'saved:Lute']);
  });

  it.each([
    ['a preset', 'guitar', 'Guitar Drop D', [64, 59, 55, 50, 45, 38]],
    ['a bass preset', 'bass', 'Bass 5 (B E A D G)', [43, 38, 33, 28, 23]],
    ['a saved tuning of the kind', 'guitar', 'saved:Lute', [67, 62, 57]],
    ['a saved key that is gone', 'guitar', 'saved:Gone', undefined],
    ['a saved tuning of the other kind', 'bass', 'saved:Lute', undefined],
    ['a key only the prototype knows', 'guitar', 'constructor', undefined],
  ] as const)('%s gives its pitches', (_what, kind, key, pitches) => {
    const saved = savedStartTunings(kind, [user('Lute', [67, 62, 57])]);
    expect(startTuningPitches(kind, key, saved)).toEqual(pitches);
  });

  it('the pitches handed out are a copy: a new score cannot change the table', () => {
    const got = startTuningPitches('guitar', 'Guitar Drop D', [])!;
    got[0] = 0;
    expect(presetTunings['Guitar Drop D'][0]).toBe(64);
  });

  it('shows a saved key by its name and a preset by its label', () => {
    expect(startTuningText('saved:My DADGAD')).toBe('My DADGAD');
    expect(startTuningText('Bass 4 Drop D')).toBe('4-string Drop D');
  });
});

describe('recent rows', () => {
  const now = Date.UTC(2026, 5, 15, 12);
  const day = 86_400_000;
  it.each([
    ['no time', 0, ''],
    ['a moment ago', now - 1000, 'Today'],
    ['in the future', now + 5 * day, 'Today'],
    ['23 hours ago', now - 23 * 3_600_000, 'Today'],
    ['exactly one day', now - day, 'Yesterday'],
    ['a day and 23 hours', now - 2 * day + 3_600_000, 'Yesterday'],
    ['two days', now - 2 * day, '2 days ago'],
    ['six days and a bit', now - 7 * day + 1, '6 days ago'],
  ])('%s reads "%s"', (_what, time, text) => {
    expect(relativeDay(time, now)).toBe(text);
  });

  it('a week or more back gives the date alone', () => {
    const time = now - 7 * day;
    expect(relativeDay(time, now)).toBe(new Date(time).toLocaleDateString());
  });

  it.each([
    ['song.final.gp5', 'song.final', 'gp5'],
    ['Riff.gp', 'Riff', 'gp'],
    ['README', 'README', ''],
    ['.hidden', '.hidden', ''],
    ['trailing.', 'trailing', ''],
  ])('%s splits into %s and %s', (file, name, ext) => {
    expect(splitFileName(file)).toEqual({ name, ext });
  });
});

describe('template tempo', () => {
  it.each([
    ['0', 120],
    ['', 120],
    ['  ', 120],
    ['abc', 120],
    ['-0.2', 120],
    ['1000', 400],
    ['10', 20],
    ['-50', 20],
    ['119.6', 120],
    ['20', 20],
    ['400', 400],
    ['87.4', 87],
  ])('typed "%s" creates at %i', (typed, tempo) => {
    expect(clampTempo(typed)).toBe(tempo);
  });
});
