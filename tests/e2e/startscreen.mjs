// The start screen in the real window: it comes up at launch over the score
// area with the desktop app's own empty recent line, and a click on "Guitar"
// from the X server opens a new guitar score. Screenshots at both sizes.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { calm, resize, until, check, pageShown, tempHome, waitFor, WebDriver, saveShot } from './lib.mjs';

export default async function startscreen({ app, display, runDir }) {
  const home = tempHome();
  const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
  const wd = await WebDriver.start(app, env);
  const xdo = (...args) => execFileSync('xdotool', args.map(String), { env, stdio: 'ignore' });
  const shot = async (name) => saveShot(wd, runDir, name);
  try {
    check('the editor frame is drawn for the start screen test', !!(await pageShown(wd)));
    const shown = await waitFor(() => wd.exec(`const s = document.querySelector('.start');
      return s && s.getBoundingClientRect().height > 100 ? { start: window.__quorvalinPage?.appState().start ?? null,
        empty: document.querySelector('.start-empty')?.textContent, skip: document.querySelector('.start-skip').textContent } : null`), 90000);
    check('the start screen comes up at launch with the desktop app\'s empty recent line',
      shown && shown.skip === 'Blank tab Esc' && shown.empty === 'Files you open or save show up here. You can also drop a file on the window.',
      JSON.stringify(shown));
    await calm(wd);
    await shot('window-start-1400x900.png');
    await resize(wd, 900, 560);
    await calm(wd);
    const cut = await wd.exec(`return [...document.querySelectorAll('.start-tile-title, .start-tile-sub, .start-key, .start-skip, .start-h')]
      .filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent)`);
    check('at 900 x 560 no tile text or key hint of the start screen is cut', cut.length === 0, JSON.stringify(cut));
    await shot('window-start-900x560.png');
    await resize(wd, 1400, 900);
    await calm(wd);

    // a real click from the X server on the Guitar tile
    const at = await wd.exec(`const t = [...document.querySelectorAll('.start-tile')].find((e) => e.querySelector('.start-tile-title')?.textContent === 'Guitar');
      const r = t.getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2), window.screenX, window.screenY]`);
    xdo('mousemove', at[0] + at[2], at[1] + at[3]);
    xdo('click', 1);
    const gone = await waitFor(() => wd.exec(`return document.querySelector('.start') ? null : true`), 10000);
    const score = await until(() => wd.exec(`const q = window.__quorvalinPage; const s = q ? q.editorDoc.score : null;
      return { gone: !document.querySelector('.start'), fileName: q?.appState().fileName,
        tracks: s ? s.tracks.map((t) => t.name + ':' + t.staves[0].tuning.join(' ')) : null,
        status: [...document.querySelectorAll('.statusbar > *')].map((e) => e.textContent) }`),
      (s) => s.status[0] === 'Untitled' && s.status[1] === 'Bar 1 / 4 · Beat 1 · String 1', 5000);
    check('"Guitar" opens a new guitar score in standard tuning and the start screen goes',
      !!gone && score.gone && score.tracks?.join() === 'Track 1:64 59 55 50 45 40' &&
      score.status[0] === 'Untitled' && score.status[1] === 'Bar 1 / 4 · Beat 1 · String 1', JSON.stringify(score));
  } finally {
    await wd.quit();
    try { home.remove(); } catch {}
  }
}
