// The bar dialogs in Chromium on the real page: each opened from its menu
// command, its starting values read from the cursor bar, Cancel and Escape
// leaving the score alone, OK (or Enter) making one undo step that undo takes
// back to the same score, and the field limits; and that each fits the window.
import { join } from 'node:path';
import { settle } from './settle.mjs';


// Eight bars on one guitar track; bar k holds fret k on the top string.
const guitarTex = Array.from({ length: 8 }, (_, k) => `${k + 1}.1 ${k + 1}.1 ${k + 1}.1 ${k + 1}.1`).join(' | ');

/** Loads a fixture: alphaTex text, optionally a band score, then master bar and bar fields, then the cursor. */
function loadFixture({ tex, band, master = {}, keys = {}, cursor }) {
  const P = window.__quorvalinPage;
  const score = band ? P.newScoreFor('band') : P.loadScoreBytes(new TextEncoder().encode(tex));
  for (const [bar, fields] of Object.entries(master)) Object.assign(score.masterBars[bar], fields);
  for (const [bar, fields] of Object.entries(keys))
    for (const track of score.tracks) Object.assign(track.staves[0].bars[bar], fields);
  P.editorDoc.load(score);
  P.editorDoc.clip = null;
  if (cursor) P.editorDoc.setCursor({ ...P.editorDoc.cursor, ...cursor });
  P.appState().say('');
}

/** What the bar dialogs can change, as one text. */
function fingerprint() {
  const s = window.__quorvalinPage.editorDoc.score;
  return JSON.stringify({
    mb: s.masterBars.map((m) => [m.timeSignatureNumerator, m.timeSignatureDenominator, m.repeatCount, m.alternateEndings]),
    tr: s.tracks.map((t) => t.staves[0].bars.map((b) => [b.keySignature, b.keySignatureType,
      b.voices[0].beats.map((x) => (x.isEmpty ? 'E' : `${x.duration}:${x.notes.map((n) => `${n.string}/${n.fret}`).join(',')}`)).join(' ')].join('|'))),
  });
}

/** Compact facts about the score for the expectations. */
function facts() {
  const { editorDoc, appState } = window.__quorvalinPage;
  const s = editorDoc.score;
  const top = (t, b) => s.tracks[t].staves[0].bars[b].voices[0].beats.map((x) => (x.isEmpty ? 'E' : x.notes.map((n) => n.fret).join(','))).join(' ');
  return {
    bars: s.masterBars.length,
    tracks: s.tracks.length,
    frets: s.tracks[0].staves[0].bars.map((_, b) => top(0, b).split(' ')[0]).join(' '),
    bar: (t, b) => top(t, b),
    ts: s.masterBars.map((m) => `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`).join(' '),
    keys: s.tracks.map((t) => t.staves[0].bars.map((b) => `${b.keySignature}${b.keySignatureType === 1 ? 'm' : ''}`).join(' ')),
    repeats: s.masterBars.map((m) => m.repeatCount).join(' '),
    endings: s.masterBars.map((m) => m.alternateEndings).join(' '),
    clip: editorDoc.clip ? { from: editorDoc.clip.from, to: editorDoc.clip.to, track: editorDoc.clip.track ?? 'all' } : null,
    steps: editorDoc.history.undoStack.length,
    message: appState().message,
    dialog: appState().dialog,
  };
}

/** The open dialog: title, hint texts and the value of every field by id. */
function dialogState() {
  const m = document.querySelector('.modal');
  if (!m) return null;
  const fields = {};
  for (const el of m.querySelectorAll('input, select')) {
    fields[el.id] = el.type === 'checkbox' ? el.checked : el.value;
  }
  const options = {};
  const texts = {};
  for (const el of m.querySelectorAll('select')) {
    options[el.id] = [...el.options].map((o) => `${o.value}=${o.textContent}`);
    texts[el.id] = el.selectedOptions[0]?.textContent;
  }
  return {
    title: m.querySelector('h2').textContent,
    hints: [...m.querySelectorAll('.hint')].map((h) => h.textContent),
    labels: [...m.querySelectorAll('.field > span')].map((s) => s.textContent),
    fields,
    options,
    texts,
    // the first single-line value field, else OK
    focus: document.activeElement === m.querySelector('input[type=number], input[type=text]') ? 'first' : document.activeElement?.className ?? '',
  };
}

/** The page with the editor drawn, and the fixture and menu helpers both runs use. */
async function barPage(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.score-wrap svg'), null, { timeout: 30000 });
  await page.keyboard.press('Escape');
  const load = (fixture) => page.evaluate(loadFixture, { tex: guitarTex, ...fixture });
  /** Runs a command through its menu entry, as a person does. */
  async function command(menu, id) {
    await page.locator('.menu-title', { hasText: new RegExp(`^${menu}$`) }).dispatchEvent('mousedown');
    await page.locator(`.menu.open [data-command="${id}"]`).click();
    // the entry's command has run once its menu has closed
    await page.waitForFunction(() => !document.querySelector('.menu.open'), null, { timeout: 10000 })
      .catch(() => { throw new Error(`the ${menu} menu stayed open after ${id}`); });
  }
  return { load, command };
}

export async function barDialogTests(page, url, check) {
  const { load, command } = await barPage(page, url);
  page.on('dialog', async (d) => {
    errorBoxes.push(d.message());
    await d.dismiss();
  });
  const errorBoxes = [];
  const print = () => page.evaluate(fingerprint);
  const info = () => page.evaluate(facts);
  const dialog = () => page.evaluate(dialogState);

  const ok = await page.evaluate((t) => window.__quorvalinPage.loadScoreBytes(new TextEncoder().encode(t)).masterBars.length, guitarTex);
  check('the eight-bar fixture loads', ok === 8, String(ok));

  /** Sets the fields of the open dialog: text or number by fill, select by option, boolean for a check box. */
  async function setFields(values) {
    for (const [id, v] of Object.entries(values)) {
      const el = page.locator(`.modal #${id}`);
      if (typeof v === 'boolean') await el.setChecked(v);
      else if ((await el.evaluate((e) => e.tagName)) === 'SELECT') await el.selectOption(String(v));
      else await el.fill(String(v));
    }
  }

  // One row per dialog: how to reach it, the fixture, what it shows on opening,
  // what is changed, and what the score must show after OK.
  const cases = [
    {
      name: 'Copy Bars', menu: 'Bar', cmd: 'bar.copy', fixture: { cursor: { bar: 2 } },
      opens: { title: 'Copy Bars', fields: { 'bar-from': '3', 'bar-to': '3', 'bar-tracks': 'all' }, hints: [] },
      change: { 'bar-from': 5, 'bar-to': 2 }, copyOnly: true,
      after: (f) => f.clip && f.clip.from === 1 && f.clip.to === 4 && f.clip.track === 'all' && f.message === 'Copied bars 2–5 (all tracks)',
    },
    {
      name: 'Cut Bars', menu: 'Bar', cmd: 'bar.cut', fixture: { cursor: { bar: 1 } },
      opens: { title: 'Cut Bars', fields: { 'bar-from': '2', 'bar-to': '2' }, hints: ['Cut removes the bars on all tracks.'] },
      change: { 'bar-to': 3 },
      after: (f) => f.bars === 6 && f.frets === '1 4 5 6 7 8' && f.clip?.from === 1 && f.clip?.to === 2 && f.clip?.track === 'all',
    },
    {
      name: 'Clear Bars', menu: 'Bar', cmd: 'bar.clear', fixture: { cursor: { bar: 4 } },
      opens: { title: 'Clear Bars', fields: { 'bar-from': '5', 'bar-to': '5', 'bar-tracks': 'one' }, hints: [] },
      change: { 'bar-from': 4 },
      after: (f) => f.bars === 8 && f.frets === '1 2 3 E E 6 7 8',
    },
    {
      name: 'Time Signature', menu: 'Bar', cmd: 'bar.timeSig',
      fixture: { cursor: { bar: 2 }, master: { 5: { timeSignatureNumerator: 6, timeSignatureDenominator: 8 }, 6: { timeSignatureNumerator: 6, timeSignatureDenominator: 8 } } },
      opens: { title: 'Time Signature (from bar 3)', fields: { 'ts-num': '4', 'ts-den': '4' }, hints: ['Applies up to the next time signature change.'] },
      change: { 'ts-num': 3, 'ts-den': 8 },
      after: (f) => f.ts === '4/4 4/4 3/8 3/8 3/8 6/8 6/8 4/4',
      limits: [['ts-num', 33], ['ts-num', 0], ['ts-num', 2.5], ['ts-num', '']],
    },
    {
      name: 'Key Signature', menu: 'Bar', cmd: 'bar.keySig',
      fixture: { cursor: { bar: 1 }, keys: { 1: { keySignature: 1, keySignatureType: 1 }, 2: { keySignature: 1, keySignatureType: 1 } } },
      opens: { title: 'Key Signature', fields: { 'key-key': '1', 'key-mode': 'minor' }, texts: { 'key-key': 'G (1♯)', 'key-mode': 'Minor' }, hints: [], focus: 'primary' },
      change: { 'key-key': -3, 'key-mode': 'major' },
      after: (f) => f.keys[0] === '0 -3 -3 0 0 0 0 0',
    },
    {
      name: 'Repeat Close (none yet)', menu: 'Bar', cmd: 'bar.repeatClose', fixture: { cursor: { bar: 3 } },
      opens: { title: 'Repeat Close', fields: { 'prompt-value': '2' }, hints: ['0 removes the repeat close.'] },
      change: { 'prompt-value': 5 },
      after: (f) => f.repeats === '0 0 0 5 0 0 0 0',
      limits: [['prompt-value', 100], ['prompt-value', -1]],
    },
    {
      name: 'Repeat Close 0 removes it', menu: 'Bar', cmd: 'bar.repeatClose',
      fixture: { cursor: { bar: 3 }, master: { 3: { repeatCount: 3 } } },
      opens: { title: 'Repeat Close', fields: { 'prompt-value': '3' }, hints: ['0 removes the repeat close.'] },
      change: { 'prompt-value': 0 },
      after: (f) => f.repeats === '0 0 0 0 0 0 0 0',
    },
    {
      name: 'Alternate Endings', menu: 'Bar', cmd: 'bar.altEndings',
      fixture: { cursor: { bar: 5 }, master: { 5: { alternateEndings: 0b101 } } },
      opens: { focus: 'primary',
        title: 'Alternate Endings', hints: [],
        fields: { 'ending-1': true, 'ending-2': false, 'ending-3': true, 'ending-4': false, 'ending-5': false, 'ending-6': false, 'ending-7': false, 'ending-8': false },
      },
      change: { 'ending-1': false, 'ending-2': true, 'ending-8': true },
      after: (f) => f.endings === '0 0 0 0 0 134 0 0',
    },
  ];

  for (const c of cases) {
    await load(c.fixture);
    const before = await print();
    const steps = (await info()).steps;
    await command(c.menu, c.cmd);
    const d = await dialog();
    const startOk = d && d.title === c.opens.title && JSON.stringify(d.hints) === JSON.stringify(c.opens.hints)
      && Object.entries(c.opens.fields).every(([k, v]) => d.fields[k] === v) && d.focus === (c.opens.focus ?? 'first')
      && Object.entries(c.opens.texts ?? {}).every(([k, v]) => d.texts[k] === v);
    check(`${c.name}: opens from ${c.cmd} with the cursor bar's values, the focus on ${c.opens.focus === 'primary' ? 'OK' : 'its first field'}`, startOk, JSON.stringify(d));

    // Cancel, then Escape, after changing the fields: nothing changes
    await setFields(c.change);
    await page.click('.modal-actions button:not(.primary)');
    let f = await info();
    check(`${c.name}: Cancel changes nothing`, f.dialog === null && (await print()) === before && f.steps === steps && (c.copyOnly ? f.clip === null : true), JSON.stringify(f));
    await command(c.menu, c.cmd);
    const again = await dialog();
    check(`${c.name}: reopened after Cancel it shows the score's values again`,
      Object.entries(c.opens.fields).every(([k, v]) => again?.fields[k] === v), JSON.stringify(again?.fields));
    await setFields(c.change);
    await page.locator(`.modal #${Object.keys(c.change)[0]}`).focus();
    await page.keyboard.press('Escape');
    f = await info();
    check(`${c.name}: Escape changes nothing`, f.dialog === null && (await print()) === before && f.steps === steps && (c.copyOnly ? f.clip === null : true), JSON.stringify(f));

    // the limits: a value outside the field's range or a fraction keeps the dialog open
    for (const [id, v] of c.limits ?? []) {
      await command(c.menu, c.cmd);
      await setFields({ [id]: v });
      await page.click('.modal .primary');
      const held = await page.evaluate((i) => {
        const el = document.querySelector(`.modal #${i}`);
        return el ? { open: true, invalid: !el.validity.valid, message: el.validationMessage, value: el.value } : { open: false };
      }, id);
      check(`${c.name}: ${id} = ${JSON.stringify(v)} is refused with the browser's own message${v === '' ? ', the emptied field showing 0' : ''}`, held.open && held.invalid && held.message !== '' && (v !== '' || held.value === '0') && (await print()) === before, JSON.stringify(held));
      await page.keyboard.press('Escape');
      await page.waitForSelector('.modal', { state: 'detached' });
    }

    // OK by Enter in a field (buttons and selects have no Enter submit of their own)
    await command(c.menu, c.cmd);
    await setFields(c.change);
    const text = await page.$('.modal input[type="number"], .modal input[type="text"]');
    if (text) {
      await text.focus();
      await page.keyboard.press('Enter');
    } else {
      await page.click('.modal .primary');
    }
    f = await info();
    const changed = await print();
    const oneStep = c.copyOnly ? f.steps === steps && changed === before : f.steps === steps + 1 && changed !== before;
    check(`${c.name}: ${text ? 'Enter in a field' : 'OK'} applies it as ${c.copyOnly ? 'no undo step' : 'exactly one undo step'}`,
      f.dialog === null && oneStep && c.after(f), JSON.stringify(f));
    if (!c.copyOnly) {
      await page.evaluate(() => window.__quorvalinPage.editorDoc.undo());
      check(`${c.name}: undo gives back the score as it was`, (await print()) === before);
    }
  }

  // Copy from the keyboard with no selection opens Copy Bars; Active track only shows in Paste Bars.
  await load({ band: true, cursor: { bar: 1 } });
  await page.keyboard.press('Control+KeyC');
  check('Ctrl+C without a selection opens Copy Bars', (await dialog())?.title === 'Copy Bars');
  await setFields({ 'bar-tracks': 'one' });
  await page.click('.modal .primary');
  let f = await info();
  check('Copy Bars of the active track only says so', f.message === 'Copied bars 2–2 (active track)' && f.clip?.track === 0, JSON.stringify(f));
  await page.evaluate(() => window.__quorvalinPage.editorDoc.setCursor({ ...window.__quorvalinPage.editorDoc.cursor, bar: 3 }));
  await command('Bar', 'bar.paste');
  let d = await dialog();
  check('Paste Bars describes a one-track clipboard at the cursor bar, Insert and 1 to start',
    d?.title === 'Paste Bars' && d.hints[0] === '1 bar(s) of one track at bar 4.' && d.fields['paste-mode'] === 'insert' && d.fields['paste-times'] === '1'
      && d.labels.join() === 'Mode,Repetitions', JSON.stringify(d));
  await page.keyboard.press('Escape');
  await page.waitForSelector('.modal', { state: 'detached' });

  // Paste cases: the clipboard of bars 2-3 of the guitar fixture, pasted at bar 6.
  const pastes = [
    { name: 'Insert once', set: {}, bars: 10, frets: '1 2 3 4 5 2 3 6 7 8' },
    { name: 'Insert three times', set: { 'paste-times': 3 }, bars: 14, frets: '1 2 3 4 5 2 3 2 3 2 3 6 7 8' },
    { name: 'Replace twice past the end', set: { 'paste-mode': 'replace', 'paste-times': 2 }, bars: 9, frets: '1 2 3 4 5 2 3 2 3' },
  ];
  for (const p of pastes) {
    await load({ cursor: { bar: 1 } });
    await command('Bar', 'bar.copy');
    await setFields({ 'bar-to': 3 });
    await page.click('.modal .primary');
    await page.evaluate(() => window.__quorvalinPage.editorDoc.setCursor({ ...window.__quorvalinPage.editorDoc.cursor, bar: 5 }));
    const before = await print();
    const steps = (await info()).steps;
    await command('Bar', 'bar.paste');
    d = await dialog();
    await setFields(p.set);
    await page.locator('.modal #paste-times').focus();
    await page.keyboard.press('Enter');
    f = await info();
    check(`Paste Bars, ${p.name}: one undo step with the bars in place`,
      d?.hints[0] === '2 bar(s) of all tracks at bar 6.' && f.steps === steps + 1 && f.bars === p.bars && f.frets === p.frets, JSON.stringify({ hint: d?.hints, ...f }));
    await page.evaluate(() => window.__quorvalinPage.editorDoc.undo());
    check(`Paste Bars, ${p.name}: undo gives back the score`, (await print()) === before);
  }
  await command('Bar', 'bar.paste');
  for (const v of [0, 1000]) {
    await setFields({ 'paste-times': v });
    await page.click('.modal .primary');
    const held = await page.evaluate(() => ({ open: !!document.querySelector('.modal'), invalid: !document.querySelector('#paste-times')?.validity.valid }));
    check(`Paste Bars refuses ${v} repetitions`, held.open && held.invalid, JSON.stringify(held));
  }
  await page.keyboard.press('Escape');
  await page.waitForSelector('.modal', { state: 'detached' });

  // An all-tracks clipboard into a score with another number of tracks: the error box, nothing changed.
  await load({ cursor: { bar: 0 } });
  await command('Bar', 'bar.copy');
  await page.click('.modal .primary');
  await page.evaluate(() => {
    const { editorDoc, newScoreFor } = window.__quorvalinPage;
    const clip = editorDoc.clip;
    editorDoc.load(newScoreFor('band'));
    editorDoc.clip = clip;
  });
  const bandBefore = await print();
  const bandSteps = (await info()).steps;
  errorBoxes.length = 0;
  await command('Bar', 'bar.paste');
  d = await dialog();
  const box = page.waitForEvent('dialog', { timeout: 15000 }).catch(() => null);
  await page.click('.modal .primary');
  await box;
  f = await info();
  check('a refused paste shows its error box after the dialog closed and changes nothing',
    d?.hints[0] === '1 bar(s) of all tracks at bar 1.' && f.dialog === null && errorBoxes.join() === 'Bars of all tracks can only be pasted into a score with the same number of tracks.'
      && (await print()) === bandBefore && f.steps === bandSteps && f.clip?.track === 'all', JSON.stringify({ errorBoxes, ...f }));

  // 999 repetitions: the page answers again soon after; the time is printed.
  await load({ cursor: { bar: 0 } });
  await command('Bar', 'bar.copy');
  await page.click('.modal .primary');
  await command('Bar', 'bar.paste');
  await setFields({ 'paste-times': 999 });
  const took = await page.evaluate(async () => {
    const start = performance.now();
    document.querySelector('.modal .primary').click();
    const pasted = performance.now() - start;
    // until the page runs a task again: the score view's work included
    await new Promise((r) => setTimeout(r, 0));
    return { pasted, answered: performance.now() - start, bars: window.__quorvalinPage.editorDoc.score.masterBars.length };
  });
  console.log(`note: paste of 1 bar x 999 in Chromium: ${took.pasted.toFixed(0)} ms for the edit, the page answering again after ${took.answered.toFixed(0)} ms`);
  check('Paste Bars of 999 repetitions inserts 999 bars', took.bars === 1007, JSON.stringify(took));
  await page.evaluate(() => window.__quorvalinPage.editorDoc.undo());
}

/** Every dialog in a dark and a light theme at both window sizes; nothing may stick out of its frame. Then screenshots. */
export async function barDialogFit(page, url, check, runDir) {
  const { load, command } = await barPage(page, url);
  const opens = [
    ['copyBars', 'bar.copy'], ['cutBars', 'bar.cut'], ['clearBars', 'bar.clear'], ['pasteBars', 'bar.paste'],
    ['timeSig', 'bar.timeSig'], ['keySig', 'bar.keySig'], ['repeatClose', 'bar.repeatClose'], ['altEndings', 'bar.altEndings'],
  ];
  const bad = [];
  for (const theme of ['quorvalin', 'vinyl']) {
    await page.evaluate((t) => window.__quorvalinPage.appState().setView({ theme: t }), theme);
    for (const [w, h] of [[1400, 900], [900, 560]]) {
      await page.setViewportSize({ width: w, height: h });
      await load({ cursor: { bar: 2 } });
      await page.evaluate(() => window.__quorvalinPage.editorDoc.copy(1, 3, true));
      for (const [id, cmd] of opens) {
        await command('Bar', cmd);
        await page.waitForSelector('.modal');
        await settle(page);
        await page.screenshot({ path: join(runDir, `bar-dialog-${id}-${theme}-${w}x${h}.png`) });
        const fit = await page.evaluate(() => {
          const m = document.querySelector('.modal').getBoundingClientRect();
          const cut = [...document.querySelectorAll('.modal .field, .modal .hint, .modal h2, .modal button, .modal select')]
            .filter((e) => e.scrollWidth > e.clientWidth + 1 || e.getBoundingClientRect().right > m.right + 0.5).map((e) => e.id || e.className || e.textContent);
          return { inside: m.left >= 0 && m.top >= 0 && m.right <= innerWidth && m.bottom <= innerHeight, cut };
        });
        if (!fit.inside || fit.cut.length) bad.push(`${id} ${theme} ${w}x${h}: ${JSON.stringify(fit)}`);
        await page.keyboard.press('Escape');
        await page.waitForSelector('.modal', { state: 'detached' });
      }
    }
  }
  check('every bar dialog lies inside the window with nothing cut off, in both themes and sizes', bad.length === 0, bad.join('; '));
  await page.evaluate(() => window.__quorvalinPage.appState().setView({ theme: 'quorvalin' }));
  await page.setViewportSize({ width: 1400, height: 900 });
}
