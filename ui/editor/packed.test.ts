import { describe, expect, it } from 'vitest';
import { setTempo, insertBar } from './barOps';
import { EditorDocument } from './editorDoc';
import { relinkScore, scoreSnapshot } from './model';
import { setFret } from './noteOps';
import { decodePlain, encodePlain, newPool, packScore, unpackScore } from './packed';
import { loadScoreBytes } from './scoreParts';
import { corpusBytes } from '../testing/editorTesting';

const song = () => {
  const score = loadScoreBytes(corpusBytes('misc/full-song.gp'));
  relinkScore(score);
  return score;
};

describe('plain data as text', () => {
  it('keeps what JSON has no form for', () => {
    const odd = new Map<unknown, unknown>([
      ['none', undefined],
      ['nan', Number.NaN],
      ['inf', [Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY, -0, 0.1 + 0.2, 2 ** -1074]],
      ['ints', new Map<unknown, unknown>([[2, 'two'], ['1', 'one'], [true, null]])],
      ['tagged', new Map([['$u', 1]])],
      ['proto', new Map([['__proto__', 5]])],
      ['typed', new Float32Array([0.5, -1.25])],
      ['object', { a: [1, undefined], b: 'x' }],
      ['text', 'quote " and \u00e9 and \ud83c\udfb8'],
    ]);
    const back = decodePlain(encodePlain(odd)) as Map<unknown, unknown>;
    expect(back).toEqual(odd);
    expect([...back.keys()]).toEqual([...odd.keys()]);
    expect(back.has('none') && back.get('none') === undefined).toBe(true);
    expect(Object.is((back.get('inf') as number[])[2], -0)).toBe(true);
    expect([...(back.get('ints') as Map<unknown, unknown>).keys()]).toEqual([2, '1', true]);
    expect(back.get('typed')).toBeInstanceOf(Float32Array);
    expect(Object.getPrototypeOf(back.get('proto'))).toBe(Map.prototype);
  });

  // every corpus score comes back unchanged: testing/corpusShares
});

describe('packs share what did not change', () => {
  it('a second pack of a score after a tempo change holds one master bar and the references', () => {
    const score = song();
    const pool = newPool();
    const first = packScore(score, undefined, pool);
    setTempo(97)(score, { track: 0, bar: 10, beat: 0, string: 1 }, { duration: 4 });
    relinkScore(score);
    const second = packScore(score, undefined, pool);
    expect(second.fresh).toBeGreaterThan(0);
    expect(second.fresh).toBeLessThan(first.fresh / 500);
    expect(scoreSnapshot(unpackScore(second))).toEqual(scoreSnapshot(score));
  }, 60_000);

  it('undo steps of whole-score and one-track edits on a song hold a small part of the score as new text', () => {
    let clock = 0;
    const doc = new EditorDocument(song(), { now: () => clock });
    const whole = packScore(doc.score).fresh;
    doc.gotoBar(20);
    for (let i = 0; i < 30; i++) {
      clock += 2000;
      doc.run(i % 2 ? insertBar : setTempo(90 + (i % 7)));
      clock += 2000;
      doc.typeDigit(i % 10);
    }
    const steps = doc.history.undoStack;
    expect(steps).toHaveLength(60);
    // the first step holds the score in full; every later one what its edit changed
    expect(steps[0].snap.fresh).toBe(whole);
    const later = steps.slice(1).reduce((sum, r) => sum + r.snap.fresh, 0);
    expect(later).toBeLessThan(whole / 5);
    const before = scoreSnapshot(doc.score);
    for (let i = 0; i < 10; i++) doc.undo();
    for (let i = 0; i < 10; i++) doc.redo();
    expect(scoreSnapshot(doc.score)).toEqual(before);
  }, 600_000);

  it('a fret on a track after whole-score steps restores that track exactly', () => {
    const doc = new EditorDocument(song());
    doc.gotoTrack(2);
    doc.gotoBar(5);
    const before = scoreSnapshot(doc.score);
    doc.run(setFret(7));
    const after = scoreSnapshot(doc.score);
    doc.undo();
    expect(scoreSnapshot(doc.score)).toEqual(before);
    doc.redo();
    expect(scoreSnapshot(doc.score)).toEqual(after);
  }, 60_000);
});
