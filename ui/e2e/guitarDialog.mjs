// The Guitar Input dialog in Chromium: outside the desktop host it says so,
// keeps Record off, and lays out its sections at both window sizes.
import { join } from 'node:path';

export async function guitarDialogTests(page, url, check, dir) {
  await page.goto(url);
  await page.waitForSelector('.app .statusbar');
  await page.evaluate(() => window.__quorvalinPage.appState().openDialog('guitarInput'));
  await page.waitForSelector('.modal .gi-error');
  const facts = await page.evaluate(() => ({
    title: document.querySelector('.modal h2, .modal .modal-title')?.textContent ?? '',
    error: document.querySelector('.gi-error')?.textContent,
    record: [...document.querySelectorAll('.modal button')].find((b) => b.textContent === '● Record')?.disabled,
    check: [...document.querySelectorAll('.modal button')].find((b) => b.textContent === 'Check detection…')?.disabled,
  }));
  check('in a browser the dialog says the input needs the desktop app and keeps Record off',
    facts.error === 'Recording from a guitar needs the desktop app.' && facts.record === true && facts.check === true, JSON.stringify(facts));
  // a filled heard list, to see the rows laid out
  await page.evaluate(() => {
    const { inputStore } = window.__quorvalinPage.input;
    const verdicts = ['note', 'dead', 'weak', 'sameNote', 'unclear'];
    inputStore.setState({
      heard: Array.from({ length: 14 }, (_, i) => ({
        t: i, midi: i % 5 === 1 ? null : 40 + i, power: i === 3, clarity: 0.5 + i / 40, strength: 2 + i / 3, level: -40 + i, verdict: verdicts[i % 5],
      })),
    });
  });
  await page.waitForSelector('.gi-heard .gi-h');
  const rows = await page.evaluate(() => document.querySelectorAll('.gi-heard .gi-h').length);
  check('the heard list shows the newest 12 attacks', rows === 12, String(rows));
  await page.screenshot({ path: join(dir, 'guitar-input-1400x900.png') });
  await page.evaluate(() => { const b = document.querySelector('.modal-body'); if (b) b.scrollTop = b.scrollHeight; });
  await page.screenshot({ path: join(dir, 'guitar-input-end-1400x900.png') });
  await page.setViewportSize({ width: 900, height: 560 });
  await page.screenshot({ path: join(dir, 'guitar-input-900x560.png') });
  const fits = await page.evaluate(() => {
    const m = document.querySelector('.modal').getBoundingClientRect();
    return m.left >= 0 && m.right <= innerWidth + 1;
  });
  check('the dialog fits a 900 x 560 window across', fits);
  await page.keyboard.press('Escape');
  await page.setViewportSize({ width: 1400, height: 900 });
}
