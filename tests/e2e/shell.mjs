// The host shell end to end: launch file, a second launch, the close button,
// printing, local storage across a restart, the page's log lines, and the
// window's page coming back after its web process ended.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { allLogs, check, pageRun, pageShown, pageStartLine, sleep, startBus, startProgram, tempHome, waitFor, WebDriver } from './lib.mjs';

const rendered = (wd) => pageShown(wd);

function newestLog(dir) {
  const logs = readdirSync(dir).filter((f) => f.startsWith('session-') && f.endsWith('.log')).sort();
  return logs.length ? readFileSync(join(dir, logs[logs.length - 1]), 'utf8') : '';
}

// The web processes of one program: its own children, never a search over the
// machine, where other runs have theirs.
function webProcesses(pid) {
  try { return execFileSync('pgrep', ['-P', String(pid), '-x', 'WebKitWebProces']).toString().trim().split(/\s+/).map(Number); } catch { return []; }
}

// Ends the program's web process each time the page has loaded again, as a
// page that crashes as it starts does; true once the host has stopped loading
// it. (A web process killed before it has handed its pid over aborts WebKit
// in the program itself, so each kill waits for the page.)
async function crashLoop(pid, logDir) {
  const count = (re) => (allLogs(logDir).match(re) ?? []).length;
  const givenUp = count(/the page is not loaded again/g);
  let loaded = count(/\[host\] The page is loaded again/g);
  for (let i = 0; i < 4; i++) {
    if (i > 0 && !(await waitFor(() => count(/\[host\] The page is loaded again/g) > loaded, 30000, 20))) return false;
    loaded = count(/\[host\] The page is loaded again/g);
    const web = webProcesses(pid);
    if (!web.length) return false;
    for (const p of web) { try { process.kill(p, 'SIGKILL'); } catch {} }
  }
  return !!(await waitFor(() => count(/the page is not loaded again/g) > givenUp, 10000));
}

// An unsaved edit kept by the autosave; the page's web process is killed, and
// the window loads the page again, which offers the restore and brings the
// edit back. The driver's session ends with the page, so the restored edit is
// saved with the keyboard and read back in a new session.
async function pageComesBack({ app, display }) {
  const home = tempHome();
  const logs = () => allLogs(home.env.QUORVALIN_TEST_LOG_DIR);
  const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
  const song = join(home.dir, 'Song.gp');
  copyFileSync(new URL('../corpus/guitarpro7/notes.gp', import.meta.url).pathname, song);
  const answers = join(home.dir, 'answers.json');
  writeFileSync(answers, JSON.stringify({ message: ['Restore'] }));
  const state = async (wd) => (await pageRun(wd, `const s = P.appState(), d = P.editorDoc;
    const beat = d.score.tracks[0].staves[0].bars[0].voices[0].beats[0];
    return { message: s.message, fileName: s.fileName, dirty: d.dirty, frets: beat.notes.map((n) => n.string + ':' + n.fret).join(' ') };`)).v;
  const xdo = (...args) => execFileSync('xdotool', args.map(String), { env }).toString();
  let wd = await WebDriver.start(app, { ...env, QUORVALIN_TEST_DIALOGS: answers });
  let program = 0;
  try {
    await pageShown(wd);
    await pageRun(wd, `setTimeout(() => P.flows.openFromPath(arguments[0]), 0); return 1;`, [song]);
    const opened = await waitFor(async () => { const r = await state(wd); return r?.fileName === 'Song.gp' ? r : null; }, 60000, 200);
    await pageRun(wd, `setTimeout(() => { P.editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 1 }); P.editorDoc.typeDigit(9); }, 0); return 1;`);
    const edited = await waitFor(async () => { const r = await state(wd); return r?.dirty && / ?1:9\b/.test(r.frets) ? r : null; }, 20000, 200);
    // the autosave's tick comes every 30 s
    const record = await waitFor(() => wd.exec(`return localStorage.getItem('quorvalin.recovery')`), 90000, 250);
    program = Number(execFileSync('pgrep', ['-P', String(wd.proc.pid), '-x', 'quorvalin']).toString().trim());
    const web = webProcesses(program);
    for (const pid of web) process.kill(pid, 'SIGKILL');
    check('an unsaved edit is autosaved, then the web process is killed',
      !!opened && !/ ?1:9\b/.test(opened.frets) && !!edited && !!record && web.length > 0,
      JSON.stringify({ opened, edited, record: !!record, web }));

    const restored = await waitFor(() => /\[file\] restore offered\n[^]*\[status\] Unsaved changes restored\. Save them to keep them\.\n/.test(logs()), 90000, 250);
    check('the window loads the page again, which offers the restore and restores', !!restored,
      JSON.stringify(logs().split('\n').filter((l) => /\[host\]|\[file\]|\[status\]/.test(l)).slice(-8)));
    check('the reload is logged', /\[host\] Loading the page again\n/.test(logs()) && /\[host\] The page is loaded again\n/.test(logs()));
    if (restored) {
      // without a window manager a click on the status bar gives the window the keyboard
      const win = xdo('search', '--onlyvisible', '--pid', program).trim().split(/\s+/)[0];
      const g = Object.fromEntries(xdo('getwindowgeometry', '--shell', win).trim().split('\n').map((l) => l.split('=')));
      xdo('mousemove', Number(g.X) + Math.round(Number(g.WIDTH) * 0.9), Number(g.Y) + Number(g.HEIGHT) - 8);
      xdo('click', 1);
      // the click's focus change has no sign to wait on from outside the page
      await sleep(300);
      xdo('key', '--clearmodifiers', 'ctrl+s');
      await waitFor(() => /\[status\] Saved Song\.gp\n/.test(logs()), 20000, 250);
    }
  } finally {
    if (program) { try { process.kill(program, 'SIGKILL'); } catch {} }
    await wd.quit();
  }
  wd = await WebDriver.start(app, { ...env, QUORVALIN_TEST_DIALOGS: answers }, [song]);
  try {
    await pageShown(wd);
    const s = await waitFor(async () => { const r = await state(wd); return r?.fileName === 'Song.gp' ? r : null; }, 30000, 200);
    check('the restored edit, saved from the reloaded page, is in the file', !!s && / ?1:9\b/.test(s.frets) && !s.dirty,
      JSON.stringify(s));
  } finally {
    await wd.quit();
  }
  home.remove();
}

export default async function shell({ app, display, runDir, build }) {
  const home = tempHome();
  const env = { ...process.env, ...home.env, DISPLAY: display };
  const bus = await startBus(env);
  env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const song = join(home.dir, 'Song One.gp5');
  writeFileSync(song, 'not really a score');
  const pdf = join(home.dir, 'print.pdf');

  // Launch file, log lines, printing and local storage, in one driven session.
  const answers = join(home.dir, 'answers.json');
  const picked = join(home.dir, 'Picked.gp');
  writeFileSync(answers, JSON.stringify({ open: [picked], save: [null], message: ["Don't Save"] }));
  let wd = await WebDriver.start(app, { ...env, QUORVALIN_TEST_PRINT_TO: pdf, QUORVALIN_TEST_DIALOGS: answers }, [song]);
  let logDir;
  try {
    await rendered(wd);
    const first = await wd.invoke('startup_file');
    const second = await wd.invoke('startup_file');
    check('the launch file reaches startup_file once', first.value === song && second.ok && second.value === null,
      JSON.stringify([first, second]));

    const dir = await wd.invoke('diag_dir');
    logDir = dir.value;
    await wd.invoke('diag_log', { lines: ['hello from the page', 'two\nlines'] });
    const log = newestLog(logDir);
    check('a page line appears in the log under [page]', /\+\d+\.\d{3} \[page\] hello from the page\n/.test(log));
    check('a line break in a page line cannot forge a log line', !/\n lines\n/.test(log) && !/^lines$/m.test(log));

    // The MIDI output's commands reach its thread (no MIDI service here).
    const outputs = await wd.invoke('midi_outputs');
    const builtin = await wd.invoke('midi_select', { name: 'builtin' });
    const sent = await wd.invoke('midi_send', { events: [[0, [144, 60, 100]], [1e300, [128, 60, 0]]] });
    const panic = await wd.invoke('midi_panic');
    const missing = await wd.invoke('midi_select', { name: 'No Such Port' });
    check('the MIDI commands answer from the MIDI thread',
      outputs.ok && outputs.value?.system === true && Array.isArray(outputs.value?.ports) &&
      builtin.ok && builtin.value === null && sent.ok && sent.value === null && panic.ok && panic.value === null &&
      !missing.ok && ['MIDI output "No Such Port" not found', 'MIDI support could not be initialized'].includes(missing.error),
      JSON.stringify([outputs, builtin, sent, panic, missing]));
    check('a select is logged under [midi]', /\[midi\] select 'builtin': ok\n/.test(newestLog(logDir)));

    // What the print flow prints: the editor itself is hidden in print.
    await wd.exec(`document.title = 'Print Test - Someone';
      const p = document.createElement('div'); p.id = 'print-root'; p.textContent = 'Print Test'; document.body.appendChild(p); return 1`);
    const printed = await wd.invoke('print_page');
    const pdfDone = await waitFor(() => existsSync(pdf) && readFileSync(pdf).length > 1000 && readFileSync(pdf).includes('%%EOF'), 20000);
    let title = '';
    try { title = execFileSync('pdfinfo', [pdf]).toString().match(/^Title:\s*(.*)$/m)?.[1] ?? ''; } catch {}
    check('print_page writes a PDF titled as the page', printed.ok && !!pdfDone && title === 'Print Test - Someone',
      `${JSON.stringify(printed)} title=${title}`);

    const open = await wd.invoke('plugin:dialog|open', { filters: [{ name: 'Scores', extensions: ['gp', 'gp5'] }] });
    const save = await wd.invoke('plugin:dialog|save', {});
    const box = await wd.invoke('plugin:dialog|message', { message: 'Save changes?', buttons: ['Save', "Don't Save", 'Cancel'] });
    check('dialogs answer through the test-only setting',
      open.value === picked && save.ok && save.value === null && box.value === "Don't Save", JSON.stringify([open, save, box]));

    const data = await wd.invoke('plugin:path|resolve_directory', { directory: 'AppLocalData' });
    const folder = join(data.value ?? '', 'nested', 'deeper');
    const made = await wd.invoke('plugin:fs|mkdir', { path: folder, recursive: true });
    check('app-local-data folder and directory creation', data.ok && made.ok && existsSync(folder), JSON.stringify([data, made]));
    const target = join(folder, 'bytes.gp');
    const io = await wd.execAsync(`const done = arguments[arguments.length - 1];
      (async () => {
        const bytes = new Uint8Array(300000).map((_, i) => (i * 7) & 255);
        const w = await fetch('/__fs/write?path=' + encodeURIComponent(arguments[0]), { method: 'POST', body: bytes });
        const r = await fetch('/__fs/read?path=' + encodeURIComponent(arguments[0]));
        const back = new Uint8Array(await r.arrayBuffer());
        const miss = await fetch('/__fs/read?path=' + encodeURIComponent(arguments[0] + '.none'));
        done({ w: w.status, r: r.status, same: back.length === bytes.length && back.every((b, i) => b === bytes[i]),
               miss: miss.status, missText: await miss.text() });
      })().catch((e) => done({ error: String(e) }));`, [target]);
    check('whole files are written and read back as bytes', io.w === 200 && io.r === 200 && io.same, JSON.stringify(io));
    check('a missing file is a clear error', io.miss === 404 && io.missText === 'No such file or directory', JSON.stringify(io));

    const mailto = await wd.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' });
    const outside = await wd.invoke('plugin:opener|open_path', { path: '/etc/passwd' });
    check('the opener refuses other schemes and paths outside the resources', !mailto.ok && !outside.ok,
      JSON.stringify([mailto, outside]));

    await wd.exec(`localStorage.setItem('quorvalin.view', '{"kept":true}'); return 1`);
  } finally {
    await wd.quit();
  }
  wd = await WebDriver.start(app, env);
  try {
    await rendered(wd);
    const kept = await wd.exec(`return localStorage.getItem('quorvalin.view')`);
    check('local storage survives a restart', kept === '{"kept":true}', String(kept));
  } finally {
    await wd.quit();
  }

  await pageComesBack({ app, display });

  // A second launch with a file hands it to the running program, whose page
  // gets "open-file"; the close button then runs the page's close flow.
  const renders = () => (allLogs(logDir).match(pageStartLine) ?? []).length;
  const before = renders();
  const primary = startProgram(app, [], env);
  // The page listens once it has drawn; an earlier request waits in startup_file.
  await waitFor(() => renders() > before, 90000);
  // a real score this time: the page opens what "open-file" names
  const handed = join(home.dir, 'Song Two.gp5');
  copyFileSync(new URL('../corpus/guitarpro5/score-info.gp5', import.meta.url).pathname, handed);
  const second = startProgram(app, [handed], env);
  const secondEnd = await Promise.race([second.exited, sleep(10000).then(() => null)]);
  check('a second launch hands over and ends at once', secondEnd && secondEnd.code === 0, JSON.stringify(secondEnd));
  // a hand-over before the page listens waits in startup_file, asked after the restore offer,
  // which on a busy machine comes many seconds after the first drawing
  const opened = await waitFor(() => allLogs(logDir).includes('[status] Opened Song Two.gp5: '), 60000);
  check('the running program raises "open-file" with the path, and the page opens it', !!opened,
    opened ? '' : JSON.stringify(allLogs(logDir).split('\n').filter((l) => /open|startup|restore|recover|Song Two/i.test(l)).slice(-8)));

  const closer = join(build, 'qv-close-window');
  try { execFileSync(closer, ['Quorvalin'], { env }); } catch (e) { check('close message sent', false, String(e)); }
  const end = await Promise.race([primary.exited, sleep(15000).then(() => null)]);
  check('the close button asks the page; a clean document exits with status 0', end && end.code === 0,
    end ? JSON.stringify(end) : 'still running');
  if (!end) primary.proc.kill('SIGKILL');

  // With its web process dead the page cannot answer: once the host has
  // stopped loading a page that keeps crashing, an exit request must end the
  // program rather than wait for the page forever.
  const deaf = startProgram(app, [], env);
  const before2 = renders();
  await waitFor(() => renders() > before2, 90000);
  const looped = await crashLoop(deaf.proc.pid, logDir);
  deaf.proc.kill('SIGTERM');
  const deafEnd = await Promise.race([deaf.exited, sleep(10000).then(() => null)]);
  check('after a crash loop the page is not loaded again, and an exit request ends the program',
    looped && deafEnd && deafEnd.code === 0, deafEnd ? JSON.stringify({ looped, deafEnd }) : 'still running');
  if (!deafEnd) deaf.proc.kill('SIGKILL');

  // The same for the close button and for the end of the desktop session
  // (a stand-in session manager on the private bus asks, as logging out does).
  const manager = startProgram(join(build, 'qv-session-manager'), [], env);
  await waitFor(() => manager.log().includes('owned'), 5000);
  for (const how of ['close button', 'session end']) {
    const before3 = renders();
    const run = startProgram(app, [], env);
    await waitFor(() => renders() > before3, 90000);
    if (how === 'session end') await waitFor(() => manager.log().includes('registered'), 5000);
    const looped = await crashLoop(run.proc.pid, logDir);
    if (how === 'close button') {
      try { execFileSync(closer, ['Quorvalin'], { env }); } catch (e) { check('close message sent', false, String(e)); }
    } else {
      manager.proc.kill('SIGUSR1');
    }
    const runEnd = await Promise.race([run.exited, sleep(10000).then(() => null)]);
    check(`with the page gone, the ${how} ends the program with status 0`,
      looped && runEnd && runEnd.code === 0 && manager.log().includes('registered'),
      runEnd ? JSON.stringify({ looped, runEnd }) : 'still running');
    if (!runEnd) run.proc.kill('SIGKILL');
  }
  manager.proc.kill('SIGKILL');
  home.remove();
}
