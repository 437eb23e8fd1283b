// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { defaultInputPrefs, loadInputPrefs, INPUT_KEY } from './stores';
import { fitsDefault, readStoredSettings } from '../base/stored';
import { defaultView, readStoredView, VIEW_KEY } from '../base/store';

beforeEach(() => localStorage.clear());

/** The stored text as the raw JSON a user or an older version wrote. */
const store = (key: string, text: string) => localStorage.setItem(key, text);

describe('a stored value of the wrong kind takes its default', () => {
  it.each([
    ['countIn', '"abc"'],
    ['countIn', '1e999'],
    ['countIn', '-1e999'],
    ['countIn', 'null'],
    ['maxFret', '"22"'],
    ['gateDb', 'true'],
    ['octave', '1'],
    ['power', '"sometimes"'],
    ['dead', '5'],
    ['monitorTone', '"loud"'],
    ['latency', '[1, 2]'],
    ['latency', '{"pulse:mic": "fast"}'],
    ['latency', '{"pulse:mic": 1e999}'],
    ['device', '7'],
    ['monitorOutput', '{}'],
  ])('input %s of %s', (key, raw) => {
    store(INPUT_KEY, `{"${key}": ${raw}, "channel": 3}`);
    const prefs = loadInputPrefs(localStorage);
    expect(prefs[key]).toEqual(defaultInputPrefs[key]);
    expect(prefs.channel).toBe(3);
  });

  it.each([
    ['zoom', '1e999'],
    ['zoom', '"abc"'],
    ['mixHeight', '-1e999'],
    ['layout', '"diagonal"'],
    ['instrument', '"banjo"'],
    ['scale', '{"root": "C"}'],
    ['leftHanded', '"yes"'],
  ])('view %s of %s', (key, raw) => {
    store(VIEW_KEY, `{"${key}": ${raw}, "theme": "ink"}`);
    const view = readStoredView(localStorage);
    expect(view[key]).toEqual(defaultView[key]);
    expect(view.theme).toBe('ink');
  });
});

describe('a stored value of the right kind is kept', () => {
  it.each([
    ['countIn', 8],
    ['device', 'pulse:mic'],
    ['device', null],
    ['power', 'always'],
    ['latency', { 'pulse:mic': 12.5 }],
    ['monitorTone', 'drive'],
    ['octave', true],
  ])('input %s = %j', (key, value) => {
    store(INPUT_KEY, JSON.stringify({ [key]: value }));
    expect(loadInputPrefs(localStorage)[key]).toEqual(value);
  });

  it('keeps keys it does not know, and a "__proto__" key stays a key', () => {
    store(INPUT_KEY, '{"extra": {"a": 1}, "__proto__": {"countIn": 99}}');
    const prefs = loadInputPrefs(localStorage);
    expect(prefs.extra).toEqual({ a: 1 });
    expect(Object.getPrototypeOf(prefs)).toBe(Object.prototype);
    expect(prefs.countIn).toBe(4);
  });

  it('gives each read its own copy of object defaults', () => {
    const a = loadInputPrefs(localStorage);
    a.latency['pulse:x'] = 5;
    expect(loadInputPrefs(localStorage).latency).toEqual({});
    store(INPUT_KEY, '{"countIn": 2}');
    const b = loadInputPrefs(localStorage);
    b.latency['pulse:y'] = 5;
    expect(defaultInputPrefs.latency).toEqual({});
  });
});

describe('whole stored texts that are no object', () => {
  it.each(['not json', '[1]', '"text"', '7', 'null'])('%s reads as the defaults', (text) => {
    store('quorvalin.test', text);
    expect(readStoredSettings('quorvalin.test', { a: 1, b: 'x' })).toEqual({ a: 1, b: 'x' });
  });
});

describe('fitsDefault', () => {
  it.each([
    [1, 2, true],
    [1, Infinity, false],
    [1, NaN, false],
    ['a', 'b', true],
    ['a', 1, false],
    [null, 'x', true],
    [null, null, true],
    [null, 1, false],
    [{}, { a: 1 }, true],
    [{}, [1], false],
    [{}, null, false],
    [[], [1], true],
    [[], {}, false],
    [false, true, true],
    [false, 0, false],
  ])('default %j, value %j: %s', (def, value, fits) => expect(fitsDefault(def, value)).toBe(fits));
});
