// The keyboard workflow in the real window, by real key presses: a used
// drop-down gives the keys back, the menus from the keyboard, dialogs typed
// into at once, the tempo in force, undo back to clean, opened scores at
// their top with the cursor in view, and Quit with Ctrl+Q.
import { copyFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { check, drawing, pageShown, pageRun, resize, saveShot, sleep, tempHome, until, waitFor, WebDriver, xInput } from './lib.mjs';

const corpus = resolve(new URL('../corpus', import.meta.url).pathname);

const page = async (wd, body, args = []) => {
  const r = await pageRun(wd, body, args);
  if (!r.ok) throw new Error(r.e);
  return r.v;
};

const facts = (wd) => page(wd, `const s = P.appState(); const d = P.editorDoc; const c = d.cursor;
  const open = document.querySelector('.menu.open');
  return { dialog: s.dialog, mode: s.player.mode, dirty: d.dirty, revision: d.revision, bar: c.bar, beat: c.beat, fileName: s.fileName,
    menu: open?.querySelector('.menu-title').textContent ?? null,
    item: open?.querySelector('.menu-item.active .label')?.textContent ?? null,
    focus: document.activeElement?.tagName, marker: d.score.masterBars[c.bar]?.section?.text ?? null,
    time: d.score.masterBars[c.bar].timeSignatureNumerator + '/' + d.score.masterBars[c.bar].timeSignatureDenominator,
    tempo: document.querySelector('[data-command="bar.tempo"]')?.textContent ?? null,
    fret: d.score.tracks[c.track].staves[0].bars[c.bar].voices[0].beats[c.beat]?.notes.find((n) => n.string === c.string)?.fret ?? null,
    mark: !!document.querySelector('.statusbar .dirty') };`);

// The window's point of an element's centre, for the pointer.
const centre = (wd, selector) => wd.exec(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
  return [Math.round(r.left + r.width / 2 + window.screenX), Math.round(r.top + r.height / 2 + window.screenY)]`, [selector]);

// Where the cursor box stands against the score's visible area.
const cursorView = (wd) => wd.exec(`const h = document.querySelector('.score-host'); const c = document.querySelector('.edit-cursor');
  const a = h.getBoundingClientRect(); const b = c.getBoundingClientRect();
  const s = document.querySelector('.edit-column').getBoundingClientRect();
  return { top: h.scrollTop, shown: b.height > 0 && b.top >= a.top - 1 && b.bottom <= a.bottom + 1 && b.left >= a.left - 1 && b.right <= a.right + 1,
    system: s.height > a.height || (s.height > 0 && s.top >= a.top - 1 && s.bottom <= a.bottom + 1) }`);

export default async function keyflow({ app, display, runDir }) {
  const home = tempHome();
  const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
  const long = join(home.dir, 'Long.gp5');
  const other = join(home.dir, 'Other.gp5');
  copyFileSync(join(corpus, 'guitarpro5/nightwish.gp5'), long);
  copyFileSync(join(corpus, 'guitarpro5/canon.gp5'), other);
  const answers = join(home.dir, 'answers.json');
  writeFileSync(answers, JSON.stringify({ open: [long, other], message: ['Cancel', 'No'] }));
  const wd = await WebDriver.start(app, { ...env, QUORVALIN_TEST_DIALOGS: answers });
  const { xdo, press, focus } = xInput(env, wd);
  const settle = async (ok, ms = 8000) => {
    let last = null;
    await waitFor(async () => ok((last = await facts(wd))), ms, 150);
    return last;
  };
  let quitChecked = false;
  try {
    check('the frame is drawn for the keyboard test', !!(await pageShown(wd)));
    await waitFor(() => wd.exec(`return document.querySelectorAll('.score-host svg').length > 0`), 90000);
    await focus(wd);
    await press('Escape');

    // a drop-down chosen with the pointer, then the keys: they go to the score
    const [x, y] = await centre(wd, '.toolbar select.play-mode');
    xdo('mousemove', x, y);
    // the list opens as a window of its own, which takes the keyboard from the page
    const windows = () => { try { return execFileSync('xdotool', ['search', '--onlyvisible', '--maxdepth', '1', '--name', ''], { env }).toString().trim().split(/\s+/).length; } catch { return 0; } };
    const shown = windows();
    xdo('click', 1);
    const listed = await waitFor(async () => windows() > shown && !(await wd.exec('return document.hasFocus()')), 10000, 20);
    check('a click on the play-mode drop-down opens its list', !!listed);
    // the list has the keys, not the page: typed straight, as no page event follows them
    xdo('key', '--clearmodifiers', '--delay', '40', 'Down', 'Return');
    let f = await settle((r) => r.mode !== 'cursor');
    check('the play-mode drop-down takes a choice from the pointer and the keys', f.mode === 'start', JSON.stringify(f));
    await press('Right', '5');
    f = await settle((r) => r.fret === 5);
    check('after the drop-down the next keys reach the score: Right moves, 5 types a fret',
      (f.bar > 0 || f.beat > 0) && f.fret === 5 && f.mode === 'start' && f.focus !== 'SELECT', JSON.stringify(f));
    const windowName = () => { try { return execFileSync('xdotool', ['search', '--name', ' — Quorvalin$', 'getwindowname'], { env }).toString().trim(); } catch { return ''; } };
    const named = await waitFor(() => windowName() === 'Untitled ● — Quorvalin', 5000);
    check('the window\'s title names the score with its modified mark', !!named, windowName());
    await press('ctrl+z');
    f = await settle((r) => !r.dirty);
    const cleanName = await waitFor(() => windowName() === 'Untitled — Quorvalin', 5000);
    check('typing 5 and Ctrl+Z leaves the score clean, without the modified mark', !f.dirty && !f.mark && !!cleanName, JSON.stringify({ ...f, title: windowName() }));

    // a let-ring note typed by its keys: the line ends with it, not over the empty bars after it
    const ringDrawn = await drawing(wd);
    await press('ctrl+Home', '5', 'i');
    const rings = await waitFor(() => wd.exec(`const bars = window.__quorvalinPage.editorDoc.score.tracks[0].staves[0].bars;
      const r = bars.map((b) => b.voices[0].beats.map((x) => (x.isLetRing ? 'L' : '.')).join('')).join(' ');
      return r.startsWith('L') ? r : null`), 8000);
    check('the let-ring note is drawn', await ringDrawn.done());
    await saveShot(wd, runDir, 'keyflow-letring-1400x900.png');
    check('5 then I: the let-ring note rings, the rests and empty bars after it do not', /^L\.* (\.+ ?)+$/.test(rings ?? ''), rings);
    await press('ctrl+z', 'ctrl+z');
    await settle((r) => !r.dirty);

    // the menus from the keyboard; keys under an open menu never reach the score
    await press('Alt_L');
    f = await settle((r) => r.menu === 'File');
    check('Alt opens the File menu on its first item', f.menu === 'File' && f.item === 'New', JSON.stringify(f));
    const revision = f.revision;
    await press('Right', 'Right', 'h', '7', 'Down');
    f = await settle((r) => r.menu === 'Track' && r.item !== 'First Track');
    check('Right moves to the Track menu and Down through it; h and 7 change nothing under it',
      f.menu === 'Track' && f.revision === revision && f.fret === null && !!f.item, JSON.stringify(f));
    await press('Escape');
    f = await settle((r) => r.menu === null);
    check('Escape closes the menu', f.menu === null && f.revision === revision, JSON.stringify(f));
    await press('Alt_L', 'Left', 'Return');
    f = await settle((r) => r.dialog !== null);
    check('Alt, Left, Enter: Help › Keyboard Shortcuts opens', f.dialog === 'shortcuts' && f.menu === null, JSON.stringify(f));
    await saveShot(wd, runDir, 'keyflow-shortcuts-1400x900.png');
    await press('Escape');
    await settle((r) => r.dialog === null);

    // dialogs typed into at once: Marker by its key, Time Signature and Tempo through the Bar menu
    await press('shift+m');
    await settle((r) => r.dialog === 'marker');
    await press('S', 'o', 'l', 'o', 'Return');
    f = await settle((r) => r.dialog === null && r.marker !== null);
    check('Shift+M, typing "Solo", Enter: bar 1 is marked Solo', f.marker === 'Solo' && f.dialog === null, JSON.stringify(f));
    const markerBar = f.bar;
    await press('ctrl+Right', 'Alt_L', 'Right', 'Right', 'Right');
    f = await settle((r) => r.menu === 'Bar');
    await press('Up', 'Up', 'Up', 'Up', 'Up', 'Up');
    f = await settle((r) => r.item === 'Time Signature…');
    check('Up from the top of the Bar menu wraps round to Time Signature…', f.item === 'Time Signature…', JSON.stringify(f));
    await press('Return');
    await settle((r) => r.dialog === 'timeSig');
    await saveShot(wd, runDir, 'keyflow-timesig-1400x900.png');
    await press('3', 'Return');
    // the dialog's field gone too: Alt in a text field opens no menu
    f = await settle((r) => r.dialog === null && r.time === '3/4' && r.focus === 'BODY');
    check('Time Signature: typing 3 replaces the 4, Enter sets 3/4 at the next bar', f.time === '3/4' && f.bar === markerBar + 1, JSON.stringify(f));
    const tempoBar = f.bar;
    await press('Alt_L', 'Right', 'Right', 'Right', 'Up', 'Up', 'Up', 'Up', 'Up', 'Return');
    await settle((r) => r.dialog === 'tempo');
    await press('1', '4', '0', 'Return');
    f = await settle((r) => r.dialog === null && r.tempo === '♩= 140');
    check('Tempo: typing 140 and Enter sets it there', f.tempo === '♩= 140' && f.bar === tempoBar, JSON.stringify(f));
    await press('ctrl+Right');
    f = await settle((r) => r.bar === tempoBar + 1);
    check('a bar on, the toolbar shows the tempo in force there', f.bar === tempoBar + 1 && f.tempo === '♩= 140', JSON.stringify(f));

    // a new score opens at its top; every cursor move keeps the cursor in sight
    await press('ctrl+z', 'ctrl+z', 'ctrl+z');
    await settle((r) => !r.dirty);
    await press('ctrl+o');
    f = await settle((r) => r.fileName === 'Long.gp5', 30000);
    await waitFor(async () => (await cursorView(wd)).shown, 20000);
    const bars = await page(wd, `return P.editorDoc.score.masterBars.length`);
    await press('ctrl+End');
    await settle((r) => r.bar === bars - 1);
    const atEnd = await waitFor(async () => { const v = await cursorView(wd); return v.shown && v.top > 0 ? v : null; }, 20000);
    check(`Ctrl+End scrolls the view down to the cursor in bar ${bars}`, !!atEnd, JSON.stringify(atEnd ?? (await cursorView(wd))));
    check('and shows the whole system the cursor is in, not only its string', atEnd?.system === true, JSON.stringify(atEnd));
    await press('ctrl+Home');
    await settle((r) => r.bar === 0);
    const atHome = await waitFor(async () => { const v = await cursorView(wd); return v.shown && v.top < atEnd?.top ? v : null; }, 20000);
    check('Ctrl+Home brings the cursor in bar 1 back into view', !!atHome, JSON.stringify(atHome ?? (await cursorView(wd))));
    // another track from a bar far down: drawn at the cursor first, then whole
    const mid = Math.floor(bars * 0.6);
    await page(wd, `P.editorDoc.setCursor({ ...P.editorDoc.cursor, bar: ${mid}, beat: 0 })`);
    await waitFor(async () => (await cursorView(wd)).shown, 20000);
    await press('ctrl+Down');
    const laidOut = () => page(wd, `const e = P.player.scoreEngine(); const l = e.renderer.boundsLookup;
      return e.score === P.editorDoc.score && !!l?.findMasterBarByIndex(${bars - 1}) && !!l?.findMasterBarByIndex(0)`);
    const onTrack = await waitFor(async () => { const v = await cursorView(wd); const c = await page(wd, 'return P.editorDoc.cursor');
      return c.track === 1 && v.shown ? { ...v, bar: c.bar } : null; }, 20000);
    check(`Ctrl+Down in bar ${mid + 1} shows the next track with the cursor in view`, onTrack?.bar === mid, JSON.stringify(onTrack ?? (await cursorView(wd))));
    check('and its drawing comes whole, every bar laid out', !!(await waitFor(laidOut, 30000)));
    await press('ctrl+Up', 'ctrl+Home');
    await settle((r) => r.bar === 0);
    await press('ctrl+End');
    await waitFor(async () => (await cursorView(wd)).top > 0, 20000);
    await press('ctrl+o');
    f = await settle((r) => r.fileName === 'Other.gp5', 30000);
    const opened = await waitFor(async () => { const v = await cursorView(wd); return v.shown && v.top === 0 ? v : null; }, 20000);
    check('the next opened score starts at its top', f.fileName === 'Other.gp5' && opened?.top === 0, JSON.stringify(opened ?? (await cursorView(wd))));
    // the window made smaller with the cursor at the end: the bars move down, the cursor is brought back into view
    await press('ctrl+End');
    await waitFor(async () => { const v = await cursorView(wd); return v.shown && v.top > 0; }, 20000);
    await resize(wd, 900, 560);
    const resized = await waitFor(async () => { const v = await cursorView(wd); return v.shown ? v : null; }, 20000);
    check('after the window is made smaller the cursor at the end is in view', !!resized, JSON.stringify(resized ?? (await cursorView(wd))));
    check('and so is its whole system, where it fits', resized?.system === true, JSON.stringify(resized));
    await resize(wd, 1400, 900);
    await press('ctrl+Home');

    // Preferences keeps its size from tab to tab
    await press('F7');
    await settle((r) => r.dialog === 'preferences');
    const sizes = await page(wd, `const out = [];
      for (const b of document.querySelectorAll('.modal .tabs button')) {
        b.click();
        await new Promise((r) => setTimeout(r, 150));
        const f = document.querySelector('.modal').getBoundingClientRect();
        out.push([b.textContent, Math.round(f.width), Math.round(f.height)]);
      }
      return out;`);
    check('Preferences keeps one size on every tab', sizes.length === 4 && sizes.every((s) => s[1] === sizes[0][1] && s[2] === sizes[0][2]), JSON.stringify(sizes));
    await press('Escape');
    await settle((r) => r.dialog === null);

    // the small window: a whole system of a guitar score in sight, the panel smaller, menus and dock inside
    await page(wd, `P.editorDoc.load(P.newScoreFor('guitar')); return 1`);
    await resize(wd, 900, 560);
    for (const theme of ['quorvalin', 'bubble']) {
      await page(wd, `P.appState().setView({ theme: arguments[0] }); P.editorDoc.gotoBar(0); return 1`, [theme]);
      const [hx, hy] = await centre(wd, '.menubar > .menu:last-child > .menu-title');
      xdo('mousemove', hx, hy);
      xdo('click', 1);
      const opened = await waitFor(() => wd.exec(`return !!document.querySelector('.menu.open .menu-list')`), 10000, 20);
      check(`${theme}: a click on Help opens its menu`, !!opened);
      // the layout once the score is drawn at this size and in this theme
      const fitOk = (fit) => fit.size[0] === 900 && fit.systemIn && fit.bottom < 240 && fit.grip && !!fit.list && fit.list[0] >= 0 && fit.list[1] <= 900 && fit.dock <= 900;
      const fit = await until(() => wd.exec(`const r = (s) => document.querySelector(s)?.getBoundingClientRect();
        const first = window.__quorvalinPage.player.scoreEngine().renderer.boundsLookup.staffSystems[0].realBounds;
        const surface = r('.score-host .at-surface');
        const system = { top: surface.top + first.y, bottom: surface.top + first.y + first.h, height: first.h };
        const main = r('.main'); const list = r('.menu.open .menu-list');
        const dock = [...document.querySelectorAll('.toolbar .group > *')].map((e) => e.getBoundingClientRect().right);
        return { size: [innerWidth, innerHeight], main: Math.round(main.height), system: system ? Math.round(system.height) : null,
          systemIn: !!system && system.top >= main.top - 1 && system.bottom <= main.bottom + 1,
          bottom: Math.round(r('.bottom').height), grip: getComputedStyle(document.querySelector('.splitter'), '::before').content !== 'none',
          list: list ? [Math.round(list.left), Math.round(list.right)] : null, dock: Math.round(Math.max(...dock)) }`), fitOk, 30000);
      await saveShot(wd, runDir, `keyflow-${theme}-900x560.png`);
      check(`${theme} at 900x560: a whole system in the score, the panel smaller, a grip, Help and the dock inside the window`,
        !!fit && fitOk(fit), JSON.stringify(fit));
      await press('Escape');
    }
    const themed = await drawing(wd);
    await page(wd, `P.appState().setView({ theme: 'quorvalin' }); return 1`);
    check('the score is drawn again in the house theme', await themed.done());

    // Ctrl+Q runs the quit flow of the close button: Cancel keeps the window, No ends it
    await press('Right', '7');
    await settle((r) => r.dirty);
    await press('ctrl+q');
    // the question is answered Cancel with no sign to the page: the program must still run after a while
    await sleep(1500);
    f = await settle((r) => r.dirty);
    check('Ctrl+Q with unsaved changes asks; Cancel keeps the program and the changes', f.dirty, JSON.stringify(f));
    const child = () => { try { return execFileSync('pgrep', ['-P', String(wd.proc.pid)]).toString().trim(); } catch { return ''; } };
    await press('ctrl+q');
    const gone = await waitFor(() => child() === '', 15000, 200);
    check('Ctrl+Q again, answered No: the program ends', !!gone, child());
    quitChecked = true;
  } finally {
    if (!quitChecked) {
      try { for (const pid of execFileSync('pgrep', ['-P', String(wd.proc.pid)]).toString().trim().split(/\s+/)) process.kill(Number(pid), 'SIGKILL'); } catch {}
    }
    await wd.quit();
    try { home.remove(); } catch {}
  }
}
