// The choices of the Harmonics dialog and where they start for a note.
import { model } from '@coderline/alphatab';
import { type HarmonicKind, harmonicKinds, harmonicNodes } from '../../editor/effectOps';
import type { Note } from '../../editor/model';

const { HarmonicType } = model;

export const harmonicKindTexts: readonly (readonly [HarmonicKind, string])[] = [
  ['none', 'None'],
  ['natural', 'Natural (N.H.)'],
  ['artificial', 'Artificial (A.H.)'],
  ['tap', 'Tapped (T.H.)'],
  ['pinch', 'Pinch (P.H.)'],
  ['semi', 'Semi (S.H.)'],
];

/** Frets above the fretted note, in the order offered. */
export const harmonicOffsets: readonly number[] = [12, 7, 5, 19, 24, 4, 9, 3];

export interface HarmonicStart {
  kind: HarmonicKind;
  offset: number;
}

export function harmonicStart(note: Pick<Note, 'harmonicType' | 'harmonicValue'>): HarmonicStart {
  const type = note.harmonicType;
  const named = (Object.keys(harmonicKinds) as HarmonicKind[]).find((k) => harmonicKinds[k] === type);
  const kind = type === HarmonicType.None || !named ? 'natural' : named;
  const pitched = type === HarmonicType.Artificial || type === HarmonicType.Tap;
  return { kind, offset: pitched ? Math.round(note.harmonicValue) : 12 };
}

/**
 * The offsets to choose from on a fret, each with the fret it lands on. A
 * stored offset the list lacks (from a file) is offered first, so the choice
 * shows what the note holds and OK without a change keeps it.
 */
export function offsetChoices(fret: number, offset: number): { value: number; text: string }[] {
  const values = harmonicOffsets.includes(offset) ? harmonicOffsets : [offset, ...harmonicOffsets];
  return values.map((value) => ({ value, text: `${value} (${fret + value})` }));
}

export function offsetLabel(kind: HarmonicKind): string | null {
  if (kind === 'tap') return 'Tapped at fret +';
  if (kind === 'artificial') return 'Node at fret +';
  return null;
}

/** The warning for a natural harmonic off the nodes, or null. */
export function noNodeHint(kind: HarmonicKind, fret: number): string | null {
  if (kind !== 'natural' || harmonicNodes.includes(fret)) return null;
  return `Fret ${fret} has no natural harmonic node; it sounds as the 12th-fret harmonic. Nodes: ${harmonicNodes.join(', ')}.`;
}
