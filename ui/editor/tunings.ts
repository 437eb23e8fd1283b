// Tunings offered for new tracks, and the clef a track's instrument gets.
import { model } from '@coderline/alphatab';
import type { Track } from './engine';

/** Name to MIDI pitches, top string first. */
export const presetTunings: Readonly<Record<string, readonly number[]>> = {
  'Guitar standard (E A D G B E)': [64, 59, 55, 50, 45, 40],
  'Guitar Drop D': [64, 59, 55, 50, 45, 38],
  'Guitar Eb standard': [63, 58, 54, 49, 44, 39],
  'Guitar D standard': [62, 57, 53, 48, 43, 38],
  'Guitar Open G': [62, 59, 55, 50, 43, 38],
  'Guitar DADGAD': [62, 57, 55, 50, 45, 38],
  'Guitar Drop C': [62, 57, 53, 48, 43, 36],
  'Guitar C standard': [60, 55, 51, 46, 41, 36],
  '7-string guitar (B)': [64, 59, 55, 50, 45, 40, 35],
  '7-string Drop A': [64, 59, 55, 50, 45, 40, 33],
  '8-string guitar (F#)': [64, 59, 55, 50, 45, 40, 35, 30],
  '8-string Drop E': [64, 59, 55, 50, 45, 40, 35, 28],
  'Bass 4 (E A D G)': [43, 38, 33, 28],
  'Bass 4 Drop D': [43, 38, 33, 26],
  'Bass 5 (B E A D G)': [43, 38, 33, 28, 23],
  'Bass 6 (B E A D G C)': [48, 43, 38, 33, 28, 23],
  'Banjo 5 (open G)': [62, 59, 55, 50, 67],
  'Ukulele (G C E A)': [69, 64, 60, 67],
};

export const standardTuning = presetTunings['Guitar standard (E A D G B E)'];
export const bass4Tuning = presetTunings['Bass 4 (E A D G)'];

/** The tunings the start screen offers, in its order. */
export const startTunings: { guitar: readonly string[]; bass: readonly string[] } = {
  guitar: [
    'Guitar standard (E A D G B E)',
    'Guitar Drop D',
    'Guitar Eb standard',
    'Guitar D standard',
    'Guitar Drop C',
    'Guitar C standard',
    '7-string guitar (B)',
    '7-string Drop A',
    '8-string guitar (F#)',
    '8-string Drop E',
    'Guitar Open G',
    'Guitar DADGAD',
  ],
  bass: ['Bass 4 (E A D G)', 'Bass 5 (B E A D G)', 'Bass 4 Drop D', 'Bass 6 (B E A D G C)'],
};

/** General MIDI programs (from 0) written in the bass clef: basses, cello, contrabass, trombone, tuba, bassoon. */
export const bassClefPrograms: ReadonlySet<number> = new Set([32, 33, 34, 35, 36, 37, 38, 39, 42, 43, 57, 58, 70]);

export function clefFor(track: Track): model.Clef {
  if (track.staves[0]?.isPercussion) return model.Clef.Neutral;
  if (bassClefPrograms.has(track.playbackInfo.program)) return model.Clef.F4;
  return model.Clef.G2;
}

export function applyClef(track: Track): void {
  const clef = clefFor(track);
  for (const staff of track.staves) for (const bar of staff.bars) bar.clef = clef;
}
