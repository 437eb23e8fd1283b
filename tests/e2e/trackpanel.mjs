// The track panel in the real window: pointer presses from the X server mute a
// track and put the cursor on a bar cell, a resting pointer gets its tooltip;
// screenshots of the full song in three themes at both window sizes.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { calm, openScore, until, resize, shotsWanted, xInput, check, pageShown, sleep, tempHome, waitFor, WebDriver, saveShot } from './lib.mjs';

const page = (wd, body) => wd.execAsync(`const done = arguments[arguments.length - 1];
  (async () => { const q = window.__quorvalinPage; ${body} })().then(done, (e) => done({ error: String(e) }));`);

export default async function trackpanel({ app, display, runDir, build }) {
  const home = tempHome();
  const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
  const song = [...readFileSync(join(build, '..', 'tests', 'corpus', 'misc', 'full-song.gp5'))];
  const wd = await WebDriver.start(app, env);
  const { xdo, clickAt } = xInput(env, wd);
  // the middle of the first element matching, in screen pixels
  const at = (sel, n = 0) => wd.exec(`const r = document.querySelectorAll(arguments[0])[arguments[1]].getBoundingClientRect();
    return [Math.round(window.screenX + r.left + r.width / 2), Math.round(window.screenY + r.top + r.height / 2)]`, [sel, n]);
  // the pointer moved, once the page has had it there: a move still queued is merged with the next
  const pointTo = async (x, y) => {
    await wd.exec(`if (!window.__qvPointer) { const p = window.__qvPointer = {};
      addEventListener('mousemove', (e) => { p.x = e.screenX; p.y = e.screenY; }, true); } return 1`);
    xdo('mousemove', x, y);
    const there = await waitFor(() => wd.exec(`const p = window.__qvPointer; return p.x === ${x} && p.y === ${y}`), 10000, 20);
    if (!there) check(`the page has the pointer at ${x}, ${y}`, false, JSON.stringify(await wd.exec('return window.__qvPointer')));
  };
  const click = async (sel, n) => {
    const [x, y] = await at(sel, n);
    await clickAt(x, y);
  };
  try {
    check('the editor frame is drawn for the track panel test', !!(await pageShown(wd)));
    await waitFor(() => wd.exec(`return !!window.__quorvalinPage && document.querySelectorAll('.score-host svg').length > 0`), 90000);
    await page(wd, `q.appState().setStart(false); return 1;`);
    // drawn and its MIDI made, then the panel's layout still: a cell read while
    // the song still lays out is not where the pointer lands
    const drawn = await openScore(wd, song, 120000);
    await calm(wd);
    const opened = await wd.exec(`const q = window.__quorvalinPage;
      return { tracks: q.editorDoc.score.tracks.length, rows: document.querySelectorAll('.mix-row').length };`);
    check('the full song fills the mixer', drawn && opened.tracks > 5 && opened.rows === opened.tracks, JSON.stringify({ drawn, ...opened }));

    // without a window manager a click gives the window the pointer and keyboard: on the
    // status bar, where a click changes nothing
    await click('.statusbar', 0);
    await click('.mix-row .c-ms', 2); // the second row's M
    const muted = await wd.exec(`const q = window.__quorvalinPage; return { mute: q.editorDoc.score.tracks[1].playbackInfo.isMute, cls: document.querySelectorAll('.mix-row .c-ms')[2].className,
      track: q.editorDoc.cursor.track, dirty: q.editorDoc.dirty };`);
    check('a real click on M mutes the track and leaves the cursor', muted.mute && /on mute/.test(muted.cls) && muted.track === 0 && muted.dirty,
      JSON.stringify(muted));
    await click('.mix-row .c-ms', 2);

    await click('.global-row:nth-child(4) .g-cell', 7); // the third track's row in the overview, bar 8
    const onCell = (c) => c.track === 2 && c.bar === 7 && c.beat === 0;
    const cursor = () => wd.exec(`return window.__quorvalinPage.editorDoc.cursor`);
    const cell = await until(cursor, onCell);
    check('a real click on a bar cell puts the cursor there', onCell(cell), JSON.stringify(cell));

    const [x, y] = await at('.mix-row .c-ms', 4);
    await pointTo(5, 5);
    xdo('mousemove', x, y);
    const tip = await waitFor(() => wd.exec(`return document.querySelector('.tooltip')?.textContent ?? null`), 15000, 50);
    check('a resting pointer gets the tooltip', tip === 'Mute', String(tip));

    for (const [w, h] of [[1400, 900], [900, 560]]) {
      if (!shotsWanted) break;
      await resize(wd, w, h);
      for (const theme of ['quorvalin', 'slate', 'vinyl']) {
        await page(wd, `q.appState().setView({ theme: '${theme}' }); q.editorDoc.setCursor({ track: 2, bar: 13, beat: 0, string: 3 });
          await new Promise((r) => setTimeout(r, 900)); return 1;`);
        const [tx, ty] = await at('.mix-row .c-ms', 2);
        await pointTo(5, 5);
        xdo('mousemove', tx, ty);
        // the tooltip's rest (450 ms) and its fade, for the picture: one taken the moment it shows never returns
        await sleep(700);
        await saveShot(wd, runDir, `window-trackpanel-${theme}-${w}x${h}.png`);
      }
    }
    await page(wd, `q.appState().setView({ theme: 'quorvalin' }); return 1;`);
  } finally {
    await wd.quit();
    try { home.remove(); } catch {}
  }
}
