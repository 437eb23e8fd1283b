// The engine stacks a tuning's text lines (the track's name over the tuning's
// name, in the multitrack view) by the ink height of each text, though it draws
// each from the top of its line box: the lines run into each other and into the
// string rows below. Once the engine has built them, every such line gets a
// whole line box and what lies below moves down with it.
import * as alphaTab from '@coderline/alphatab';

/** One line of tuning text takes this many times its font's size. */
export const tuningLineHeight = 1.3;

/** The parts of the engine's glyphs this reads and moves. */
export interface TuningPart {
  y: number;
  height: number;
  font?: { size: number };
  textBaseline?: unknown;
  /** A text's ink height per line, which the engine stacked it by. */
  _lineHeights?: number[] | null;
  glyphs?: TuningPart[] | null;
}

const spaced = new WeakSet<object>();

/** Gives each name line of one track's tuning block a whole line box. */
export function spaceTuningLines(tuning: TuningPart): void {
  if (spaced.has(tuning)) return;
  spaced.add(tuning);
  let shift = 0;
  for (const part of tuning.glyphs ?? []) {
    part.y += shift;
    // the name lines are the texts on the default baseline; string rows are centred
    if (part.font && part.textBaseline === null && part._lineHeights) {
      for (const ink of part._lineHeights) shift += Math.max(0, part.font.size * tuningLineHeight - ink);
    }
  }
  tuning.height += shift;
}

type Anything = any; // eslint-disable-line @typescript-eslint/no-explicit-any

/** The engine's layout base class, reached through a layout it makes (the class is not exported). */
function layoutBase(): Anything | null {
  const factory = (alphaTab.Environment as Anything).layoutEngines?.get(alphaTab.LayoutMode.Page);
  let proto = factory ? Object.getPrototypeOf(factory.createLayout({})) : null;
  while (proto && !Object.prototype.hasOwnProperty.call(proto, '_createScoreInfoGlyphs')) proto = Object.getPrototypeOf(proto);
  return proto;
}

function adapt(): void {
  const base = layoutBase();
  if (!base) return;
  const create = base._createScoreInfoGlyphs;
  base._createScoreInfoGlyphs = function (this: Anything, ...args: unknown[]) {
    const result = create.apply(this, args);
    for (const tuning of this.tuningGlyph?.glyphs ?? []) spaceTuningLines(tuning);
    return result;
  };
}

adapt();
