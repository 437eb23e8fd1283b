import { model } from '@coderline/alphatab';
import { describe, expect, it, vi } from 'vitest';
import { clearBarRange, insertBar, setMarker, setTempo } from './barOps';
import { EditorDocument } from './editorDoc';
import { scoreSnapshot } from './model';
import { setFret } from './noteOps';
import { type EditOp, trackScoped } from './ops';
import { at, barText, linkedTex } from '../testing/opsTestKit';
import { loadScoreBytes, newScoreFor } from './scoreParts';
import { corpusBytes } from '../testing/editorTesting';
import { addTrackAt, transposeTrack } from './trackOps';

/** A document on a clock the test moves by hand. */
function docOn(score: model.Score) {
  const clock = { now: 1_000_000 };
  const doc = new EditorDocument(score, { now: () => clock.now });
  return { doc, clock };
}

const fourBars = () => linkedTex(':4 1.1 2.1 3.1 4.1 | 1.1 | 1.1 | 1.1 | 1.1 | 1.1 | 1.1 | 1.1');
const snap = (s: model.Score) => scoreSnapshot(s);

describe('EditorDocument load and cursor', () => {
  it.each([
    ['guitar', 6],
    ['bass', 4],
  ] as const)('puts the cursor on the top string of a new %s score', (kind, string) => {
    const { doc } = docOn(linkedTex('1.1'));
    doc.load(newScoreFor(kind));
    expect(doc.cursor).toEqual(at(0, 0, string));
  });

  it('starts a drum score on line 6, and load forgets history and dirty but keeps the clipboards', () => {
    const { doc } = docOn(fourBars());
    doc.run(setFret(5));
    doc.copy(0, 0, true);
    expect(doc.dirty).toBe(true);
    const band = newScoreFor('band');
    band.tracks.splice(0, 2);
    const revision = doc.revision;
    doc.load(band);
    expect(doc.cursor).toEqual(at(0, 0, 6));
    expect([doc.dirty, doc.history.undoStack.length, doc.revision, doc.firstChangedBar]).toEqual([false, 0, revision + 1, 0]);
    expect(doc.clip).not.toBeNull();
  });

  it('clamps setCursor into the score, drops the selection and emits even without a change', () => {
    const { doc } = docOn(fourBars());
    const seen = vi.fn();
    doc.subscribe(seen);
    doc.selectAll();
    doc.setCursor({ track: 5, bar: 99, beat: 99, string: 99 });
    expect(doc.cursor).toEqual(at(7, 0, 6));
    expect(doc.selection).toBeNull();
    doc.setCursor(doc.cursor);
    expect(seen).toHaveBeenCalledTimes(3);
    expect(doc.revision).toBe(0);
  });

  it('calls listeners in subscription order after every field is set, until they unsubscribe', () => {
    const { doc } = docOn(fourBars());
    const calls: string[] = [];
    const offA = doc.subscribe(() => calls.push(`a${doc.version}:${doc.cursor.bar}`));
    doc.subscribe(() => calls.push(`b${doc.version}`));
    doc.gotoBar(2);
    offA();
    doc.gotoBar(3);
    expect(calls).toEqual(['a1:2', 'b1', 'b2']);
  });
});

describe('run and patch', () => {
  const wholeScore: EditOp = (_s, c) => c;
  const header: EditOp = Object.assign((_s: model.Score, c: ReturnType<typeof at>) => c, { header: true });
  const backTo = (bar: number): EditOp => trackScoped((_s, c) => ({ ...c, bar }));
  it.each([
    ['a track-scoped edit at bar 5', 5, setFret(3), 5],
    ['a whole-score edit at bar 5', 5, wholeScore, 4],
    ['a whole-score edit at bar 0', 0, wholeScore, 0],
    ['a header edit at bar 5', 5, header, 0],
    ['an edit that moves the cursor back to bar 2', 5, backTo(2), 2],
  ])('redraws %s from the right bar', (_name, bar, op, first) => {
    const { doc } = docOn(fourBars());
    doc.gotoBar(bar);
    doc.run(op);
    expect(doc.firstChangedBar).toBe(first);
    expect([doc.dirty, doc.revision]).toEqual([true, 1]);
  });

  it.each([
    ['a transposition', () => transposeTrack(2)],
    ['clearing bars before the cursor', () => clearBarRange(0, 1, false)],
    ['adding a track', () => addTrackAt({ name: 'B' }, 1)],
  ])('redraws %s from bar 0, and its undo too', (_name, op) => {
    const { doc } = docOn(fourBars());
    doc.gotoBar(5);
    doc.run(op());
    expect(doc.firstChangedBar).toBe(0);
    doc.gotoBar(5);
    doc.undo();
    expect(doc.firstChangedBar).toBe(0);
  });

  it('lets patch choose the redraw start, 0 included, and records no undo step', () => {
    const { doc } = docOn(fourBars());
    doc.gotoBar(5);
    doc.patch(setFret(3), 0);
    expect(doc.firstChangedBar).toBe(0);
    doc.patch(setFret(4));
    expect(doc.firstChangedBar).toBe(5);
    expect(doc.history.undoStack).toHaveLength(0);
    expect(barText(doc.score, 0, 5)).toBe('4[6:4]');
  });

  it.each([
    ['an operation that throws half-way', true],
    ['a relink that throws', false],
  ])('rolls %s back to the state before it and says so', (_name, throwsInOp) => {
    const { doc } = docOn(fourBars());
    doc.run(setFret(9));
    const before = snap(doc.score);
    const said = vi.fn();
    doc.say = said;
    const broken: EditOp = (score, c) => {
      score.masterBars.splice(2, 3);
      score.tracks[0].staves[0].bars[0].voices[0].beats.push(null as unknown as model.Beat);
      if (throwsInOp) throw new Error('boom');
      return c;
    };
    const revision = doc.revision;
    expect(doc.run(broken)).toBe(false);
    expect(snap(doc.score)).toEqual(before);
    expect(said).toHaveBeenCalledWith(expect.stringMatching(/^This edit could not be applied: ./));
    if (throwsInOp) expect(said).toHaveBeenCalledWith('This edit could not be applied: boom');
    expect(doc.history.undoStack).toHaveLength(1);
    expect(doc.revision).toBe(revision + 1);
    // the score is whole again: the next edit and an undo work
    doc.undo();
    expect(barText(doc.score, 0, 0)).toBe('4[6:1] 4[6:2] 4[6:3] 4[6:4]');
  });

  it('rolls a failed patch back too', () => {
    const { doc } = docOn(fourBars());
    const before = snap(doc.score);
    doc.patch(
      trackScoped((score, c) => {
        score.tracks[0].staves[0].bars[1].voices[0].beats.length = 0;
        throw new Error('half');
      }),
    );
    expect(snap(doc.score)).toEqual(before);
  });
});

describe('undo and redo', () => {
  const song = () => loadScoreBytes(corpusBytes('misc/full-song.gp5'));
  it.each([
    ['a track-scoped fret', () => setFret(7), 4],
    ['a bar insert', () => insertBar, 3],
    ['a tempo change', () => setTempo(97), 0],
    ['a marker', () => setMarker('Bridge'), 2],
  ])('brings back the whole score around %s', (_name, op, bar) => {
    const { doc } = docOn(song());
    doc.gotoTrack(1);
    doc.gotoBar(bar);
    const cursor = doc.cursor;
    const before = snap(doc.score);
    doc.run(op());
    const after = snap(doc.score);
    const edited = doc.cursor;
    expect(after).not.toEqual(before);
    doc.undo();
    expect(snap(doc.score)).toEqual(before);
    expect(doc.cursor).toEqual(cursor);
    doc.redo();
    expect(snap(doc.score)).toEqual(after);
    expect(doc.cursor).toEqual(edited);
    expect(doc.dirty).toBe(true);
  }, 60_000);

  it('redraws a one-track undo from the bar before the nearer cursor and a whole-score undo from 0', () => {
    const { doc } = docOn(fourBars());
    doc.gotoBar(3);
    doc.run(setFret(5));
    doc.gotoBar(7);
    const score = doc.score;
    doc.undo();
    expect(doc.score).toBe(score);
    expect(doc.firstChangedBar).toBe(2);
    doc.run(insertBar);
    doc.undo();
    expect(doc.score).not.toBe(score);
    expect(doc.firstChangedBar).toBe(0);
  });

  it('keeps 100 steps: after 101 edits the first can no longer be undone', () => {
    const { doc, clock } = docOn(linkedTex('1.1'));
    for (let i = 0; i < 101; i++) {
      doc.run(setFret(i % 25));
      clock.now += 10;
    }
    let undone = 0;
    while (doc.history.undoStack.length > 0) {
      doc.undo();
      undone++;
    }
    expect(undone).toBe(100);
    // the state after the first edit (fret 0) is as far back as it goes
    expect(barText(doc.score, 0, 0)).toBe('4[6:0]');
    const version = doc.version;
    doc.undo();
    expect(doc.version).toBe(version);
  });

  it.each([
    ['the same key within a second', 'k', 0, 'k', 999, 1],
    ['the same key a second apart', 'k', 0, 'k', 1000, 2],
    ['different keys', 'k', 0, 'j', 10, 2],
    ['no key', undefined, 0, undefined, 10, 2],
  ])('makes %s into the right number of steps', (_name, key1, t1, key2, t2, steps) => {
    const { doc, clock } = docOn(linkedTex('1.6'));
    clock.now += t1;
    doc.run(setFret(2), key1);
    clock.now += t2 - t1;
    doc.run(setFret(3), key2);
    expect(doc.history.undoStack).toHaveLength(steps);
  });

  it('does not coalesce the same key on another track, and every new record empties redo', () => {
    const { doc } = docOn(newScoreFor('band'));
    doc.run(setFret(2), 'k');
    doc.gotoTrack(1);
    doc.run(setFret(2), 'k');
    expect(doc.history.undoStack).toHaveLength(2);
    doc.undo();
    expect(doc.history.redoStack).toHaveLength(1);
    doc.run(setFret(4));
    expect(doc.history.redoStack).toHaveLength(0);
  });
});

describe('typeDigit', () => {
  // each step: digit, milliseconds since the previous digit, and optionally a cursor move first
  type Step = [number, number, ('right' | 'undo' | 'edit')?];
  it.each<[string, 'guitar' | 'drums', Step[], number[], number]>([
    // the undo step stays open for a second, the two-digit window for 700 ms
    ['1 then 2 quickly makes 12', 'guitar', [[1, 0], [2, 300]], [1, 12], 1],
    ['3 then 5 makes 5 (35 is over 30)', 'guitar', [[3, 0], [5, 100]], [3, 5], 1],
    ['3 then 0 makes 30', 'guitar', [[3, 0], [0, 100]], [3, 30], 1],
    ['1 then 2 at 700 ms makes two frets, still one undo step', 'guitar', [[1, 0], [2, 700]], [1, 2], 1],
    ['1 then 2 at 699 ms makes 12', 'guitar', [[1, 0], [2, 699]], [1, 12], 1],
    ['1 then 2 on the next beat', 'guitar', [[1, 0], [2, 100, 'right']], [1, 2], 2],
    ['1, undo, 2 makes 2', 'guitar', [[1, 0], [2, 100, 'undo']], [1, 2], 1],
    ['1, another edit, 2 makes 2', 'guitar', [[1, 0], [2, 100, 'edit']], [1, 2], 3],
    ['1, 2, 7 on drums makes 127', 'drums', [[1, 0], [2, 200], [7, 200]], [1, 12, 127], 1],
    ['4, 2 on drums makes 42', 'drums', [[4, 0], [2, 200]], [4, 42], 1],
  ])('%s', (_name, kind, steps, frets, undoSteps) => {
    const score = kind === 'guitar' ? linkedTex(':4 r r r r') : newScoreFor('band');
    const { doc, clock } = docOn(score);
    if (kind === 'drums') doc.gotoTrack(2);
    const written: number[] = [];
    for (const [digit, wait, before] of steps) {
      clock.now += wait;
      if (before === 'right') doc.right();
      if (before === 'undo') doc.undo();
      if (before === 'edit') doc.run((_s, c) => c);
      doc.typeDigit(digit);
      const c = doc.cursor;
      written.push(doc.score.tracks[c.track].staves[0].bars[c.bar].voices[0].beats[c.beat].notes.find((n) => n.string === c.string)!.fret);
    }
    expect(written).toEqual(frets);
    expect(doc.history.undoStack).toHaveLength(undoSteps);
  });

  it.each([
    ['pressed 100 ms apart, handled 2 s apart: one fret 12', 100, 2000, 12],
    ['pressed 900 ms apart, handled at once: two frets, 2 last', 900, 0, 2],
  ])('the window runs between the presses: %s', (_name, pressGap, handleGap, fret) => {
    const { doc, clock } = docOn(linkedTex(':4 r r r r'));
    doc.typeDigit(1, 50_000);
    clock.now += handleGap;
    doc.typeDigit(2, 50_000 + pressGap);
    expect(barText(doc.score, 0, 0)).toBe(`4[6:${fret}] 4[] 4[] 4[]`);
  });

  it('undoes a two-digit fret back to the beat before the first digit', () => {
    const { doc, clock } = docOn(linkedTex(':4 r 5.1'));
    doc.typeDigit(1);
    clock.now += 200;
    doc.typeDigit(2);
    doc.undo();
    expect(barText(doc.score, 0, 0)).toBe('4[] 4[6:5]');
  });
});

describe('moves and saved state', () => {
  it('right on the last beat of a short bar appends a rest like it as one undo step', () => {
    const { doc } = docOn(linkedTex(':4 1.1 | :8 1.1'));
    doc.setCursor(at(1, 0, 6));
    doc.right();
    expect(barText(doc.score, 0, 1)).toBe('8[6:1] 8[]');
    expect(doc.cursor).toEqual(at(1, 1, 6));
    expect(doc.history.undoStack).toHaveLength(1);
  });

  it('right on the last beat of a full last bar appends a bar and moves onto it', () => {
    const { doc } = docOn(linkedTex(':4 1.1 1.1 1.1 1.1'));
    doc.setCursor(at(0, 3, 6));
    doc.right();
    expect(doc.score.masterBars).toHaveLength(2);
    expect(doc.cursor).toEqual(at(1, 0, 6));
    expect(doc.history.undoStack).toHaveLength(1);
  });

  it('right on the last beat of an empty last bar does nothing and emits nothing', () => {
    const { doc } = docOn(newScoreFor('guitar'));
    doc.gotoBar(3);
    const version = doc.version;
    doc.right();
    expect([doc.version, doc.history.undoStack.length]).toEqual([version, 0]);
  });

  it('counts markDirty as a revision so autosave sees it; markSaved clears dirty', () => {
    const { doc } = docOn(fourBars());
    const seen = vi.fn();
    doc.subscribe(seen);
    doc.markDirty();
    expect([doc.dirty, doc.revision]).toEqual([true, 1]);
    doc.markSaved();
    expect([doc.dirty, doc.revision]).toEqual([false, 1]);
    expect(seen).toHaveBeenCalledTimes(2);
  });

  // e: an edit of its own step, k: a keyed edit of its own step, j: an edit
  // with the same key joining it, u: undo,
  // r: redo, s: saved, m: a change outside the notes
  it.each([
    ['e u', false],
    ['e u r', true],
    ['e e u u', false],
    ['e s u', true],
    ['e s u r', false],
    ['e e s u u r r', false],
    ['e s u e', true],
    ['e s u e u', true],
    ['k s j', true],
    ['k s j u', true],
    ['k j u', false],
    ['k j s u r', false],
    ['e s m u r', true],
    ['s', false],
  ])('after "%s" the document is changed: %s', (steps, dirty) => {
    const { doc } = docOn(fourBars());
    let fret = 1;
    for (const step of steps.split(' ')) {
      if (step === 'e') doc.run(setFret(fret++));
      else if (step === 'k' || step === 'j') doc.run(setFret(fret++), 'same');
      else if (step === 'u') doc.undo();
      else if (step === 'r') doc.redo();
      else if (step === 's') doc.markSaved();
      else if (step === 'm') doc.markDirty();
    }
    expect(doc.dirty).toBe(dirty);
  });

  it('moves by marker, bar end and track', () => {
    const { doc } = docOn(newScoreFor('band'));
    doc.gotoBar(2);
    doc.run(setMarker('B'));
    doc.gotoBar(0);
    doc.nextMarker();
    expect(doc.cursor.bar).toBe(2);
    doc.nextMarker();
    expect(doc.cursor.bar).toBe(2);
    doc.gotoBar(3);
    doc.prevMarker();
    expect(doc.cursor.bar).toBe(2);
    doc.gotoTrack(1);
    expect(doc.cursor).toEqual({ track: 1, bar: 2, beat: 0, string: 4 });
    doc.down();
    expect(doc.cursor.string).toBe(3);
  });
});
