// The choices of the Bend dialog, where they start for a note, and the
// preview curve.
import { model } from '@coderline/alphatab';
import { type BendKind, bendShape } from '../../editor/effectOps';
import type { Note } from '../../editor/model';

const { BendType } = model;

export const bendKindTexts: readonly (readonly [BendKind, string])[] = [
  ['none', 'None'],
  ['bend', 'Bend'],
  ['bendRelease', 'Bend and Release'],
  ['bendReleaseBend', 'Bend, Release and Bend'],
  ['prebend', 'Pre-bend'],
  ['prebendRelease', 'Pre-bend and Release'],
  ['prebendBend', 'Pre-bend and Bend'],
];

/** Offered amounts in quarter tones. */
export const bendAmounts: readonly number[] = [1, 2, 3, 4, 5, 6, 7, 8, 12];

/** Tones as written: ¼ … 1¾, Full for one whole tone, 2, 3; other values in the same manner. */
export function amountText(quarters: number): string {
  if (quarters === 4) return 'Full';
  const whole = Math.floor(quarters / 4);
  const part = ['', '¼', '½', '¾'][quarters % 4] ?? '';
  return `${whole > 0 ? whole : ''}${part}` || '0';
}

export function isPrebend(kind: BendKind): boolean {
  return kind.startsWith('prebend');
}

export function bendKindOf(type: model.BendType): BendKind {
  switch (type) {
    case BendType.BendRelease:
      return 'bendRelease';
    case BendType.Custom:
      return 'bendReleaseBend';
    case BendType.Prebend:
      return 'prebend';
    case BendType.PrebendRelease:
      return 'prebendRelease';
    case BendType.PrebendBend:
      return 'prebendBend';
    default:
      return 'bend';
  }
}

export interface BendWork {
  kind: BendKind;
  amount: number;
  target: number;
}

export function bendStart(note: Pick<Note, 'hasBend' | 'bendPoints' | 'bendType'>): BendWork {
  const points = note.hasBend ? (note.bendPoints ?? []) : [];
  if (points.length === 0) return { kind: 'bend', amount: 4, target: 8 };
  const first = points[0].value;
  const highest = Math.max(...points.map((p) => p.value));
  const amount = Math.max(1, first > 0 ? first : highest);
  const target = note.bendType === BendType.PrebendBend ? Math.max(highest, first + 1) : amount + 4;
  return { kind: bendKindOf(note.bendType), amount, target };
}

const withValue = (list: readonly number[], v: number | undefined) =>
  v === undefined || list.includes(v) ? [...list] : [...list, v].sort((a, b) => a - b);

/**
 * The amounts for the first choice; the note's own amount is kept among them.
 * A pre-bend that is to bend further needs room above it.
 */
export function amountChoices(kind: BendKind, noteAmount?: number, noteTarget?: number): number[] {
  const list = withValue(bendAmounts, noteAmount);
  const top = Math.max(bendAmounts[bendAmounts.length - 1], noteTarget ?? 0);
  return kind === 'prebendBend' ? list.filter((v) => v < top) : list;
}

/** The amounts above the pre-bend; the note's own target is kept among them. */
export function targetChoices(amount: number, noteTarget?: number): number[] {
  return withValue(bendAmounts, noteTarget).filter((v) => v > amount);
}

/**
 * Keeps the working values one the engine records as the chosen kind: a
 * target at or below the pre-bend would read back as another bend type.
 */
export function fitBend(work: BendWork, noteAmount?: number, noteTarget?: number): BendWork {
  if (work.kind !== 'prebendBend') return work;
  const amounts = amountChoices('prebendBend', noteAmount, noteTarget);
  let amount = work.amount;
  if (!amounts.includes(amount)) amount = [...amounts].reverse().find((v) => v <= amount) ?? amounts[0];
  const targets = targetChoices(amount, noteTarget);
  let target = work.target;
  if (!targets.includes(target)) target = target <= amount ? targets[0] : (targets.find((v) => v >= target) ?? targets[targets.length - 1]);
  return { kind: work.kind, amount, target };
}

export interface BendPreview {
  scale: number;
  /** y of the grid lines at 0, ¼, ½, ¾ and the whole of the scale */
  grid: number[];
  /** the curve's points as "x,y" pairs */
  curve: string;
}

export const previewWidth = 240;
export const previewHeight = 96;

export function bendPreview({ kind, amount, target }: BendWork): BendPreview {
  const points = bendShape(kind, amount, target);
  const scale = Math.max(8, ...points.map((p) => p.value));
  const y = (v: number) => previewHeight - (v / scale) * 88 - 4;
  return {
    scale,
    grid: [0, 0.25, 0.5, 0.75, 1].map((f) => y(f * scale)),
    curve: points.map((p) => `${(p.offset / 60) * previewWidth},${y(p.value)}`).join(' '),
  };
}
