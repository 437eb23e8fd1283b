import { model } from '@coderline/alphatab';
import { describe, expect, it, vi } from 'vitest';
import { setMarker, setTempo, setTimeSignature } from './barOps';
import { allStringsDiffer, nothingToPaste, stringsDiffer, tracksDiffer } from './clipboard';
import { EditorDocument } from './editorDoc';
import { type Score, relinkScore, scoreSnapshot } from './model';
import { at, barText, savedRoundTrip, linkedTex } from '../testing/opsTestKit';
import { loadScoreBytes, newScoreFor, newTrack } from './scoreParts';
import { corpusBytes } from '../testing/editorTesting';

const numbered = (bars: number) =>
  linkedTex(':4 ' + Array.from({ length: bars }, (_, i) => `${i + 1}.1 r r r`).join(' | '));
/** The first fret of each bar of a track: which source bar it holds. */
const firstFrets = (s: Score, t = 0) =>
  s.tracks[t].staves[0].bars.map((b) => b.voices[0].beats[0].notes[0]?.fret ?? '-');

describe('bar clipboard', () => {
  it('replaces 3 bars twice at the last bar, appending 5', () => {
    const doc = new EditorDocument(numbered(8));
    doc.copy(0, 2, true);
    doc.gotoBar(7);
    expect(doc.paste('replace', 2)).toBeNull();
    expect(firstFrets(doc.score)).toEqual([1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 1, 2, 3]);
    expect(doc.cursor).toEqual(at(7, 0, 6));
  });

  it('inserts 2 bars three times at bar 4, the former bar 4 becoming bar 10', () => {
    const doc = new EditorDocument(numbered(6));
    doc.copy(0, 1, false);
    doc.gotoBar(4);
    doc.paste('insert', 3);
    expect(firstFrets(doc.score)).toEqual([1, 2, 3, 4, 1, 2, 1, 2, 1, 2, 5, 6]);
    expect(doc.history.undoStack).toHaveLength(1);
  });

  it('takes only the time signatures of the master bars, and a one-track insert leaves the other tracks empty', () => {
    const source = new EditorDocument(numbered(2));
    source.run(setTimeSignature(3, 4));
    source.run(setMarker('From'));
    source.copy(0, 0, true);
    const doc = new EditorDocument(numbered(2));
    doc.load(doc.score);
    doc.clip = source.clip;
    doc.gotoBar(1);
    doc.run(setTempo(70));
    doc.run(setMarker('Keep'));
    doc.paste('replace', 1);
    const mb = doc.score.masterBars[1];
    expect([mb.timeSignatureNumerator, mb.section?.text, mb.tempoAutomations[0]?.value]).toEqual([3, 'Keep', 70]);

    const two = linkedTex(':4 1.1 | 2.1 \\track "B" :4 7.1 | 8.1');
    const d2 = new EditorDocument(two);
    d2.copy(0, 0, false);
    d2.gotoBar(1);
    d2.paste('insert', 1);
    expect([barText(d2.score, 0, 1), barText(d2.score, 1, 1)]).toEqual(['4[6:1]', 'E4[]']);
  });

  it.each([
    ['a six-string bar onto a seven-string track', 'one', ':1 1.1', '\\tuning E4 B3 G3 D3 A2 E2 B1 :1 1.1', stringsDiffer],
    ['all tracks into a score with another number of tracks', 'all', ':1 1.1', ':1 1.1 \\track "B" :1 1.1', tracksDiffer],
    ['guitar and bass onto two guitars', 'all', ':1 1.1 \\track "B" \\tuning G2 D2 A1 E1 :1 1.1', ':1 1.1 \\track "B" :1 1.1', allStringsDiffer],
  ])('refuses %s and changes nothing', (_name, kind, from, into, text) => {
    const source = new EditorDocument(linkedTex(from));
    source.copy(0, 0, kind === 'all');
    const doc = new EditorDocument(linkedTex(into));
    doc.clip = source.clip;
    const before = scoreSnapshot(doc.score);
    const seen = vi.fn();
    doc.subscribe(seen);
    expect(doc.paste('insert', 1)).toBe(text);
    expect(scoreSnapshot(doc.score)).toEqual(before);
    expect([doc.history.undoStack.length, seen.mock.calls.length, doc.dirty]).toEqual([0, 0, false]);
  });

  it('refuses all tracks onto a drum track of the same line count; one track goes onto drums as drum notes', () => {
    const band = newScoreFor('band');
    const doc = new EditorDocument(band);
    doc.typeDigit(4); // fret 4 on the guitar's top string, bar 0
    doc.copy(0, 0, true);
    const other = newScoreFor('band');
    other.tracks[2] = newTrack(other, { name: 'Guitar 2' });
    const target = new EditorDocument(other);
    target.clip = doc.clip;
    expect(target.paste('insert', 1)).toBe(allStringsDiffer);

    doc.copy(0, 0, false);
    doc.gotoTrack(2);
    expect(doc.paste('replace', 1)).toBeNull();
    const note = doc.score.tracks[2].staves[0].bars[0].voices[0].beats[0].notes[0];
    const drums = doc.score.tracks[2];
    expect(note.percussionArticulation).toBeGreaterThanOrEqual(0);
    expect(drums.percussionArticulations[note.percussionArticulation].outputMidiNumber).toBe(4);
    const back = savedRoundTrip(doc.score);
    relinkScore(back);
    expect(back.tracks[2].staves[0].bars[0].voices[0].beats[0].notes[0].fret).toBe(4);
  });

  it('copies a two-voice bar of a real file with both voices and new ids, and survives saving', () => {
    const score = loadScoreBytes(corpusBytes('misc/full-song.gp5'));
    const t = score.tracks.findIndex((tr) =>
      tr.staves[0].bars.some((b) => b.voices.length > 1 && b.voices[1].beats.some((x) => x.notes.length > 0)),
    );
    expect(t).toBeGreaterThanOrEqual(0);
    const bars = score.tracks[t].staves[0].bars;
    const b = bars.findIndex((x) => x.voices.length > 1 && x.voices[1].beats.some((y) => y.notes.length > 0));
    const doc = new EditorDocument(score);
    doc.gotoTrack(t);
    doc.copy(b, b, false);
    doc.gotoBar(0);
    doc.paste('insert', 1);
    const voiceText = (bar: model.Bar, v: number) =>
      bar.voices[v].beats.map((x) => `${x.duration}:${x.notes.map((n) => `${n.string}/${n.fret}`).join(',')}`).join(' ');
    const pasted = doc.score.tracks[t].staves[0].bars[0];
    const original = doc.score.tracks[t].staves[0].bars[b + 1];
    expect([voiceText(pasted, 0), voiceText(pasted, 1)]).toEqual([voiceText(original, 0), voiceText(original, 1)]);
    const ids = (bar: model.Bar) => bar.voices.flatMap((v) => v.beats.flatMap((x) => [x.id, ...x.notes.map((n) => n.id)]));
    expect(ids(pasted).filter((id) => ids(original).includes(id))).toEqual([]);
    const back = savedRoundTrip(doc.score);
    relinkScore(back);
    expect(voiceText(back.tracks[t].staves[0].bars[0], 1)).toBe(voiceText(original, 1));
  }, 60_000);

  it('cuts bars of every track and pastes them into the next score after load', () => {
    const doc = new EditorDocument(linkedTex(':4 1.1 | 2.1 | 3.1 \\track "B" :4 5.1 | 6.1 | 7.1'));
    doc.cut(1, 1);
    expect(firstFrets(doc.score, 1)).toEqual([5, 7]);
    expect(doc.cursor.bar).toBe(1);
    doc.load(linkedTex(':4 8.1 \\track "B" :4 9.1'));
    expect(doc.pasteClipboard()).toBeNull();
    expect([firstFrets(doc.score, 0), firstFrets(doc.score, 1)]).toEqual([[2, 8], [6, 9]]);
  });

  it('says there is nothing to paste without a clipboard', () => {
    const doc = new EditorDocument(linkedTex(':4 1.1'));
    expect([doc.paste('insert', 1), doc.pasteClipboard()]).toEqual([nothingToPaste, nothingToPaste]);
  });
});

describe('selection and beat clipboard', () => {
  const fourBeats = () => linkedTex(':4 1.1 2.1 3.1 4.1 | 5.1 6.1 7.1 8.1 | 9.1 10.1 11.1 12.1 | 13.1 14.1 15.1 16.1 | r');

  it.each([
    ['beat 0 of bar 2 to the last beat of bar 3 as bars', at(2, 0, 6), at(3, 3, 6), 'bars'],
    ['beat 1 of bar 2 on as beats', at(2, 1, 6), at(3, 3, 6), 'beats'],
    ['a range dragged backwards the same way', at(3, 3, 6), at(2, 0, 6), 'bars'],
  ])('copies a selection from %s', (_name, anchor, head, kind) => {
    const doc = new EditorDocument(fourBeats());
    doc.setCursor(anchor);
    doc.extendTo(head);
    doc.copySelection();
    expect(kind === 'bars' ? doc.clip : doc.beatClip).not.toBeNull();
    expect(kind === 'bars' ? doc.beatClip : doc.clip).toBeNull();
    expect(doc.selection).not.toBeNull();
  });

  it('pastes beats in place of a placeholder, or before a real beat, the cursor on the last one', () => {
    const doc = new EditorDocument(fourBeats());
    doc.setCursor(at(0, 2, 6));
    doc.extendTo(at(1, 0, 6));
    doc.copySelection();
    doc.setCursor(at(4, 0, 6));
    doc.run(setTempo(99)); // bar 4 holds a rest, not a placeholder: make it one
    doc.score.tracks[0].staves[0].bars[4].voices[0].beats[0].isEmpty = true;
    expect(doc.pasteClipboard()).toBeNull();
    expect(barText(doc.score, 0, 4)).toBe('4[6:3] 4[6:4] 4[6:5]');
    expect(doc.cursor).toEqual(at(4, 2, 6));
    doc.setCursor(at(0, 1, 6));
    doc.pasteClipboard();
    expect(barText(doc.score, 0, 0)).toBe('4[6:1] 4[6:3] 4[6:4] 4[6:5] 4[6:2] 4[6:3] 4[6:4]');
    expect(doc.cursor).toEqual(at(0, 3, 6));
    expect(doc.history.undoStack.at(-1)?.track).toBe(0);
  });

  it('refuses beats onto a track of another string count', () => {
    const doc = new EditorDocument(linkedTex(':4 1.1 2.1 \\track "B" \\tuning G2 D2 A1 E1 :4 1.1'));
    doc.setCursor(at(0, 1, 6));
    doc.extendTo(at(0, 0, 6));
    doc.copySelection();
    doc.gotoTrack(1);
    expect(doc.pasteClipboard()).toBe(stringsDiffer);
  });

  it('deletes a selection, leaving a whole bar one placeholder of the entry duration', () => {
    const doc = new EditorDocument(fourBeats());
    doc.ctx.duration = model.Duration.Eighth;
    doc.setCursor(at(0, 2, 6));
    doc.extendTo(at(2, 1, 6));
    doc.cutSelection();
    expect([barText(doc.score, 0, 0), barText(doc.score, 0, 1), barText(doc.score, 0, 2)]).toEqual([
      '4[6:1] 4[6:2]',
      'E8[]',
      '4[6:11] 4[6:12]',
    ]);
    expect(doc.cursor).toEqual(at(0, 1, 6));
    expect(doc.beatClip).not.toBeNull();
    expect(doc.selection).toBeNull();
  });

  it('extends right and left on the track, never appending, and selects all of a one-bar track', () => {
    const doc = new EditorDocument(fourBeats());
    doc.setCursor(at(3, 3, 6));
    doc.selectRight();
    expect(doc.selection?.head).toEqual({ bar: 4, beat: 0 });
    const version = doc.version;
    doc.selectRight();
    expect(doc.version).toBe(version);
    doc.selectLeft();
    doc.selectLeft();
    expect(doc.selection).toEqual({ track: 0, anchor: { bar: 3, beat: 3 }, head: { bar: 3, beat: 2 } });
    doc.clearSelection();
    expect(doc.selection).toBeNull();

    const one = new EditorDocument(linkedTex(':4 1.1 2.1 3.1'));
    one.selectAll();
    expect(one.selection).toEqual({ track: 0, anchor: { bar: 0, beat: 0 }, head: { bar: 0, beat: 2 } });
    expect(one.cursor).toEqual(at(0, 2, 6));
  });
});

describe('bar paste with many repetitions', () => {
  const topNote = (s: Score, bar: number, beat: number) => s.tracks[0].staves[0].bars[bar].voices[0].beats[beat].notes[0];

  it.each([
    ['insert', 1],
    ['insert', 3],
    ['replace', 40],
  ] as const)('%s %i times: every copy keeps its tie from the bar before and its hammer-on, and is its own bar', (mode, times) => {
    // bar 2 starts with a tie from the bar before it and ends on the note it ties on to
    const doc = new EditorDocument(linkedTex(':4 1.1 r r 5.1 | -.1 7.1{h} 8.1 5.1 | 2.1 r r r'));
    doc.copy(1, 1, true);
    doc.gotoBar(2);
    expect(doc.paste(mode, times)).toBeNull();
    const s = doc.score;
    expect(s.masterBars).toHaveLength(mode === 'insert' ? 3 + times : 2 + times);
    const seen = new Set<unknown>();
    for (let b = 2; b < 2 + times; b++) {
      const tied = topNote(s, b, 0);
      expect([tied.isTieDestination, tied.fret, tied.tieOrigin === topNote(s, b - 1, 3)]).toEqual([true, 5, true]);
      const hammer = topNote(s, b, 1);
      expect([hammer.isHammerPullOrigin, hammer.hammerPullDestination === topNote(s, b, 2)]).toEqual([true, true]);
      seen.add(s.tracks[0].staves[0].bars[b]);
      seen.add(hammer);
    }
    expect(seen.size).toBe(2 * times);
    // an edit of one copy leaves the others alone
    topNote(s, 2, 2).fret = 12;
    if (times > 1) expect(topNote(s, 3, 2).fret).toBe(8);
    doc.undo();
    expect(firstFrets(doc.score)).toEqual([1, 5, 2]);
  });
});
