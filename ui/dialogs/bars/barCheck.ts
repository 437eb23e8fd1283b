// The bars whose written length does not match their time signature.
import type { Score } from '../../editor/model';
import { barFill } from '../../editor/scoreParts';

export const barCheckLimit = 300;

export interface BarProblem {
  track: number;
  bar: number;
  fill: 'short' | 'over';
}

/** Track by track, bar by bar; placeholder-only bars count as empty and are left out. */
export function barProblems(score: Score, limit = barCheckLimit): BarProblem[] {
  const found: BarProblem[] = [];
  for (let t = 0; t < score.tracks.length; t++) {
    const bars = score.tracks[t].staves[0]?.bars ?? [];
    for (let b = 0; b < bars.length; b++) {
      const fill = barFill(bars[b]);
      if (fill !== 'short' && fill !== 'over') continue;
      found.push({ track: t, bar: b, fill });
      if (found.length >= limit) return found;
    }
  }
  return found;
}

export function problemText(score: Score, p: BarProblem): string {
  return `Track ${p.track + 1} (${score.tracks[p.track].name}), bar ${p.bar + 1}: ${p.fill === 'short' ? 'too short' : 'too long'}`;
}
