// Real key presses from the X server reach the editor in the window: the
// start screen goes, frets and durations are typed, a bar is inserted and
// undone; then the menus and the status bar as the window draws them.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { calm, resize, until, check, pageShown, tempHome, waitFor, WebDriver, xInput, saveShot } from './lib.mjs';

export default async function keys({ app, display, runDir }) {
  const home = tempHome();
  const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
  const wd = await WebDriver.start(app, env);
  const { xdo, press, focus } = xInput(env, wd);
  const status = () => wd.exec(`return [...document.querySelectorAll('.statusbar > *')].map((e) => e.textContent)`);
  const frets = () => wd.exec(`return [...document.querySelectorAll('.score-host svg text')].map((t) => t.textContent.trim()).filter((t) => /^[0-9]+$/.test(t))`);
  try {
    check('the editor frame is drawn for the key test', !!(await pageShown(wd)));
    await waitFor(() => wd.exec(`return document.querySelectorAll('.score-host svg').length > 0`), 90000);
    await focus(wd);
    await press('Escape', '5', 'equal', 'Right', '1', '2', 'minus', 'Right', 'Down', '7', 'shift+8');
    const typed = await until(status, (t) => t[1] === 'Bar 1 / 4 · Beat 3 · String 2' && t[3] === '3 / 4', 5000);
    check('typed in the window: the cursor on beat 3, string 2, the bar holding 3 of 4 quarters',
      typed[1] === 'Bar 1 / 4 · Beat 3 · String 2' && typed[3] === '3 / 4', JSON.stringify(typed));
    // the score is drawn off the page's thread: wait for the engine to draw the frets
    const drawn = await until(frets, (d) => ['5', '12', '7'].every((f) => d.includes(f)), 10000);
    check('the window draws the typed frets 5, 12 and 7', ['5', '12', '7'].every((f) => drawn.includes(f)), JSON.stringify(drawn));
    await press('ctrl+shift+i');
    const inserted = await until(status, (s) => s[1].startsWith('Bar 1 / 5'), 3000);
    check('Ctrl+Shift+I inserts a bar', inserted[1].startsWith('Bar 1 / 5'), JSON.stringify(inserted));
    await press('ctrl+z', 'ctrl+z');
    const undone = await until(status, (s) => s[1].startsWith('Bar 1 / 4') && s[3] === '2.5 / 4', 3000);
    check('Ctrl+Z twice: the bar and then the dot are gone', undone[1].startsWith('Bar 1 / 4') && undone[3] === '2.5 / 4', JSON.stringify(undone));

    await press('Home', 'Up', 'p');
    for (const [w, h] of [[1400, 900], [900, 560]]) {
      await resize(wd, w, h);
      await wd.exec(`const t = [...document.querySelectorAll('.menu-title')].find((b) => b.textContent === 'Effects');
        t.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })); return 1`);
      await waitFor(() => wd.exec(`return !!document.querySelector('.menu.open .menu-list')`), 3000, 20);
      await calm(wd);
      const list = await wd.exec(`const l = document.querySelector('.menu.open .menu-list'); const r = l.getBoundingClientRect();
        const palm = [...l.querySelectorAll('.menu-item')].find((b) => b.querySelector('.label').textContent === 'Palm Mute');
        return { bottom: r.bottom, height: innerHeight, mark: palm.querySelector('.check').textContent, kbd: palm.querySelector('.kbd').textContent }`);
      check(`the window at ${w}x${h}: Effects shows Palm Mute ticked with P, inside the window`,
        list.mark === '✓' && list.kbd === 'P' && list.bottom <= list.height, JSON.stringify(list));
      await saveShot(wd, runDir, `window-menu-effects-${w}x${h}.png`);
      await wd.exec(`document.querySelector('.score-host').dispatchEvent(new MouseEvent('mousedown', { bubbles: true })); return 1`);
    }
  } finally {
    await wd.quit();
    try { home.remove(); } catch {}
  }
}
