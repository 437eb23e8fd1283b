import { model } from '@coderline/alphatab';
import { cursorBeat, cursorNote, editStaff } from './cursor';
import { materialise } from './noteOps';
import { type EditOp, trackScoped } from './ops';

const {
  AccentuationType,
  BendType,
  BrushType,
  Chord,
  FadeType,
  HarmonicType,
  PickStroke,
  SlideOutType,
  VibratoType,
} = model;

/** Applies a change to the cursor note when there is one. */
export function noteToggle(mutation: (note: model.Note) => void): EditOp {
  return trackScoped((score, c) => {
    const note = cursorNote(score, c);
    if (note) mutation(note);
    return c;
  });
}

/** Applies a change to the cursor beat unless it is a placeholder. */
export function beatToggle(mutation: (beat: model.Beat) => void): EditOp {
  return trackScoped((score, c) => {
    const beat = cursorBeat(score, c);
    if (beat && !beat.isEmpty) mutation(beat);
    return c;
  });
}

const naturalHarmonicValues: ReadonlyMap<number, number> = new Map([
  [2, 2.4], [3, 3.2], [4, 4], [5, 5], [7, 7], [8, 8.2], [9, 9], [10, 9.6], [12, 12],
  [14, 14.7], [15, 14.7], [16, 16], [17, 17], [19, 19], [21, 21.7], [22, 21.7], [24, 24],
]);

/** The frets on which a natural harmonic sounds, lowest first. */
export const harmonicNodes: readonly number[] = [...naturalHarmonicValues.keys()];

/** The harmonic value written for a natural harmonic on a fret; 12 off the nodes. */
export function naturalHarmonicValue(fret: number): number {
  return naturalHarmonicValues.get(fret) ?? 12;
}

export type HarmonicKind = 'none' | 'natural' | 'artificial' | 'tap' | 'pinch' | 'semi';

export const harmonicKinds: Readonly<Record<HarmonicKind, model.HarmonicType>> = {
  none: HarmonicType.None,
  natural: HarmonicType.Natural,
  artificial: HarmonicType.Artificial,
  tap: HarmonicType.Tap,
  pinch: HarmonicType.Pinch,
  semi: HarmonicType.Semi,
};

export function setHarmonic(kind: HarmonicKind, value = 12): EditOp {
  return noteToggle((note) => {
    note.harmonicType = harmonicKinds[kind] ?? HarmonicType.None;
    switch (kind) {
      case 'natural':
        note.harmonicValue = naturalHarmonicValue(note.fret);
        break;
      case 'artificial':
      case 'tap':
        note.harmonicValue = naturalHarmonicValue(value);
        break;
      case 'pinch':
      case 'semi':
        note.harmonicValue = 12;
        break;
      default:
        note.harmonicValue = 0;
    }
  });
}

export type BendKind =
  | 'none'
  | 'bend'
  | 'bendRelease'
  | 'bendReleaseBend'
  | 'prebend'
  | 'prebendRelease'
  | 'prebendBend';

/** Bend points (position 0..60, value in quarter tones) of a shape. */
export function bendShape(kind: string, amount: number, second = amount + 4): model.BendPoint[] {
  const a = amount;
  const shapes: Record<string, [number, number][]> = {
    bend: [[0, 0], [15, a], [30, a], [60, a]],
    bendRelease: [[0, 0], [15, a], [30, a], [60, 0]],
    bendReleaseBend: [[0, 0], [10, a], [20, a], [30, 0], [40, 0], [50, a], [60, a]],
    prebend: [[0, a], [15, a], [30, a], [60, a]],
    prebendRelease: [[0, a], [15, a], [30, a], [60, 0]],
    prebendBend: [[0, a], [15, a], [30, a], [60, second]],
  };
  return (Object.hasOwn(shapes, kind) ? shapes[kind] : []).map(([p, v]) => new model.BendPoint(p, v));
}

function clearBend(note: model.Note): void {
  note.bendPoints = null;
  note.maxBendPoint = null;
  note.bendType = BendType.None;
}

function addBendPoints(note: model.Note, points: model.BendPoint[]): void {
  for (const point of points) note.addBendPoint(point);
}

/** Gives the cursor note a bend shape; the relink names the shape's type. */
export function setBend(kind: BendKind, amount: number, second?: number): EditOp {
  return noteToggle((note) => {
    clearBend(note);
    const points = kind === 'none' ? [] : bendShape(kind, amount, second);
    if (points.length === 0) return;
    addBendPoints(note, points);
    note.bendType = BendType.Custom;
  });
}

/** A field that holds `on` when switched on and `off` otherwise. */
const noteSwitch =
  <K extends keyof model.Note>(key: K, on: model.Note[K], off: model.Note[K]) =>
  (note: model.Note) => {
    note[key] = note[key] === on ? off : on;
  };

const beatSwitch =
  <K extends keyof model.Beat>(key: K, on: model.Beat[K], off: model.Beat[K]) =>
  (beat: model.Beat) => {
    beat[key] = beat[key] === on ? off : on;
  };

export type NoteEffect =
  | 'hammer'
  | 'slide'
  | 'legatoSlide'
  | 'vibrato'
  | 'wideVibrato'
  | 'dead'
  | 'ghost'
  | 'letRing'
  | 'palmMute'
  | 'staccato'
  | 'accent'
  | 'harmonic'
  | 'bend';

export const noteEffects: Readonly<Record<NoteEffect, EditOp>> = {
  hammer: noteToggle(noteSwitch('isHammerPullOrigin', true, false)),
  slide: noteToggle(noteSwitch('slideOutType', SlideOutType.Shift, SlideOutType.None)),
  legatoSlide: noteToggle(noteSwitch('slideOutType', SlideOutType.Legato, SlideOutType.None)),
  vibrato: noteToggle(noteSwitch('vibrato', VibratoType.Slight, VibratoType.None)),
  wideVibrato: noteToggle(noteSwitch('vibrato', VibratoType.Wide, VibratoType.None)),
  dead: noteToggle(noteSwitch('isDead', true, false)),
  ghost: noteToggle(noteSwitch('isGhost', true, false)),
  letRing: noteToggle(noteSwitch('isLetRing', true, false)),
  palmMute: noteToggle(noteSwitch('isPalmMute', true, false)),
  staccato: noteToggle(noteSwitch('isStaccato', true, false)),
  accent: noteToggle(noteSwitch('accentuated', AccentuationType.Normal, AccentuationType.None)),
  harmonic: noteToggle((note) => {
    const on = note.harmonicType !== HarmonicType.Natural;
    note.harmonicType = on ? HarmonicType.Natural : HarmonicType.None;
    note.harmonicValue = on ? naturalHarmonicValue(note.fret) : 0;
  }),
  bend: noteToggle((note) => {
    if (note.hasBend) {
      clearBend(note);
      return;
    }
    clearBend(note);
    addBendPoints(note, [new model.BendPoint(0, 0), new model.BendPoint(15, 4), new model.BendPoint(60, 4)]);
    note.bendType = BendType.Bend;
  }),
};

export type BeatEffect = 'fadeIn' | 'brushUp' | 'brushDown' | 'tap' | 'slap' | 'pop' | 'pickUp' | 'pickDown';

export const beatEffects: Readonly<Record<BeatEffect, EditOp>> = {
  fadeIn: beatToggle(beatSwitch('fade', FadeType.FadeIn, FadeType.None)),
  brushUp: beatToggle(beatSwitch('brushType', BrushType.BrushUp, BrushType.None)),
  brushDown: beatToggle(beatSwitch('brushType', BrushType.BrushDown, BrushType.None)),
  tap: beatToggle(beatSwitch('tap', true, false)),
  slap: beatToggle(beatSwitch('slap', true, false)),
  pop: beatToggle(beatSwitch('pop', true, false)),
  pickUp: beatToggle(beatSwitch('pickStroke', PickStroke.Up, PickStroke.None)),
  pickDown: beatToggle(beatSwitch('pickStroke', PickStroke.Down, PickStroke.None)),
};

/**
 * Sets or (with an empty text) removes the cursor beat's text. The file writer
 * drops what stands on a placeholder, so a placeholder becomes a rest first.
 */
export function setBeatText(text: string): EditOp {
  return trackScoped((score, c, ctx) => {
    const beat = cursorBeat(score, c);
    if (!beat) return c;
    if (text === '') {
      beat.text = null;
      return c;
    }
    materialise(beat, ctx);
    beat.text = text;
    return c;
  });
}

/**
 * Names the cursor beat's chord (an empty name removes the reference). The
 * chord lives in the staff's table; like a text, it needs a real beat to be saved.
 */
export function setChord(name: string): EditOp {
  return trackScoped((score, c, ctx) => {
    const beat = cursorBeat(score, c);
    if (!beat) return c;
    if (name === '') {
      beat.chordId = null;
      return c;
    }
    const id = `ts-${name}`;
    const staff = editStaff(score, c.track);
    if (!staff.hasChord(id)) {
      const chord = new Chord();
      chord.name = name;
      chord.showDiagram = false;
      staff.addChord(id, chord);
    }
    materialise(beat, ctx);
    beat.chordId = id;
    return c;
  });
}
