// Where the time from a play to its first sound goes, in the real window:
// the page's call, the player's word that it plays, the output's play, the
// worklet's first request, the first samples handed to it and the first
// quantum that played some. Each play is timed afresh.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { sleep, waitFor } from '../tests/e2e/lib.mjs';
import { openSong, page } from '../tests/e2e/midi.mjs';
import { benchBuild, loadAverage, soundWindow } from './figures.mjs';

const root = join(benchBuild, '..');
const { wd, stop } = await soundWindow();
let failed = false;
try {
  await waitFor(() => wd.exec('return !!window.__quorvalinPage && window.__quorvalinPage.appState().player.ready'), 60000);
  await openSong(wd, [...readFileSync(join(root, 'tests', 'corpus', 'misc', 'full-song.gp5'))]);
  await page(wd, `await q.midiOutput.selectOutput('builtin'); return 1;`);
  await page(wd, `const o = q.player.scoreEngine().player.instance.output; const st = window.__steps = {};
    const now = () => performance.now();
    const wrap = (name, key) => { const f = o[name].bind(o); o[name] = (...a) => { if (st[key] === undefined) st[key] = now(); return f(...a); }; };
    wrap('play', 'outputPlay'); wrap('addSamples', 'firstSamples');
    const sp = o.onSamplesPlayed.bind(o); o.onSamplesPlayed = (n) => { if (n > 0 && st.firstPlayed === undefined) st.firstPlayed = now(); sp(n); };
    wrap('onSampleRequest', 'firstRequest');
    q.player.scoreEngine().playerStateChanged.on((a) => { if (a.state === 1 && st.playing === undefined) st.playing = now(); });
    return 1;`);
  for (let k = 0; k < 4; k++) {
    await page(wd, `q.editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 1 }); for (const key of Object.keys(window.__steps)) delete window.__steps[key]; window.__steps.asked = performance.now(); q.player.playStop(); return 1;`);
    await sleep(2500);
    const st = await page(wd, `q.player.stopPlayback(); return window.__steps;`);
    const rel = (x) => (x === undefined ? '-' : (x - st.asked).toFixed(0));
    console.log(`play ${k + 1}: playing ${rel(st.playing)} ms, output play ${rel(st.outputPlay)} ms, worklet asks ${rel(st.firstRequest)} ms, first samples ${rel(st.firstSamples)} ms, first played ${rel(st.firstPlayed)} ms`);
    await sleep(1500);
  }
  console.log(`load ${loadAverage()}`);
} catch (e) {
  console.error('first sound steps:', e);
  failed = true;
} finally {
  await stop();
}
process.exit(failed ? 1 : 0);
