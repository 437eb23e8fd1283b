// The score and track dialogs in the real window: opened by key presses from
// the X server (and the File menu), Enter confirms Add a Track and Ctrl+Z
// takes it back, Escape closes; each dialog is drawn inside the window at
// 1400x900 and 900x560.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { calm, resize, until, check, xInput, pageShown, tempHome, waitFor, WebDriver, saveShot } from './lib.mjs';

export default async function scoreDialogs({ app, display, runDir }) {
  const home = tempHome();
  const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
  const wd = await WebDriver.start(app, env);
  const { xdo, press, focus } = xInput(env, wd);
  const title = () => wd.exec(`return document.querySelector('.modal h2')?.textContent ?? null`);
  const tracks = () => wd.exec(`return window.__quorvalinPage.editorDoc.score.tracks.map((t) => t.name).join()`);
  try {
    check('the editor frame is drawn for the dialog test', !!(await pageShown(wd)));
    await waitFor(() => wd.exec(`return !!window.__quorvalinPage && document.querySelectorAll('.score-host svg').length > 0`), 90000);
    await focus(wd);
    await press('Escape');
    await wd.exec(`const q = window.__quorvalinPage; q.editorDoc.load(q.newScoreFor('band'));
      q.editorDoc.score.title = 'Night Drive'; q.editorDoc.score.tracks[0].staves[0].stringTuning.tunings = [63, 58, 54, 49, 44, 39, 34]; return 1`);

    const before = await tracks();
    await press('ctrl+shift+Insert');
    const opened = await waitFor(() => title().then((t) => t === 'Add a Track'), 3000);
    await press('Return');
    const added = await until(tracks, (t) => t !== before, 3000);
    await press('ctrl+z');
    await waitFor(async () => (await tracks()) === before, 3000, 20);
    check('in the window Ctrl+Shift+Insert opens Add a Track, Enter adds the track after the guitar, Ctrl+Z takes it out',
      !!opened && added === 'Guitar,Track 4,Bass,Drums' && (await tracks()) === before && (await title()) === null, JSON.stringify({ before, added }));

    const dialogs = [
      ['score-info', 'Score Information', () => press('F5')],
      ['track-props', 'Track 1 Properties', () => press('F6')],
      ['add-track', 'Add a Track', () => press('ctrl+shift+Insert')],
      ['save-template', 'Save as Template', async () => {
        await wd.exec(`[...document.querySelectorAll('.menu-title')].find((b) => b.textContent === 'File')
          .dispatchEvent(new MouseEvent('mousedown', { bubbles: true })); return 1`);
        await waitFor(() => wd.exec(`return !!document.querySelector('.menu-item[data-command="file.saveTemplate"]')`), 3000, 20);
        await wd.exec(`document.querySelector('.menu-item[data-command="file.saveTemplate"]').click(); return 1`);
      }],
    ];
    for (const [w, h] of [[1400, 900], [900, 560]]) {
      await resize(wd, w, h);
      for (const [file, name, open] of dialogs) {
        await open();
        const shown = await waitFor(() => title().then((t) => t === name), 3000);
        await calm(wd);
        const fit = await wd.exec(`const m = document.querySelector('.modal').getBoundingClientRect();
          const body = document.querySelector('.modal-body');
          return { left: m.left, right: m.right, top: m.top, bottom: m.bottom, w: innerWidth, h: innerHeight,
            sideways: body.scrollWidth - body.clientWidth }`);
        check(`in the window at ${w}x${h} ${name} opens and lies inside the window`,
          !!shown && fit.left >= 0 && fit.right <= fit.w && fit.top >= 0 && fit.bottom <= fit.h && fit.sideways <= 0, JSON.stringify(fit));
        await saveShot(wd, runDir, `window-dialog-${file}-${w}x${h}.png`);
        await press('Escape');
        await waitFor(() => title().then((t) => t === null), 2000);
      }
    }
    check('Escape in the window closed every dialog without a change', (await tracks()) === before
      && (await wd.exec('return window.__quorvalinPage.editorDoc.history.undoStack.length')) === 0);
  } finally {
    await wd.quit();
    try { home.remove(); } catch {}
  }
}
