// Opening the corpus full song (full-song.gp5: 96 bars, 11 tracks) in the real
// window, as the Open dialog's answer does (the file read from its path):
// from the open to its drawing by the engine and to the frame after it, and
// to its MIDI for playback; the page's thread held by the open's own task
// beside it. A small song is opened between runs, so each is a new score.
// Median of RUNS, and the first run alone.
import { copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { pageRun, pageShown, startXvfb, stopAll, tempHome, waitFor, WebDriver } from '../tests/e2e/lib.mjs';
import { benchBuild, benchRuns, benchApp, median, loadAverage } from './figures.mjs';

const build = benchBuild;
const runs = benchRuns();
const corpus = join(build, '..', 'tests/corpus');

const { display } = await startXvfb();
const home = tempHome('qv-bench-open-');
const song = join(home.dir, 'full-song.gp5');
const small = join(home.dir, 'canon.gp5');
copyFileSync(join(corpus, 'misc/full-song.gp5'), song);
copyFileSync(join(corpus, 'guitarpro5/canon.gp5'), small);
const wd = await WebDriver.start(benchApp, { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' });
// opens PATH in the page and returns its times in ms from the open (null: not drawn in 120 s)
const open = async (path) => {
  await pageRun(wd, `window.__qvOpen = null;
    setTimeout(async () => {
      const e = P.player.scoreEngine();
      const r = {}, mine = () => !!r.score && e.score === r.score;
      const t0 = performance.now();
      const offs = [
        e.renderFinished.on(() => {
          if (r.drawn !== undefined || !mine()) return;
          r.drawn = performance.now() - t0;
          requestAnimationFrame(() => { r.shown = performance.now() - t0; });
        }),
        e.midiLoaded.on(() => { if (r.midi === undefined && mine()) r.midi = performance.now() - t0; }),
      ];
      // the open's own task: from the file's bytes in the page to the end of the load's task
      const load = P.editorDoc.load.bind(P.editorDoc);
      P.editorDoc.load = (s) => { r.score = s; const t = performance.now(); load(s); r.task = performance.now() - t; };
      try { await P.flows.openFromPath(arguments[0]); } finally { delete P.editorDoc.load; }
      const until = Date.now() + 120000;
      while ((r.shown === undefined || r.midi === undefined) && Date.now() < until) await new Promise((res) => setTimeout(res, 20));
      offs.forEach((off) => off());
      delete r.score;
      window.__qvOpen = r;
    }, 0);
    return 1;`, [path]);
  return waitFor(() => pageRun(wd, 'return window.__qvOpen;').then((a) => a.v), 130000, 100);
};
try {
  if (!(await pageShown(wd))) throw new Error('the window was not drawn');
  if (!(await waitFor(() => wd.exec('return !!window.__quorvalinPage?.player.scoreEngine();'), 120000))) throw new Error('no engine');
  const times = { task: [], drawn: [], shown: [], midi: [] };
  for (let i = 0; i < runs; i++) {
    if (!(await open(small))) throw new Error('the small song was not drawn');
    const r = await open(song);
    if (!r || r.shown === undefined) throw new Error(`open ${i + 1}: ${JSON.stringify(r)}`);
    for (const k of Object.keys(times)) times[k].push(r[k]);
  }
  const ms = (k) => `${median(times[k]).toFixed(0)} ms`;
  console.log(`window: open of full-song.gp5 from its path to its drawing ${ms('drawn')}, on the screen (the frame after) ${ms('shown')}, its MIDI made ${ms('midi')}; the load's own task ${ms('task')} (median of ${runs})`);
  // the first open runs the importer and the layout before they are compiled, as a user's first open does
  const first = (k) => `${times[k][0].toFixed(0)} ms`;
  console.log(`window: the first of them: drawing ${first('drawn')}, on the screen ${first('shown')}, MIDI ${first('midi')}, the load's task ${first('task')}`);
  console.log(`load average: ${loadAverage()}`);
} finally {
  await wd.quit();
  stopAll();
  home.remove();
}
