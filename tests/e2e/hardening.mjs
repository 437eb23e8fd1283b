// Hostile and heavy use of the bridge and the app scheme in the real window:
// the program stays up, every call is answered (or refused) and the window
// never waits on a file.
import { execFileSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, openSync, closeSync, ftruncateSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { allLogs, check, pageShown, startBus, tempHome, waitFor, WebDriver } from './lib.mjs';

const WRONG = { null: null, number: 7, string: 'text', array: [1], object: { a: 1 } };
const kindOf = (v) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);

// Every argument of every built-in service with the kinds it takes.
const SERVICES = {
  'plugin:dialog|open': { title: 'string', multiple: 'boolean', filters: 'array', defaultPath: 'string' },
  'plugin:dialog|save': { title: 'string', filters: 'array', defaultPath: 'string' },
  'plugin:dialog|message': { title: 'string', message: 'string', kind: 'string', buttons: 'array' },
  'plugin:fs|mkdir': { path: 'string', recursive: 'boolean' },
  'plugin:fs|exists': { path: 'string' },
  'plugin:path|resolve_directory': { directory: 'string' },
  'plugin:path|join': { paths: 'array' },
  'plugin:opener|open_url': { url: 'string' },
  'plugin:opener|open_path': { path: 'string' },
};
const REQUIRED = new Set(['path', 'directory', 'paths', 'url']);

export default async function hardening({ app, display }) {
  const home = tempHome();
  const env = { ...process.env, ...home.env, DISPLAY: display };
  const bus = await startBus(env);
  env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const answers = join(home.dir, 'answers.json');
  writeFileSync(answers, JSON.stringify({}));
  const wd = await WebDriver.start(app, { ...env, QUORVALIN_TEST_DIALOGS: answers });
  const alive = async () => (await wd.invoke('startup_file')).ok;
  try {
    await pageShown(wd);
    const logDir = (await wd.invoke('diag_dir')).value;
    const work = join(home.dir, 'work');
    mkdirSync(work);

    // 50,000 replies, successes and errors mixed, 500 in flight at a time.
    await wd.exec(`window.__stress = { settled: 0, ok: 0, errors: 0, wrong: 0, done: false };
      (async () => {
        const s = window.__stress, h = window.__QUORVALIN__;
        for (let i = 0; i < 50000; i += 500) {
          const batch = [];
          for (let j = i; j < i + 500; j++) {
            const good = j % 3 !== 0;
            batch.push(h.invoke(good ? 'diag_dir' : 'no_such_command').then(
              (v) => { s.settled++; if (good && typeof v === 'string') s.ok++; else s.wrong++; },
              (e) => { s.settled++; if (!good && e === 'Command no_such_command not found') s.errors++; else s.wrong++; }));
          }
          await Promise.all(batch);
        }
        s.done = true;
      })(); return 1`);
    const stress = await waitFor(async () => { const s = await wd.exec('return window.__stress'); return s.done && s; }, 300000, 1000);
    check('50,000 replies: every promise settled, each with its own answer, the program alive',
      stress && stress.settled === 50000 && stress.ok === 33333 && stress.errors === 16667 && stress.wrong === 0 && await alive(),
      JSON.stringify(stress));

    // Every argument of every service, given each kind it does not take.
    const bad = [];
    for (const [cmd, spec] of Object.entries(SERVICES)) {
      for (const [arg, kind] of Object.entries(spec)) {
        for (const [name, value] of Object.entries(WRONG)) {
          if (kindOf(value) === kind) continue;
          // A url the opener refuses, so that no browser starts.
          const args = { path: join(work, 'made'), directory: 'AppData', paths: ['a'], url: 'file:///nowhere', [arg]: value };
          const r = await wd.invoke(cmd, args);
          // null stands for a missing optional argument; anything else is an error.
          const fine = name === 'null' && !REQUIRED.has(arg) ? r.type === 'string' || r.ok : !r.ok && r.type === 'string' &&
            (r.error.startsWith(`invalid args \`${arg}\` for command \`${cmd}\``) || r.error.includes(`missing required key ${arg}`));
          if (!fine) bad.push(`${cmd} ${arg}=${name}: ${JSON.stringify(r)}`);
        }
      }
    }
    check('each wrong argument type is a plain error text', bad.length === 0 && await alive(), bad.slice(0, 5).join(' | '));
    const nested = await wd.invoke('plugin:dialog|open', { filters: [{ name: 'x', extensions: [1] }] });
    check('a wrong type inside a filter is an error too', !nested.ok && /filters/.test(nested.error), JSON.stringify(nested));

    // File-system calls that the library's throwing forms cannot take.
    symlinkSync('loop2', join(work, 'loop1'));
    symlinkSync('loop1', join(work, 'loop2'));
    const hostile = [
      ['plugin:fs|exists', { path: join(work, 'n'.repeat(300)) }, 'File name too long'],
      ['plugin:fs|exists', { path: '/' + 'p'.repeat(1 << 20) }, 'File name too long'],
      ['plugin:fs|exists', { path: join(work, 'loop1') }, 'Too many levels of symbolic links'],
      ['plugin:dialog|open', { defaultPath: join(work, 'loop1') }, null],
      ['plugin:dialog|save', { defaultPath: join(work, 'loop1', 'x.gp') }, null],
      ['plugin:dialog|open', { defaultPath: join(work, 'c'.repeat(300), 'x.gp') }, null],
      ['plugin:dialog|save', { defaultPath: join(work, 'c'.repeat(300)) }, null],
      ['plugin:fs|mkdir', { path: join(work, 'd'.repeat(300)) }, 'File name too long'],
    ];
    const wrongHostile = [];
    for (const [cmd, args, want] of hostile) {
      const r = await wd.invoke(cmd, args);
      const fine = want === null ? r.ok && r.value === null : !r.ok && r.error === want;
      if (!fine) wrongHostile.push(`${cmd} ${JSON.stringify(r).slice(0, 200)}`);
    }
    check('link loops and over-long names are answered, never thrown', wrongHostile.length === 0 && await alive(),
      wrongHostile.join(' | '));

    // A message nested 100,000 deep, posted to the raw handler.
    const deep = await wd.execAsync(`const done = arguments[0];
      const text = '{"cmd":"diag_dir","args":' + '['.repeat(100000) + ']'.repeat(100000) + '}';
      window.webkit.messageHandlers.quorvalin.postMessage(text).then((v) => done('answered ' + v), (e) => done(String(e && e.message || e)));`);
    check('a message nested 100,000 deep is "Malformed command request"', deep === 'Malformed command request' && await alive(), deep);

    // Whole files: nothing that is not a regular file of sane size is read,
    // and the window answers while a read is refused.
    const fifo = join(work, 'pipe');
    execFileSync('mkfifo', [fifo]);
    const sparse = join(work, 'sparse.gp');
    const fd = openSync(sparse, 'w');
    ftruncateSync(fd, 100 * 2 ** 30);
    closeSync(fd);
    const reads = await wd.execAsync(`const done = arguments[arguments.length - 1];
      (async () => {
        const get = async (p) => { const r = await fetch('/__fs/read?path=' + encodeURIComponent(p)); return r.status + ' ' + await r.text(); };
        const pending = get(arguments[0]);
        const answer = await window.__QUORVALIN__.invoke('diag_dir');
        const out = { during: typeof answer, fifo: await pending, zero: await get('/dev/zero'), dir: await get(arguments[2]),
                      sparse: await get(arguments[1]) };
        try { out.long = await get('/' + 'x'.repeat(10 * 1024 * 1024)); } catch (e) { out.long = 'failed ' + e; }
        done(out);
      })().catch((e) => done({ error: String(e) }));`, [fifo, sparse, work]);
    check('a FIFO, a device and a folder are "Not a regular file"',
      reads.fifo === '404 Not a regular file' && reads.zero === '404 Not a regular file' && reads.dir === '404 Not a regular file' &&
      reads.during === 'string', JSON.stringify(reads).slice(0, 300));
    check('a 100 GB file is refused before reading', reads.sparse === '404 File too large', reads.sparse);
    check('a 10 MB path is refused at once', reads.long === '403 File name too long', String(reads.long).slice(0, 100));

    // Saving through a link writes its target and keeps the link.
    const real = join(work, 'real.gp');
    writeFileSync(real, 'old');
    const link = join(work, 'link.gp');
    symlinkSync(real, link);
    const saved = await wd.execAsync(`const done = arguments[arguments.length - 1];
      fetch('/__fs/write?path=' + encodeURIComponent(arguments[0]), { method: 'POST', body: new Uint8Array([110, 101, 119]) })
        .then((r) => done(r.status), (e) => done(String(e)));`, [link]);
    check('a save over a link writes the target and keeps the link',
      saved === 200 && lstatSync(link).isSymbolicLink() && readFileSync(real, 'utf8') === 'new', String(saved));

    // Other frames calling the handler directly get no answer and cause nothing.
    const refusedLines = () => (allLogs(logDir).match(/\[host\] Refused a command request from outside the top frame/g) ?? []).length;
    const before = refusedLines();
    const targets = ['same-origin', 'srcdoc', 'about:blank'].map((k) => [k, join(work, 'frame-' + k.replace(/\W/g, ''))]);
    const frames = await wd.execAsync(`const done = arguments[arguments.length - 1];
      const make = (kind) => new Promise((res) => {
        const f = document.createElement('iframe');
        if (kind === 'same-origin') f.src = '/font/Bravura-OFL.txt';
        else if (kind === 'srcdoc') f.srcdoc = '<p>frame</p>';
        // Navigations off the app scheme are ignored: a frame may stay on
        // its first, empty document, whose handler is there all the same.
        f.onload = () => res(f);
        document.body.appendChild(f);
        setTimeout(() => res(f), 700);
      });
      (async () => {
        const out = {};
        for (const [kind, path] of arguments[0]) {
          const f = await make(kind);
          const text = JSON.stringify({ cmd: 'plugin:fs|mkdir', args: { path, recursive: true } });
          const got = await Promise.race([
            f.contentWindow.webkit.messageHandlers.quorvalin.postMessage(text).then((v) => 'answered ' + v, (e) => 'rejected ' + String(e && e.message || e)),
            new Promise((r) => setTimeout(() => r('no answer'), 1500))]);
          out[kind] = { got, host: typeof f.contentWindow.__QUORVALIN__ };
          f.remove();
        }
        done(out);
      })().catch((e) => done({ error: String(e) }));`, [targets]);
    const noEffect = targets.every(([, p]) => !existsSync(p));
    // The handler settles an unanswered message with nothing: no value, no error text.
    const quiet = Object.values(frames).every((f) => f && ['answered undefined', 'no answer'].includes(f.got) && f.host === 'undefined');
    const logged = await waitFor(() => refusedLines() - before >= 3, 5000);
    check('same-origin, srcdoc and about:blank frames get no answer, no effect, a log line each',
      quiet && noEffect && !!logged && await alive(), JSON.stringify(frames) + ` logged ${refusedLines() - before}`);
    // The top frame's own page script, going round the host object, fares no better.
    const bare = join(work, 'bare');
    const raw = await wd.execAsync(`const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.quorvalin.postMessage(JSON.stringify({ cmd: 'plugin:fs|mkdir', args: { path: arguments[0] } }))
        .then((v) => done(String(v)), (e) => done('rejected ' + e));`, [bare]);
    check('a request without the host object\'s key is refused in the top frame too', raw === 'undefined' && !existsSync(bare), raw);
  } finally {
    await wd.quit();
  }
  home.remove();
}
