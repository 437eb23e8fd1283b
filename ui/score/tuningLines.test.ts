import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { tex } from '../testing/editorTesting';
import { spaceTuningLines } from './tuningLines';

interface Drawn {
  text: string;
  x: number;
  y: number;
  size: number;
  hanging: boolean;
}

/** The texts of the tuning block, drawn by the engine's own renderer. */
function tuningTexts(score: alphaTab.model.Score, tracks: number[]): Drawn[] {
  const s = new alphaTab.Settings();
  s.core.engine = 'svg';
  s.core.enableLazyLoading = false;
  const r = new alphaTab.rendering.ScoreRenderer(s);
  r.width = 1200;
  const parts: string[] = [];
  r.partialLayoutFinished.on((e) => r.renderResult(e.id));
  r.partialRenderFinished.on((e) => parts.push(e.renderResult as string));
  r.renderScore(score, tracks);
  const block = parts.find((p) => p.includes(' = ')) ?? '';
  const re = /<text x="([\d.]+)" y="([\d.]+)" style='[^']*?(\d+)px[^']*?(hanging|middle)?'[^>]*>([^<]*)<\/text>/g;
  return [...block.matchAll(re)].map((m) => ({ text: m[5], x: +m[1], y: +m[2], size: +m[3], hanging: m[4] === 'hanging' }));
}

/** Each track's lines: its name lines (top down) and then its string rows, in drawing order. */
function blocks(texts: Drawn[]): Drawn[][] {
  const out: Drawn[][] = [];
  for (const t of texts) {
    const last = out.at(-1);
    const prev = last?.at(-1);
    const newBlock = !last || (t.hanging && (!prev!.hanging || t.x !== prev!.x));
    if (newBlock) out.push([t]);
    else last.push(t);
  }
  return out;
}

describe('the tuning lines above the score', () => {
  const multi = tex(
    '\\track "Lead guitar" \\tuning E4 B3 G3 D3 A2 D2 :4 3.6 3.6 3.6 3.6 ' +
      '\\track "Bass" \\tuning G2 D2 A1 E1 :4 3.4 3.4 3.4 3.4 \\track "Rhythm" :4 0.6 0.6 0.6 0.6',
  );
  it.each([
    ['every track of the multitrack view', multi, [0, 1, 2], 3],
    ['one track with its own tuning', multi, [0], 1],
  ])('%s: each line lies below the one above it, the string rows below the names', (_, score, tracks, named) => {
    const found = blocks(tuningTexts(score, tracks));
    expect(found.length).toBe(named);
    for (const lines of found) {
      const names = lines.filter((t) => t.hanging);
      const rows = lines.filter((t) => !t.hanging);
      expect(names.length).toBeGreaterThan(0);
      // a line hung from its top reaches a whole font size down with its descenders
      for (let i = 1; i < names.length; i++) expect(names[i].y - names[i - 1].y).toBeGreaterThanOrEqual(names[i - 1].size);
      const lowest = names.at(-1)!;
      // a row is centred on its y
      for (const row of rows) expect(row.y - row.size / 2).toBeGreaterThanOrEqual(lowest.y + lowest.size);
    }
    if (tracks.length > 1) expect(found.map((b) => b[0].text)).toEqual(['Lead guitar', 'Bass', 'Rhythm']);
  });

  it('moves what lies below a name line down by the room it adds, once', () => {
    const line = (y: number, ink: number) => ({ y, height: ink * 2, font: { size: 10 }, textBaseline: null, _lineHeights: [ink] });
    const row = (y: number) => ({ y, height: 8, textBaseline: 'middle' });
    const block = { y: 0, height: 40, glyphs: [line(0, 7), line(7, 9), row(20), row(30)] };
    spaceTuningLines(block);
    spaceTuningLines(block);
    // 13 high lines: 6 and 4 more room
    expect(block.glyphs.map((g) => g.y)).toEqual([0, 13, 30, 40]);
    expect(block.height).toBe(50);
  });
});
