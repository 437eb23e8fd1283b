// The host shell end to end: launch file, a second launch, the close button,
// printing, local storage across a restart and the page's log lines.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { allLogs, check, pageShown, pageStartLine, sleep, startBus, startProgram, tempHome, waitFor, WebDriver } from './lib.mjs';

const rendered = (wd) => pageShown(wd);

function newestLog(dir) {
  const logs = readdirSync(dir).filter((f) => f.startsWith('session-') && f.endsWith('.log')).sort();
  return logs.length ? readFileSync(join(dir, logs[logs.length - 1]), 'utf8') : '';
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

  // A second launch with a file hands it to the running program, whose page
  // gets "open-file"; the close button then runs the page's close flow.
  const renders = () => (allLogs(logDir).match(pageStartLine) ?? []).length;
  const pageLosses = () => (allLogs(logDir).match(/The page's web process ended/g) ?? []).length;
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

  // With its web process dead the page cannot answer: an exit request must
  // end the program rather than wait for the page forever.
  const deaf = startProgram(app, [], env);
  const before2 = renders();
  await waitFor(() => renders() > before2, 90000);
  const web = execFileSync('pgrep', ['-P', String(deaf.proc.pid), '-x', 'WebKitWebProces']).toString().trim().split(/\s+/);
  const lost = pageLosses();
  for (const pid of web) process.kill(Number(pid), 'SIGKILL');
  check('the program notices its web process ended', !!(await waitFor(() => pageLosses() > lost, 30000, 50)));
  deaf.proc.kill('SIGTERM');
  const deafEnd = await Promise.race([deaf.exited, sleep(10000).then(() => null)]);
  check('with the page gone, an exit request ends the program', deafEnd && deafEnd.code === 0 && web.length > 0,
    deafEnd ? JSON.stringify(deafEnd) : 'still running');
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
    const pids = execFileSync('pgrep', ['-P', String(run.proc.pid), '-x', 'WebKitWebProces']).toString().trim().split(/\s+/);
    const lost = pageLosses();
    for (const pid of pids) process.kill(Number(pid), 'SIGKILL');
    check(`the program notices its web process ended (${how})`, !!(await waitFor(() => pageLosses() > lost, 30000, 50)));
    if (how === 'close button') {
      try { execFileSync(closer, ['Quorvalin'], { env }); } catch (e) { check('close message sent', false, String(e)); }
    } else {
      manager.proc.kill('SIGUSR1');
    }
    const runEnd = await Promise.race([run.exited, sleep(10000).then(() => null)]);
    check(`with the page gone, the ${how} ends the program with status 0`,
      runEnd && runEnd.code === 0 && pids.length > 0 && manager.log().includes('registered'),
      runEnd ? JSON.stringify(runEnd) : 'still running');
    if (!runEnd) run.proc.kill('SIGKILL');
  }
  manager.proc.kill('SIGKILL');
  home.remove();
}
