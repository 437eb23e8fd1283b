// Tunings offered for new tracks, and the clef a track's instrument gets.
import { model } from '@coderline/alphatab';
import type { Track } from './engine';

export interface BuiltInTuning {
  name: string;
  /** MIDI pitches, top string first. */
  pitches: readonly number[];
}

const t = (name: string, pitches: string): BuiltInTuning =>
  Object.freeze({ name, pitches: Object.freeze(pitches.split(' ').map(Number)) });

/** Every built-in tuning once, under one name, in the order the tuning pickers list them. */
export const builtInTunings: readonly BuiltInTuning[] = Object.freeze([
  t('8-string guitar (F#)', '64 59 55 50 45 40 35 30'),
  t('8-string Drop E', '64 59 55 50 45 40 35 28'),
  t('7-string guitar (B)', '64 59 55 50 45 40 35'),
  t('7-string Drop A', '64 59 55 50 45 40 33'),
  t('Guitar standard (E A D G B E)', '64 59 55 50 45 40'),
  t('Guitar Drop D', '64 59 55 50 45 38'),
  t('Guitar Open A', '64 61 57 52 45 40'),
  t('Guitar Open C', '64 60 55 48 43 36'),
  t('Guitar Open Cmin', '63 60 55 48 43 36'),
  t('Guitar Open D', '62 57 54 50 45 38'),
  t('Guitar Open Dmin', '62 57 53 50 45 38'),
  t('Guitar DADGAD', '62 57 55 50 45 38'),
  t('Guitar Open E', '64 59 56 52 47 40'),
  t('Guitar Open Emin', '64 59 55 52 47 40'),
  t('Guitar Open Esus11', '64 59 55 52 45 40'),
  t('Guitar Open F', '65 60 53 48 45 41'),
  t('Guitar Open G', '62 59 55 50 43 38'),
  t('Guitar Alternative', '67 64 57 50 43 36'),
  t('Guitar Nashville', '64 59 67 62 57 52'),
  t('Guitar Eb standard', '63 58 54 49 44 39'),
  t('Guitar D standard', '62 57 53 48 43 38'),
  t('Guitar Drop C', '62 57 53 48 43 36'),
  t('Guitar C standard', '60 55 51 46 41 36'),
  t('Bass 6 (B E A D G C)', '48 43 38 33 28 23'),
  t('Bass 5 (B E A D G)', '43 38 33 28 23'),
  t('Banjo 5 (open G)', '62 59 55 50 67'),
  t('Banjo Dropped C', '62 59 55 48 67'),
  t('Banjo Open D', '62 57 54 50 69'),
  t('Banjo G minor', '62 58 55 50 67'),
  t('Banjo G Modal', '62 57 55 50 67'),
  t('Bass 4 (E A D G)', '43 38 33 28'),
  t('Bass 4 Drop D', '43 38 33 26'),
  t('Bass Eb', '42 37 32 27'),
  t('Mandolin Standard', '76 69 62 55'),
  t('Ukulele (G C E A)', '69 64 60 67'),
]);

/** Name to MIDI pitches, top string first. */
export const presetTunings: Readonly<Record<string, readonly number[]>> = Object.freeze(
  Object.fromEntries(builtInTunings.map((e) => [e.name, e.pitches])),
);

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
