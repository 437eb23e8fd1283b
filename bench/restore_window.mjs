// The restore offer after a crash, in the real window: unsaved work of the
// corpus full song is left as the autosave leaves it (recovery.gp and its
// record) and the program is killed; each launch after that is timed from the
// process's start to the page's first drawing (its own paint timing) and to
// the offer's box on the screen (a second window of the program, polled with
// xdotool). The box is left unanswered and the program killed, so the next
// launch offers again. Median of RUNS.
import { copyFileSync, readdirSync, readFileSync } from 'node:fs';
import { execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import { pageShown, sleep, startXvfb, stopAll, tempHome, waitFor, WebDriver } from '../tests/e2e/lib.mjs';
import { benchBuild, benchRuns, benchApp, median, loadAverage } from './figures.mjs';

const build = benchBuild;
const app = benchApp;
const runs = benchRuns();

const { display } = await startXvfb();
const home = tempHome('qv-bench-restore-');
const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
const logs = home.env.QUORVALIN_TEST_LOG_DIR;
const windows = () => {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'quorvalin'], { env, encoding: 'utf8' }).trim().split('\n').filter(Boolean).length;
  } catch {
    return 0;
  }
};
// the program the driver started (its child), killed as a crash ends it
const killProgram = (wd) => {
  let pids = [];
  try { pids = execFileSync('pgrep', ['-P', String(wd.proc.pid)]).toString().trim().split(/\s+/).map(Number); } catch {}
  for (const pid of pids) { try { process.kill(pid, 'SIGKILL'); } catch {} }
};
const newestLog = (seen) => {
  const all = logs ? readdirSync(logs).filter((f) => f.endsWith('.log')) : [];
  const fresh = all.filter((f) => !seen.has(f));
  return fresh.length ? join(logs, fresh[0]) : null;
};
try {
  // the crash: work left as the autosave leaves it
  const wd = await WebDriver.start(app, env);
  if (!(await pageShown(wd))) throw new Error('the window was not drawn');
  const data = await wd.invoke('plugin:path|resolve_directory', { directory: 'AppLocalData' });
  copyFileSync(join(build, '..', 'tests/corpus/misc/full-song.gp'), join(data.value, 'recovery.gp'));
  await wd.exec(`localStorage.setItem('quorvalin.recovery', JSON.stringify({ fileName: 'full-song.gp', filePath: null, time: Date.now() })); return 1;`);
  // local storage reaches the disk a moment later
  await sleep(3000);
  // killed, not closed: the record stays for the next start
  killProgram(wd);
  await wd.quit();
  const first = [], offer = [];
  for (let i = 0; i < runs; i++) {
    const seen = new Set(logs ? readdirSync(logs) : []);
    const start = Date.now();
    const proc = spawn(app, [], { env, stdio: 'ignore' });
    const shown = await waitFor(() => (windows() >= 2 ? Date.now() : null), 120000, 10);
    let paint = null;
    await waitFor(() => {
      const log = newestLog(seen);
      const line = log && readFileSync(log, 'utf8').match(/\[app\] timing origin (\d+) .*paint (\d+)/);
      if (line) paint = Number(line[1]) + Number(line[2]);
      return line;
    }, 20000, 50);
    proc.kill('SIGKILL');
    await new Promise((res) => proc.once('exit', res));
    if (!shown) throw new Error(`launch ${i + 1}: no restore offer within 120 s`);
    offer.push(shown - start);
    if (paint !== null) first.push(paint - start);
    await sleep(500);
  }
  const ms = (xs) => (xs.length ? `${median(xs).toFixed(0)} ms` : 'n/a');
  console.log(`window: after a crash, launch to the first drawing ${ms(first)}, to the restore offer on the screen ${ms(offer)} (median of ${runs})`);
  console.log(`load average: ${loadAverage()}`);
} finally {
  stopAll();
  home.remove();
}
