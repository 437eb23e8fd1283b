// The bar dialogs' pure parts: typed numbers, starting values read at the
// cursor, and the list of bars that do not match their time signature.
import { describe, expect, it } from 'vitest';
import { setChord, setBeatText } from '../../editor/effectOps';
import { setMarker, setTempo } from '../../editor/barOps';
import { at, run, linkedTex } from '../../testing/opsTestKit';
import { barProblems, problemText } from './barCheck';
import { beatTextStart, chordStart, markerStart, tempoStart } from './startValues';

describe('starting values at the cursor', () => {
  const c = (bar: number, beat = 0) => at(bar, beat, 6);

  it('marker, text and chord come from the cursor bar and beat, empty where there is none', () => {
    const score = linkedTex('\\tempo 90 :4 5.1 7.1 | 3.1 r');
    run(score, setMarker('Verse'), c(1));
    run(score, setBeatText('let ring'), c(1, 1));
    run(score, setChord('Am7'), c(0, 1));
    expect([markerStart(score, c(0)), markerStart(score, c(1))]).toEqual(['', 'Verse']);
    expect([beatTextStart(score, c(1, 0)), beatTextStart(score, c(1, 1))]).toEqual(['', 'let ring']);
    expect([chordStart(score, c(0, 0)), chordStart(score, c(0, 1)), chordStart(score, c(1, 1))]).toEqual(['', 'Am7', '']);
  });

  it('tempo: the bar\'s first tempo change, else the score\'s tempo rather than the one in force', () => {
    const score = linkedTex('\\tempo 90 :4 5.1 | 5.1 | 5.1');
    run(score, setTempo(140), c(1));
    expect([0, 1, 2].map((b) => tempoStart(score, c(b)))).toEqual([90, 140, 90]);
  });

  it.each([[97.5, 98], [97.4, 97], [120.25, 120], [59.999, 60]])('a fractional tempo %f from a file opens as %i', (value, want) => {
    const score = linkedTex('\\tempo 90 :4 5.1 | 5.1');
    run(score, setTempo(100), c(1));
    score.masterBars[0].tempoAutomations[0].value = value;
    score.masterBars[1].tempoAutomations[0].value = value;
    expect([tempoStart(score, c(0)), tempoStart(score, c(1))]).toEqual([Math.round(value), want]);
  });
});

describe('bars that do not match their time signature', () => {
  it('lists short and over-full bars track by track; full and placeholder-only bars are left out', () => {
    // bar 1 full, bar 2 short, bar 3 over, bar 4 untouched; track B short in bar 1
    const score = linkedTex(':4 5.1 5.1 5.1 5.1 | 5.1 | :2 5.1 5.1 5.1 | r.1 \\track "B" :2 3.1 | :1 3.1 | :1 3.1 | :1 3.1');
    score.tracks[0].staves[0].bars[3].voices[0].beats.forEach((b) => { b.isEmpty = true; });
    const found = barProblems(score);
    expect(found).toEqual([
      { track: 0, bar: 1, fill: 'short' },
      { track: 0, bar: 2, fill: 'over' },
      { track: 1, bar: 0, fill: 'short' },
    ]);
    expect(found.map((p) => problemText(score, p))).toEqual([
      `Track 1 (${score.tracks[0].name}), bar 2: too short`,
      `Track 1 (${score.tracks[0].name}), bar 3: too long`,
      'Track 2 (B), bar 1: too short',
    ]);
  });

  it('stops at the first 300', () => {
    const score = linkedTex(Array.from({ length: 320 }, () => ':4 5.1').join(' | '));
    const found = barProblems(score);
    expect(found).toHaveLength(300);
    expect(found[299]).toEqual({ track: 0, bar: 299, fill: 'short' });
  });

  it('a score of full and empty bars has nothing to list', () => {
    expect(barProblems(linkedTex(':1 5.1 | r.1 | :2 3.1 3.1'))).toEqual([]);
  });
});
