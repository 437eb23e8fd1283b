// The save of the corpus full song in the real window: the whole save to a
// file on disk (status line "Saved ..."), right after the score is marked
// changed (its redraw and MIDI regeneration run inside the save) and once they
// are done, and its two steps (the score read and written, then packed) beside
// the engine's own zip writer. Median of RUNS.
import { copyFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScore, pageRun, pageShown, startXvfb, stopAll, tempHome, waitFor, WebDriver } from '../tests/e2e/lib.mjs';
import { benchBuild, benchRuns, median, loadAverage } from './figures.mjs';

const build = benchBuild;
const runs = benchRuns();
const song = join(build, '..', 'tests/corpus/misc/full-song.gp');

const { display } = await startXvfb();
const home = tempHome('qv-bench-save-');
const target = join(home.dir, 'Song.gp');
copyFileSync(song, target);
const wd = await WebDriver.start(join(build, 'quorvalin'), { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' });
try {
  if (!(await pageShown(wd))) throw new Error('the window was not drawn');
  if (!(await waitFor(() => wd.exec('return !!window.__quorvalinPage?.player.scoreEngine();'), 120000))) throw new Error('no engine');
  if (!(await openScore(wd, [...readFileSync(song)], 120000))) throw new Error('the song was not drawn');
  const times = { save: [], alone: [], entries: [], pack: [], engine: [] };
  for (let i = 0; i < runs; i++) {
    // the call answers at once and the page's work runs after it, so a busy page is no hung driver
    await pageRun(wd, `window.__qvSave = null;
      setTimeout(async () => {
        const G = P.gpExport, score = P.editorDoc.score;
        P.appState().setFile('Song.gp', arguments[0]);
        P.editorDoc.markDirty();
        let t = performance.now();
        await P.flows.saveDocument(false);
        const save = performance.now() - t;
        // the same once the change's redraw and MIDI are done, as for a save
        // a moment after the last edit: the first one's time holds both
        const api = P.player.scoreEngine();
        const settled = new Promise((done) => {
          let drawn = false, midi = false;
          const offs = [];
          const end = () => { offs.forEach((off) => off()); done(); };
          offs.push(api.renderFinished.on(() => { drawn = true; if (midi) end(); }));
          offs.push(api.midiLoaded.on(() => { midi = true; if (drawn) end(); }));
          setTimeout(end, 5000);
        });
        P.editorDoc.markDirty();
        await settled;
        t = performance.now();
        await P.flows.saveDocument(false);
        const alone = performance.now() - t, message = P.appState().message;
        // the engine's writer goes first every other run: the step after the save pays for its garbage
        let engine = 0;
        if (arguments[1] % 2) {
          t = performance.now();
          G.engineGp7(score);
          engine = performance.now() - t;
        }
        t = performance.now();
        const entries = G.gpEntries(score);
        const e = performance.now() - t;
        t = performance.now();
        await G.gpBytes(entries);
        const pack = performance.now() - t;
        if (!(arguments[1] % 2)) {
          t = performance.now();
          G.engineGp7(score);
          engine = performance.now() - t;
        }
        window.__qvSave = { save, alone, message, entries: e, pack, engine };
      }, 0);
      return 1;`, [target, i]);
    const r = await waitFor(() => pageRun(wd, 'return window.__qvSave;').then((a) => a.v), 120000, 100);
    if (!r || !/^Saved Song\.gp$/.test(r.message)) throw new Error(`save ${i + 1}: ${JSON.stringify(r)}`);
    for (const k of Object.keys(times)) times[k].push(r[k]);
  }
  const ms = (k) => `${median(times[k]).toFixed(0)} ms`;
  console.log(`window: save of full-song.gp to disk right after the score is marked changed ${ms('save')}, once that change is drawn and its MIDI made ${ms('alone')} (goal 500 ms); steps: score read and written ${ms('entries')}, packed ${ms('pack')}; the engine's zip writer instead of both ${ms('engine')} (median of ${runs})`);
  console.log(`load average: ${loadAverage()}`);
} finally {
  await wd.quit();
  stopAll();
  home.remove();
}
