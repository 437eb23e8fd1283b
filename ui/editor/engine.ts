// The open score lives in the engine's own model; this module adapts the engine
// once, holds its one settings object, makes copies and snapshots, and loads
// score files. It is the bottom layer of the editor: it imports no module of it.
import { Environment, Settings, importer, model, synth } from '@coderline/alphatab';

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

/**
 * The converter's maps are new, but its lists of numbers and texts (tunings,
 * lyrics, layout, chords) are the score's own: copy those leaves in place.
 */
function detachLeaves(node: unknown): void {
  if (node instanceof Map) {
    for (const [k, v] of node) {
      if (v === null || typeof v !== 'object') continue;
      if (ArrayBuffer.isView(v)) node.set(k, (v as unknown as Uint8Array).slice());
      else if (v instanceof Map) detachLeaves(v);
      else if (Array.isArray(v)) node.set(k, detachList(v));
      else node.set(k, structuredClone(v));
    }
  }
}

function detachList(list: unknown[]): unknown[] {
  const copy = list.slice();
  for (let i = 0; i < copy.length; i++) {
    const v = copy[i];
    if (v === null || typeof v !== 'object') continue;
    if (v instanceof Map) detachLeaves(v);
    else if (Array.isArray(v)) copy[i] = detachList(v);
    else if (ArrayBuffer.isView(v)) copy[i] = (v as unknown as Uint8Array).slice();
    else copy[i] = structuredClone(v);
  }
  return copy;
}

function toPlain(score: Score): ScoreSnapshot {
  const plain = model.JsonConverter.scoreToJsObject(score) as ScoreSnapshot;
  detachLeaves(plain);
  return plain;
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

/** Parses a snapshot that is never used again (a popped undo record): no copy is needed. */
export function scoreFromLastSnapshot(snapshot: ScoreSnapshot): Score {
  return fromPlain(snapshot);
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

/**
 * The converter's plain data as it comes, of the score or of one track with the
 * master bars: it shares lists with the score, so it is read at once, never kept.
 */
export function plainOf(score: Score, track?: number): ScoreSnapshot {
  const source = track === undefined ? score : looseScore(score.masterBars, [score.tracks[track]]);
  return model.JsonConverter.scoreToJsObject(source) as ScoreSnapshot;
}

export function trackSnapshot(score: Score, t: number): ScoreSnapshot {
  return toPlain(looseScore(score.masterBars, [score.tracks[t]]));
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
    for (const beat of voice.beats) renewBeatIds(beat);
  }
  return bar;
}

/** A fresh id on the beat and on each of its notes. */
export function renewBeatIds(beat: Beat): Beat {
  beat.id = engine.Beat._globalBeatId++;
  for (const note of beat.notes) note.id = engine.Note.globalNoteId++;
  return beat;
}

// ---- loading --------------------------------------------------------------

/** Data with no visible character: the text importer would take it as an empty score. */
function isBlank(bytes: Uint8Array): boolean {
  for (const b of bytes) if (b !== 0 && b !== 0x20 && b !== 0x09 && b !== 0x0a && b !== 0x0d) return false;
  return true;
}

// Binary data (it holds a zero byte) is never text notation; the text importer,
// last in the chain, would still read such junk as a score.
let binaryInput = false;
const readText = importer.AlphaTexImporter.prototype.readScore;
importer.AlphaTexImporter.prototype.readScore = function (this: importer.AlphaTexImporter) {
  if (binaryInput) throw new importer.UnsupportedFormatError('Binary data is not text notation');
  return readText.call(this);
};

export function loadScoreBytes(bytes: Uint8Array): Score {
  if (isBlank(bytes)) throw new importer.UnsupportedFormatError('No compatible importer found for file');
  binaryInput = bytes.includes(0);
  try {
    return keepIdCounters(() => importer.ScoreLoader.loadScoreFromBytes(bytes, engineSettings));
  } finally {
    binaryInput = false;
  }
}
