// An editing session from the keyboard alone in Chromium, checked in the
// score; then the menus, the status bar and the context menu as they are drawn.
import { join } from 'node:path';
import { settle } from './settle.mjs';


/** Voice 0 of a bar of the cursor track: duration and the frets by string counted from the top. */
function barState(bar) {
  const { editorDoc } = window.__quorvalinPage;
  const staff = editorDoc.score.tracks[editorDoc.cursor.track].staves[0];
  const strings = staff.tuning.length;
  return staff.bars[bar].voices[0].beats.map((b) =>
    `${b.isEmpty ? 'E' : ''}${b.duration}${'.'.repeat(b.dots)}[${b.notes.map((n) => `${strings - n.string + 1}:${n.fret}`).sort().join(' ')}]`,
  ).join(' ');
}

export async function keyboardTests(page, url, check, runDir) {
  await page.goto(url);
  await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.score-wrap svg')
    && window.__quorvalinPage.appState().player.ready, null, { timeout: 30000 });
  // drawings begun and ended, for the checks that read the drawn score
  await page.evaluate(() => {
    const e = window.__quorvalinPage.player.scoreEngine();
    window.__kbDrawing = { started: 0, finished: 0 };
    e.renderStarted.on(() => window.__kbDrawing.started++);
    e.renderFinished.on(() => window.__kbDrawing.finished++);
  });
  const state = (bar) => page.evaluate(barState, bar);
  const status = () => page.evaluate(() => [...document.querySelectorAll('.statusbar > *')].map((e) => e.textContent));
  const info = () => page.evaluate(() => {
    const { editorDoc } = window.__quorvalinPage;
    return { bars: editorDoc.score.masterBars.length, cursor: editorDoc.cursor, start: window.__quorvalinPage.appState().start };
  });

  // The start screen lets digits pass to nothing; Escape puts it away.
  await page.keyboard.press('Digit5');
  check('on the start screen a digit types nothing', (await state(0)) === 'E4[]', await state(0));
  await page.keyboard.press('Escape');
  check('Escape hides the start screen', (await info()).start === false);

  await page.keyboard.press('Digit5');
  await page.keyboard.press('Equal');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Digit1');
  await page.keyboard.press('Digit2');
  await page.keyboard.press('Minus');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Digit7');
  await page.keyboard.press('Shift+Digit8');
  check('frets and durations typed from the keyboard stand in the score',
    (await state(0)) === '8[1:5] 4[1:12] 4.[2:7]', await state(0));
  const s1 = await status();
  check('the status bar follows the cursor', s1[1] === 'Bar 1 / 4 · Beat 3 · String 2', JSON.stringify(s1));
  check('the fill segment reads the full bar', s1[3] === '3 / 4', JSON.stringify(s1));

  await page.keyboard.press('Control+Shift+KeyI');
  check('Ctrl+Shift+I inserts a bar before the cursor bar', (await info()).bars === 5 && (await state(1)) === '8[1:5] 4[1:12] 4.[2:7]', JSON.stringify(await info()));
  await page.keyboard.press('Control+KeyZ');
  const undone = await info();
  check('Ctrl+Z takes the bar back out', undone.bars === 4 && (await state(0)) === '8[1:5] 4[1:12] 4.[2:7]', JSON.stringify(undone));
  await page.keyboard.press('Control+KeyZ');
  check('and a second Ctrl+Z the dot', (await state(0)) === '8[1:5] 4[1:12] 4[2:7]', await state(0));
  // the score is drawn off the page's thread, and an undo that puts a score
  // back redraws it whole: the frets are read from a drawing that has ended
  const drawnText = () => {
    const e = window.__quorvalinPage.player.scoreEngine();
    const t = [...document.querySelectorAll('.score-host svg text')].map((x) => x.textContent.trim());
    const frets = ['5', '12', '7'].every((f) => t.includes(f));
    return frets && window.__kbDrawing.started === window.__kbDrawing.finished && e?.score === window.__quorvalinPage.editorDoc.score ? t : null;
  };
  const drawn = await page.waitForFunction(drawnText, null, { timeout: 15000 }).then((h) => h.jsonValue()).catch(() =>
    page.evaluate(() => ({ drawing: window.__kbDrawing, text: [...document.querySelectorAll('.score-host svg text')].map((x) => x.textContent.trim()) })));
  check('the drawn tablature shows the typed frets', Array.isArray(drawn), JSON.stringify(drawn));

  // Keys while a dialog is open go nowhere; Escape in a selection only clears it.
  // a dialog that is built (an id without a dialog closes at once)
  await page.evaluate(() => window.__quorvalinPage.appState().openDialog('audioTrack'));
  await page.keyboard.press('Digit9');
  const still = await page.evaluate(() => window.__quorvalinPage.appState().dialog);
  check('a digit with a dialog open types nothing', still === 'audioTrack' && !(await state(0)).includes(':9'), String(still));
  await page.evaluate(() => window.__quorvalinPage.appState().openDialog(null));

  // The menus, the status bar and the context menu, drawn.
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('KeyP');
  await page.mouse.move(0, 0);
  for (const [w, h] of [[1400, 900], [900, 560]]) {
    await page.setViewportSize({ width: w, height: h });
    await page.locator('.menu-title', { hasText: 'Effects' }).dispatchEvent('mousedown');
    await page.waitForSelector('.menu.open .menu-list', { timeout: 10000 });
    await settle(page);
    const list = await page.evaluate(() => {
      const l = document.querySelector('.menu.open .menu-list');
      const r = l.getBoundingClientRect();
      const rows = [...l.querySelectorAll('.menu-item')].map((b) => [...b.children].map((s) => s.textContent));
      const cut = [...l.querySelectorAll('.menu-item')].some((b) => b.scrollWidth > b.clientWidth + 1);
      return { bottom: r.bottom, right: r.right, height: r.height, scroll: l.scrollHeight > l.clientHeight, rows, cut };
    });
    const palm = list.rows.find((r) => r[1] === 'Palm Mute');
    check(`Effects at ${w}x${h}: Palm Mute ticked with its key, the list inside the window, nothing cut`,
      palm?.[0] === '✓' && palm?.[2] === 'P' && list.bottom <= h && list.right <= w && !list.cut, JSON.stringify({ ...list, rows: undefined }));
    await page.screenshot({ path: join(runDir, `menu-effects-${w}x${h}.png`) });
    await page.locator('.menu-title', { hasText: 'Effects' }).dispatchEvent('mousedown');
    await page.locator('.menu-title', { hasText: 'Sound' }).dispatchEvent('mousedown');
    await page.waitForFunction(() => document.querySelector('.menu.open .menu-title')?.textContent === 'Sound', null, { timeout: 10000 });
    await settle(page);
    await page.screenshot({ path: join(runDir, `menu-sound-${w}x${h}.png`) });
    // beside the open list, in the score
    const box = await page.locator('.score-host').boundingBox();
    await page.mouse.click(box.x + box.width - 30, box.y + 40);
    const closed = await page.evaluate(() => ({ open: document.querySelectorAll('.menu.open').length, dialog: window.__quorvalinPage.appState().dialog }));
    check(`a press in the score closes the menu at ${w}x${h}`, closed.open === 0 && closed.dialog === null, JSON.stringify(closed));
  }
  await page.setViewportSize({ width: 1400, height: 900 });

  await page.keyboard.press('Control+Home');
  await page.evaluate(() => window.__quorvalinPage.appState().say('Put the cursor on a note first.'));
  const bar = await page.evaluate(() => {
    const s = document.querySelector('.statusbar');
    const segs = [...s.children].map((e) => ({ text: e.textContent, color: getComputedStyle(e).color, w: e.scrollWidth, cw: e.clientWidth }));
    return { height: s.getBoundingClientRect().height, segs };
  });
  check('status bar 24 px high, the fill short in the bad colour, the message shown',
    bar.height === 24 && bar.segs[3].color === 'rgb(255, 69, 58)' && bar.segs.at(-1).text === 'Put the cursor on a note first.',
    JSON.stringify(bar));
  await page.screenshot({ path: join(runDir, 'statusbar-1400x900.png'), clip: { x: 0, y: 860, width: 1400, height: 40 } });

  const score = await page.locator('.score-host').boundingBox();
  await page.mouse.click(score.x + score.width - 4, score.y + score.height - 4, { button: 'right' });
  await page.waitForSelector('.menu-list.context', { timeout: 10000 }).catch(() => {});
  await settle(page);
  const menu = await page.evaluate(() => {
    const l = document.querySelector('.menu-list.context');
    if (!l) return null;
    const r = l.getBoundingClientRect();
    return { left: r.left, top: r.top, bottom: r.bottom, right: r.right, scrolls: l.scrollHeight > l.clientHeight,
      title: l.querySelector('.context-title').textContent, first: l.querySelector('.menu-item .label').textContent };
  });
  check('a right click near the corner opens the context menu inside the window, scrolling what does not fit',
    menu && menu.left === 1100 && menu.top === 380 && menu.bottom <= 900 && menu.right <= 1400 && menu.first === 'Time Signature…',
    JSON.stringify(menu));
  await page.screenshot({ path: join(runDir, 'context-menu-1400x900.png') });
  await page.keyboard.press('Escape');
  check('Escape closes the context menu', (await page.locator('.menu-list.context').count()) === 0);
}
