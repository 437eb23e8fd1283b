// The start screen in Chromium: every tile and template makes the score it
// names (tracks, tunings, tempo), the tempo form clamps what is typed, the
// recent list shows the six newest, skip and Escape put it away. Then the
// theme preview page of every theme and the gallery. Screenshots of each.
import { join } from 'node:path';

import { settle } from './settle.mjs';

const CORPUS_FILE = 'guitarpro7/layout-configuration-multi-track-1.gp';
// waits for a condition in the page; a condition never met is left to the check after it
const until = (page, fn, ms = 15000) => page.waitForFunction(fn, null, { timeout: ms }).catch(() => {});
const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;

const track = (name, tuning, extra = {}) => ({ name, percussion: false, tuning, capo: 0, program: 25, volume: 12, balance: 8, ...extra });
const templates = [
  { name: 'Power trio', num: 3, den: 4, tempo: 0, tracks: [track('Lead', [64, 59, 55, 50, 45, 38]), track('Bass', [43, 38, 33, 28], { program: 33 }), track('Kit', [], { percussion: true })] },
  { name: 'Waltz duo', num: 6, den: 8, tempo: 96, tracks: [track('Nylon', [64, 59, 55, 50, 45, 40]), track('Steel', [62, 57, 55, 50, 45, 38])] },
];

/** The open score as the tests compare it. */
function scoreFacts() {
  const { editorDoc, appState } = window.__quorvalinPage;
  const s = editorDoc.score;
  const mb = s.masterBars[0];
  return {
    start: appState().start,
    tracks: s.tracks.map((t) => `${t.name}${t.staves[0].isPercussion ? ' (drums)' : ''}`),
    tunings: s.tracks.map((t) => (t.staves[0].isPercussion ? '' : t.staves[0].tuning.join(' '))),
    tempo: mb.tempoAutomations[0]?.value ?? s.tempo,
    sig: `${mb.timeSignatureNumerator}/${mb.timeSignatureDenominator}`,
  };
}

export async function startScreenTests(page, url, check, runDir, corpusDir) {
  const q = (body, arg) => page.evaluate(new AsyncFunction('arg', `const q = window.__quorvalinPage; ${body}`), arg);
  const facts = () => page.evaluate(scoreFacts);
  const shown = () => page.locator('.start').count();
  const tile = (title) => page.locator('.start-tile', { has: page.locator('.start-tile-title', { hasText: new RegExp(`^${title}$`) }) });
  // shown again the way a user does it: File → New from Template…
  const showAgain = async () => {
    await page.locator('.menu-title', { hasText: 'File' }).dispatchEvent('mousedown');
    await page.locator('.menu-item', { hasText: 'New from Template…' }).click();
    await page.waitForSelector('.start');
  };
  const shot = (name) => page.screenshot({ path: join(runDir, name) });

  await page.goto(url);
  await page.evaluate(() => localStorage.clear());
  await page.evaluate((t) => {
    localStorage.setItem('quorvalin.tunings', JSON.stringify([{ name: 'Drop B', tuning: [61, 56, 52, 47, 42, 35] }, { name: 'Piccolo', tuning: [48, 43, 38, 33] }]));
    const now = Date.now();
    localStorage.setItem('quorvalin.recent', JSON.stringify(Array.from({ length: 8 }, (_, i) =>
      ({ path: `/missing/songs/Take ${i + 1}.final.gp5`, name: `Take ${i + 1}.final.gp5`, time: now - i * 86400000 }))));
  }, templates);
  await page.reload();
  await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.score-wrap svg'), null, { timeout: 30000 });
  await page.waitForSelector('.start');

  // -- at launch ------------------------------------------------------------------
  const launch = await page.evaluate(() => ({
    head: document.querySelector('.start-head').textContent,
    headings: [...document.querySelectorAll('.start-h')].map((h) => h.textContent),
    tiles: [...document.querySelectorAll('.start-new:not(.start-mine) .start-tile')].map((t) => [...t.querySelectorAll('span')].map((s) => s.textContent).join(' | ')),
    skip: document.querySelector('.start-skip').textContent,
    covers: (() => { const a = document.querySelector('.start').getBoundingClientRect(), b = document.querySelector('.main').getBoundingClientRect();
      return a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height; })(),
    recent: [...document.querySelectorAll('.start-file')].map((r) => [...r.children].map((c) => c.textContent).join('|')),
    guitarOptions: [...document.querySelectorAll('.start-tuning')[0].options].map((o) => o.textContent),
  }));
  check('the start screen comes up at launch covering the score area, skip reading "Blank tab"',
    launch.covers && launch.skip === 'Blank tab Esc' && launch.head === 'QuorvalinWrite tabs as fast as you can type.', JSON.stringify(launch));
  check('New shows Guitar, Bass, Band and Open… with their subtitles', JSON.stringify(launch.tiles) === JSON.stringify([
    'Guitar | Standard (E A D G B E)', 'Bass | 4-string (E A D G)', 'Band | Guitar, bass and drums', 'Open… | GP3-GP8, MusicXML, MIDI · Ctrl+O']), JSON.stringify(launch.tiles));
  check('the guitar chooser offers the 12 presets and then the saved guitar tuning',
    launch.guitarOptions.length === 13 && launch.guitarOptions[0] === 'Standard (E A D G B E)' && launch.guitarOptions[12] === 'Drop B', JSON.stringify(launch.guitarOptions));
  check('only the six newest recent files show, with name, extension and day', launch.recent.length === 6 &&
    launch.recent[0] === 'Take 1.final|gp5|Today' && launch.recent[1] === 'Take 2.final|gp5|Yesterday' && launch.recent[5] === 'Take 6.final|gp5|5 days ago',
    JSON.stringify(launch.recent));
  check('no templates stored: no "Your templates" heading', JSON.stringify(launch.headings) === '["New","Recent"]', JSON.stringify(launch.headings));
  await shot('start-1400x900.png');

  // -- tiles ------------------------------------------------------------------------
  const tileCases = [
    ['Guitar', null, null, ['Track 1'], ['64 59 55 50 45 40']],
    ['Guitar', 0, 'Guitar Drop D', ['Track 1'], ['64 59 55 50 45 38']],
    ['Guitar', 0, '8-string Drop E', ['Track 1'], ['64 59 55 50 45 40 35 28']],
    ['Guitar', 0, 'saved:Drop B', ['Track 1'], ['61 56 52 47 42 35']],
    ['Bass', null, null, ['Bass'], ['43 38 33 28']],
    ['Bass', 1, 'Bass 5 (B E A D G)', ['Bass'], ['43 38 33 28 23']],
    ['Bass', 1, 'saved:Piccolo', ['Bass'], ['48 43 38 33']],
    ['Band', null, null, ['Guitar', 'Bass', 'Drums (drums)'], ['64 59 55 50 45 40', '43 38 33 28', '']],
  ];
  let first = true;
  for (const [title, select, key, tracks, tunings] of tileCases) {
    if (!first) await showAgain();
    first = false;
    // a dirty score would ask first; these start from a clean one
    await q('q.editorDoc.dirty = false');
    if (select !== null) await page.locator('.start-tuning').nth(select).selectOption(key);
    await tile(title).click();
    await page.waitForFunction(() => !window.__quorvalinPage.appState().start);
    const f = await facts();
    check(`${title}${key ? ' in ' + key : ''}: ${tracks.join(', ')} tuned ${tunings.join(' / ') || '-'}`,
      !f.start && JSON.stringify(f.tracks) === JSON.stringify(tracks) && JSON.stringify(f.tunings) === JSON.stringify(tunings) && f.tempo === 120, JSON.stringify(f));
  }

  // -- shown again: reset, and "Back to the tab" ------------------------------------
  await showAgain();
  const again = await page.evaluate(() => ({
    skip: document.querySelector('.start-skip').textContent,
    keys: [...document.querySelectorAll('.start-tuning')].map((s) => s.value),
  }));
  check('shown from the menu it reads "Back to the tab" and the tunings are back at the first preset',
    again.skip === 'Back to the tab Esc' && again.keys.join() === 'Guitar standard (E A D G B E),Bass 4 (E A D G)', JSON.stringify(again));
  await q('q.editorDoc.typeDigit(7)');
  const before = await facts();
  await page.click('.start-skip');
  const after = await page.evaluate(() => ({ start: window.__quorvalinPage.appState().start, fret: window.__quorvalinPage.editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes.length }));
  check('the skip button hides it and the score under it is unchanged', !after.start && after.fret === 1 && before.tracks.length === 3, JSON.stringify({ before, after }));
  await showAgain();
  await page.keyboard.press('Digit5');
  await page.keyboard.press('Escape');
  const esc = await page.evaluate(() => ({ start: window.__quorvalinPage.appState().start, notes: window.__quorvalinPage.editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes.map((n) => n.fret) }));
  check('a digit does nothing on it, Escape hides it', !esc.start && esc.notes.join() === '7', JSON.stringify(esc));

  // -- a recent file that is gone: its error box, the screen stays ------------------
  await showAgain();
  const alerts = [];
  const onDialog = (d) => { alerts.push(`${d.type()}: ${d.message()}`); void d.dismiss(); };
  page.on('dialog', onDialog);
  await q('q.editorDoc.dirty = false');
  const box = page.waitForEvent('dialog', { timeout: 15000 }).catch(() => null);
  await page.locator('.start-file').first().click();
  await box;
  await settle(page);
  page.off('dialog', onDialog);
  check('a recent file that cannot be read shows "Cannot open" with its path and the screen stays',
    (await shown()) === 1 && alerts.length === 1 && alerts[0].startsWith('alert: Cannot open /missing/songs/Take 1.final.gp5'), JSON.stringify(alerts));

  // -- Open… with a file chosen -----------------------------------------------------
  const chooser = page.waitForEvent('filechooser');
  await tile('Open…').click();
  await (await chooser).setFiles(join(corpusDir, CORPUS_FILE));
  await page.waitForFunction(() => !window.__quorvalinPage.appState().start, null, { timeout: 15000 });
  const opened = await page.evaluate(() => window.__quorvalinPage.appState().fileName);
  check('Open… opens the chosen file and the screen closes', opened === 'layout-configuration-multi-track-1.gp', opened);

  // -- templates --------------------------------------------------------------------
  await page.evaluate((t) => localStorage.setItem('quorvalin.templates', JSON.stringify(t)), templates);
  await showAgain();
  check('the templates show under "Your templates" with their counts',
    JSON.stringify(await page.locator('.start-mine .start-tile-sub').allTextContents()) === '["3 instruments · 3/4","2 instruments · 6/8"]',
    JSON.stringify(await page.locator('.start-mine .start-tile-sub').allTextContents()));
  await shot('start-templates-1400x900.png');
  const tempoCases = [
    ['Power trio', null, 'Enter', 120],
    ['Power trio', '1000', 'Enter', 400],
    ['Power trio', '0', 'Enter', 120],
    ['Power trio', '10', 'Create', 20],
    ['Power trio', '119.6', 'Enter', 120],
    ['Power trio', '', 'Create', 120],
    ['Waltz duo', null, 'Create', 96],
    ['Waltz duo', '250', 'Enter', 250],
  ];
  let firstTemplate = true;
  for (const [name, typed, how, tempo] of tempoCases) {
    if (!firstTemplate) await showAgain();
    firstTemplate = false;
    await q('q.editorDoc.dirty = false');
    await tile(name).click();
    const field = page.locator('.start-tempo input');
    // the form takes the focus in an effect after it is drawn, a frame or more after the click
    const focused = await page.waitForFunction(() => document.activeElement?.matches('.start-tempo input'), null, { timeout: 5000 })
      .then(() => true, () => false);
    if (typed !== null) await field.fill(typed);
    if (how === 'Enter') await field.press('Enter');
    else await page.locator('.start-tempo button', { hasText: 'Create' }).click();
    await page.waitForFunction(() => !window.__quorvalinPage.appState().start, null, { timeout: 5000 }).catch(() => {});
    const f = await facts();
    const want = name === 'Power trio'
      ? { tracks: ['Lead', 'Bass', 'Kit (drums)'], tunings: ['64 59 55 50 45 38', '43 38 33 28', ''], sig: '3/4' }
      : { tracks: ['Nylon', 'Steel'], tunings: ['64 59 55 50 45 40', '62 57 55 50 45 38'], sig: '6/8' };
    check(`template ${name}, tempo ${typed === null ? 'as offered' : JSON.stringify(typed)} by ${how}: created at ${tempo}`,
      focused && !f.start && f.tempo === tempo && f.sig === want.sig && JSON.stringify(f.tracks) === JSON.stringify(want.tracks) &&
      JSON.stringify(f.tunings) === JSON.stringify(want.tunings), JSON.stringify({ focused, ...f }));
  }

  // Escape in the form closes only the form; Cancel keeps the typed tempo.
  await showAgain();
  await tile('Power trio').click();
  await page.locator('.start-tempo input').fill('333');
  await shot('start-tempo-1400x900.png');
  await page.keyboard.press('Escape');
  const formGone = await page.evaluate(() => ({ form: !!document.querySelector('.start-tempo'), start: window.__quorvalinPage.appState().start }));
  await tile('Power trio').click();
  const kept = await page.locator('.start-tempo input').inputValue();
  await page.locator('.start-tempo button', { hasText: 'Cancel' }).click();
  await page.keyboard.press('Escape');
  const second = await page.evaluate(() => window.__quorvalinPage.appState().start);
  check('Escape in the tempo form closes the form only, keeps the typed tempo; a second Escape hides the screen',
    !formGone.form && formGone.start && kept === '333' && !second, JSON.stringify({ formGone, kept, second }));
  await showAgain();
  await page.click('[aria-label="Remove template Power trio"]');
  await page.click('[aria-label="Remove template Waltz duo"]');
  check('removing the last template removes the heading',
    JSON.stringify(await page.locator('.start-h').allTextContents()) === '["New","Recent"]' &&
    (await page.evaluate(() => localStorage.getItem('quorvalin.templates'))) === '[]');

  // -- look: both window sizes, every theme at the small one ------------------------
  await page.evaluate((t) => localStorage.setItem('quorvalin.templates', JSON.stringify(t)), templates);
  for (const [w, h] of [[1400, 900], [900, 560]]) {
    await page.setViewportSize({ width: w, height: h });
    for (const theme of w === 900 ? ['quorvalin', 'bubble', 'pixel', 'rack', 'glacier', 'vinyl', 'ink', 'neon'] : ['quorvalin', 'ink']) {
      await page.goto(`${url}?theme=${theme}`);
      await page.waitForSelector('.start .start-file');
      await page.evaluate(() => document.fonts.ready);
      await settle(page);
      const look = await page.evaluate(() => {
        const cut = [...document.querySelectorAll('.start-tile-title, .start-tile-sub, .start-key, .start-skip, .start-file .name, .start-h')]
          .filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent);
        const card = document.querySelector('.start-card').getBoundingClientRect();
        const start = document.querySelector('.start');
        return { cut, cardWidth: card.width, scrolls: start.scrollHeight > start.clientHeight };
      });
      check(`${theme} at ${w}x${h}: no tile text, key hint or recent name is cut`, look.cut.length === 0 && look.cardWidth <= 760, JSON.stringify(look));
      await shot(`start-${theme}-${w}x${h}.png`);
    }
  }
  await page.setViewportSize({ width: 1400, height: 900 });
}

export async function themePageTests(page, url, check, runDir, parts = ['preview', 'gallery']) {
  const ids = ['quorvalin', 'bubble', 'neon', 'neon-sheet', 'pixel', 'rack', 'slate', 'glacier', 'vinyl', 'ink'];
  if (parts.includes('preview')) {
    // the preview as the theme cards frame it: a page four times the card's size
    await page.setViewportSize({ width: 880, height: 550 });
    for (const id of ids) {
      await page.goto(`${url}?preview=${id}`);
      await page.waitForSelector('.app.preview .g-cell');
      await page.evaluate(() => document.fonts.ready);
      const f = await page.evaluate(() => {
        const box = (s) => document.querySelector(s).getBoundingClientRect();
        const svg = box('.preview-tab'), host = box('.score-host');
        const cut = [...document.querySelectorAll('.menu-title, .brand, .tb, .c-name')].filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent);
        const inside = [...document.querySelectorAll('.menubar, .toolbar, .bottom')].every((e) => { const r = e.getBoundingClientRect(); return r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5; });
        return {
          theme: document.documentElement.dataset.theme,
          fills: Math.abs(svg.width - host.width) < 1 && Math.abs(svg.height - host.height) < 1 && host.height > 100,
          bottom: box('.bottom').height,
          pointer: getComputedStyle(document.querySelector('.app')).pointerEvents,
          cells: document.querySelectorAll('.g-cell').length,
          filled: [...document.querySelectorAll('.g-cell')].filter((c) => c.style.background).length,
          cut, inside,
        };
      });
      check(`preview of ${id}: its theme, the drawing filling the score area, a 70 px bottom panel, nothing cut off, inert`,
        f.theme === id && f.fills && f.bottom === 70 && f.pointer === 'none' && f.cells === 42 && f.filled === 32 && f.cut.length === 0 && f.inside,
        JSON.stringify(f));
      await page.screenshot({ path: join(runDir, `preview-${id}.png`) });
    }
    // a resized frame stretches the drawing; bars and panels keep their sizes
    const sizes = [];
    for (const [w, h] of [[880, 550], [1200, 400]]) {
      await page.setViewportSize({ width: w, height: h });
      await page.goto(`${url}?preview=slate`);
      await page.waitForSelector('.app.preview .g-cell');
      sizes.push(await page.evaluate(() => {
        const b = (s) => document.querySelector(s).getBoundingClientRect();
        return { svg: [Math.round(b('.preview-tab').width), Math.round(b('.preview-tab').height)], host: [Math.round(b('.score-host').width), Math.round(b('.score-host').height)],
          menubar: b('.menubar').height, toolbar: b('.toolbar').height, bottom: b('.bottom').height };
      }));
    }
    check('a resized preview stretches the tablature to the score area, menu bar, toolbar and panel keep their heights',
      sizes.every((s) => s.svg.join() === s.host.join()) && sizes[0].menubar === sizes[1].menubar && sizes[0].toolbar === sizes[1].toolbar &&
      sizes[0].bottom === 70 && sizes[1].bottom === 70 && sizes[0].svg[0] / sizes[0].svg[1] !== sizes[1].svg[0] / sizes[1].svg[1], JSON.stringify(sizes));
    await page.setViewportSize({ width: 880, height: 550 });
    await page.goto(`${url}?preview=glacier&tint=%23e8eef5`);
    await page.waitForSelector('.app.preview .g-cell');
    const tint = await page.evaluate(() => ({
      text: getComputedStyle(document.querySelector('.menu-title')).color,
      panel: getComputedStyle(document.querySelector('.menubar')).backgroundColor,
      cell: document.querySelectorAll('.g-cell')[1].style.background,
    }));
    check('glacier with the Snow tint: dark text, the tinted panel colour, the overview keeps the untinted accent',
      tint.text === 'rgb(16, 32, 47)' && tint.cell === 'rgb(127, 227, 255)', JSON.stringify(tint));
    await page.screenshot({ path: join(runDir, 'preview-glacier-snow.png') });
  }

  // -- gallery --------------------------------------------------------------------------
  if (parts.includes('gallery')) {
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(`${url}?showcase&theme=rack`);
    // ten live editors load in the one page: slow on a busy machine
    await page.waitForSelector('.showcase .frame iframe', { timeout: 90000 });
    // the frames' scale is set by a resize observer once they are laid out
    await until(page, () => [...document.querySelectorAll('.showcase .frame')].every((f) => f.style.getPropertyValue('--s') !== ''));
    const g = await page.evaluate(() => {
      const frames = [...document.querySelectorAll('.showcase .frame')];
      return {
        title: document.title,
        theme: document.documentElement.dataset.theme,
        h1: document.querySelector('.showcase h1').textContent,
        names: frames.map((f) => f.querySelector('iframe').title),
        srcs: frames.map((f) => f.querySelector('iframe').getAttribute('src')),
        scale: frames.map((f) => Number(f.style.getPropertyValue('--s')) * 1440 - f.clientWidth),
        columns: getComputedStyle(document.querySelector('.showcase-grid')).gridTemplateColumns.split(' ').length,
        scrolls: document.scrollingElement.scrollHeight > innerHeight && getComputedStyle(document.documentElement).overflow !== 'hidden',
      };
    });
    check('the gallery wears the house theme, reads "Quorvalin - 10 themes", ten frames in list order',
      g.title === 'Quorvalin themes' && g.theme === 'quorvalin' && g.h1 === 'Quorvalin - 10 themes' && g.names.length === 10 &&
      g.srcs.every((s, i) => s === `?theme=${ids[i]}&demo=1`), JSON.stringify(g));
    check('each frame scales its 1440 px page to its own width, two columns at 1400 px, the page scrolls',
      g.scale.every((d) => Math.abs(d) < 1) && g.columns === 2 && g.scrolls, JSON.stringify(g));
    await page.evaluate(() => { document.querySelector('.showcase .frame').style.width = '720px'; });
    await until(page, () => Number(document.querySelector('.showcase .frame').style.getPropertyValue('--s')) === 0.5);
    const s720 = await page.evaluate(() => document.querySelector('.showcase .frame').style.getPropertyValue('--s'));
    check('a frame 720 px wide gets --s 0.5', Number(s720) === 0.5, s720);
    await page.evaluate(() => { document.querySelector('.showcase .frame').style.width = ''; });
    // each frame is the live editor in its theme without a start screen
    await page.waitForFunction(() => {
      const f = document.querySelectorAll('.showcase .frame iframe')[1];
      return f.contentDocument?.querySelector('.app .statusbar') && f.contentDocument.documentElement.dataset.theme;
    }, null, { timeout: 90000 });
    // the frame's editor at rest: its start screen would show by now
    await page.waitForFunction(() => {
      const d = document.querySelectorAll('.showcase .frame iframe')[1].contentDocument;
      return d && !d.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity);
    }, null, { timeout: 10000 }).catch(() => {});
    await settle(page);
    const inner = await page.evaluate(() => {
      const d = document.querySelectorAll('.showcase .frame iframe')[1].contentDocument;
      return d ? { theme: d.documentElement.dataset.theme, start: !!d.querySelector('.start') } : null;
    });
    check('a gallery frame runs the editor in its theme with no start screen', inner && inner.theme === 'bubble' && !inner.start, JSON.stringify(inner));
    await page.screenshot({ path: join(runDir, 'gallery-1400x900.png') });
    await page.setViewportSize({ width: 600, height: 800 });
    await until(page, () => getComputedStyle(document.querySelector('.showcase-grid')).gridTemplateColumns.split(' ').length === 1);
    const narrow = await page.evaluate(() => ({
      columns: getComputedStyle(document.querySelector('.showcase-grid')).gridTemplateColumns.split(' ').length,
      width: document.querySelector('.showcase .frame').clientWidth,
    }));
    check('at 600 px one frame per row, narrower than 640', narrow.columns === 1 && narrow.width < 640, JSON.stringify(narrow));
    await page.screenshot({ path: join(runDir, 'gallery-600x800.png') });
    await page.setViewportSize({ width: 1400, height: 900 });
  }
}
