// Key to screen in the real window under Xvfb, with the corpus full song open
// (96 bars, 11 tracks): right and left arrow taps through XTest, each timed to
// the first change of the score view (the cursor), the status bar, the toolbar
// and the track panel as shared-memory screen grabs see it; then the right
// arrow held for 2 s with the server's auto-repeat: the cursor's moves on the
// screen against the keys the page got, the longest pause between them, and
// how long the screen went on after the key was let go.
// Usage: node bench/key_screen.mjs [build dir]
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { openScore, pageRun, pageShown, startXvfb, stopAll, tempHome, waitFor, WebDriver, xInput, frames } from '../tests/e2e/lib.mjs';
import { benchBuild, benchApp, median, loadAverage } from './figures.mjs';

const build = benchBuild;
const taps = Number(process.env.TAPS ?? 40);
const song = join(build, '..', 'tests/corpus/misc/full-song.gp');
const p90 = (xs) => (xs.length ? [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.9))] : NaN);
const load = loadAverage;

const bin = join(mkdtempSync(join(tmpdir(), 'qv-keyscreen-')), 'key_screen');
execFileSync('cc', ['-O2', '-o', bin, join(build, '..', 'bench/key_screen.c'), '-lX11', '-lXext', '-lXtst']);

const { display } = await startXvfb();
const home = tempHome('qv-bench-keys-');
const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
const wd = await WebDriver.start(benchApp, env);
const page = async (body, args = []) => {
  const r = await pageRun(wd, body, args);
  if (!r.ok) throw new Error(r.e);
  return r.v;
};
try {
  if (!(await pageShown(wd))) throw new Error('the window was not drawn');
  if (!(await waitFor(() => wd.exec('return !!window.__quorvalinPage?.player.scoreEngine();'), 120000))) throw new Error('no engine');
  if (!(await openScore(wd, [...readFileSync(song)], 120000))) throw new Error('the song was not drawn');
  await page('P.appState().setStart(false);');
  const { focus } = xInput(env, wd);
  await focus(wd);
  await page('P.editorDoc.setCursor({ track: 0, bar: 20, beat: 0, string: 1 });');
  await frames(wd);
  // the regions on the screen, from the page's own boxes
  const boxes = await wd.exec(`const out = [];
    for (const [name, sel] of [['score', '.score-host'], ['status', '.statusbar'], ['toolbar', '.toolbar'], ['panel', '.track-panel']]) {
      const r = document.querySelector(sel)?.getBoundingClientRect();
      if (r && r.width > 0) out.push(name + ':' + [r.left + window.screenX, r.top + window.screenY, r.width, r.height].map(Math.round).join(','));
    }
    return out;`);
  const seenKeys = () => wd.exec(`if (!window.__qvKeys) { window.__qvKeys = { n: 0 }; addEventListener('keydown', () => window.__qvKeys.n++, true); }
    return window.__qvKeys.n;`);
  await seenKeys();

  const lines = execFileSync(bin, [display, 'taps', String(taps), 'Right,Left', ...boxes], { encoding: 'utf8', timeout: 120000 })
    .trim().split('\n');
  const times = {};
  let missed = 0;
  for (const line of lines) {
    const w = line.split(' ');
    for (let i = 0; i < w.length; i += 2) {
      (times[w[i]] ??= []);
      if (w[i + 1] === '-') { if (w[i] === 'score') missed++; } else times[w[i]].push(Number(w[i + 1]));
    }
  }
  const fig = (name) => (times[name]?.length ? `${median(times[name]).toFixed(1)} ms (90%: ${p90(times[name]).toFixed(1)})` : 'n/a');
  console.log(`window, full-song.gp, ${lines.length} arrow taps, key to the first change on the screen (median): cursor in the score view ${fig('score')}` +
    `${missed ? `, ${missed} taps with no cursor change within 1 s` : ''}; status bar ${fig('status')}, toolbar ${fig('toolbar')}, track panel ${fig('panel')} (goal: cursor within 16 ms)`);
  console.log(`load average: ${load()}`);

  const before = await seenKeys();
  const held = spawnSync(bin, [display, 'held', '2000', 'Right', ...boxes], { encoding: 'utf8', timeout: 60000 });
  const got = (await seenKeys()) - before;
  let release = NaN;
  const score = [];
  for (const line of held.stdout.trim().split('\n')) {
    const [name, at] = line.split(' ');
    if (name === 'release') release = Number(at);
    else if (name === 'score') score.push(Number(at));
  }
  const during = score.filter((t) => t <= release);
  let gap = 0;
  // the first repeat comes after the server's repeat delay: gaps from the second move on
  for (let i = 2; i < during.length; i++) gap = Math.max(gap, during[i] - during[i - 1]);
  const trail = score.length ? score[score.length - 1] - release : NaN;
  console.log(`window, right arrow held 2 s: the page got ${got} keys, the score view changed ${during.length} times while held; ` +
    `longest pause between its changes after the repeat began ${gap.toFixed(1)} ms; last change ${trail.toFixed(1)} ms after the key was let go`);
  console.log(`load average: ${load()}`);
} finally {
  await wd.quit();
  stopAll();
  home.remove();
  rmSync(join(bin, '..'), { recursive: true, force: true });
}
