// The percussion map: a drum track is a six-line tablature whose frets are
// General MIDI drum keys, each note pointing into the track's articulation list.
import { exporter, midi, model } from '@coderline/alphatab';
import { engineSettings, loadScoreBytes, type Note, type Track } from './engine';

type Articulation = model.InstrumentArticulation;

let kitCache: Articulation[] | null = null;
const midiById = new Map<number, number>();

// Used only when the engine's kit cannot be probed: General MIDI keys 35 to 81,
// so a drum track always carries a list and reopens with the same instruments.
const fallbackNames = [
  'Acoustic Kick Drum', 'Kick Drum', 'Side Stick', 'Snare', 'Hand Clap', 'Electric Snare',
  'Low Floor Tom', 'Hi-Hat Closed', 'High Floor Tom', 'Pedal Hi-Hat', 'Low Tom', 'Hi-Hat Open',
  'Low-Mid Tom', 'Hi-Mid Tom', 'Crash Cymbal 1', 'High Tom', 'Ride Cymbal 1', 'Chinese Cymbal',
  'Ride Bell', 'Tambourine', 'Splash Cymbal', 'Cowbell', 'Crash Cymbal 2', 'Vibraslap',
  'Ride Cymbal 2', 'High Bongo', 'Low Bongo', 'Mute High Conga', 'Open High Conga', 'Low Conga',
  'High Timbale', 'Low Timbale', 'High Agogo', 'Low Agogo', 'Cabasa', 'Maracas',
  'Short Whistle', 'Long Whistle', 'Short Guiro', 'Long Guiro', 'Claves', 'High Wood Block',
  'Low Wood Block', 'Mute Cuica', 'Open Cuica', 'Mute Triangle', 'Open Triangle',
];

export function fallbackDrumKit(): Articulation[] {
  return fallbackNames.map((name, i) => {
    const key = 35 + i;
    const entry = new model.InstrumentArticulation(name, 3, key);
    entry.id = key;
    return entry;
  });
}

/** A throwaway score of one drum track with one empty beat, for probing the engine. */
function oneBeatDrumScore(): { score: model.Score; beat: model.Beat } {
  const score = new model.Score();
  score.addMasterBar(new model.MasterBar());
  const track = new model.Track();
  track.name = 'Drums';
  const staff = new model.Staff();
  staff.isPercussion = true;
  track.addStaff(staff);
  score.addTrack(track);
  const bar = new model.Bar();
  staff.addBar(bar);
  const voice = new model.Voice();
  bar.addVoice(voice);
  const beat = new model.Beat();
  voice.addBeat(beat);
  return { score, beat };
}

function probeDrumKit(): Articulation[] {
  try {
    const { score } = oneBeatDrumScore();
    score.finish(engineSettings);
    const bytes = new exporter.Gp7Exporter().export(score, engineSettings);
    return [...(loadScoreBytes(bytes).tracks[0]?.percussionArticulations ?? [])];
  } catch {
    return [];
  }
}

/** The drum kit the engine writes for a drum track without its own list; probed once. */
export function defaultDrumKit(): Articulation[] {
  if (kitCache === null) {
    const probed = probeDrumKit();
    kitCache = probed.length > 0 ? probed : fallbackDrumKit();
  }
  return kitCache;
}

/** The MIDI key the engine plays for a built-in articulation id. */
export function articulationMidi(id: number): number {
  const known = midiById.get(id);
  if (known !== undefined) return known;
  let key = id;
  try {
    const { score, beat } = oneBeatDrumScore();
    const note = new model.Note();
    note.percussionArticulation = id;
    beat.addNote(note);
    score.finish(engineSettings);
    let last = -1;
    const ignore = () => {};
    const handler = {
      addTimeSignature: ignore,
      addRest: ignore,
      addNote: (_t: number, _s: number, _l: number, k: number) => {
        last = k;
      },
      addControlChange: ignore,
      addProgramChange: ignore,
      addTempo: ignore,
      addNoteBend: ignore,
      addBend: ignore,
      finishTrack: ignore,
      addTickShift: ignore,
    };
    new midi.MidiFileGenerator(score, engineSettings, handler).generate();
    if (last >= 0) key = last;
  } catch {
    key = id;
  }
  midiById.set(id, key);
  return key;
}

function forEachNote(track: Track, fn: (note: Note) => void): void {
  for (const staff of track.staves)
    for (const bar of staff.bars)
      for (const voice of bar.voices) for (const beat of voice.beats) for (const note of beat.notes) fn(note);
}

export function ensureArticulations(track: Track): void {
  if (track.percussionArticulations.length > 0) return;
  const kit = [...defaultDrumKit()];
  if (kit.length === 0) return;
  const indexFor = new Map<number, number>();
  const find = (v: number): number => {
    let i = kit.findIndex((a) => a.id === v);
    if (i < 0) {
      const key = articulationMidi(v);
      i = kit.findIndex((a) => a.outputMidiNumber === key);
      if (i < 0) {
        kit.push(new model.InstrumentArticulation('', kit[0].staffLine, key));
        i = kit.length - 1;
      }
    }
    return i;
  };
  forEachNote(track, (note) => {
    const v = note.percussionArticulation;
    if (v < 0) return;
    let i = indexFor.get(v);
    if (i === undefined) {
      i = find(v);
      indexFor.set(v, i);
    }
    note.percussionArticulation = i;
  });
  track.percussionArticulations = kit;
}

export function articulationToMidi(track: Track, index: number): number {
  if (index < 0) return 0;
  const entry = track.percussionArticulations[index];
  return entry ? entry.outputMidiNumber : articulationMidi(index);
}

export function midiToArticulation(track: Track, key: number): number {
  ensureArticulations(track);
  const list = track.percussionArticulations;
  if (list.length === 0) return key;
  const found = list.findIndex((a) => a.outputMidiNumber === key);
  if (found >= 0) return found;
  const fromKit = defaultDrumKit().find((a) => a.outputMidiNumber === key);
  list.push(fromKit ?? new model.InstrumentArticulation('', list[0].staffLine, key));
  return list.length - 1;
}

export function normalizePercussion(track: Track): void {
  if (!track.staves.some((s) => s.isPercussion)) return;
  ensureArticulations(track);
  for (const staff of track.staves) {
    if (!staff.isPercussion) continue;
    if (staff.stringTuning.tunings.length !== 6) {
      staff.stringTuning = new model.Tuning('', [0, 0, 0, 0, 0, 0], false);
    }
    staff.showTablature = true;
    for (const bar of staff.bars)
      for (const voice of bar.voices)
        for (const beat of voice.beats) {
          const taken = new Set<number>();
          for (const note of beat.notes) if (note.string >= 1 && note.string <= 6) taken.add(note.string);
          let line = 6;
          for (const note of beat.notes) {
            if (note.string >= 1 && note.string <= 6) continue;
            while (line > 1 && taken.has(line)) line--;
            note.string = line;
            taken.add(line);
          }
          for (const note of beat.notes) {
            if (note.percussionArticulation >= 0) note.fret = articulationToMidi(track, note.percussionArticulation);
            else if (note.octave >= 0) note.fret = note.octave * 12 + note.tone;
            else note.fret = 0;
          }
        }
  }
}

