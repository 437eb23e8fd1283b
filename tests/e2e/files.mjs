// Score files in the real program: open through the open dialog, edit, save,
// then an unsaved edit that only the autosave keeps; the process is killed,
// and the next start offers the restore and brings the edit back. Then the
// close button asks whether to save, and the launch file opens at start.
import { copyFileSync, existsSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { execFileSync } from 'node:child_process';
import { until, calm, shotsWanted, resize, allLogs, check, pageShown, pageRun, sleep, startProgram, tempHome, waitFor, WebDriver, saveShot } from './lib.mjs';

const corpus = resolve(new URL('../corpus', import.meta.url).pathname);

const page = pageRun;

const state = (wd) =>
  page(wd, `const s = P.appState(); const d = P.editorDoc;
    const beat = d.score.tracks[0].staves[0].bars[0].voices[0].beats[0];
    return { message: s.message, fileName: s.fileName, filePath: s.filePath, dirty: d.dirty, start: s.start,
             bars: d.score.masterBars.length, frets: beat.notes.map((n) => n.string + ':' + n.fret).join(' ') };`);

// The page's state once it satisfies the test (or the last state seen).
async function settled(wd, ok, ms = 60000) {
  let last = null;
  await waitFor(async () => {
    last = (await state(wd)).v;
    return last && ok(last);
  }, ms, 200);
  return last;
}

// The program the driver started: its child process.
function killProgram(wd) {
  let pids = [];
  // its web processes too, for quit to wait on
  wd.tree();
  try { pids = execFileSync('pgrep', ['-P', String(wd.proc.pid)]).toString().trim().split(/\s+/).map(Number); } catch {}
  for (const pid of pids) { try { process.kill(pid, 'SIGKILL'); } catch {} }
}


export default async function files({ app, display, runDir, build }) {
  const home = tempHome();
  const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
  const song = join(home.dir, 'Song.gp');
  copyFileSync(join(corpus, 'guitarpro7/notes.gp'), song);
  const answers = join(home.dir, 'answers.json');

  // 1: open through the dialog, type a fret, save over the .gp; type another and let the autosave keep it
  writeFileSync(answers, JSON.stringify({ open: [song] }));
  let wd = await WebDriver.start(app, { ...env, QUORVALIN_TEST_DIALOGS: answers });
  let recovery = '';
  try {
    check('the frame is drawn', !!(await pageShown(wd)));
    const data = await wd.invoke('plugin:path|resolve_directory', { directory: 'AppLocalData' });
    recovery = join(data.value, 'recovery.gp');
    // the page's work runs after the call has answered, and the test waits for its
    // outcome: a web process kept busy inside a call counts as hung on a loaded machine
    await page(wd, `setTimeout(() => P.flows.openWithDialog(), 0); return 1;`);
    let s = await settled(wd, (r) => r.fileName === 'Song.gp');
    check('the dialog\'s file opens with its status line', s && /^Opened Song\.gp: 1 tracks, \d+ bars$/.test(s.message) &&
      s.fileName === 'Song.gp' && s.filePath === song && s.start === false, JSON.stringify(s));
    // the web process's release collects the page's garbage at once: objects
    // reachable only through weak references are gone a moment after it
    const released = await page(wd, `const refs = [];
      for (let i = 0; i < 2000; i++) refs.push(new WeakRef({ i, pad: new Array(64).fill(i) }));
      if (typeof window.__quorvalinReleaseMemory !== 'function') return 'no release in the page';
      await new Promise((r) => setTimeout(r, 0));
      window.__quorvalinReleaseMemory();
      await new Promise((r) => setTimeout(r, 1000));
      return refs.filter((r) => r.deref() === undefined).length;`);
    check('the web process releases the garbage when the page asks', released.ok && released.v > 1000, JSON.stringify(released));
    await page(wd, `setTimeout(() => { P.editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 6 }); P.editorDoc.typeDigit(7); }, 0); return 1;`);
    await settled(wd, (r) => r.dirty);
    await page(wd, `setTimeout(() => P.flows.saveDocument(false), 0); return 1;`);
    s = await settled(wd, (r) => r.message.startsWith('Saved'));
    check('Save writes over the opened .gp at once', s.message === 'Saved Song.gp' && s.dirty === false, JSON.stringify(s));
    const saved = await page(wd, `const d = await (await fetch('/__fs/read?path=' + encodeURIComponent(arguments[0]))).arrayBuffer();
      const sc = P.loadScoreBytes(new Uint8Array(d));
      return sc.tracks[0].staves[0].bars[0].voices[0].beats[0].notes.map((n) => n.string + ':' + n.fret).join(' ');`, [song]);
    check('the saved file holds the edit', saved.ok && / ?6:7\b/.test(saved.v), JSON.stringify(saved));

    // a 38-byte MIDI file whose first delta time is 0x7fffff7f is refused at once; the open score stays
    const bad = join(home.dir, 'bad.mid');
    writeFileSync(bad, Buffer.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
      0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 16, 0x87, 0xff, 0xff, 0xfe, 0x7f, 0x90, 64, 100, 0x60, 0x80, 64, 0, 0, 0xff, 0x2f, 0]));
    await page(wd, `setTimeout(() => P.flows.openFromPath(arguments[0]), 0); return 1;`, [bad]);
    const refusal = await waitFor(() => /\[error\] open bad\.mid: OpenRefusal: the file asks for more than 10000 bars\./.test(allLogs(home.env.QUORVALIN_TEST_LOG_DIR)), 20000, 200);
    s = (await state(wd)).v;
    check('a MIDI file asking for millions of bars is refused with its reason, the open score kept',
      !!refusal && s && s.fileName === 'Song.gp' && s.dirty === false, JSON.stringify(s));

    await page(wd, `setTimeout(() => { P.editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 1 }); P.editorDoc.typeDigit(9); }, 0); return 1;`);
    const before = await settled(wd, (r) => r.dirty);
    // The timer's tick comes every 30 s. The record is written once the host has
    // the file; a recovery.gp of an earlier tick (before the save) is still on
    // disk, so its presence alone says nothing about this edit.
    const record = await until(() => page(wd, `return localStorage.getItem('quorvalin.recovery');`), (r) => r.ok && !!r.v, 90000, 250);
    const kept = existsSync(recovery) ? await page(wd, `const d = await (await fetch('/__fs/read?path=' + encodeURIComponent(arguments[0]))).arrayBuffer();
      const sc = P.loadScoreBytes(new Uint8Array(d));
      return sc.tracks[0].staves[0].bars[0].voices[0].beats[0].notes.map((n) => n.string + ':' + n.fret).join(' ');`, [recovery]) : null;
    check('the autosave writes recovery.gp in the app data folder and its record', record.ok && !!record.v &&
      JSON.parse(record.v).filePath === song && kept?.ok && / ?1:9\b/.test(kept.v) && / ?6:7\b/.test(kept.v),
      JSON.stringify({ record, kept }));
    check('the unsaved edit is in the score before the kill', / ?1:9\b/.test(before.frets), before.frets);
  } finally {
    // killed, not closed: the record stays for the next start
    killProgram(wd);
    await wd.quit();
  }

  // 2: the restart offers the restore; accepted, the edit and the file's path come back
  writeFileSync(answers, JSON.stringify({ message: ['Restore'] }));
  wd = await WebDriver.start(app, { ...env, QUORVALIN_TEST_DIALOGS: answers });
  try {
    await pageShown(wd);
    const s = await waitFor(async () => {
      const r = (await state(wd)).v;
      return r && r.message === 'Unsaved changes restored. Save them to keep them.' ? r : null;
    }, 20000);
    check('the restart restores the autosaved work, still unsaved, with its file', !!s && s.dirty === true &&
      s.fileName === 'Song.gp' && s.filePath === song && / ?1:9\b/.test(s.frets) && / ?6:7\b/.test(s.frets), JSON.stringify(s));
  } finally {
    killProgram(wd);
    await wd.quit();
  }

  // 3: the close button with unsaved changes asks; "No" drops them, forgets the record and exits 0;
  // the next start offers nothing and opens its launch file
  writeFileSync(answers, JSON.stringify({ message: ['Restore', 'No'] }));
  const other = join(home.dir, 'Launch.gp5');
  copyFileSync(join(corpus, 'guitarpro5/score-info.gp5'), other);
  const restored = () => (allLogs(home.env.QUORVALIN_TEST_LOG_DIR).match(/\[status\] Unsaved changes restored/g) ?? []).length;
  const seen = restored();
  const running = startProgram(app, [], { ...env, QUORVALIN_TEST_DIALOGS: answers });
  // the page takes the close request before it offers the restore
  check('a start without automation restores as well', !!(await waitFor(() => restored() > seen, 90000)));
  try { execFileSync(join(build, 'qv-close-window'), ['Quorvalin'], { env }); } catch (e) { check('close message sent', false, String(e)); }
  const end = await Promise.race([running.exited, sleep(15000).then(() => null)]);
  check('the close button runs the save question and exits with status 0', end && end.code === 0, JSON.stringify(end));
  if (!end) running.proc.kill('SIGKILL');

  // a restore offered now would be accepted, and the launch file's save question cancelled
  writeFileSync(answers, JSON.stringify({ message: ['Restore'] }));
  wd = await WebDriver.start(app, { ...env, QUORVALIN_TEST_DIALOGS: answers }, [other]);
  try {
    await pageShown(wd);
    const s = await waitFor(async () => {
      const r = (await state(wd)).v;
      return r && r.fileName === 'Launch.gp5' ? r : null;
    }, 20000);
    check('after quitting no restore is offered, and the launch file opens without a path', !!s &&
      /^Opened Launch\.gp5: /.test(s.message) && s.filePath === null && s.dirty === false, JSON.stringify(s));
    // the Audio Track dialog in the real window, at both sizes
    if (shotsWanted) {
      await page(wd, `P.appState().openDialog('audioTrack'); return 1;`);
      await calm(wd);
      await saveShot(wd, runDir, 'audio-track-window-1400x900.png');
      await resize(wd, 900, 560);
      await calm(wd);
      await saveShot(wd, runDir, 'audio-track-window-900x560.png');
    }
  } finally {
    await wd.quit();
  }
  try { home.remove(); } catch {}
}
