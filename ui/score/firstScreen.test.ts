import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { loadScoreBytes } from '../editor/engine';
import { corpusBytes, tex } from '../testing/editorTesting';
import { barsLaidOut, layOutFirstScreen, restFrom } from './firstScreen';

type Renderer = alphaTab.rendering.ScoreRenderer;
interface Seen {
  systems: string[];
  bars: string[];
  height: number;
}

function renderer(): { r: Renderer; heights: number[] } {
  const s = new alphaTab.Settings();
  s.core.engine = 'svg';
  // the partial redraw needs lazy loading, as in the score view
  s.core.enableLazyLoading = true;
  s.core.includeNoteBounds = true;
  s.display.layoutMode = alphaTab.LayoutMode.Page;
  const r = new alphaTab.rendering.ScoreRenderer(s);
  r.width = 1300;
  const heights: number[] = [];
  r.renderFinished.on((e) => heights.push(e.totalHeight));
  return { r, heights };
}

function seen(r: Renderer, heights: number[], bars: number): Seen {
  const layout = (r as unknown as { layout: { _systems: { firstBarIndex: number; lastBarIndex: number }[] } }).layout;
  const lookup = r.boundsLookup!;
  const box = (b: { x: number; y: number; w: number; h: number }) => [b.x, b.y, b.w, b.h].map(Math.round).join(',');
  return {
    systems: layout._systems.map((s) => `${s.firstBarIndex}-${s.lastBarIndex}`),
    bars: Array.from({ length: bars }, (_, i) => {
      const m = lookup.findMasterBarByIndex(i);
      return m ? `${i}:${box(m.visualBounds)}` : `${i}:none`;
    }),
    height: Math.round(heights.at(-1) ?? 0),
  };
}

const song = () => loadScoreBytes(corpusBytes('misc/full-song.gp5'));

describe('the first drawing of a long song lays out the first screen, the redraw the rest', () => {
  // the engine's view hands out its score renderer inside a wrapper
  const bare = (r: Renderer) => r;
  const wrapped = (r: Renderer) => ({ _instance: r });
  it.each([
    ['the full song, lead track', song, [0], 500, 0, bare],
    ['the full song, two tracks', song, [0, 1], 900, 0, bare],
    ['a limit inside the first system', song, [0], 1, 0, bare],
    ['the renderer as the view hands it out', song, [0], 500, 0, wrapped],
    ['another track, a screen below the cursor in bar 40', song, [3], 500, 40, wrapped],
  ])('%s: the rest comes out as one whole drawing would', (_, make, tracks, limit, through, handle) => {
    const score = make();
    const bars = score.masterBars.length;
    const whole = renderer();
    whole.r.renderScore(score, tracks);
    const want = seen(whole.r, whole.heights, bars);

    const split = renderer();
    const view = handle(split.r);
    layOutFirstScreen(view, limit, through);
    split.r.renderScore(score, tracks);
    const first = seen(split.r, split.heights, bars);
    // the cursor's bar is laid out, and no system more than the screen below it
    const cursorSystem = want.systems.findIndex((sys) => Number(sys.split('-')[1]) >= through);
    const lastY = (i: number) => Number(want.bars[Number(want.systems[i].split('-')[0])].split(/[:,]/)[2]);
    expect(first.systems.length).toBeGreaterThan(cursorSystem);
    if (first.systems.length >= 2) expect(lastY(first.systems.length - 2) - lastY(cursorSystem)).toBeLessThan(limit);
    const from = restFrom(view);
    expect(from).not.toBeNull();
    // whole systems down to the limit, each as the whole drawing has it
    expect(first.systems.length).toBeLessThan(want.systems.length);
    expect(want.systems.slice(0, first.systems.length)).toEqual(first.systems);
    const laid = barsLaidOut(view, bars);
    expect(first.bars.slice(0, laid)).toEqual(want.bars.slice(0, laid));
    expect(first.bars[laid]).toBe(`${laid}:none`);
    // the estimated height is near the real one
    expect(Math.abs(first.height - want.height) / want.height).toBeLessThan(0.35);

    split.r.renderScore(score, tracks, { reuseViewport: true, firstChangedMasterBar: from! });
    expect(restFrom(view)).toBeNull();
    expect(barsLaidOut(view, bars)).toBe(bars);
    expect(seen(split.r, split.heights, bars)).toEqual(want);
  });

  it('a score that fits the limit is laid out whole at once, and the limit holds for one drawing only', () => {
    const score = tex(':4 3.6 3.6 3.6 3.6 | 5.6 5.6 5.6 5.6');
    const { r } = renderer();
    layOutFirstScreen(r, 5000);
    r.renderScore(score, [0]);
    expect(restFrom(r)).toBeNull();
    expect(barsLaidOut(r, 2)).toBe(2);

    const long = song();
    r.renderScore(long, [0]);
    expect(restFrom(r)).toBeNull();
  });
});
