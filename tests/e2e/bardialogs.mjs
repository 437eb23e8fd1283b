// The bar dialogs in the real window, opened from the Bar menu at both window
// sizes: each inside the window with nothing cut off, and a screenshot of each.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { calm, resize, check, pageShown, tempHome, waitFor, WebDriver, saveShot } from './lib.mjs';

const dialogs = [
  ['copyBars', 'bar.copy'], ['cutBars', 'bar.cut'], ['clearBars', 'bar.clear'], ['pasteBars', 'bar.paste'],
  ['timeSig', 'bar.timeSig'], ['keySig', 'bar.keySig'], ['repeatClose', 'bar.repeatClose'], ['altEndings', 'bar.altEndings'],
];

export default async function bardialogs({ app, display, runDir }) {
  const home = tempHome();
  const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
  const wd = await WebDriver.start(app, env);
  try {
    check('the editor frame is drawn for the bar dialogs', !!(await pageShown(wd)));
    await waitFor(() => wd.exec(`return !!window.__quorvalinPage && document.querySelectorAll('.score-host svg').length > 0`), 90000);
    await wd.exec(`const { editorDoc, appState } = window.__quorvalinPage;
      appState().setStart?.(false);
      editorDoc.setCursor({ ...editorDoc.cursor, bar: 2 });
      editorDoc.copy(0, 1, true);
      return 1`);
    for (const [w, h] of [[1400, 900], [900, 560]]) {
      await resize(wd, w, h);
      const bad = [];
      for (const [id, cmd] of dialogs) {
        await wd.exec(`const t = [...document.querySelectorAll('.menu-title')].find((b) => b.textContent === 'Bar');
          t.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
          document.querySelector('.menu.open [data-command="${cmd}"]').click(); return 1`);
        await waitFor(() => wd.exec(`return !!document.querySelector('.modal')`), 3000, 20);
        await calm(wd);
        const fit = await wd.exec(`const m = document.querySelector('.modal');
          if (!m) return { open: false };
          const r = m.getBoundingClientRect();
          const cut = [...m.querySelectorAll('.field, .hint, h2, button, select')]
            .filter((e) => e.scrollWidth > e.clientWidth + 1 || e.getBoundingClientRect().right > r.right + 0.5).map((e) => e.id || e.className);
          return { open: true, title: m.querySelector('h2').textContent, inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight, cut }`);
        if (!fit.open || !fit.inside || fit.cut.length) bad.push(`${id}: ${JSON.stringify(fit)}`);
        await saveShot(wd, runDir, `window-bar-dialog-${id}-${w}x${h}.png`);
        await wd.exec(`window.__quorvalinPage.appState().openDialog(null); return 1`);
        await waitFor(() => wd.exec(`return !document.querySelector('.modal')`), 3000, 20);
      }
      check(`the window at ${w}x${h}: the eight bar dialogs open from the Bar menu, inside the window, nothing cut off`, bad.length === 0, bad.join('; '));
    }
  } finally {
    await wd.quit();
    try { home.remove(); } catch {}
  }
}
