// Edit to redrawn score in headless Chromium on a 300-bar score (the corpus
// full song repeated): a fret edit redrawn from its bar against a full layout
// of the same score, one run, figures and ratios printed.
// Usage: node ui/bench/scoreview.bench.mjs <score file>
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../e2e/server.mjs';
import { launch } from '../e2e/browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const file = process.argv[2];
const bytes = [...readFileSync(file)];
const server = await serve(join(here, '..', 'dist'));
const browser = await launch(join(here, '..', 'e2e', '.run'));
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.score-wrap svg'), null, { timeout: 30000 });
  const r = await page.evaluate(async (bytes) => {
    const { editorDoc, loadScoreBytes, player } = window.__quorvalinPage;
    const e = player.scoreEngine();
    const pause = (ms) => new Promise((res) => setTimeout(res, ms));
    const nextRender = () => new Promise((res) => { const off = e.renderFinished.on(() => { off(); res(performance.now()); }); });
    editorDoc.load(loadScoreBytes(new Uint8Array(bytes)));
    await pause(1500);
    // repeat the song to 300 bars
    while (editorDoc.score.masterBars.length < 300) {
      const n = editorDoc.score.masterBars.length;
      const take = Math.min(96, 300 - n);
      editorDoc.copy(0, take - 1, true);
      editorDoc.gotoBar(n - 1);
      editorDoc.paste('insert', 1);
      await pause(300);
    }
    await pause(3000);
    const bars = editorDoc.score.masterBars.length;
    const track = editorDoc.cursor.track;
    // full layout of the same score object, as a change of view settings makes it
    const fulls = [];
    for (let i = 0; i < 3; i++) {
      const done = nextRender();
      const t0 = performance.now();
      e.renderScore(editorDoc.score, [track]);
      fulls.push((await done) - t0);
      await pause(500);
    }
    // fret edits spread over the score, each redrawn from its bar
    const edits = [];
    const docs = [];
    const partial = [];
    const orig = e.renderScore.bind(e);
    e.renderScore = (s, t, h) => { partial.push(h?.firstChangedMasterBar ?? null); orig(s, t, h); };
    for (let k = 0; k < 15; k++) {
      const bar = 10 + Math.floor((k * (bars - 20)) / 14);
      editorDoc.setCursor({ track, bar, beat: 0, string: 1 });
      await pause(300);
      const done = nextRender();
      const t0 = performance.now();
      editorDoc.typeDigit(k % 10);
      docs.push(performance.now() - t0);
      edits.push((await done) - t0);
      await pause(1500); // past the MIDI regeneration
    }
    e.renderScore = orig;
    return { bars, fulls, edits, partial, docs };
  }, bytes);
  const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
  const full = median(r.fulls);
  const edit = median(r.edits);
  const partials = r.partial.filter((p) => p !== null).length;
  console.log(`score: ${r.bars} bars, one track shown; ${partials} of ${r.partial.length} edits redrawn from their bar`);
  console.log(`full layout: median ${full.toFixed(1)} ms (${r.fulls.map((v) => v.toFixed(0)).join(', ')})`);
  console.log(`fret edit to rendered: median ${edit.toFixed(1)} ms, min ${Math.min(...r.edits).toFixed(1)}, max ${Math.max(...r.edits).toFixed(1)}`);
  console.log(`of which the edit itself (operation, undo record, relink): median ${median(r.docs).toFixed(1)} ms`);
  console.log(`per edit (bar: ms): ${r.edits.map((v, k) => `${10 + Math.floor((k * (r.bars - 20)) / 14)}: ${v.toFixed(0)}`).join(", ")}`);
  console.log(`ratio partial / full: ${(edit / full).toFixed(3)} (goal <= 0.2); median vs one frame (16.7 ms): ${(edit / 16.7).toFixed(2)}x`);
} finally {
  await browser.close();
  server.close();
}
