// The frame's own redraws after a cursor move and after a fret edit, in
// headless Chromium on a 300-bar score (the corpus full song repeated): the
// toolbar, the track panel and the status bar, each found by its element,
// timed through the renderer's hooks from the start of its component's diff
// to its end; beside them the score view's own time.
// Usage: node ui/bench/frame.bench.mjs <score file>
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../e2e/server.mjs';
import { launch } from '../e2e/browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const bytes = [...readFileSync(process.argv[2])];
const regions = ['toolbar', 'track-panel', 'statusbar', 'score-host'];
const server = await serve(join(here, '..', 'dist'));
const browser = await launch(join(here, '..', 'e2e', '.run'));
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html?demo`);
  await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.score-wrap svg'), null, { timeout: 30000 });
  const r = await page.evaluate(async ({ bytes, regions }) => {
    const { editorDoc, loadScoreBytes, player, appState } = window.__quorvalinPage;
    const hooks = window.__quorvalinRenderer;
    const e = player.scoreEngine();
    const pause = (ms) => new Promise((res) => setTimeout(res, ms));
    const nextRender = () => new Promise((res) => { const off = e.renderFinished.on(() => { off(); res(performance.now()); }); });
    appState().setPlayer({ playEdited: false });
    editorDoc.load(loadScoreBytes(new Uint8Array(bytes)));
    await pause(1500);
    while (editorDoc.score.masterBars.length < 300) {
      const n = editorDoc.score.masterBars.length;
      editorDoc.copy(0, Math.min(96, 300 - n) - 1, true);
      editorDoc.gotoBar(n - 1);
      editorDoc.paste('insert', 1);
      await pause(300);
    }
    await pause(3000);

    // a component's diff starts at the hook "__b" and ends at "diffed"; its
    // first element tells which region it draws
    let sample = null;
    const started = new Map();
    const before = hooks.__b, after = hooks.diffed;
    hooks.__b = (v) => {
      if (sample && typeof v.type === 'function') started.set(v, performance.now());
      before?.(v);
    };
    hooks.diffed = (v) => {
      after?.(v);
      const t0 = started.get(v);
      if (t0 === undefined) return;
      started.delete(v);
      const cls = v.__e?.classList;
      for (const name of regions) if (cls?.contains(name)) sample[name] = (sample[name] ?? 0) + performance.now() - t0;
    };
    const settle = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)));
    const bars = editorDoc.score.masterBars.length;
    const track = editorDoc.cursor.track;
    const moves = [];
    for (let k = 0; k < 40; k++) {
      const bar = 5 + Math.floor((k * (bars - 10)) / 39);
      sample = {};
      const t0 = performance.now();
      editorDoc.setCursor({ track, bar, beat: 0, string: 1 });
      sample.sync = performance.now() - t0;
      await settle();
      moves.push(sample);
      sample = null;
      await pause(120);
    }
    // a key press to the next frame: how long the page's thread is busy and
    // whether the cursor is already in its new place when that frame is drawn
    const keys = [];
    const overlay = document.querySelector('.edit-cursor');
    editorDoc.setCursor({ track, bar: 20, beat: 0, string: 1 });
    await pause(300);
    for (let k = 0; k < 30; k++) {
      const before = `${overlay.style.left},${overlay.style.top}`;
      const t0 = performance.now();
      const frame = new Promise((res) => requestAnimationFrame(() => res([performance.now() - t0, `${overlay.style.left},${overlay.style.top}` !== before])));
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', code: 'ArrowRight', bubbles: true, cancelable: true }));
      const busy = performance.now() - t0;
      const [next, moved] = await frame;
      keys.push({ busy, next, moved });
      await pause(120);
    }
    const edits = [];
    for (let k = 0; k < 15; k++) {
      const bar = 10 + Math.floor((k * (bars - 20)) / 14);
      editorDoc.setCursor({ track, bar, beat: 0, string: 1 });
      await pause(300);
      const done = nextRender();
      sample = {};
      const t0 = performance.now();
      editorDoc.typeDigit(k % 10);
      sample.sync = performance.now() - t0;
      await settle();
      const s = sample;
      sample = null;
      s.drawn = (await done) - t0;
      edits.push(s);
      await pause(1500);
    }
    hooks.__b = before;
    hooks.diffed = after;
    return { bars, moves, keys, edits, panel: !!document.querySelector('.track-panel') };
  }, { bytes, regions });

  const median = (v) => { const s = v.filter((x) => x !== undefined).sort((a, b) => a - b); return s.length ? s[Math.floor(s.length / 2)] : undefined; };
  const ms = (v) => (v === undefined ? 'n/a' : `${v.toFixed(2)} ms`);
  const report = (what, list) => {
    const part = (name) => median(list.map((s) => s[name] ?? 0));
    const frame = median(list.map((s) => (s.toolbar ?? 0) + (s['track-panel'] ?? 0) + (s.statusbar ?? 0)));
    console.log(`${what} (${list.length} runs, medians):`);
    console.log(`  toolbar ${ms(part('toolbar'))}, track panel ${ms(part('track-panel'))}, status bar ${ms(part('statusbar'))}; the three together ${ms(frame)}`);
    const view = `score view: its own component ${ms(part('score-host'))}, the change and its synchronous listeners ${ms(part('sync'))}`;
    console.log(`  ${view}${list[0].drawn !== undefined ? `, redrawn by the engine ${ms(median(list.map((s) => s.drawn)))}` : ''}`);
    console.log(`  the frame's own updates against one display frame (16.7 ms): ${(frame / 16.7).toFixed(3)}x (goal: well inside, <= 0.5x)`);
  };
  console.log(`score: ${r.bars} bars${r.panel ? '' : ' (no track panel drawn in this build)'}`);
  report('cursor move', r.moves);
  console.log(`cursor key (${r.keys.length} presses of the right arrow, medians): the key's handling ${ms(median(r.keys.map((k) => k.busy)))}, the next frame begins ${ms(median(r.keys.map((k) => k.next)))} after the key; cursor moved by that frame in ${r.keys.filter((k) => k.moved).length} of ${r.keys.length} (goal: all, within one frame of 16.7 ms)`);
  report('fret edit', r.edits);
} finally {
  await browser.close();
  server.close();
}
