// A long editing session in the real window under Xvfb: EDITS edits made with
// real key presses 80 ms apart on a real song (frets, arrows, durations, bar
// insert and delete through Cut Bars, undo and redo, copy and paste through the
// bar dialogs). Every 100 edits it prints the memory (PSS) of the host and of
// each of its web processes, and the growth since the last figure; at the end
// the growth per 100 edits after the first 100 and every error line the
// session logged.
// Usage: node bench/soak.mjs <build dir> [score file]
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { sleep, startProgram, startXvfb, stopAll, tempHome, waitFor } from '../tests/e2e/lib.mjs';

const build = resolve(process.argv[2] ?? 'build');
const song = resolve(process.argv[3] ?? 'tests/corpus/misc/full-song.gp');
const edits = Number(process.env.EDITS ?? 400);
const gapMs = Number(process.env.GAP_MS ?? 80);
const app = join(build, 'quorvalin');

// ---- processes and their memory -------------------------------------------------

function children(pid) {
  try {
    return execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).split('\n').filter(Boolean).map(Number);
  } catch {
    return [];
  }
}
function tree(pid) {
  return [pid, ...children(pid).flatMap(tree)];
}
const comm = (pid) => { try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return '?'; } };
function pssMb(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').split('\n').find((l) => l.startsWith('Pss:'));
    return Number(line.split(/\s+/)[1]) / 1024;
  } catch {
    return 0;
  }
}
/** The host and its web and network processes, each with its PSS in MiB. */
function memory(host) {
  return tree(host).map((pid) => ({ pid, name: pid === host ? 'host' : comm(pid).replace(/^WebKit/, '').toLowerCase(), mb: pssMb(pid) }))
    .filter((p) => p.mb > 0);
}

// ---- the session's keys -----------------------------------------------------------

// One round of 20 edits: each entry is [keys pressed for one edit, counts as an edit].
// The score keeps its size: an inserted or pasted bar is cut again.
const round = [
  [['5'], 1], [['Right'], 0], [['7'], 1], [['equal'], 1], [['Left'], 0], [['3'], 1],
  [['minus'], 1], [['ctrl+shift+i'], 1], [['1'], 1], [['ctrl+z'], 1], [['ctrl+y'], 1],
  [['ctrl+x', 'Return'], 1], [['Down'], 0], [['8'], 1], [['shift+8'], 1], [['ctrl+z'], 1],
  [['ctrl+c', 'Return'], 1], [['ctrl+v', 'Return'], 1], [['ctrl+z'], 1], [['ctrl+y'], 1],
  [['ctrl+x', 'Return'], 1], [['Up'], 0], [['1'], 1], [['2'], 1], [['ctrl+Right'], 0],
];

// ---- the session ---------------------------------------------------------------------

const home = tempHome('qv-soak-');
// the program's logs go to the session's own home, apart from runs side by side
const logDir = home.env.QUORVALIN_TEST_LOG_DIR ?? join(build, 'quorvalin-logs');
let host = null;
let log = '';
try {
  const { display } = await startXvfb();
  const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
  const xdo = (...args) => execFileSync('xdotool', args.map(String), { env, encoding: 'utf8' });
  const seen = new Set(existsSync(logDir) ? readdirSync(logDir) : []);
  host = startProgram(app, [song], env);
  const pid = host.proc.pid;
  const logFile = await waitFor(() => {
    const fresh = existsSync(logDir) ? readdirSync(logDir).filter((f) => f.endsWith('.log') && !seen.has(f)) : [];
    return fresh.length ? join(logDir, fresh.sort((a, b) => statSync(join(logDir, b)).mtimeMs - statSync(join(logDir, a)).mtimeMs)[0]) : null;
  }, 30000);
  if (!logFile) throw new Error('the program wrote no diagnostic log');
  const drawn = new RegExp(`\\[file\\] drawn ${basename(song).replace(/\./g, '\\.')}`);
  if (!(await waitFor(() => drawn.test(readFileSync(logFile, 'utf8')), 60000, 200))) throw new Error(`${basename(song)} was not drawn within 60 s`);
  await sleep(3000);

  // without a window manager a click gives the window the keyboard: on the status bar
  const win = await waitFor(() => xdo('search', '--onlyvisible', '--pid', pid, '--name', 'Quorvalin').split('\n').filter(Boolean)[0], 10000);
  if (!win) throw new Error('no window of the program');
  const geo = Object.fromEntries(xdo('getwindowgeometry', '--shell', win).trim().split('\n').map((l) => l.split('=')));
  xdo('mousemove', Number(geo.X) + Math.round(Number(geo.WIDTH) * 0.9), Number(geo.Y) + Number(geo.HEIGHT) - 12);
  xdo('click', 1);
  await sleep(300);

  const print = (label, mem, last) => {
    const parts = mem.map((p) => {
      const before = last?.find((q) => q.pid === p.pid);
      const growth = before ? ` (${p.mb - before.mb >= 0 ? '+' : ''}${(p.mb - before.mb).toFixed(1)})` : '';
      return `${p.name} ${p.mb.toFixed(1)}${growth}`;
    });
    console.log(`  ${label.padEnd(11)} PSS MiB: ${parts.join(', ')}`);
  };
  const figures = [memory(pid)];
  console.log(`soak: ${edits} edits by key presses ${gapMs} ms apart on ${basename(song)} in the real window`);
  print('start', figures[0]);

  let made = 0;
  for (let i = 0; made < edits; i++) {
    const [keys, counts] = round[i % round.length];
    for (const k of keys) {
      xdo('key', '--clearmodifiers', k);
      // a dialog needs a moment to open before its Return
      await sleep(keys.length > 1 ? 250 : gapMs);
    }
    made += counts;
    if (counts && made % 100 === 0) {
      // the page settles (the debounced MIDI, a collection) before the figure
      await sleep(2500);
      figures.push(memory(pid));
      print(`${made} edits`, figures[figures.length - 1], figures[figures.length - 2]);
      if (!figures[figures.length - 1].some((p) => p.name.startsWith('web'))) {
        console.log('  the web process has ended: the session stops here');
        break;
      }
    }
  }

  const webOf = (mem) => mem.filter((p) => p.name.startsWith('web')).reduce((s, p) => s + p.mb, 0);
  const hostOf = (mem) => mem.find((p) => p.name === 'host')?.mb ?? 0;
  if (figures.length > 2) {
    const steps = figures.length - 2;
    const perHundred = (f) => (f(figures[figures.length - 1]) - f(figures[1])) / steps;
    console.log(`  growth per 100 edits after the first 100: web ${perHundred(webOf).toFixed(1)} MiB, host ${perHundred(hostOf).toFixed(1)} MiB`);
  }
  log = readFileSync(logFile, 'utf8');
  const alive = existsSync(`/proc/${pid}`);
  const errors = log.split('\n').filter((l) => /\[error\]|InvalidStateError|process ended|unhandled/i.test(l));
  console.log(`  the program ${alive ? 'ran to the end' : 'had ended'}; error lines logged: ${errors.length}`);
  for (const l of errors.slice(0, 5)) console.log(`    ${l.slice(0, 200)}`);
  if (!alive) process.exitCode = 1;
} finally {
  if (host) try { process.kill(host.proc.pid, 'SIGTERM'); } catch {}
  await sleep(500);
  stopAll();
  try { home.remove(); } catch {}
}
