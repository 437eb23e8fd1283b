// The marker, text, chord, tempo, transpose, bar check, harmonics and bend
// dialogs in the real window: opened by real key presses and menus, a marker
// typed and confirmed from the keyboard, each dialog drawn at both sizes.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { calm, resize, until, check, xInput, pageShown, tempHome, waitFor, WebDriver, saveShot } from './lib.mjs';

export default async function barFxDialogs({ app, display, runDir }) {
  const home = tempHome();
  const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
  const wd = await WebDriver.start(app, env);
  const { xdo, press, focus } = xInput(env, wd);
  const q = (body) => wd.exec(`const q = window.__quorvalinPage; ${body}`);
  const dialog = () => q(`const m = document.querySelector('.modal'); if (!m) return null;
    const r = m.getBoundingClientRect();
    const cut = [...m.querySelectorAll('.field > span, .hint, .list-item, h2, button, option')].some((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflow !== 'visible');
    return { id: q.appState().dialog, title: m.querySelector('h2').textContent, inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight, cut }`);
  const viaMenu = (menu, id) => q(`const t = [...document.querySelectorAll('.menu-title')].find((b) => b.textContent === ${JSON.stringify(menu)});
    t.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    return new Promise((done) => setTimeout(() => { document.querySelector('.menu.open .menu-item[data-command="${id}"]').click(); done(1); }, 100))`);
  try {
    check('the editor frame is drawn for the dialog test', !!(await pageShown(wd)));
    await waitFor(() => wd.exec(`return document.querySelectorAll('.score-host svg').length > 0`), 90000);
    await focus(wd);
    await press('Escape', '5', 'Right', '6', 'Right', '7', 'Home');

    // a marker typed and confirmed with the keyboard alone
    const before = await q('return q.editorDoc.history.undoStack.length');
    await press('shift+m');
    const opened = await until(dialog, (d) => d?.id === 'marker', 3000);
    await calm(wd);
    // the name field holds the focus with its text selected: typing replaces it
    const inField = await until(() => wd.exec('const a = document.activeElement; return a?.tagName === "INPUT" && a.selectionStart === 0 && a.selectionEnd === a.value.length'), (v) => v === true, 3000);
    check('Marker opens with the focus in its name, the text selected', inField === true);
    xdo('type', '--delay', '60', 'Intro');
    await waitFor(() => wd.exec('return document.activeElement?.value === "Intro"'), 3000, 20);
    await press('Return');
    const made = await until(() => q('return { steps: q.editorDoc.history.undoStack.length, section: q.editorDoc.score.masterBars[0].section?.text ?? null, open: q.appState().dialog }'),
      (m) => m.open === null && m.section === 'Intro', 3000);
    check('in the window Shift+M opens Marker; a name typed and Enter make one undo step',
      opened?.title === 'Marker at bar 1' && made.open === null && made.section === 'Intro' && made.steps === before + 1,
      JSON.stringify({ opened, made, before }));
    await press('ctrl+z');
    check('and Ctrl+Z takes the marker off again',
      (await until(() => q('return q.editorDoc.score.masterBars[0].section?.text ?? null'), (t) => t === null, 3000)) === null);

    const openers = [
      ['marker', () => press('shift+m')], ['text', () => press('t')], ['chord', () => press('a')],
      ['tempo', () => viaMenu('Bar', 'bar.tempo')], ['transpose', () => viaMenu('Tools', 'tools.transpose')], ['barCheck', () => press('F8')],
      ['harmonic', () => press('shift+h')], ['bend', () => press('shift+b')],
    ];
    for (const [w, h] of [[1400, 900], [900, 560]]) {
      await resize(wd, w, h);
      const seen = [];
      for (const [id, open] of openers) {
        await open();
        await waitFor(async () => (await dialog())?.id === id, 3000, 20);
        await calm(wd);
        const d = await dialog();
        seen.push({ want: id, ...d });
        await saveShot(wd, runDir, `window-dialog-${id}-${w}x${h}.png`);
        await press('Escape');
        await waitFor(async () => (await dialog()) === null, 3000, 20);
      }
      check(`the window at ${w}x${h}: each of the eight dialogs opens from its command, inside the window, no text cut off`,
        seen.every((s) => s.id === s.want && s.inside && !s.cut), JSON.stringify(seen));
    }
  } finally {
    await wd.quit();
    try { home.remove(); } catch {}
  }
}
