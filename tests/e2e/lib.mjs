// Shared pieces of the end-to-end tests of the real program: a private X
// server, a private session bus, WebKitWebDriver sessions, and checks.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let passed = 0, failed = 0;
/**
 * Input through the X server: `xdo(...)` runs one xdotool call, `press(...)`
 * types key names one at a time, `focus()` gives the window the keyboard.
 * Each key waits until the page has taken it and drawn a frame after it, and
 * the focus until the page has the click and the keyboard, so nothing waits
 * longer than the machine needs (a guard of some seconds aside).
 */
export function xInput(env, session) {
  // the session may also come with the first focus(wd), as older callers pass it
  let wd = typeof session === 'object' ? session : null;
  const xdo = (...args) => execFileSync('xdotool', args.map(String), { env, stdio: 'ignore' });
  // counters of the page's own events, kept from before the event is dispatched
  const seen = async () => wd.exec(`if (!window.__qvSeen) {
      const s = window.__qvSeen = { keys: 0, clicks: 0 };
      addEventListener('keydown', () => s.keys++, true);
      addEventListener('click', () => s.clicks++, true);
    }
    return { keys: window.__qvSeen.keys, clicks: window.__qvSeen.clicks, focus: document.hasFocus() }`);
  // Each key once the page has had every key of the one before (ctrl+z: two),
  // so no key overtakes a slow page. Digits in a row go in one call, as a
  // typist types a number: the page reads two quick digits as one fret, and
  // a wait between them on a busy machine would part them. A key the page
  // never gets (a native dialog took it, the program quit) costs the guard of
  // 3 s and nothing more.
  const press = async (...names) => {
    let keys = await seen().then((x) => x.keys, () => null);
    for (let i = 0; i < names.length;) {
      let j = i + 1;
      if (/^[0-9]$/.test(names[i])) while (j < names.length && /^[0-9]$/.test(names[j])) j++;
      const batch = names.slice(i, j);
      xdo('key', '--clearmodifiers', '--delay', '40', ...batch);
      i = j;
      // a page that cannot be asked (no session, or gone): a typist's pace instead
      if (keys === null) { await sleep(150 * batch.length); continue; }
      const want = keys + batch.reduce((n, k) => n + k.split('+').length, 0);
      const now = await waitFor(async () => { const k = (await seen()).keys; return k >= want ? k : null; }, 3000, 5);
      keys = now ?? await seen().then((x) => x.keys, () => null);
    }
    if (wd) await frames(wd).catch(() => {});
  };

  // a click at a point of the screen, done once the page has had it
  const clickAt = async (x, y) => {
    const before = await seen();
    xdo('mousemove', x, y);
    xdo('click', 1);
    await waitFor(async () => { const s = await seen(); return s.clicks > before.clicks && s.focus; }, 5000, 10);
    await frames(wd);
  };
  // without a window manager a click gives the window the keyboard: on the
  // status bar, where a click changes nothing
  const focus = async (w) => {
    if (w) wd = w;
    const bar = await wd.exec(`const r = document.querySelector('.statusbar').getBoundingClientRect();
      return [Math.round(r.left + r.width * 0.9), Math.round(r.top + r.height / 2), window.screenX, window.screenY]`);
    await clickAt(bar[0] + bar[2], bar[1] + bar[3]);
  };
  return { xdo, press, focus, clickAt };
}

// Two animation frames of the page: whatever a change before asked to draw is drawn.
export function frames(wd) {
  return wd.execAsync(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)))`);
}

// The page is at rest: no finite animation or transition runs, and it has drawn.
export async function calm(wd, ms = 5000) {
  await waitFor(() => wd.exec(`return document.getAnimations().every((a) => a.playState !== 'running'
    || a.effect?.getComputedTiming().endTime === Infinity)`), ms, 20);
  await frames(wd);
}

// Reads until the value read passes, or the time is up; returns the last value
// read either way, so the check after it reports what was there.
export async function until(read, ok, ms = 10000, step = 50) {
  const end = Date.now() + ms;
  for (;;) {
    let v;
    try { v = await read(); } catch { v = undefined; }
    try { if (ok(v)) return v; } catch {}
    if (Date.now() > end) return v;
    await sleep(step);
  }
}

// The window at a size, once the page has its new viewport and has drawn it.
export async function resize(wd, w, h) {
  try { await wd.call('POST', wd.s('/window/rect'), { width: w, height: h }); } catch {}
  await waitFor(() => wd.exec(`return outerWidth === ${w} && outerHeight === ${h}`), 5000, 20);
  await frames(wd);
}

// Screenshots for a person to look at, written only when QUORVALIN_SHOTS=1:
// no check reads them, and writing hundreds costs minutes.
export const shotsWanted = process.env.QUORVALIN_SHOTS === '1';
// Taken from the X server: WebKitWebDriver's own screenshot can hang until
// the page draws again, which a window at rest never does.
export async function saveShot(wd, dir, name) {
  if (!shotsWanted) return;
  const [x, y, w, h] = await wd.exec('return [window.screenX, window.screenY, window.innerWidth, window.innerHeight]');
  execFileSync('import', ['-window', 'root', '-crop', `${w}x${h}+${x}+${y}`, '+repage', join(dir, name)], { env: wd.env, stdio: 'ignore' });
}

let lastCheck = performance.now();
export function check(name, ok, detail = '') {
  if (ok) passed++; else failed++;
  // the seconds since the check before, so that a slow step is seen
  const now = performance.now(), took = ((now - lastCheck) / 1000).toFixed(1);
  lastCheck = now;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${took.padStart(5)} s  ${name}${detail !== '' ? ': ' + detail : ''}`);
}
export function summary() {
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0;
}

// Every diagnostic log of a folder, as one text.
export function allLogs(dir) {
  if (!dir || !existsSync(dir)) return '';
  return readdirSync(dir).filter((f) => f.endsWith('.log')).map((f) => readFileSync(join(dir, f), 'utf8')).join('');
}

// The pids below a process, children first, read from /proc.
export function processTree(pid) {
  let kids = [];
  try {
    kids = readdirSync(`/proc/${pid}/task`).flatMap((t) => readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').split(' ').filter(Boolean).map(Number));
  } catch {}
  return kids.flatMap((k) => [k, ...processTree(k)]);
}
// A process that has not ended (a zombie has).
export function running(pid) {
  try { return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8')); } catch { return false; }
}

export async function waitFor(fn, ms = 15000, step = 100) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch {}
    if (Date.now() > end) {
      // QV_WAIT_TRACE=1: where a wait ran out, which a wait for a condition that never comes does every run
      if (process.env.QV_WAIT_TRACE === '1') console.error(`waitFor ran out after ${ms} ms:${new Error().stack.split('\n').slice(2, 4).join(' <-')}`);
      return null;
    }
    await sleep(step);
  }
}

function freePort() {
  return new Promise((res) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => res(p)); });
  });
}

// Services started here are stopped by their pid, never by name, also when
// a check throws or the run itself is stopped by a signal.
const started = [];
export function stopAll() {
  // one already reaped has given its pid back, which another process may hold now
  for (const p of started.reverse()) {
    if (p.exitCode === null && p.signalCode === null) { try { process.kill(p.pid, stopSignal.get(p) ?? 'SIGKILL'); } catch {} }
  }
  started.length = 0;
}
const stopSignal = new WeakMap();
/**
 * Stops `proc` at the run's end if nothing stopped it before. A JACK server
 * wants SIGTERM: killed, it leaves its entry in the machine's server table,
 * which has eight places and frees one only for a server of the same name.
 */
export function stopAtExit(proc, signal = 'SIGKILL') {
  started.push(proc);
  stopSignal.set(proc, signal);
  return proc;
}
process.on('exit', stopAll);
for (const [signal, n] of [['SIGINT', 2], ['SIGTERM', 15], ['SIGHUP', 1]]) {
  process.on(signal, () => { stopAll(); process.exit(128 + n); });
}

export function tempHome(prefix = 'qv-e2e-') {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  for (const d of ['data', 'cache', 'config', 'state', 'runtime', 'logs']) mkdirSync(join(dir, d), { recursive: true, mode: 0o700 });
  return {
    dir,
    env: {
      HOME: dir, XDG_DATA_HOME: join(dir, 'data'), XDG_CACHE_HOME: join(dir, 'cache'),
      XDG_CONFIG_HOME: join(dir, 'config'), XDG_STATE_HOME: join(dir, 'state'), XDG_RUNTIME_DIR: join(dir, 'runtime'),
      // the program's logs, kept apart from those of runs side by side
      QUORVALIN_TEST_LOG_DIR: join(dir, 'logs'),
    },
    // a program still shutting down may write into its home for a few seconds more;
    // a folder left in the temporary folder is no failure of the checks
    remove() {
      try {
        rmSync(dir, { recursive: true, force: true, maxRetries: 25, retryDelay: 200 });
      } catch (e) {
        console.log(`note: test home ${dir} left behind: ${e.message}`);
      }
    },
  };
}

// The server picks a free display itself (-displayfd), so runs side by side
// on one machine never meet on one display.
export async function startXvfb() {
  for (let attempt = 0; attempt < 3; attempt++) {
    // -noreset: without it the server resets whenever its last client leaves,
    // and a program connecting in that moment cannot open the display.
    const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    started.push(proc);
    let out = '';
    proc.stdio[3].on('data', (d) => (out += d));
    const n = await waitFor(() => /^\d+\n/.test(out) && out.trim(), 10000, 20);
    if (n && existsSync(`/tmp/.X11-unix/X${n}`)) return { display: `:${n}`, proc };
    try { proc.kill('SIGKILL'); } catch {}
  }
  throw new Error('no X display could be started');
}

// A private session bus, so uniqueness and portals work as on a desktop.
export async function startBus(env) {
  const config = new URL('./session-bus.conf', import.meta.url).pathname;
  const proc = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  started.push(proc);
  let out = '';
  proc.stdout.on('data', (d) => (out += d));
  const addr = await waitFor(() => out.includes('\n') && out.trim(), 5000, 20);
  if (!addr) throw new Error('no session bus');
  return { address: addr, proc };
}

export function startProgram(app, args, env) {
  const proc = spawn(app, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  started.push(proc);
  let log = '';
  proc.stdout.on('data', (d) => (log += d));
  proc.stderr.on('data', (d) => (log += d));
  const exited = new Promise((res) => proc.on('exit', (code, signal) => res({ code, signal })));
  return { proc, exited, log: () => log };
}

export class WebDriver {
  static async start(app, env, extraArgs = []) {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
    started.push(proc);
    const wd = new WebDriver(`http://127.0.0.1:${port}`, proc);
    // the program's display, for screenshots taken from the X server
    wd.env = env;
    if (!(await waitFor(() => fetch(wd.base + '/status').then((r) => r.ok), 10000))) throw new Error('WebKitWebDriver did not start');
    const s = await wd.call('POST', '/session', {
      // a page call that waits on fonts or a redraw outlasts the default 30 s on a busy machine
      capabilities: { alwaysMatch: { timeouts: { script: 120000 }, 'webkitgtk:browserOptions': { binary: resolve(app), args: ['--automation', ...extraArgs] } } },
    });
    wd.session = s.sessionId;
    return wd;
  }
  constructor(base, proc) { this.base = base; this.proc = proc; }
  async call(method, path, body) {
    const r = await fetch(this.base + path, {
      method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
    });
    const j = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(j.value ?? j)}`);
    return j.value;
  }
  s(path) { return `/session/${this.session}${path}`; }
  exec(script, args = []) { return this.call('POST', this.s('/execute/sync'), { script, args }); }
  execAsync(script, args = []) { return this.call('POST', this.s('/execute/async'), { script, args }); }
  // Runs a host command from the page; resolves {ok, value} or {ok:false, error}.
  invoke(cmd, args = {}) {
    return this.execAsync(
      `const done = arguments[arguments.length - 1];
       window.__QUORVALIN__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }), (error) => done({ ok: false, error, type: typeof error }));`,
      [cmd, args]);
  }
  // The program and its web processes as they run now; each one seen is waited
  // for at quit, also one killed since (its web processes outlive it a moment).
  tree() {
    const now = processTree(this.proc.pid);
    this.seen ??= new Set();
    for (const p of now) this.seen.add(p);
    return now;
  }
  // Ends the session and waits until the program and its web processes are
  // gone: until then they still write into its home (caches, local storage).
  async quit() {
    this.tree();
    try { await this.call('DELETE', this.s('')); } catch {}
    try { this.proc.kill('SIGTERM'); } catch {}
    const left = await until(() => [...this.seen].filter(running), (l) => l.length === 0, 20000, 20);
    if (left?.length) console.log(`note: processes ${left.join(' ')} still running 20 s after the session ended`);
  }
}

// Start-up waits are guards of 90 s: a program starting beside others on a
// busy machine may take that long, and an idle one takes a few seconds.
// The page has drawn its frame: the theme is applied and the regions stand.
// Runs `body` in the page with its objects as P (reachable under automation
// only); answers {ok, v} or {ok: false, e}.
export function pageRun(wd, body, args = []) {
  return wd.execAsync(
    `const done = arguments[arguments.length - 1];
     (async () => {
       // the automation handle loads on its own after the page
       for (let i = 0; i < 200 && !window.__quorvalinPage; i++) await new Promise((r) => setTimeout(r, 50));
       const P = window.__quorvalinPage;
       ${body} })().then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.stack || e) }));`,
    args,
  );
}

// Watches the engine from now on: `done()` waits until it has drawn the
// score the editor holds (and made its MIDI, with `midi`), for a change made
// in between; a fixed pause runs out on a busy machine.
export async function drawing(wd, { midi = false } = {}) {
  await wd.exec(`window.__qvOpened?.off();
    const q = window.__quorvalinPage, e = q.player.scoreEngine();
    const o = window.__qvOpened = { drawn: false, midi: ${!midi} };
    const d = q.editorDoc, mine = () => e.score === d.score;
    // a drawing counts when it began on the document as it still is at its end
    let began = null;
    const offs = [e.renderStarted.on(() => { began = { score: d.score, revision: d.revision }; }),
      e.renderFinished.on(() => { o.drawn ||= mine() && began?.score === d.score && began.revision === d.revision; }),
      e.midiLoaded.on(() => { o.midi ||= mine(); })];
    o.off = () => offs.forEach((off) => off());`);
  return {
    async done(ms = 60000) {
      const ok = await waitFor(() => wd.exec('const o = window.__qvOpened; return o.drawn && o.midi;'), ms, 50);
      await wd.exec('window.__qvOpened.off();').catch(() => {});
      if (ok) await frames(wd).catch(() => {});
      return !!ok;
    },
  };
}

// Loads a score's bytes into the editor and waits until the engine has drawn
// that score and made its MIDI.
export async function openScore(wd, bytes, ms = 60000) {
  const drawn = await drawing(wd, { midi: true });
  await wd.exec(`const q = window.__quorvalinPage; q.editorDoc.load(q.loadScoreBytes(new Uint8Array(arguments[0])));`, [bytes]);
  return drawn.done(ms);
}

export function pageShown(wd, ms = 90000) {
  return waitFor(() => wd.exec('return !!document.documentElement.dataset.theme && !!document.querySelector(".app .statusbar")'), ms);
}

// The diagnostic watcher's first line, logged once the page has rendered.
export const pageStartLine = /\[page\] \d+\.\d{3} \[app\] start /g;
