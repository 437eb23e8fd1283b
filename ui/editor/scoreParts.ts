// The pieces of a score: beats, bars, tunings, new tracks and scores, and the loader.
import { model } from '@coderline/alphatab';
import { cloneScore } from './engine';
import type { Bar, Beat, MasterBar, Score, Staff, Track, Voice } from './engine';
import { reownStaff } from './model';
import { defaultDrumKit, normalizePercussion } from './percussion';
import { applyClef, bass4Tuning, standardTuning } from './tunings';

export {
  articulationMidi,
  articulationToMidi,
  defaultDrumKit,
  ensureArticulations,
  midiToArticulation,
  normalizePercussion,
} from './percussion';
export { loadScoreBytes } from './engine';
export { applyClef, bassClefPrograms, clefFor, presetTunings, startTunings } from './tunings';

const { Duration, GraceType } = model;

/** The description of a new track; tuning top string first. */
export interface TrackSpec {
  name: string;
  tuning?: readonly number[];
  program?: number;
  percussion?: boolean;
}

export type BarFill = 'empty' | 'short' | 'full' | 'over';
export type StartKind = 'guitar' | 'bass' | 'band';

// ---- model helpers ----------------------------------------------------------

export function stringCountOf(staff: Staff): number {
  return staff.isPercussion ? 6 : staff.tuning.length;
}

export function openPitch(staff: Staff, s: number): number {
  const tuning = staff.tuning;
  return tuning[tuning.length - s] + staff.capo;
}

export function makeTuning(pitches: readonly number[]): model.Tuning {
  const known = model.Tuning.findTuning([...pitches]);
  return new model.Tuning(known?.name ?? '', [...pitches], known?.isStandard ?? false);
}

export function placeholderBeat(duration: model.Duration): Beat {
  const beat = new model.Beat();
  beat.isEmpty = true;
  beat.duration = duration;
  return beat;
}

export function restLike(beat?: Beat | null, fallback: model.Duration = Duration.Quarter): Beat {
  const rest = new model.Beat();
  rest.isEmpty = false;
  if (beat) {
    rest.duration = beat.duration;
    rest.dots = beat.dots;
    rest.tupletNumerator = beat.tupletNumerator;
    rest.tupletDenominator = beat.tupletDenominator;
  } else {
    rest.duration = fallback;
  }
  return rest;
}

export function newBar(template?: Bar | null): Bar {
  const bar = new model.Bar();
  const voices = template ? Math.max(1, template.voices.length) : 1;
  for (let v = 0; v < voices; v++) {
    const voice = new model.Voice();
    voice.addBeat(placeholderBeat(Duration.Quarter));
    bar.addVoice(voice);
  }
  if (template) {
    bar.clef = template.clef;
    bar.clefOttava = template.clefOttava;
    bar.keySignature = template.keySignature;
    bar.keySignatureType = template.keySignatureType;
  }
  return bar;
}

export function newMasterBar(template?: MasterBar | null): MasterBar {
  const mb = new model.MasterBar();
  if (template) {
    mb.timeSignatureNumerator = template.timeSignatureNumerator;
    mb.timeSignatureDenominator = template.timeSignatureDenominator;
    mb.timeSignatureCommon = template.timeSignatureCommon;
    mb.tripletFeel = template.tripletFeel;
  } else {
    mb.timeSignatureNumerator = 4;
    mb.timeSignatureDenominator = 4;
  }
  return mb;
}

// Owners and neighbours right after a structural change, so that the bars can be
// measured before the next relink; the relink sets all of this again.
function reown(score: Score): void {
  score.masterBars.forEach((mb, n) => {
    mb.index = n;
    mb.score = score;
    mb.previousMasterBar = score.masterBars[n - 1] ?? null;
    mb.nextMasterBar = score.masterBars[n + 1] ?? null;
  });
  for (const track of score.tracks) for (const staff of track.staves) reownStaff(staff);
}

export function insertBars(score: Score, index: number, count = 1): void {
  const at = Math.max(0, Math.min(index, score.masterBars.length));
  const template = score.masterBars[Math.min(at, score.masterBars.length - 1)] ?? null;
  // one splice per list: a paste may insert thousands of bars
  const n = Math.max(0, count);
  score.masterBars.splice(at, 0, ...Array.from({ length: n }, () => newMasterBar(template)));
  for (const track of score.tracks)
    for (const staff of track.staves) {
      const like = staff.bars[Math.min(at, staff.bars.length - 1)] ?? null;
      staff.bars.splice(at, 0, ...Array.from({ length: n }, () => newBar(like)));
    }
  reown(score);
}

export function removeBars(score: Score, from: number, to: number): void {
  const first = Math.max(0, from);
  const count = Math.min(to, score.masterBars.length - 1) - first + 1;
  if (count > 0) {
    score.masterBars.splice(first, count);
    for (const track of score.tracks) for (const staff of track.staves) staff.bars.splice(first, count);
  }
  if (score.masterBars.length === 0) {
    score.masterBars.push(newMasterBar());
    for (const track of score.tracks)
      for (const staff of track.staves) {
        staff.bars.length = 0;
        staff.bars.push(newBar());
      }
  }
  reown(score);
}

/**
 * Ticks written in a voice: grace beats and placeholders do not count. The drawn
 * length is used because playback lends a grace note's time out of its main beat.
 */
export function voiceTicks(voice: Voice): number {
  let ticks = 0;
  for (const beat of voice.beats) {
    if (beat.isEmpty || beat.graceType !== GraceType.None) continue;
    ticks += beat.displayDuration;
  }
  return ticks;
}

export function barFill(bar: Bar): BarFill {
  const voice = bar.voices[0];
  if (!voice || voice.beats.every((b) => b.isEmpty)) return 'empty';
  const ticks = voiceTicks(voice);
  const length = bar.masterBar.calculateDuration();
  if (ticks < length) return 'short';
  return ticks === length ? 'full' : 'over';
}

export function freeChannels(score: Score): [number, number] {
  const used = new Set<number>();
  for (const track of score.tracks) {
    used.add(track.playbackInfo.primaryChannel);
    used.add(track.playbackInfo.secondaryChannel);
  }
  const free: number[] = [];
  for (let ch = 0; ch < 16 && free.length < 2; ch++) {
    if (ch !== 9 && !used.has(ch)) free.push(ch);
  }
  const first = free[0] ?? 0;
  const second = free[1] ?? (free.length > 0 ? first : 1);
  return [first, second];
}

// ---- factories --------------------------------------------------------------

export function newTrack(score: Score, spec: TrackSpec): Track {
  const track = new model.Track();
  track.name = spec.name;
  track.shortName = spec.name.substring(0, 10);
  const staff = new model.Staff();
  const info = track.playbackInfo;
  if (spec.percussion) {
    staff.isPercussion = true;
    staff.showTablature = false;
    staff.showStandardNotation = true;
    info.primaryChannel = 9;
    info.secondaryChannel = 9;
    info.program = 0;
  } else {
    staff.stringTuning = makeTuning(spec.tuning ?? standardTuning);
    staff.showTablature = true;
    [info.primaryChannel, info.secondaryChannel] = freeChannels(score);
    info.program = spec.program ?? 25;
  }
  info.volume = 13;
  info.balance = 8;
  track.addStaff(staff);
  for (let i = 0; i < score.masterBars.length; i++) staff.addBar(newBar());
  applyClef(track);
  normalizePercussion(track);
  return track;
}

export function newScore(): Score {
  const score = new model.Score();
  score.title = '';
  const first = newMasterBar();
  const tempo = new model.Automation();
  tempo.type = model.AutomationType.Tempo;
  tempo.value = 120;
  tempo.isLinear = false;
  tempo.ratioPosition = 0;
  first.tempoAutomations.push(tempo);
  score.addMasterBar(first);
  for (let i = 1; i < 4; i++) score.addMasterBar(newMasterBar(first));
  score.addTrack(newTrack(score, { name: 'Track 1' }));
  return cloneScore(score);
}

export function newScoreFor(kind: StartKind, tuning?: readonly number[] | null): Score {
  const score = newScore();
  if (kind === 'guitar') {
    if (tuning) score.tracks[0].staves[0].stringTuning = makeTuning(tuning);
  } else if (kind === 'bass') {
    score.tracks.length = 0;
    score.addTrack(newTrack(score, { name: 'Bass', tuning: tuning ?? bass4Tuning, program: 33 }));
  } else {
    score.tracks[0].name = 'Guitar';
    score.tracks[0].shortName = 'Guitar';
    score.addTrack(newTrack(score, { name: 'Bass', tuning: bass4Tuning, program: 33 }));
    score.addTrack(newTrack(score, { name: 'Drums', percussion: true }));
  }
  return cloneScore(score);
}
