// The fixed music vocabulary: note, interval and degree names, the scale
// table and the scale finder.
import type { model } from '@coderline/alphatab';

export const noteNames = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'] as const;
export const intervalNames = ['1', 'b2', '2', 'b3', '3', '4', 'b5', '5', '#5', '6', 'b7', '7'] as const;
export const degreeNames = ['I', 'bII', 'II', 'bIII', 'III', 'IV', 'bV', 'V', 'bVI', 'VI', 'bVII', 'VII'] as const;

const pitchClass = (p: number): number => ((p % 12) + 12) % 12;

/** MIDI 60 is "C4"; sharps only. */
export function noteName(pitch: number, withOctave = false): string {
  const name = noteNames[pitchClass(pitch)];
  return withOctave ? `${name}${Math.floor(pitch / 12) - 1}` : name;
}

export interface Scale {
  name: string;
  semitones: readonly number[];
}

export interface ScaleGroup {
  name: string;
  scales: readonly Scale[];
}

export interface ChosenScale {
  root: number;
  name: string;
}

export interface ScaleMatch {
  root: number;
  name: string;
  incidents: number;
}

const s = (name: string, semitones: string): Scale => ({ name, semitones: semitones.split(' ').map(Number) });

export const scaleGroups: readonly ScaleGroup[] = [
  { name: 'Major', scales: [
    s('Major Scale', '0 2 4 5 7 9 11'),
    s('Pentatonic Major Scale', '0 2 4 7 9'),
    s('Blues Major Scale', '0 3 5 6 7 9'),
  ] },
  { name: 'Minor', scales: [
    s('Minor Scale', '0 2 3 5 7 8 10'),
    s('Melodic Minor Scale', '0 2 3 5 7 9 11'),
    s('Harmonic Minor Scale', '0 2 3 5 7 8 11'),
    s('Pentatonic Minor Scale', '0 3 5 7 10'),
    s('Blues Minor Scale', '0 3 5 6 7 10'),
  ] },
  { name: 'Symmetric', scales: [
    s('Augmented Scale', '0 3 4 7 8 11'),
    s('Be-Bop Scale', '0 2 4 5 7 9 10 11'),
    s('Chromatic Scale', '0 1 2 3 4 5 6 7 8 9 10 11'),
    s('Whole-Half Scale', '0 2 3 5 6 8 9 11'),
    s('Half-Whole Scale', '0 1 3 4 6 7 9 10'),
    s('Whole Tone Scale', '0 2 4 6 8 10'),
    s('Augmented fifth Scale', '0 2 4 5 7 8 9 11'),
  ] },
  { name: 'Exotic', scales: [
    s('Algerian Scale', '0 2 3 6 7 8 11'),
    s('Arabian Scale', '0 2 4 5 6 8 10'),
    s('Balinese Scale', '0 1 3 7 8'),
    s('Bartok Scale', '0 2 4 6 7 9 10'),
    s('Byzantine Scale', '0 1 4 5 7 8 11'),
    s('Chinese Scale', '0 2 4 7 9'),
    s('Egyptian Scale', '0 2 5 7 10'),
    s('Enigmatic Scale', '0 1 4 6 8 10 11'),
    s('Spanish Scale', '0 1 4 5 7 8 10'),
    s('Spanish 8 Tone Scale', '0 1 3 4 5 6 8 10'),
    s('Ethiopian Scale', '0 2 3 5 7 8 10'),
    s('Gypsy Scale', '0 1 4 5 7 9 10'),
    s('Hungarian Gypsy Scale', '0 2 3 6 7 8 10'),
    s('Hindu Scale', '0 2 4 5 7 8 10'),
    s('Iwato Scale', '0 1 5 6 10'),
    s('Japanese Scale', '0 1 5 7 8'),
    s('Javanese Scale', '0 1 3 5 7 9 10'),
    s('Jewish Scale', '0 1 4 5 7 8 10'),
    s('Hawaiian Scale', '0 2 3 5 7 9 11'),
    s('Hirajoshi Scale', '0 2 3 7 8'),
    s('Hungarian Minor Scale', '0 2 3 6 7 8 11'),
    s('Hungarian Major Scale', '0 3 4 6 7 9 10'),
    s('Kumoi Scale', '0 1 5 7 8'),
    s('Leading Whole Tone Scale', '0 2 4 6 8 10 11'),
    s('Mohammedan Scale', '0 2 3 5 7 8 11'),
    s('Mongolian Scale', '0 2 4 7 9'),
    s('Neapolitan Minor Scale', '0 1 3 5 7 8 11'),
    s('Neapolitan Major Scale', '0 1 3 5 7 9 11'),
    s('Oriental Scale', '0 1 4 5 6 9 10'),
    s('Overtone Scale', '0 2 4 6 7 9 10'),
    s('Pelog Scale', '0 1 3 7 10'),
    s('Persian Scale', '0 1 4 5 6 8 11'),
  ] },
  { name: 'Major modes', scales: [
    s('Ionian Mode', '0 2 4 5 7 9 11'),
    s('Dorian Mode', '0 2 3 5 7 9 10'),
    s('Phrygian Mode', '0 1 3 5 7 8 10'),
    s('Lydian Mode', '0 2 4 6 7 9 11'),
    s('Mixolydian Mode', '0 2 4 5 7 9 10'),
    s('Aeolian Mode', '0 2 3 5 7 8 10'),
    s('Locrian Mode', '0 1 3 5 6 8 10'),
  ] },
  { name: 'Minor modes', scales: [
    s('Ionian Harmonic Mode', '0 2 3 5 7 8 11'),
    s('Locrian Nat 6 Mode', '0 1 3 5 6 9 10'),
    s('Major Sharp 5 Mode', '0 2 4 5 8 9 11'),
    s('Dorian Sharp 4 Mode', '0 2 3 6 7 9 10'),
    s('Phrygian Major Mode', '0 1 4 5 7 8 10'),
    s('Lydian Sharp 2 mode', '0 3 4 6 7 9 11'),
    s('Superlocrian Double Flat 7 Mode', '0 1 3 4 6 8 9'),
    s('Jazz Minor Mode', '0 2 3 5 7 9 11'),
    s('Dorian b2 Minor Mode', '0 1 3 5 7 9 11'),
    s('Lydian Augmented Minor Mode', '0 2 4 6 8 9 11'),
    s('Lydian Flat 7 Minor Mode', '0 2 4 6 7 9 10'),
    s('Mixolydian Flat 6 Minor Mode', '0 2 4 5 7 8 10'),
    s('Locrian Sharp 2 Minor Mode', '0 2 3 5 6 8 10'),
    s('Superlocrian Minor Mode', '0 1 3 4 6 8 10'),
  ] },
  { name: 'Pentatonic modes', scales: [
    s('Pentatonic Major Mode', '0 2 4 7 9'),
    s('Pentatonic Mode 2', '0 2 5 7 10'),
    s('Pentatonic Mode 3', '0 3 5 8 10'),
    s('Pentatonic Mode 4', '0 2 5 7 9'),
    s('Pentatonic Dominant Mode', '0 2 4 7 10'),
    s('Pentatonic Minor Mode', '0 3 5 7 10'),
    s('Altered Pentatonic Mode', '0 1 4 7 9'),
    s('Blues Mode', '0 3 5 6 7 9'),
  ] },
  { name: 'Arpeggios', scales: [
    s('Major Arpeggio', '0 4 7'),
    s('Minor Arpeggio', '0 3 7'),
    s('Major 7th Major Arpeggio', '0 4 7 11'),
    s('Major 7th Minor Arpeggio', '0 4 7 10'),
    s('Minor 7th Major Arpeggio', '0 3 7 11'),
    s('Minor 7th Minor Arpeggio', '0 3 7 10'),
    s('Major 9th Arpeggio', '0 2 4 7 10'),
    s('Minor 9th Arpeggio', '0 2 3 7 10'),
    s('Major 11th Arpeggio', '0 2 4 5 7 10'),
    s('Minor 11th Arpeggio', '0 2 3 5 7 10'),
    s('Major 13th Arpeggio', '0 2 4 5 7 9 10'),
    s('Minor 13th Arpeggio', '0 2 3 5 7 9 10'),
    s('Augmented Arpeggio', '0 4 8'),
    s('Diminished Arpeggio', '0 3 6 9'),
  ] },
];

export const scaleNames: readonly string[] = scaleGroups.flatMap((g) => g.scales.map((sc) => sc.name));

const byName = new Map<string, readonly number[]>();
for (const g of scaleGroups) for (const sc of g.scales) if (!byName.has(sc.name)) byName.set(sc.name, sc.semitones);

export function scaleIntervals(name: string): readonly number[] | null {
  return byName.get(name) ?? null;
}

/** The name `step` places on in the table, wrapping; an unknown name counts as the first. */
export function stepScale(name: string, step: number): string {
  const n = scaleNames.length;
  const at = Math.max(0, scaleNames.indexOf(name));
  return scaleNames[(((at + step) % n) + n) % n];
}

export function scaleNoteLabel(scale: ChosenScale, pitch: number, kind: string): string | null {
  const r = pitchClass(pitch - scale.root);
  if (!scaleIntervals(scale.name)?.includes(r)) return null;
  if (kind === 'name') return noteName(pitch);
  return kind === 'interval' ? intervalNames[r] : degreeNames[r];
}

export function scaleSteps(name: string): string {
  const st = scaleIntervals(name) ?? [];
  return st.map((v, i) => (i + 1 < st.length ? st[i + 1] : 12) - v).join(' ');
}

interface Candidate {
  root: number;
  name: string;
  size: number;
  mask: number;
}

// Group order, scale order, root from C upward: the finder's tie order.
const candidates: readonly Candidate[] = scaleGroups
  .filter((g) => g.name !== 'Arpeggios')
  .flatMap((g) => g.scales.filter((sc) => sc.semitones.length < 12))
  .flatMap((sc) =>
    Array.from({ length: 12 }, (_, root) => ({
      root,
      name: sc.name,
      size: sc.semitones.length,
      mask: sc.semitones.reduce((m, v) => m | (1 << ((root + v) % 12)), 0),
    })),
  );

/** Counts per pitch class of the notes that sound anew in bars `from`..`to` (tracks all or one). */
export function countPitchClasses(score: model.Score, from: number, to: number, track: number | null): number[] {
  const counts = new Array<number>(12).fill(0);
  score.tracks.forEach((t, ti) => {
    if (track !== null && ti !== track) return;
    const staff = t.staves[0];
    if (!staff || staff.isPercussion) return;
    for (let b = Math.max(0, from); b <= to && b < staff.bars.length; b++) {
      for (const voice of staff.bars[b].voices) {
        for (const beat of voice.beats) {
          for (const note of beat.notes) {
            if (note.isDead || note.isTieDestination) continue;
            counts[pitchClass(note.realValue)]++;
          }
        }
      }
    }
  });
  return counts;
}

export function rankScales(counts: readonly number[]): ScaleMatch[] {
  const scored = candidates.map((c, order) => {
    let incidents = 0;
    for (let pc = 0; pc < 12; pc++) if (!(c.mask & (1 << pc))) incidents += counts[pc];
    return { c, order, incidents };
  });
  scored.sort((a, b) => a.incidents - b.incidents || a.c.size - b.c.size || a.order - b.order);
  return scored.map(({ c, incidents }) => ({ root: c.root, name: c.name, incidents }));
}

/** Every candidate scale, fewest notes outside it first. */
export function findScales(score: model.Score, from: number, to: number, track: number | null): ScaleMatch[] {
  return rankScales(countPitchClasses(score, from, to, track));
}
