// The open score lives in the engine's own model; this module adapts the engine
// once, holds its one settings object, and makes copies, snapshots and relinks.
import { Environment, Settings, model, synth } from '@coderline/alphatab';
import { normalizePercussion } from './percussion';

export type Score = model.Score;
export type Track = model.Track;
export type Staff = model.Staff;
export type Bar = model.Bar;
export type Voice = model.Voice;
export type Beat = model.Beat;
export type Note = model.Note;
export type MasterBar = model.MasterBar;

/** The engine's plain-data form of a score (maps, lists, numbers, texts). */
export type ScoreSnapshot = Map<string, unknown>;

/** The note fields the engine derives when it finishes a score; edits never set them. */
export const linkFields = [
  'bendOrigin',
  'hammerPullOrigin',
  'hammerPullDestination',
  'slurOrigin',
  'slurDestination',
  'slideTarget',
  'slideOrigin',
  'tieOrigin',
  'tieDestination',
  'letRingDestination',
  'palmMuteDestination',
  'effectSlurOrigin',
  'effectSlurDestination',
] as const;

export const sharpNoteNames = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'] as const;

/** The one settings object every model call gets; never changed. */
export const engineSettings = new Settings();

// ---- engine adaptation, applied once on load -------------------------------

// Untyped views of engine internals that the adaptation and the id counters touch.
type Anything = any; // eslint-disable-line @typescript-eslint/no-explicit-any
const engine = model as Anything;

function adaptEngine(): void {
  // 1. the worker front's getter returns itself and recurses; answer the stored reply
  const workerApi = (synth as Anything).AlphaSynthWebWorkerApi;
  if (workerApi?.prototype) {
    Object.defineProperty(workerApi.prototype, 'loadedMidiInfo', {
      configurable: true,
      get(this: Anything) {
        return this._loadedMidiInfo;
      },
    });
  }

  // 2. pitch names with sharps, octave floor(pitch / 12) + offset
  engine.Tuning.getTextPartsForTuning = (pitch: number, octaveOffset = -1): string[] => [
    sharpNoteNames[((pitch % 12) + 12) % 12],
    String(Math.floor(pitch / 12) + octaveOffset),
  ];

  // 3. a drum note carries a line but is played by its articulation
  Object.defineProperty(engine.Note.prototype, 'isStringed', {
    configurable: true,
    get(this: Note) {
      return this.string >= 0 && !this.beat?.voice?.bar?.staff?.isPercussion;
    },
  });
  Object.defineProperty(engine.Staff.prototype, 'isStringed', {
    configurable: true,
    get(this: Staff) {
      return this.stringTuning.tunings.length > 0 && !this.isPercussion;
    },
  });

  // 4. drum staves get a tablature staff
  const renderers = (Environment as Anything).defaultRenderers as Anything[] | undefined;
  for (const factory of renderers ?? []) {
    if (factory.staffId === 'tab') factory.hideOnPercussionTrack = false;
  }

  // 5. finishing empties a drum staff's tuning and hides its tablature: put them back
  const finish = engine.Staff.prototype.finish;
  engine.Staff.prototype.finish = function (this: Staff, ...args: unknown[]) {
    const kept: number[] = this.isPercussion ? this.stringTuning.tunings : [];
    const showTablature = this.showTablature;
    const result = finish.apply(this, args);
    if (kept.length > 0) {
      this.stringTuning.tunings = kept;
      this.showTablature = showTablature;
    }
    return result;
  };
}

adaptEngine();

// ---- id counters ------------------------------------------------------------

interface IdCounters {
  bar: number;
  voice: number;
  beat: number;
  note: number;
}

function readIdCounters(): IdCounters {
  return {
    bar: engine.Bar._globalBarId,
    voice: engine.Voice._globalVoiceId,
    beat: engine.Beat._globalBeatId,
    note: engine.Note.globalNoteId,
  };
}

/**
 * Runs fn and keeps the engine's id counters from going back: every importer
 * resets them, which would hand the open score's ids out a second time.
 */
export function keepIdCounters<T>(fn: () => T): T {
  const before = readIdCounters();
  try {
    return fn();
  } finally {
    const after = readIdCounters();
    engine.Bar._globalBarId = Math.max(before.bar, after.bar);
    engine.Voice._globalVoiceId = Math.max(before.voice, after.voice);
    engine.Beat._globalBeatId = Math.max(before.beat, after.beat);
    engine.Note.globalNoteId = Math.max(before.note, after.note);
  }
}

// ---- copies and snapshots ---------------------------------------------------

/** A deep copy of plain data; much faster than structuredClone on the converter's maps. */
function copyPlain<T>(value: T): T {
  if (value instanceof Map) {
    const map = new Map();
    for (const [k, v] of value) map.set(k, copyPlain(v));
    return map as T;
  }
  if (Array.isArray(value)) return value.map(copyPlain) as T;
  if (ArrayBuffer.isView(value)) return (value as unknown as Uint8Array).slice() as T;
  if (value !== null && typeof value === 'object') return structuredClone(value);
  return value;
}

function toPlain(score: Score): ScoreSnapshot {
  // the converter shares tuning, lyrics, layout and chord arrays with the score
  return copyPlain(model.JsonConverter.scoreToJsObject(score) as ScoreSnapshot);
}

function fromPlain(plain: ScoreSnapshot): Score {
  return model.JsonConverter.jsObjectToScore(plain, engineSettings);
}

export function cloneScore(score: Score): Score {
  return fromPlain(toPlain(score));
}

export function scoreSnapshot(score: Score): ScoreSnapshot {
  return toPlain(score);
}

export function scoreFromSnapshot(snapshot: ScoreSnapshot): Score {
  // the parsed score would share arrays with the snapshot, which may be parsed again
  return fromPlain(copyPlain(snapshot));
}

/** A temporary score that holds the given master bars and tracks without re-owning them. */
function looseScore(masterBars: MasterBar[], tracks: Track[]): Score {
  const temp = new model.Score();
  temp.masterBars = masterBars;
  temp.tracks = tracks;
  return temp;
}

export function trackSnapshot(score: Score, t: number): ScoreSnapshot {
  return toPlain(looseScore(score.masterBars, [score.tracks[t]]));
}

export function restoreTrack(score: Score, t: number, snapshot: ScoreSnapshot): void {
  const track = scoreFromSnapshot(snapshot).tracks[0];
  score.tracks[t] = track;
  track.index = t;
  track.score = score;
  relinkScore(score, t);
}

function dropLinkIds(node: unknown): void {
  if (node instanceof Map) {
    for (const key of [...node.keys()]) {
      if (typeof key === 'string' && key.endsWith('noteid')) node.delete(key);
      else dropLinkIds(node.get(key));
    }
  } else if (Array.isArray(node)) {
    for (const item of node) dropLinkIds(item);
  }
}

export function copyBarDeep(score: Score, t: number, b: number): Bar {
  const source = score.tracks[t].staves[0];
  const track = new model.Track();
  const staff = new model.Staff();
  const tuning = source.stringTuning;
  staff.stringTuning = new model.Tuning(tuning.name, [...tuning.tunings], tuning.isStandard);
  staff.isPercussion = source.isPercussion;
  staff.bars = [source.bars[b]];
  track.staves = [staff];
  const plain = toPlain(looseScore([score.masterBars[b]], [track]));
  // links to notes outside this one bar cannot be resolved; the relink finds them again
  dropLinkIds(plain);
  const bar = fromPlain(plain).tracks[0].staves[0].bars[0];
  // finishing the lone bar strips the marks whose partner lies outside it: put them back
  const sourceNotes = source.bars[b].voices.flatMap((v) => v.beats.flatMap((bt) => bt.notes));
  const copyNotes = bar.voices.flatMap((v) => v.beats.flatMap((bt) => bt.notes));
  copyNotes.forEach((n, i) => {
    const from = sourceNotes[i];
    n.isTieDestination = from.isTieDestination;
    n.isHammerPullOrigin = from.isHammerPullOrigin;
    n.slideOutType = from.slideOutType;
  });
  return renewIds(bar);
}

export function renewIds(bar: Bar): Bar {
  bar.id = engine.Bar._globalBarId++;
  for (const voice of bar.voices) {
    voice.id = engine.Voice._globalVoiceId++;
    for (const beat of voice.beats) {
      beat.id = engine.Beat._globalBeatId++;
      for (const note of beat.notes) note.id = engine.Note.globalNoteId++;
    }
  }
  return bar;
}

// ---- relink -----------------------------------------------------------------

/** Every bar of a staff keeps the same voice count and no voice is left empty. */
function padVoices(staff: Staff): void {
  let count = 1;
  for (const bar of staff.bars) count = Math.max(count, bar.voices.length);
  for (const bar of staff.bars) {
    while (bar.voices.length < count) {
      const voice = new model.Voice();
      bar.addVoice(voice);
    }
    for (const voice of bar.voices) {
      if (voice.beats.length === 0) {
        const beat = new model.Beat();
        beat.isEmpty = true;
        beat.duration = model.Duration.Quarter;
        voice.addBeat(beat);
      }
    }
  }
}

/** Sets the index and owner links of a staff's bars, voices and beats. */
export function reownStaff(staff: Staff): void {
  staff.bars.forEach((bar, n) => {
    bar.index = n;
    bar.staff = staff;
    bar.previousBar = staff.bars[n - 1] ?? null;
    bar.nextBar = staff.bars[n + 1] ?? null;
    bar.voices.forEach((voice, v) => {
      voice.index = v;
      voice.bar = bar;
      voice.beats.forEach((beat, k) => {
        beat.index = k;
        beat.voice = voice;
      });
    });
  });
}

function clearLinks(track: Track): void {
  track.staves.forEach((staff, i) => {
    staff.index = i;
    staff.track = track;
    padVoices(staff);
    reownStaff(staff);
    staff.bars.forEach((bar) => {
      bar.voices.forEach((voice) => {
        voice.beats.forEach((beat) => {
          beat.previousBeat = null;
          beat.nextBeat = null;
          beat.effectSlurOrigin = null;
          beat.effectSlurDestination = null;
          beat.isEffectSlurOrigin = false;
          beat.noteStringLookup.clear();
          beat.notes.forEach((note, j) => {
            note.index = j;
            note.beat = beat;
            const links = note as unknown as Record<string, unknown>;
            for (const field of linkFields) links[field] = null;
            note.isEffectSlurOrigin = false;
            note.hasEffectSlur = false;
            if (note.isStringed) beat.noteStringLookup.set(note.string, note);
          });
        });
      });
    });
  });
}

/** The first beat's Instrument automation is what playback and saving use as the program. */
function syncProgram(track: Track): void {
  const beat = track.staves[0]?.bars[0]?.voices[0]?.beats[0];
  const automation = beat?.getAutomation(model.AutomationType.Instrument);
  if (automation) automation.value = track.playbackInfo.program;
}

export function relinkScore(score: Score, t?: number): void {
  const inScope = (r: number) => t === undefined || r === t;
  score.tracks.forEach((track, r) => {
    track.index = r;
    track.score = score;
    if (inScope(r)) clearLinks(track);
  });

  score.masterBars.forEach((mb, n) => {
    mb.index = n;
    mb.score = score;
    const prev = n > 0 ? score.masterBars[n - 1] : null;
    mb.previousMasterBar = prev;
    mb.nextMasterBar = n + 1 < score.masterBars.length ? score.masterBars[n + 1] : null;
    mb.start = prev ? prev.start + (prev.isAnacrusis ? 0 : prev.calculateDuration()) : 0;
  });

  score.rebuildRepeatGroups();

  score.tracks.forEach((track, r) => {
    if (inScope(r)) normalizePercussion(track);
  });

  if (t === undefined) {
    score.finish(engineSettings);
  } else {
    const bag = new Map<string, unknown>();
    score.tracks[t].finish(engineSettings, bag);
    for (const mb of score.masterBars) mb.finish(bag);
  }

  score.tracks.forEach((track, r) => {
    if (inScope(r)) syncProgram(track);
  });
}
