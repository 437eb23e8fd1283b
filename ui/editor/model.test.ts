import { describe, expect, it } from 'vitest';
import { Environment, model, synth } from '@coderline/alphatab';
import {
  cloneScore,
  copyBarDeep,
  relinkScore,
  restoreTrack,
  scoreFromSnapshot,
  scoreSnapshot,
  trackSnapshot,
  type Score,
} from './model';
import { loadScoreBytes, newScore, newScoreFor } from './scoreParts';
import { corpusBytes, drumScore, frets, letRingCases, ringing, roundTrip, tex } from '../testing/editorTesting';

const note = (s: Score, bar: number, beat: number, t = 0, k = 0) =>
  s.tracks[t].staves[0].bars[bar].voices[0].beats[beat].notes[k];
const beatAt = (s: Score, bar: number, beat: number, t = 0) => s.tracks[t].staves[0].bars[bar].voices[0].beats[beat];

function allIds(score: Score): number[] {
  const ids: number[] = [];
  for (const track of score.tracks)
    for (const staff of track.staves)
      for (const bar of staff.bars) {
        ids.push(bar.id);
        for (const voice of bar.voices) {
          ids.push(voice.id);
          for (const beat of voice.beats) {
            ids.push(beat.id);
            for (const n of beat.notes) ids.push(n.id);
          }
        }
      }
  return ids;
}

describe('engine adaptation', () => {
  it.each([
    [60, 'C4'],
    [61, 'C#4'],
    [59, 'B3'],
    [40, 'E2'],
    [0, 'C-1'],
    [70, 'A#4'],
  ])('names pitch %i %s with sharps', (pitch, name) => {
    expect(model.Tuning.getTextForTuning(pitch, true)).toBe(name);
    expect(model.Tuning.getTextForTuning(pitch, false)).toBe(name.replace(/-?\d+$/, ''));
  });

  it('gives pitch parts with an octave offset', () => {
    expect(model.Tuning.getTextPartsForTuning(61)).toEqual(['C#', '4']);
    expect(model.Tuning.getTextPartsForTuning(61, 0)).toEqual(['C#', '5']);
  });

  it('answers the stored MIDI info from the worker front instead of recursing', () => {
    const front = Object.create((synth as any).AlphaSynthWebWorkerApi.prototype);
    const info = { endTime: 1000, endTick: 3840 };
    front._loadedMidiInfo = info;
    expect(front.loadedMidiInfo).toBe(info);
  });

  it('draws tablature on drum staves', () => {
    const tab = (Environment as any).defaultRenderers.find((f: any) => f.staffId === 'tab');
    expect(tab.hideOnPercussionTrack).toBe(false);
  });

  it('treats drum notes and staves as not stringed', () => {
    const drums = drumScore([38]);
    const guitar = tex(':4 3.6');
    expect(note(drums, 0, 0).string).toBe(6);
    expect(note(drums, 0, 0).isStringed).toBe(false);
    expect(drums.tracks[0].staves[0].isStringed).toBe(false);
    expect(note(guitar, 0, 0).isStringed).toBe(true);
    expect(guitar.tracks[0].staves[0].isStringed).toBe(true);
  });

  it('keeps a drum staff six lines with tablature through copies and finishing', () => {
    const check = (s: Score) => {
      const staff = s.tracks[2].staves[0];
      expect(staff.isPercussion).toBe(true);
      expect(staff.tuning).toEqual([0, 0, 0, 0, 0, 0]);
      expect(staff.showTablature).toBe(true);
    };
    const band = newScoreFor('band');
    check(band);
    check(cloneScore(band));
    check(scoreFromSnapshot(scoreSnapshot(band)));
    relinkScore(band);
    check(band);
    relinkScore(band, 2);
    check(band);
  });
});

describe('copies and snapshots', () => {
  it('cloneScore keeps every id and shares nothing', () => {
    const s = tex(':4 3.6 5.5 | 7.4');
    const c = cloneScore(s);
    expect(allIds(c)).toEqual(allIds(s));
    c.tracks[0].staves[0].stringTuning.tunings[0] = 10;
    note(c, 0, 0).fret = 9;
    expect(s.tracks[0].staves[0].tuning[0]).toBe(64);
    expect(note(s, 0, 0).fret).toBe(3);
  });

  it('a snapshot does not follow in-place changes of the live score', () => {
    const s = tex('\\chord ("C" 0 1 0 2 3 x) :4 (0.1 1.2 0.3 2.4 3.5){ch "C"} | 3.6');
    const whole = scoreSnapshot(s);
    const one = trackSnapshot(s, 0);
    const staff = s.tracks[0].staves[0];
    staff.stringTuning.tunings[0] = 66;
    const chord = [...staff.chords!.values()][0];
    chord.strings[0] = 7;
    note(s, 0, 0).fret = 12;

    for (const back of [scoreFromSnapshot(whole), scoreFromSnapshot(one)]) {
      const backStaff = back.tracks[0].staves[0];
      expect(backStaff.tuning[0]).toBe(64);
      expect([...backStaff.chords!.values()][0].strings[0]).toBe(0);
      expect(note(back, 0, 0).fret).toBe(0);
    }
  });

  it('two scores made from one snapshot are independent', () => {
    const snap = scoreSnapshot(tex(':4 3.6'));
    const a = scoreFromSnapshot(snap);
    a.tracks[0].staves[0].stringTuning.tunings[5] = 20;
    expect(scoreFromSnapshot(snap).tracks[0].staves[0].tuning[5]).toBe(40);
  });

  it('restoreTrack brings back notes, tuning and playback but not master-bar changes', () => {
    const s = tex(':4 3.6 5.6 3.6 5.6 | 3.6');
    const snap = trackSnapshot(s, 0);
    const track = s.tracks[0];
    const volume = track.playbackInfo.volume;
    note(s, 0, 0).fret = 9;
    track.staves[0].stringTuning = new model.Tuning('', [64, 59, 55, 50, 45, 38], false);
    track.playbackInfo.volume = 3;
    s.masterBars[1].timeSignatureNumerator = 3;
    s.masterBars[1].section = new model.Section();
    relinkScore(s);

    restoreTrack(s, 0, snap);
    expect(s.tracks[0]).not.toBe(track);
    expect(s.tracks[0].index).toBe(0);
    expect(s.tracks[0].score).toBe(s);
    expect(note(s, 0, 0).fret).toBe(3);
    expect(s.tracks[0].staves[0].tuning).toEqual([64, 59, 55, 50, 45, 40]);
    expect(s.tracks[0].playbackInfo.volume).toBe(volume);
    expect(s.masterBars[1].timeSignatureNumerator).toBe(3);
    expect(s.masterBars[1].section).not.toBeNull();
    expect(s.tracks[0].staves[0].bars[1].masterBar).toBe(s.masterBars[1]);
  });

  it('a copy of a score with a backing track carries one without audio', () => {
    const s = loadScoreBytes(corpusBytes('misc/syncpoints-testfile.gp'));
    expect(s.backingTrack?.rawAudioFile?.length).toBeGreaterThan(0);
    for (const copy of [cloneScore(s), scoreFromSnapshot(scoreSnapshot(s))]) {
      expect(copy.backingTrack).toBeDefined();
      expect(copy.backingTrack!.rawAudioFile?.length ?? 0).toBe(0);
    }
  });
});

describe('copyBarDeep', () => {
  it.each([
    ['tied', ':4 3.6 3.6 3.6 3.6 | -.6 5.6 5.6 5.6'],
    ['hammered', ':4 3.6 3.6 3.6 3.6{h} | 5.6 5.6 5.6 5.6'],
    ['slid', ':4 3.6 3.6 3.6 3.6{ss} | 5.6 5.6 5.6 5.6'],
  ])('copies a bar whose first note is %s from the previous bar', (_, src) => {
    const s = tex(src);
    const copy = copyBarDeep(s, 0, 1);
    expect(copy.voices[0].beats.map((b) => b.notes.map((n) => n.string))).toEqual([[1], [1], [1], [1]]);
    expect(copy.voices[0].beats[1].notes[0].fret).toBe(5);
    expect(note(s, 1, 0).fret).toBe(copy.voices[0].beats[0].notes[0].fret);
  });

  it('keeps the tie mark so that the relink joins the pasted note again', () => {
    const s = tex(':4 3.6 3.6 3.6 3.6 | -.6 5.6 5.6 5.6');
    const copy = copyBarDeep(s, 0, 1);
    const tied = copy.voices[0].beats[0];
    expect(tied.notes[0].isTieDestination).toBe(true);
    // paste it as a beat of bar 1 of a score whose bar 0 ends on fret 7
    const target = tex(':4 3.6 3.6 3.6 7.6 | 2.5 2.5 2.5 2.5');
    target.tracks[0].staves[0].bars[1].voices[0].beats.splice(0, 1, tied);
    relinkScore(target);
    expect(note(target, 1, 0).tieOrigin).toBe(note(target, 0, 3));
    expect(note(target, 1, 0).fret).toBe(7);
  });

  it('gives two copies of one bar fresh ids everywhere', () => {
    const s = tex(':4 (3.6 5.5) 3.6 3.6 3.6');
    const bars = [s.tracks[0].staves[0].bars[0], copyBarDeep(s, 0, 0), copyBarDeep(s, 0, 0)];
    const kinds = {
      bar: bars.map((b) => b.id),
      voice: bars.flatMap((b) => b.voices.map((v) => v.id)),
      beat: bars.flatMap((b) => b.voices.flatMap((v) => v.beats.map((bt) => bt.id))),
      note: bars.flatMap((b) => b.voices.flatMap((v) => v.beats.flatMap((bt) => bt.notes.map((n) => n.id)))),
    };
    expect(kinds.note).toHaveLength(15);
    for (const ids of Object.values(kinds)) expect(new Set(ids).size).toBe(ids.length);
  });

  it('copies a drum bar with its lines and drum keys', () => {
    const s = drumScore([42, 36], [38]);
    const copy = copyBarDeep(s, 0, 0);
    expect(copy.voices[0].beats[0].notes.map((n) => [n.string, n.fret])).toEqual([
      [6, 42],
      [5, 36],
    ]);
  });
});

describe('relinkScore', () => {
  it.each(letRingCases)('the let-ring line ends with its notes: %s', (_, source, want) => {
    const edited = tex(source);
    relinkScore(edited);
    expect(ringing(edited)).toBe(want);
  });

  it('takes the let-ring line away with the last let-ring note', () => {
    const s = tex(':4 5.3{lr} 5.3{lr} r r | :1 r');
    note(s, 0, 0).isLetRing = false;
    note(s, 0, 1).isLetRing = false;
    relinkScore(s, 0);
    expect(ringing(s)).toBe('.... .');
  });

  it('unties a note whose only origin within reach was deleted', () => {
    const s = tex(':4 5.6 r r r | -.6 r r r');
    beatAt(s, 0, 0).removeNote(note(s, 0, 0));
    relinkScore(s, 0);
    expect(note(s, 1, 0).isTieDestination).toBe(false);
    expect(note(s, 1, 0).tieOrigin).toBeNull();
  });

  it('joins a tie to an earlier note on the string when the nearest one was deleted', () => {
    const s = tex(':4 3.6 5.6 r r | -.6 r r r');
    beatAt(s, 0, 1).removeNote(note(s, 0, 1));
    relinkScore(s);
    expect(note(s, 1, 0).tieOrigin).toBe(note(s, 0, 0));
    expect(note(s, 1, 0).fret).toBe(3);
  });

  it('drops the hammer-on mark of what became the last note on its string', () => {
    const s = tex(':4 3.6{h} 5.6 r r');
    expect(note(s, 0, 0).isHammerPullOrigin).toBe(true);
    beatAt(s, 0, 1).removeNote(note(s, 0, 1));
    relinkScore(s, 0);
    expect(note(s, 0, 0).isHammerPullOrigin).toBe(false);
  });

  it('finds a note under its new string and keeps drum notes out of the lookup', () => {
    const s = tex(':4 3.6 r');
    const n = note(s, 0, 0);
    n.string = 2;
    relinkScore(s, 0);
    expect(beatAt(s, 0, 0).noteStringLookup.get(2)).toBe(n);
    expect(beatAt(s, 0, 0).noteStringLookup.has(1)).toBe(false);

    const d = drumScore([38, 42]);
    relinkScore(d, 0);
    expect(beatAt(d, 0, 0).noteStringLookup.size).toBe(0);
  });

  it('relinking one track fixes every track index but leaves the other tracks as they were', () => {
    const s = tex('\\track "A" :4 3.6 3.6 | 3.6 \\track "B" :4 5.6 | -.6');
    const b = s.tracks[1];
    const tied = note(s, 1, 0, 1);
    const origin = note(s, 0, 0, 1);
    beatAt(s, 0, 0, 1).duration = model.Duration.Eighth;
    s.tracks.reverse();
    relinkScore(s, 1);
    expect(s.tracks.map((t) => [t.index, t.score === s])).toEqual([
      [0, true],
      [1, true],
    ]);
    expect(s.tracks[0]).toBe(b);
    // track B was not relinked: its tie and its old timing stay
    expect(tied.tieOrigin).toBe(origin);
    expect(beatAt(s, 0, 0, 0).displayDuration).toBe(960);
    relinkScore(s);
    expect(beatAt(s, 0, 0, 0).displayDuration).toBe(480);
  });

  it('recomputes master-bar starts', () => {
    const s = tex(':4 3.6 3.6 3.6 3.6 | 3.6 | 3.6');
    s.masterBars[0].timeSignatureNumerator = 3;
    relinkScore(s, 0);
    expect(s.masterBars.map((m) => m.start)).toEqual([0, 2880, 6720]);
  });

  it('keeps the program of the first beat equal to the track program, so it plays and saves', () => {
    for (const scope of [undefined, 0]) {
      const s = newScore();
      s.tracks[0].playbackInfo.program = 30;
      relinkScore(s, scope);
      const first = beatAt(s, 0, 0).getAutomation(model.AutomationType.Instrument);
      expect(first?.value).toBe(30);
      expect(roundTrip(s).tracks[0].playbackInfo.program).toBe(30);
    }
  });

  it('pads a staff to one voice count and refills an emptied voice', () => {
    const s = newScore();
    const staff = s.tracks[0].staves[0];
    const extra = new model.Voice();
    const rest = new model.Beat();
    rest.duration = model.Duration.Half;
    extra.addBeat(rest);
    staff.bars[0].addVoice(extra);
    staff.bars[2].voices[0].beats.length = 0;
    relinkScore(s);
    expect(staff.bars.map((b) => b.voices.length)).toEqual([2, 2, 2, 2]);
    expect(staff.bars[2].voices[0].beats.map((b) => b.isEmpty)).toEqual([true]);
    expect(frets(roundTrip(s))[0]).toEqual(['_']);
  });
});

describe('id counters', () => {
  it('stay above the open score across a load, also a failed one', () => {
    const open = newScore();
    for (let i = 0; i < 50; i++) copyBarDeep(open, 0, 0);
    const before = Math.max(...allIds(open));
    loadScoreBytes(corpusBytes('guitarpro5/canon.gp5'));
    expect(() => loadScoreBytes(new TextEncoder().encode('no score in here, only words and more words'))).toThrow();
    const fresh = new model.Beat();
    const freshNote = new model.Note();
    expect(fresh.id).toBeGreaterThan(before);
    expect(freshNote.id).toBeGreaterThan(Math.max(...open.tracks[0].staves[0].bars.map((b) => b.id)));
    // every id handed out afterwards is new to the open score
    const ids = new Set(allIds(open));
    expect(allIds(newScore()).some((id) => ids.has(id))).toBe(false);
  });

});
