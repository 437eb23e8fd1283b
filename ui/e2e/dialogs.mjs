// The dialog frame in Chromium: real forms, real focus and real validation.
import { build } from 'vite';
import preact from '@preact/preset-vite';
import { join } from 'node:path';

export async function buildHarness(here, outDir) {
  await build({
    root: join(here, 'harness'),
    base: '/',
    logLevel: 'warn',
    plugins: [preact()],
    build: { outDir, emptyOutDir: true, assetsInlineLimit: 0 },
  });
}

export async function dialogTests(page, url, check) {
  await page.goto(url);
  const open = (id) => page.evaluate((d) => window.__open(d), id);
  const state = () => page.evaluate(() => ({
    open: !!document.querySelector('.modal'),
    log: window.__log.splice(0),
    focus: document.activeElement?.id || document.activeElement?.className || document.activeElement?.tagName,
  }));

  await open('scoreInfo');
  let s = await state();
  const selected = await page.evaluate(() => document.activeElement.value.slice(document.activeElement.selectionStart, document.activeElement.selectionEnd));
  check('a dialog with OK opens with the first field focused, its text selected', s.open && s.focus === 'title' && selected === 'Song', `${s.focus} ${selected}`);
  await page.keyboard.press('Enter');
  s = await state();
  check('Enter at once confirms the starting values and closes', !s.open && s.log.join('|') === 'ok Song 4', s.log.join('|'));

  await open('scoreInfo');
  await page.click('#title');
  await page.keyboard.press('End');
  await page.keyboard.type('X');
  await page.keyboard.press('Enter');
  s = await state();
  check('Enter in a text field submits through OK, never through + or Clear list',
    !s.open && s.log.join('|') === 'ok SongX 4', s.log.join('|'));
  const types = await (async () => { await open('scoreInfo'); return page.evaluate(() =>
    [...document.querySelectorAll('.modal button')].map((b) => `${b.textContent}:${b.type}`).join(' ')); })();
  check('every button but OK is type=button', types === '+:button Clear list:button Cancel:button OK:submit', types);

  await page.fill('#bars', '20');
  await page.click('.modal .primary');
  s = await state();
  check('a number outside its range blocks OK', s.open && !s.log.some((l) => l.startsWith('ok')), s.log.join('|'));
  await page.fill('#bars', '');
  await page.click('.modal .primary');
  s = await state();
  check('an emptied number field under a minimum of 1 blocks OK', s.open && !s.log.some((l) => l.startsWith('ok')), s.log.join('|'));
  await page.click('#plus');
  s = await state();
  check('a body button only does its own action', s.open && s.log.join('|') === 'plus', s.log.join('|'));
  await page.click('.modal-actions button:not(.primary)');
  s = await state();
  check('Cancel closes without the action', !s.open && s.log.length === 0, s.log.join('|'));

  await open('scoreInfo');
  const box = await page.locator('.modal').boundingBox();
  await page.mouse.move(box.x + 20, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(5, 5);
  await page.mouse.up();
  s = await state();
  check('a press inside released over the backdrop keeps the dialog', s.open);
  await page.mouse.click(5, 5);
  s = await state();
  check('a press on the backdrop closes', !s.open && s.log.length === 0, s.log.join('|'));

  await open('scoreInfo');
  await page.click('#title');
  await page.keyboard.type('q');
  await page.keyboard.press('Escape');
  s = await state();
  check('keys typed in a dialog never reach the window; Escape closes',
    !s.open && !s.log.some((l) => l.startsWith('window key')), s.log.join('|'));

  await page.click('body');
  await open('scoreInfo');
  await page.click('.field > span');
  s = await state();
  check('a click on a caption goes to its control', s.focus === 'title', s.focus);
  await page.keyboard.press('Escape');

  await open('about');
  s = await state();
  check('a dialog without OK has one Close button and takes the focus on its form',
    s.focus === 'modal wide' && (await page.locator('.modal-actions button').allTextContents()).join() === 'Close', s.focus);
  await page.keyboard.press('Escape');
  s = await state();
  check('Escape closes a dialog that moves the focus nowhere', !s.open);

  await open('recent');
  s = await state();
  check('a dialog without OK keeps the focus its body chose', s.focus === 'find', s.focus);
  await page.keyboard.type('ab');
  await page.keyboard.press('Enter');
  s = await state();
  check('Enter in the one field of a form without OK submits and closes', !s.open && s.log.join('|') === 'find a|find ab', s.log.join('|'));
}
