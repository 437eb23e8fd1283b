import { describe, expect, it } from 'vitest';
import { model } from '@coderline/alphatab';
import {
  barEnd,
  barStart,
  clampCursor,
  cursorBeat,
  cursorNote,
  decideRight,
  editBeat,
  editVoice,
  gotoBar,
  isDrumTrack,
  markerBars,
  moveString,
  nextMarker,
  prevMarker,
  stepLeft,
  toTrack,
  type Cursor,
} from './cursor';
import { relinkScore } from './model';
import { newScoreFor } from './scoreParts';
import { drumScore, tex } from '../testing/editorTesting';

const at = (track: number, bar: number, beat: number, string: number): Cursor => ({ track, bar, beat, string });

// track 0: six strings, bar 1 holds two beats; track 1: drums
const mixed = () => {
  const s = newScoreFor('band');
  s.tracks.splice(1, 1);
  const voice = s.tracks[0].staves[0].bars[1].voices[0];
  voice.beats[0].isEmpty = false;
  voice.addBeat(new model.Beat());
  relinkScore(s);
  return s;
};

describe('clampCursor', () => {
  it.each([
    ['track -1', at(-1, 0, 0, 1), at(0, 0, 0, 1)],
    ['track 9', at(9, 0, 0, 1), at(1, 0, 0, 1)],
    ['bar 99', at(0, 99, 0, 3), at(0, 3, 0, 3)],
    ['beat 5 of two', at(0, 1, 5, 3), at(0, 1, 1, 3)],
    ['beat -2', at(0, 1, -2, 3), at(0, 1, 0, 3)],
    ['string 7 of six', at(0, 0, 0, 7), at(0, 0, 0, 6)],
    ['string 0', at(0, 0, 0, 0), at(0, 0, 0, 1)],
    ['a drum line above 6', at(1, 0, 0, 11), at(1, 0, 0, 6)],
  ])('%s', (_, c, expected) => {
    expect(clampCursor(mixed(), c)).toEqual(expected);
  });

  it('limits each field on its own', () => {
    const s = tex(':4 3.6 3.6 3.6 3.6 | :1 3.6');
    expect(clampCursor(s, at(0, 1, 3, 4))).toEqual(at(0, 1, 0, 4));
  });

  it('uses beat 0 and string 1 when the voice is empty and the tuning too', () => {
    const s = tex(':4 3.6');
    s.tracks[0].staves[0].bars[0].voices[0].beats.length = 0;
    s.tracks[0].staves[0].stringTuning = new model.Tuning('', [], false);
    expect(clampCursor(s, at(0, 0, 3, 4))).toEqual(at(0, 0, 0, 1));
  });
});

describe('decideRight', () => {
  // bar 0 full, bar 1 short, bar 2 over-full, bar 3 placeholders
  const score = () => tex(':4 3.6 3.6 3.6 3.6 | :4 3.6 3.6 | :1 3.6 3.6 | :4 r');
  const emptyLast = () => {
    const s = score();
    const beat = s.tracks[0].staves[0].bars[3].voices[0].beats[0];
    beat.isEmpty = true;
    return s;
  };

  it.each([
    ['a beat that is not the last', at(0, 0, 1, 2), { kind: 'move', cursor: at(0, 0, 2, 2) }],
    ['the last beat of a full bar', at(0, 0, 3, 2), { kind: 'move', cursor: at(0, 1, 0, 2) }],
    ['the last beat of a short bar mid-score', at(0, 1, 1, 2), { kind: 'appendBeat' }],
    ['the last beat of an over-full bar', at(0, 2, 1, 2), { kind: 'move', cursor: at(0, 3, 0, 2) }],
    ['a short last bar', at(0, 3, 0, 2), { kind: 'appendBeat' }],
  ])('on %s', (_, c, expected) => {
    expect(decideRight(score(), c)).toEqual(expected);
  });

  it('appends a bar after a full or over-full last bar and does nothing after placeholders', () => {
    const full = tex(':4 3.6 3.6 3.6 3.6');
    const over = tex(':1 3.6 3.6');
    expect(decideRight(full, at(0, 0, 3, 1))).toEqual({ kind: 'appendBar' });
    expect(decideRight(over, at(0, 0, 1, 1))).toEqual({ kind: 'appendBar' });
    expect(decideRight(emptyLast(), at(0, 3, 0, 1))).toEqual({ kind: 'none' });
  });

  it('a grace note does not make a full bar look short', () => {
    // The grace lends its time out of the beat before it: played, the
    // quarters sum to 3720 of 3840 ticks; drawn, they fill the bar.
    const s = tex(':4 3.6 3.6{gr} 3.6 3.6 3.6');
    expect(decideRight(s, at(0, 0, 4, 1))).toEqual({ kind: 'appendBar' });
  });
});

describe('moves', () => {
  const s = () => tex(':4 1.6 2.6 3.6 4.6 | 5.6 6.6 | :8 7.6 8.6 9.6 | :4 1.6');

  it('left stops at the start and crosses into the last beat of the bar before', () => {
    expect(stepLeft(s(), at(0, 0, 0, 6))).toEqual(at(0, 0, 0, 6));
    expect(stepLeft(s(), at(0, 3, 0, 6))).toEqual(at(0, 2, 2, 6));
    expect(stepLeft(s(), at(0, 1, 1, 6))).toEqual(at(0, 1, 0, 6));
  });

  it('up and down stop at the outer strings', () => {
    expect(moveString(s(), at(0, 0, 0, 5), 1)).toEqual(at(0, 0, 0, 6));
    expect(moveString(s(), at(0, 0, 0, 6), 1)).toEqual(at(0, 0, 0, 6));
    expect(moveString(s(), at(0, 0, 0, 1), -1)).toEqual(at(0, 0, 0, 1));
  });

  it('bar start, bar end and go to bar', () => {
    expect(barStart(s(), at(0, 2, 2, 3))).toEqual(at(0, 2, 0, 3));
    expect(barEnd(s(), at(0, 2, 0, 3))).toEqual(at(0, 2, 2, 3));
    expect(gotoBar(s(), at(0, 0, 3, 3), 1)).toEqual(at(0, 1, 0, 3));
    expect(gotoBar(s(), at(0, 0, 3, 3), 40)).toEqual(at(0, 3, 0, 3));
    expect(gotoBar(s(), at(0, 2, 1, 3), -1)).toEqual(at(0, 0, 0, 3));
  });

  it('markers go to the nearest marked bar on either side or stay', () => {
    const m = tex(':1 1.6 | \\section "A" 2.6 | 3.6 | \\section "B" 4.6 | 5.6');
    expect(markerBars(m)).toEqual([1, 3]);
    expect(nextMarker(m, at(0, 0, 0, 2))).toEqual(at(0, 1, 0, 2));
    expect(nextMarker(m, at(0, 1, 0, 2))).toEqual(at(0, 3, 0, 2));
    expect(nextMarker(m, at(0, 3, 0, 2))).toEqual(at(0, 3, 0, 2));
    expect(prevMarker(m, at(0, 4, 0, 2))).toEqual(at(0, 3, 0, 2));
    expect(prevMarker(m, at(0, 1, 0, 2))).toEqual(at(0, 1, 0, 2));
  });
});

describe('toTrack', () => {
  const strings = () => {
    const s = tex(
      '\\track "Guitar" :4 3.6 3.6 3.6 3.6 \\track "Bass" \\tuning G2 D2 A1 E1 :4 3.4 3.4 3.4 3.4 \\track "Seven" \\tuning E4 B3 G3 D3 A2 E2 B1 :4 3.7 3.7 3.7 3.7',
    );
    return s;
  };

  it.each([
    ['string 6 of the guitar to the bass', 0, 6, 1, 4],
    ['string 1 of the guitar to the bass', 0, 1, 1, 1],
    ['string 3 of a seven-string to the guitar', 2, 3, 0, 2],
    ['string 1 of a seven-string to the bass', 2, 1, 1, 1],
    ['string 4 of the bass to a seven-string', 1, 4, 2, 7],
  ])('%s', (_, from, string, to, expected) => {
    expect(toTrack(strings(), at(from, 0, 0, string), to).string).toBe(expected);
  });

  it('keeps the bar and picks the beat sounding at the cursor moment', () => {
    const s = tex('\\track "A" :8 1.6 2.6 3.6 4.6 5.6 6.6 7.6 8.6 \\track "B" :4 1.6 2.6 3.6 4.6 \\track "C" :1 1.6');
    expect(toTrack(s, at(0, 0, 2, 6), 1)).toEqual(at(1, 0, 1, 6));
    expect(toTrack(s, at(0, 0, 3, 6), 1)).toEqual(at(1, 0, 1, 6));
    expect(toTrack(s, at(0, 0, 7, 6), 2)).toEqual(at(2, 0, 0, 6));
    expect(toTrack(s, at(1, 0, 3, 6), 0)).toEqual(at(0, 0, 6, 6));
  });

  it('stays on its own track and limits the target index', () => {
    const s = tex('\\track "A" :4 1.6 2.6 \\track "B" :4 1.6');
    const c = at(0, 0, 1, 6);
    expect(toTrack(s, c, 0)).toBe(c);
    expect(toTrack(s, c, 5)).toEqual(at(1, 0, 0, 6));
  });
});

describe('accessors', () => {
  it('find the beat and the note on the cursor string, none on rests and placeholders', () => {
    const s = tex(':4 (3.6 5.5) r | 2.6');
    s.tracks[0].staves[0].bars[1].voices[0].beats[0].isEmpty = false;
    expect(cursorNote(s, at(0, 0, 0, 2))?.fret).toBe(5);
    expect(cursorNote(s, at(0, 0, 0, 3))).toBeNull();
    expect(cursorNote(s, at(0, 0, 1, 1))).toBeNull();
    expect(cursorBeat(s, at(0, 0, 5, 1))).toBeNull();
    expect(editBeat(s, 0, 7, 0)).toBeNull();
    s.tracks[0].staves[0].bars[1].voices[0].beats.length = 0;
    expect(cursorBeat(s, at(0, 1, 0, 1))).toBeNull();
    expect(cursorNote(s, at(0, 1, 0, 1))).toBeNull();
    expect(editVoice(s, 0, 0).beats).toHaveLength(2);
  });

  it('find a drum note by its line', () => {
    const s = drumScore([36, 42]);
    expect(isDrumTrack(s, at(0, 0, 0, 6))).toBe(true);
    expect(cursorNote(s, at(0, 0, 0, 5))?.fret).toBe(42);
    expect(isDrumTrack(tex(':4 3.6'), at(0, 0, 0, 1))).toBe(false);
  });
});
