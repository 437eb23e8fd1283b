// Shared by the edit-operation tests: scores from one line of text notation, an
// edit runner that relinks and clamps as the editor document does, a GP7 round
// trip, and a compact text form of a bar that reads like the tablature.
import { exporter, importer, model } from '@coderline/alphatab';
import { type Cursor, clampCursor, editStaff } from '../editor/cursor';
import { withGpLimits } from '../editor/gpLimits';
import { engineSettings, keepIdCounters, relinkScore } from '../editor/model';
import type { EditContext, EditOp } from '../editor/ops';
import { loadScoreBytes } from '../editor/scoreParts';

/** A score from text notation, relinked the way every edit leaves it. */
export function linkedTex(source: string): model.Score {
  const score = keepIdCounters(() => {
    const reader = new importer.AlphaTexImporter();
    reader.initFromString(source, engineSettings);
    return reader.readScore();
  });
  relinkScore(score);
  return score;
}

export const at = (bar: number, beat: number, string: number, track = 0): Cursor => ({ track, bar, beat, string });

export const quarterCtx = (): EditContext => ({ duration: model.Duration.Quarter });

/** Runs one operation as the editor document does: operation, relink of its scope, clamp. */
export function run(score: model.Score, op: EditOp, cursor: Cursor, ctx: EditContext = quarterCtx()): Cursor {
  const next = op(score, cursor, ctx);
  relinkScore(score, op.scope === 'track' ? cursor.track : undefined);
  return clampCursor(score, next);
}

/** Saved as the editor saves (fitted to the file form) and read back. */
/** Through the export the save uses, with its limits, and back. */
export function savedRoundTrip(score: model.Score): model.Score {
  return loadScoreBytes(withGpLimits(score, () => new exporter.Gp7Exporter().export(score, engineSettings)).result);
}

export function beatAt(score: model.Score, c: Cursor): model.Beat {
  return editStaff(score, c.track).bars[c.bar].voices[0].beats[c.beat];
}

export function noteAt(score: model.Score, c: Cursor): model.Note | undefined {
  return beatAt(score, c).notes.find((n) => n.string === c.string);
}

/**
 * Voice 0 of a bar: "E" placeholder, duration, "." per dot, "/3" a triplet,
 * "g" grace, then the notes as string:fret, "~" tied, "x" dead.
 */
export function barText(score: model.Score, track: number, bar: number): string {
  return editStaff(score, track)
    .bars[bar].voices[0].beats.map((b) => {
      const head =
        (b.isEmpty ? 'E' : '') +
        b.duration +
        '.'.repeat(b.dots) +
        (b.hasTuplet ? `/${b.tupletNumerator}` : '') +
        (b.graceType !== model.GraceType.None ? 'g' : '');
      const notes = [...b.notes]
        .sort((x, y) => x.string - y.string)
        .map((n) => `${n.string}:${n.fret}${n.isTieDestination ? '~' : ''}${n.isDead ? 'x' : ''}`);
      return `${head}[${notes.join(' ')}]`;
    })
    .join(' ');
}
