// Opening and saving the corpus full song in headless Chromium with the real
// engine: from the bytes to the drawn score, and the save (GP7 bytes and the
// download), median of several runs per format. The MIDI, made after the
// drawing, is waited for before the save.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from '../e2e/browser.mjs';
import { serve } from '../e2e/server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const corpus = join(here, '../../tests/corpus/misc');
const runs = Number(process.env.RUNS ?? 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];

const server = await serve(join(here, '..', 'dist'));
const browser = await launch(join(here, '..', 'e2e', '.run'));
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  await page.waitForFunction(() => window.__quorvalinPage?.player.scoreEngine() && document.querySelector('.score-wrap svg'), null, { timeout: 60000 });
  for (const name of ['full-song.gp5', 'full-song.gpx', 'full-song.gp']) {
    const bytes = [...readFileSync(join(corpus, name))];
    const opens = [];
    const saves = [];
    const midis = [];
    for (let i = 0; i < runs; i++) {
      const t = await page.evaluate(async ({ name, bytes }) => {
        const P = window.__quorvalinPage;
        const e = P.player.scoreEngine();
        const data = new Uint8Array(bytes);
        const t0 = performance.now();
        await new Promise((resolve) => {
          const off = e.renderFinished.on(() => {
            if (e.score === P.editorDoc.score && P.appState().fileName === name) {
              off();
              resolve();
            }
          });
          void P.flows.openFile({ name, path: null, data });
        });
        const opened = performance.now() - t0;
        // the MIDI is made after the drawing: wait for it, so the save is timed alone
        await new Promise((resolve) => {
          // the engine calls back at once with the MIDI it holds: that is not the new one
          let subscribing = true;
          const off = e.midiLoaded.on(() => {
            if (subscribing || e.score !== P.editorDoc.score) return;
            off();
            resolve();
          });
          subscribing = false;
          setTimeout(resolve, 20000);
        });
        const midi = performance.now() - t0;
        await new Promise((r) => setTimeout(r, 100));
        P.editorDoc.markDirty();
        const t1 = performance.now();
        await P.flows.saveDocument(false);
        return { opened, midi, saved: performance.now() - t1, message: P.appState().message };
      }, { name, bytes });
      if (!/^Saved /.test(t.message)) throw new Error(`${name}: ${t.message}`);
      opens.push(t.opened);
      saves.push(t.saved);
      midis.push(t.midi);
    }
    console.log(`${name}: open to drawn ${median(opens).toFixed(0)} ms, MIDI made ${median(midis).toFixed(0)} ms, save ${median(saves).toFixed(0)} ms (median of ${runs})`);
  }
  // the save of the last song in its two steps, beside the engine's own zip writer
  const parts = await page.evaluate(async (runs) => {
    const G = window.__quorvalinPage.gpExport;
    const score = window.__quorvalinPage.editorDoc.score;
    const out = { entries: [], pack: [], engine: [] };
    for (let i = 0; i < runs; i++) {
      let t = performance.now();
      const entries = G.gpEntries(score);
      out.entries.push(performance.now() - t);
      t = performance.now();
      await G.gpBytes(entries);
      out.pack.push(performance.now() - t);
      t = performance.now();
      G.engineGp7(score);
      out.engine.push(performance.now() - t);
    }
    return out;
  }, runs);
  console.log(`full-song.gp save in steps: score read and written ${median(parts.entries).toFixed(0)} ms, packed ${median(parts.pack).toFixed(0)} ms; with the engine's zip writer instead ${median(parts.engine).toFixed(0)} ms (median of ${runs})`);
} finally {
  await browser.close();
  server.close();
}
