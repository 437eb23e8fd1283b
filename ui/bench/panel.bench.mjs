// One cursor move while the score plays, in headless Chromium on the built
// page: the time from the move to the laid-out page with the fretboard shown
// and with the panel hidden; the difference is the panel's redraw.
// Usage: node ui/bench/panel.bench.mjs <score file>
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../e2e/server.mjs';
import { launch } from '../e2e/browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const bytes = [...readFileSync(process.argv[2])];
const server = await serve(join(here, '..', 'dist'));
const browser = await launch(join(here, '..', 'e2e', '.run'));
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html?demo`);
  await page.waitForFunction(() => window.__quorvalinPage?.appState().player.ready && document.querySelector('.score-wrap svg'), null, { timeout: 30000 });
  const r = await page.evaluate(async (bytes) => {
    const { editorDoc, loadScoreBytes, appState, player, playheadStore } = window.__quorvalinPage;
    const pause = (ms) => new Promise((res) => setTimeout(res, ms));
    editorDoc.load(loadScoreBytes(new Uint8Array(bytes)));
    const track = editorDoc.score.tracks.findIndex((t) => !t.staves[0].isPercussion);
    editorDoc.setCursor({ track, bar: 0, beat: 0, string: 3 });
    await pause(1500);
    const moves = async (instrument) => {
      appState().setView({ instrument, showMode: 'scale', scale: { root: 9, name: 'Minor Scale' } });
      await pause(300);
      const times = [];
      for (let i = 0; i < 60; i++) {
        await new Promise((res) => requestAnimationFrame(res));
        const c = editorDoc.cursor;
        const t0 = performance.now();
        editorDoc.setCursor({ ...c, bar: (c.bar + 1) % 8, beat: 0 });
        await null; // the components draw in the microtask queued by the change
        await null;
        document.body.offsetHeight;
        times.push(performance.now() - t0);
      }
      return times.sort((a, b) => a - b)[times.length >> 1];
    };
    player.playStop();
    await pause(1500);
    const sounding = playheadStore.getState().beats.length;
    const fret = await moves('fretboard');
    const keys = await moves('keyboard');
    const none = await moves('none');
    player.stopPlayback();
    return { fret, keys, none, sounding };
  }, bytes);
  const f = (x) => x.toFixed(2);
  console.log(`panel redraw for one cursor move while playing (${r.sounding} beats sounding): fretboard ${f(r.fret)} ms, keyboard ${f(r.keys)} ms, ` +
    `page without panel ${f(r.none)} ms (medians; panel share ${f(r.fret - r.none)} / ${f(r.keys - r.none)} ms; goal < 16.7 ms)`);
} finally {
  await browser.close();
  server.close();
}
