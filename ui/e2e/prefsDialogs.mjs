// Preferences, Keyboard Shortcuts, About and Recent Files in Chromium: each
// opened from its command, each control applied at once and stored where it
// belongs, Close and Escape changing nothing further; then every dialog
// drawn in a dark and a light theme at both window sizes.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
import { settle } from './settle.mjs';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Everything a dialog could change outside itself.
const recentList = [
  { path: '/home/ana/Songs/Riff.gp', name: 'Riff.gp', time: Date.UTC(2026, 0, 2, 10, 30) },
  { path: '/srv/tabs/Solo Night.gp5', name: 'Solo Night.gp5', time: Date.UTC(2025, 5, 1, 8, 0) },
  '/home/ana/songs/old/Bare Tune.gp',
];

function snapshot() {
  const { appState, editorDoc } = window.__quorvalinPage;
  const s = appState();
  const storage = {};
  for (let i = 0; i < localStorage.length; i++) storage[localStorage.key(i)] = localStorage.getItem(localStorage.key(i));
  return JSON.stringify({ view: s.view, player: s.player, storage, revision: editorDoc.revision, undo: editorDoc.history?.undoStack?.length ?? null });
}

export async function prefsDialogTests(page, url, check, runDir) {
  const popups = [];
  // the band's pages are outside addresses: answered here, never fetched
  await page.context().route(/^https?:\/\/(?!127\.0\.0\.1)/, (r) => r.fulfill({ status: 200, contentType: 'text/plain', body: 'outside page' }));
  page.context().on('page', (p) => popups.push(p));
  const alerts = [];
  page.on('dialog', (d) => {
    alerts.push(d.message());
    d.accept().catch(() => {});
  });

  await page.goto(url);
  await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.app .statusbar'), null, { timeout: 30000 });
  await page.keyboard.press('Escape');
  const app = () => page.evaluate(() => {
    const s = window.__quorvalinPage.appState();
    return { dialog: s.dialog, view: s.view, player: s.player, stored: JSON.parse(localStorage.getItem('quorvalin.view') ?? 'null') };
  });
  const snap = () => page.evaluate(snapshot);
  const setView = (v) => page.evaluate((x) => window.__quorvalinPage.appState().setView(x), v);
  const texts = (sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
  const tab = (name) => page.click(`.modal .tabs button:text-is("${name}")`);

  // ---- Preferences --------------------------------------------------------------------
  const revision = await page.evaluate(() => window.__quorvalinPage.editorDoc.revision);
  await page.keyboard.press('F7');
  await page.waitForSelector('.modal');
  let facts = await page.evaluate(() => ({
    dialog: window.__quorvalinPage.appState().dialog,
    title: document.querySelector('.modal h2').textContent,
    wide: document.querySelector('.modal').classList.contains('wide'),
    tabs: [...document.querySelectorAll('.modal .tabs button')].map((b) => b.textContent + (b.classList.contains('on') ? '*' : '')),
    actions: [...document.querySelectorAll('.modal-actions button')].map((b) => b.textContent),
    focus: document.activeElement?.tagName,
  }));
  check('F7 opens Preferences, wide, on Appearance, with one Close button and the focus on the frame',
    facts.dialog === 'preferences' && facts.title === 'Preferences' && facts.wide && facts.tabs.join() === 'Appearance*,Sound,Display,Editing'
      && facts.actions.join() === 'Close' && facts.focus === 'FORM', JSON.stringify(facts));

  const cards = await page.$$eval('.theme-card', (cs) => cs.map((c) => ({
    id: c.dataset.id, sel: c.classList.contains('sel'), name: c.querySelector('b').textContent,
    note: c.querySelector('small').textContent, src: c.querySelector('iframe').getAttribute('src'),
    title: c.querySelector('iframe').title, tab: c.querySelector('iframe').tabIndex,
  })));
  const themeIds = ['quorvalin', 'bubble', 'neon', 'neon-sheet', 'pixel', 'rack', 'slate', 'glacier', 'vinyl', 'ink'];
  check('ten theme cards in list order, each with its live preview out of keyboard reach, the current one marked',
    cards.map((c) => c.id).join() === themeIds.join() && cards.every((c) => c.src === `preview.html?preview=${c.id}` && c.title === c.name && c.tab === -1 && c.note)
      && cards.filter((c) => c.sel).map((c) => c.id).join() === 'quorvalin', JSON.stringify(cards.slice(0, 2)));
  check('the tint row stands only under Glacier Glass', (await page.$$('.tint-row')).length === 0);

  const modalBg = () => page.evaluate(() => getComputedStyle(document.querySelector('.modal')).backgroundColor);
  const darkBg = await modalBg();
  await page.click('.theme-card[data-id="bubble"]');
  let s = await app();
  const applied = await page.evaluate(() => document.documentElement.dataset.theme);
  check('a click on a card stores the theme and applies it at once, the dialog included',
    s.view.theme === 'bubble' && s.stored.theme === 'bubble' && applied === 'bubble' && (await modalBg()) !== darkBg
      && (await page.$$eval('.theme-card.sel', (c) => c.map((x) => x.dataset.id))).join() === 'bubble', `${s.view.theme} ${applied} ${darkBg}`);

  await page.click('.theme-card[data-id="glacier"]');
  await page.waitForSelector('.tint-row');
  const tints = () => page.$$eval('.tint-row .tint', (ts) => ts.map((t) => `${t.dataset.tip}${t.classList.contains('sel') ? '*' : ''}`).join());
  check('choosing Glacier Glass shows the tint row at once, Ice marked while no tint is stored',
    (await tints()) === 'Ice*,Aurora,Rose,Mint,Amber,Graphite,Snow,Any colour'
      && (await page.textContent('.tint-row > span')) === 'Glacier Glass panel colour', await tints());
  const tintCases = [
    ['Snow', async () => page.click('.tint[data-tip="Snow"]'), '#e8eef5', 'Snow*'],
    ['Ice', async () => page.click('.tint[data-tip="Ice"]'), null, 'Ice*'],
    ['Aurora', async () => page.click('.tint[data-tip="Aurora"]'), '#2a1f5c', 'Aurora*'],
    ['the colour chooser with the Ice colour', async () => page.fill('.tint.custom', '#14283c'), '#14283c', 'Ice*'],
    ['the colour chooser with any colour', async () => page.fill('.tint.custom', '#336699'), '#336699', ''],
  ];
  for (const [name, act, want, marked] of tintCases) {
    await act();
    s = await app();
    const t = await tints();
    const glacierSrc = await page.getAttribute('.theme-card[data-id="glacier"] iframe', 'src');
    const otherSrc = await page.getAttribute('.theme-card[data-id="quorvalin"] iframe', 'src');
    const panel = await page.evaluate(() => document.documentElement.style.getPropertyValue('--panel'));
    check(`tint from ${name}: stored as ${want}, marked, in the Glacier preview only, applied to the page`,
      s.view.glassTint === want && s.stored.glassTint === want && (marked ? t.includes(marked) : !t.includes('*'))
        && glacierSrc === (want ? `preview.html?preview=glacier&tint=${encodeURIComponent(want)}` : 'preview.html?preview=glacier') && otherSrc === 'preview.html?preview=quorvalin'
        && (want ? panel.startsWith('rgba(') && !panel.endsWith('0.45)') : panel === 'rgba(20,40,60,0.45)'),
      `${s.view.glassTint} ${t} ${glacierSrc} ${panel}`);
  }
  await setView({ theme: 'quorvalin', glassTint: null });
  await page.waitForSelector('.tint-row', { state: 'detached' });
  check('the theme changed elsewhere moves the mark and hides the tint row',
    (await page.$$eval('.theme-card.sel', (c) => c.map((x) => x.dataset.id))).join() === 'quorvalin');

  // check boxes on their tabs: the value after one click, and where it lives
  const boxes = [
    ['Sound', 'Playback during editing', 'player', 'playEdited', false],
    ['Sound', 'Metronome', 'player', 'metronome', true],
    ['Sound', 'Count down before playing', 'player', 'countIn', true],
    ['Sound', 'Play looped', 'player', 'looping', true],
    ['Sound', 'During playback, a click on a bar in the track overview plays from that bar', 'view', 'overviewClickPlays', false],
    ['Display', 'Standard notation', 'view', 'standardNotation', false],
    ['Display', 'Multitrack view', 'view', 'multitrack', true],
    ['Editing', 'Select notes and beats across bars', 'view', 'selection', true],
  ];
  for (const [tabName, caption, record, key, want] of boxes) {
    await tab(tabName);
    const row = page.locator('.modal label.field.check', { has: page.locator(`span:text-is("${caption}")`) });
    const boxFirst = await row.evaluate((l) => l.firstElementChild.tagName === 'INPUT' && l.firstElementChild.type === 'checkbox');
    await row.locator('input').click();
    s = await app();
    const where = record === 'view' ? s.stored?.[key] === want : playerKeysIn(s.stored).length === 0;
    check(`${tabName}: "${caption}" sets ${record}.${key} to ${want} at once${record === 'view' ? ', stored with the view' : ', not stored'}`,
      boxFirst && s[record][key] === want && where && (await row.locator('input').isChecked()) === want, JSON.stringify({ v: s[record][key], stored: s.stored?.[key] }));
  }
  const engine = await page.evaluate(() => {
    const e = window.__quorvalinPage.player.scoreEngine();
    return e ? { metronome: e.metronomeVolume, countIn: e.countInVolume, looping: e.isLooping } : null;
  });
  check('Metronome, count-in and looping reach the engine', engine === null || (engine.metronome === 1 && engine.countIn === 1 && engine.looping === true), JSON.stringify(engine));

  await tab('Sound');
  const outputs = await texts('.modal select option');
  check('in a browser the Output choice offers only the built-in synthesizer', outputs.join() === 'Built-in synthesizer (SoundFont)', outputs.join());
  await page.evaluate(() => localStorage.removeItem('quorvalin.output'));
  await page.selectOption('.modal select', 'builtin');
  await page.waitForFunction(() => localStorage.getItem('quorvalin.output') === 'builtin');
  check('choosing the output goes through the output choice: stored under quorvalin.output and in the player',
    (await app()).player.output === 'builtin');
  await page.evaluate(() => window.__quorvalinPage.appState().setPlayer({ metronome: false }));
  check('a player setting changed elsewhere shows at once', !(await page.isChecked('.modal label.field.check:has(span:text-is("Metronome")) input')));

  await tab('Display');
  await page.selectOption('.modal select', 'horizontal');
  s = await app();
  check('Scrolling: Horizontal sets and stores the layout', s.view.layout === 'horizontal' && s.stored.layout === 'horizontal',
    (await texts('.modal select option')).join());
  await page.selectOption('.modal select', 'page');
  const zoom = async () => ({ zoom: (await app()).view.zoom, stored: (await app()).stored.zoom, text: await page.textContent('.zoom-readout') });
  await page.focus('.modal input[type="range"]');
  const zoomCases = [
    ['two steps right', ['ArrowRight', 'ArrowRight'], 1.2, '120%'],
    ['Home', ['Home'], 0.5, '50%'],
    ['End', ['End'], 2, '200%'],
    ['one step left', ['ArrowLeft'], 1.9, '190%'],
  ];
  for (const [name, keys, want, text] of zoomCases) {
    for (const k of keys) await page.keyboard.press(k);
    const z = await zoom();
    check(`Zoom slider, ${name}: zoom ${want} stored as a number, reads ${text}`, z.zoom === want && z.stored === want && z.text === text, JSON.stringify(z));
  }
  check('the keys on the slider never reach the editor', (await page.evaluate(() => window.__quorvalinPage.appState().dialog)) === 'preferences');
  await setView({ zoom: 0.8 });
  check('a zoom changed elsewhere moves the slider', (await page.inputValue('.modal input[type="range"]')) === '0.8' && (await page.textContent('.zoom-readout')) === '80%');
  await setView({ zoom: 1 });

  await tab('Editing');
  const hints = await texts('.modal .prefs-tab .hint');
  check('the Editing hints name Ctrl+A, Ctrl+C, Ctrl+X and Ctrl+V',
    hints[0]?.includes('Shift+← / → to extend the selection, Ctrl+A to select the whole track, Esc to clear it. Ctrl+C, Ctrl+X and Ctrl+V copy, cut and paste')
      && hints[1] === 'Off: the classic behaviour - Shift+← / → jump between markers and Ctrl+C opens Copy Bars.', JSON.stringify(hints));
  await page.evaluate(() => window.__quorvalinPage.editorDoc.selectAll());
  const before = await page.evaluate(() => !!window.__quorvalinPage.editorDoc.selection);
  await page.click('.modal label.field.check input');
  s = await app();
  const after = await page.evaluate(() => window.__quorvalinPage.editorDoc.selection);
  check('switching selection across bars off drops the selection at once', before && after === null && s.view.selection === false && s.stored.selection === false);

  for (const [how, close] of [['Close', () => page.click('.modal-actions button')], ['Escape', () => page.keyboard.press('Escape')]]) {
    const was = await snap();
    await close();
    await page.waitForFunction(() => window.__quorvalinPage.appState().dialog === null, null, { timeout: 10000 }).catch(() => {});
    await settle(page);
    const now = await snap();
    check(`${how} closes Preferences and changes nothing further`, (await app()).dialog === null && now === was, now === was ? '' : `${was}\n${now}`);
    await page.keyboard.press('F7');
    await page.waitForSelector('.modal');
    check(`after ${how} it opens on Appearance again`, (await texts('.modal .tabs button.on')).join() === 'Appearance');
    await tab('Editing');
  }
  await page.keyboard.press('Escape');
  check('no Preferences control touched the score', (await page.evaluate(() => window.__quorvalinPage.editorDoc.revision)) === revision);

  // ---- Keyboard Shortcuts ---------------------------------------------------------------
  const shortcuts = async () => page.$$eval('.shortcut-groups section', (ss) => ss.map((sec) => ({
    title: sec.querySelector('h3').textContent,
    rows: [...sec.querySelectorAll('.shortcut')].map((r) => ({ id: r.dataset.id, label: r.firstElementChild.textContent, kbd: r.querySelector('.kbd').textContent })),
  })));
  await page.keyboard.press('F1');
  await page.waitForSelector('.shortcut-groups');
  let groups = await shortcuts();
  const row = (id) => groups.flatMap((g) => g.rows).find((r) => r.id === id);
  check('F1 opens Keyboard Shortcuts: five groups of 25, 14, 15, 3 and 16 rows with the hint',
    (await page.textContent('.modal h2')) === 'Keyboard Shortcuts'
      && groups.map((g) => `${g.title}:${g.rows.length}`).join() === 'Edition:25,Effects:14,Navigation:15,Sound:3,Misc.:16'
      && (await page.textContent('.modal .hint')) === 'Digits 0–9 enter the fret on the current string; two digits typed quickly make frets 10–30.',
    groups.map((g) => `${g.title}:${g.rows.length}`).join());
  const keyRows = [
    ['note.dot', 'Num *  .  Num .  Shift+8'],
    ['nav.right', '→  Enter  Num Enter'],
    ['edit.redo', 'Ctrl+Y  Ctrl+Shift+Z'],
    ['help.shortcuts', 'F1  Shift+/'],
    ['note.semitoneDown', 'Shift+−  Shift+Num −'],
    ['track.add', 'Ctrl+Shift+Ins  Ctrl+Alt+I'],
    ['fx.palmMute', 'P'],
  ];
  for (const [id, kbd] of keyRows) check(`the row of ${id} shows ${kbd}`, row(id)?.kbd === kbd, JSON.stringify(row(id)));
  check('no row for select.left, file.saveAs, options.preferences or file.recent',
    ['select.left', 'select.right', 'file.saveAs', 'file.newFromTemplate', 'options.preferences', 'file.recent'].every((id) => !row(id)));
  check('rows carry the command labels', row('fx.palmMute')?.label === 'Palm Mute' && row('edit.undo')?.label === 'Undo',
    JSON.stringify([row('fx.palmMute'), row('edit.undo')]));

  await page.evaluate(() => localStorage.setItem('quorvalin.keymap', JSON.stringify({
    'tools.scales': ['Mod+KeyK'], 'select.left': ['Alt+KeyQ'], 'fx.nothing': ['Alt+KeyW'], 'fx.slide': ['Shift+KeyQ', 'Alt+KeyS'],
  })));
  await page.keyboard.press('Escape');
  await page.keyboard.press('F1');
  await page.waitForSelector('.shortcut-groups');
  groups = await shortcuts();
  const misc = groups.find((g) => g.title === 'Misc.').rows.at(-1);
  const fx = groups.find((g) => g.title === 'Effects').rows;
  check('stored overrides show at once: Scales… joins Misc., an unknown id stands under its id, a rebound key replaces the default',
    misc.label === 'Scales…' && misc.kbd === 'Ctrl+K' && fx.at(-1).label === 'fx.nothing' && fx.at(-1).kbd === 'Alt+W'
      && fx[1].id === 'fx.slide' && fx[1].kbd === 'Shift+Q  Alt+S' && !row('select.left'),
    JSON.stringify({ misc, last: fx.at(-1), slide: fx[1] }));
  const was = await snap();
  await page.keyboard.press('Escape');
  check('Escape closes Keyboard Shortcuts and changes nothing', (await app()).dialog === null && (await snap()) === was);
  await page.evaluate(() => localStorage.removeItem('quorvalin.keymap'));

  // ---- About ------------------------------------------------------------------------------
  await page.click('.menu-title:text-is("Help")');
  await page.click('.menu-item[data-command="help.about"]');
  await page.waitForSelector('.about');
  const logo = () => page.evaluate(() => {
    const img = document.querySelector('.about-logo');
    const box = img.getBoundingClientRect();
    // drawn at its own proportions, whatever the height of the text beside it
    const kept = Math.abs(box.width / box.height - img.naturalWidth / img.naturalHeight) < 0.02;
    return { src: img.getAttribute('src'), shade: img.dataset.shade, alt: img.alt, loaded: img.complete && img.naturalWidth > 0 && kept };
  });
  await page.waitForFunction(() => document.querySelector('.about-logo').complete);
  facts = await page.evaluate(() => ({
    title: document.querySelector('.modal h2').textContent,
    heading: document.querySelector('.about-text h3').textContent,
    by: document.querySelector('.about-by').textContent,
    open: document.querySelector('.about-more').open,
    summary: document.querySelector('.about-more summary').textContent,
    legal: document.querySelector('.about-legal').textContent,
    actions: [...document.querySelectorAll('.modal-actions button')].map((b) => b.textContent).join(),
  }));
  check('Help → About opens About Quorvalin with its texts, More Info closed and the short legal line',
    facts.title === 'About Quorvalin' && facts.heading === 'By a guitarist, for guitarists' && facts.by === 'Lorvetan, Voldrake'
      && !facts.open && facts.summary === 'More Info' && facts.actions === 'Close'
      && facts.legal === '© 2026 the Quorvalin authors. Free software; see License. Third-party licenses', JSON.stringify(facts));
  const logoCases = [
    ['the house theme (text #f2efe8)', { theme: 'quorvalin', glassTint: null }, 'white'],
    ['Pixel Quest (text #1b1b1b)', { theme: 'pixel' }, 'black'],
    ['Glacier Glass (text #f2f8ff)', { theme: 'glacier', glassTint: null }, 'white'],
    ['Glacier Glass under Snow (text #10202f)', { theme: 'glacier', glassTint: '#e8eef5' }, 'black'],
    ['Glacier Glass back to no tint', { glassTint: null }, 'white'],
    ['Ink & Quill', { theme: 'ink' }, 'black'],
    ['Neon Arcade', { theme: 'neon' }, 'white'],
  ];
  for (const [name, v, shade] of logoCases) {
    await setView(v);
    await page.waitForFunction((sh) => document.querySelector('.about-logo').dataset.shade === sh, shade, { timeout: 3000 }).catch(() => {});
    await page.waitForFunction(() => document.querySelector('.about-logo').complete);
    const l = await logo();
    check(`About under ${name} shows the ${shade} logo`, l.shade === shade && l.src.includes(`voldrake-${shade}-`) && l.loaded && l.alt === 'Voldrake', JSON.stringify(l));
  }
  await setView({ theme: 'quorvalin', glassTint: null });

  await page.click('.about-more summary');
  const links = await page.$$eval('.about-links button', (bs) => bs.map((b) => ({
    text: b.textContent, tip: b.dataset.tip, cls: b.className, icon: b.querySelector('svg')?.getAttribute('aria-hidden') ?? null,
    iconSize: b.querySelector('svg') ? `${b.querySelector('svg').getBoundingClientRect().width}x${b.querySelector('svg').getBoundingClientRect().height}` : null,
  })));
  check('More Info opens on three service buttons with 16 x 16 icons hidden from assistive technology, then All links',
    links.length === 4 && links.slice(0, 3).every((l) => l.cls === 'small about-link' && l.icon === 'true' && l.iconSize === '16x16' && /^https:\/\//.test(l.tip))
      && links[3].text === 'All links' && links[3].icon === null, JSON.stringify(links));
  for (const l of links) {
    popups.length = 0;
    await page.click(`.about-links button[data-tip="${l.tip}"]`);
    await page.waitForFunction(() => true);
    for (let i = 0; i < 400 && !popups.length; i++) await sleep(50);
    const p = popups[0];
    let where = null, opener = null;
    if (p) {
      await p.waitForLoadState('domcontentloaded').catch(() => {});
      where = p.url();
      opener = await p.evaluate(() => window.opener === null).catch(() => null);
      await p.close();
    }
    check(`"${l.text}" opens ${l.tip} in a new tab without an opener`, where?.replace(/\/$/, '') === l.tip.replace(/\/$/, '') && opener === true, `${where} ${opener}`);
  }
  for (const [label, file] of [['License', 'LICENSE'], ['Third-party licenses', 'THIRD-PARTY-LICENSES.txt']]) {
    popups.length = 0;
    await page.click(`.about-legal button:text-is("${label}")`);
    const body = await page.waitForFunction(() => document.querySelector('.about-licence')?.textContent, null, { timeout: 3000 })
      .then((h) => h.jsonValue(), () => null);
    // a tab that must not open has no sign: none has after a while
    await sleep(300);
    const want = readFileSync(join(root, file), 'utf8');
    check(`"${label}" shows the program's ${file} inside the dialog, no new tab`, body === want && popups.length === 0, (body ?? 'nothing').slice(0, 80));
    await page.click(`.about-legal button:text-is("${label}")`);
  }
  const aboutWas = await snap();
  await page.click('.modal-actions button');
  check('Close closes About and changes nothing', (await app()).dialog === null && (await snap()) === aboutWas);

  // ---- Recent Files -------------------------------------------------------------------------
  await page.evaluate((l) => localStorage.setItem('quorvalin.recent', JSON.stringify(l)), recentList);
  const recent = () => page.evaluate(() => ({
    title: document.querySelector('.modal h2')?.textContent,
    hint: document.querySelector('.modal-body > .hint')?.textContent,
    rows: [...document.querySelectorAll('.recent-row')].map((r) => {
      const b = r.querySelector('.list-item');
      return { tip: b.dataset.tip, name: b.querySelector('b').textContent, folder: b.querySelector('.folder').textContent, time: b.querySelector('.time').textContent };
    }),
    empty: document.querySelector('.modal-body > p.hint:last-child')?.textContent,
    clear: !!document.querySelector('.modal .field button.small'),
    stored: JSON.parse(localStorage.getItem('quorvalin.recent') ?? 'null'),
    focus: document.activeElement?.className,
  }));
  await page.keyboard.press('Control+Shift+KeyO');
  await page.waitForSelector('.modal .recent-find');
  let r = await recent();
  const localTime = await page.evaluate((t) => new Date(t).toLocaleString(), recentList[0].time);
  check('Ctrl+Shift+O opens Recent Files (3/50) with the browser hint first and the focus in Find',
    r.title === 'Recent Files (3/50)' && r.hint === 'In the browser files have no path; the recent list fills up in the desktop app.'
      && r.focus === 'recent-find' && (await page.getAttribute('.recent-find', 'placeholder')) === 'Name or folder' && r.clear, JSON.stringify(r));
  check('rows in stored order with name, folder and local time; an entry of the older form has no time',
    JSON.stringify(r.rows) === JSON.stringify([
      { tip: '/home/ana/Songs/Riff.gp', name: 'Riff.gp', folder: '/home/ana/Songs/', time: localTime },
      { tip: '/srv/tabs/Solo Night.gp5', name: 'Solo Night.gp5', folder: '/srv/tabs/', time: r.rows[1]?.time },
      { tip: '/home/ana/songs/old/Bare Tune.gp', name: 'Bare Tune.gp', folder: '/home/ana/songs/old/', time: '' },
    ]) && r.rows[1].time !== '', JSON.stringify(r.rows));
  const findCases = [
    ['SONGS', ['Riff.gp', 'Bare Tune.gp'], null],
    ['night', ['Solo Night.gp5'], null],
    ['/srv/', ['Solo Night.gp5'], null],
    ['zzz', [], 'No recent files match.'],
    ['', ['Riff.gp', 'Solo Night.gp5', 'Bare Tune.gp'], null],
  ];
  for (const [text, names, empty] of findCases) {
    await page.fill('.recent-find', text);
    r = await recent();
    check(`Find "${text}" shows ${names.length ? names.join(', ') : 'nothing'}, the title still counting 3`,
      r.rows.map((x) => x.name).join() === names.join() && r.title === 'Recent Files (3/50)' && (empty === null || r.empty === empty), JSON.stringify(r.rows.map((x) => x.name)) + r.empty);
  }
  await page.click('.recent-row:nth-child(2) button.small');
  r = await recent();
  check('✕ removes that path from the stored list at once and reloads the list',
    r.title === 'Recent Files (2/50)' && r.rows.map((x) => x.name).join() === 'Riff.gp,Bare Tune.gp' && r.focus === 'recent-find'
      && r.stored.map((e) => (typeof e === 'string' ? e : e.path)).join() === '/home/ana/Songs/Riff.gp,/home/ana/songs/old/Bare Tune.gp'
      && (await page.getAttribute('.recent-row button.small', 'data-tip')) === 'Remove from the list', JSON.stringify(r));
  await page.fill('.recent-find', 'riff');
  await page.keyboard.press('Enter');
  check('Enter in Find submits the form, which closes the dialog', (await app()).dialog === null);

  await page.keyboard.press('Control+Shift+KeyO');
  await page.waitForSelector('.modal .recent-find');
  alerts.length = 0;
  await page.click('.recent-row .list-item');
  const closedFirst = (await app()).dialog === null;
  for (let i = 0; i < 400 && !alerts.length; i++) await sleep(50);
  r = await recent();
  check('a click on an entry closes the dialog, then its open flow reports the failure; the entry stays',
    closedFirst && alerts.length === 1 && alerts[0].startsWith('Cannot open /home/ana/Songs/Riff.gp: ') && r.stored.length === 2, JSON.stringify(alerts));

  await page.keyboard.press('Control+Shift+KeyO');
  await page.waitForSelector('.modal .recent-find');
  const recentWas = await snap();
  await page.keyboard.press('Escape');
  check('Escape closes Recent Files and changes nothing', (await app()).dialog === null && (await snap()) === recentWas);
  await page.keyboard.press('Control+Shift+KeyO');
  await page.waitForSelector('.modal .recent-find');
  await page.click('.modal .field button.small');
  r = await recent();
  check('Clear list empties the stored list and the shown one, and hides itself',
    r.stored === null && r.rows.length === 0 && !r.clear && r.empty === 'No recent files.' && r.title === 'Recent Files (0/50)', JSON.stringify(r));
  await page.keyboard.press('Escape');
  check('with its button gone the focus stays in the form: Escape still closes Recent Files', (await app()).dialog === null);
}

// A player setting must leave no trace in the stored view.
function playerKeysIn(stored) {
  const player = ['playEdited', 'metronome', 'countIn', 'looping', 'output', 'ready', 'playing', 'speed', 'mode'];
  return Object.keys(stored ?? {}).filter((k) => player.includes(k));
}

// Every dialog in a dark and a light theme at the sizes given fits the window.
// Apart from the functional checks, so that the sizes can run side by side.
export async function prefsDialogFit(page, url, check, runDir, sizes) {
  await page.goto(url);
  await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.app .statusbar'), null, { timeout: 30000 });
  await page.keyboard.press('Escape');
  const setView = (v) => page.evaluate((x) => window.__quorvalinPage.appState().setView(x), v);
  const tab = (name) => page.click(`.modal .tabs button:text-is("${name}")`);
  await page.evaluate((l) => localStorage.setItem('quorvalin.recent', JSON.stringify(l)), recentList);
  const shots = [
    ['preferences', 'F7', null],
    ['preferences-sound', 'F7', 'Sound'],
    ['preferences-display', 'F7', 'Display'],
    ['preferences-editing', 'F7', 'Editing'],
    ['shortcuts', 'F1', null],
    ['about', null, null],
    ['recent', 'Control+Shift+KeyO', null],
  ];
  for (const [w, h] of sizes) {
    await page.setViewportSize({ width: w, height: h });
    for (const theme of ['quorvalin', 'vinyl', 'glacier']) {
      await setView({ theme, glassTint: theme === 'glacier' ? '#e8eef5' : null });
      for (const [name, key, tabName] of shots) {
        if (key) await page.keyboard.press(key);
        else await page.evaluate(() => window.__quorvalinPage.appState().openDialog('about'));
        await page.waitForSelector('.modal');
        if (tabName) await tab(tabName);
        if (name === 'about') await page.click('.about-more summary');
        await settle(page);
        const fit = await page.evaluate(() => {
          const m = document.querySelector('.modal').getBoundingClientRect();
          const body = document.querySelector('.modal-body');
          const wide = [...body.querySelectorAll('*')].filter((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX === 'visible'
            && !['SVG', 'svg', 'IFRAME'].includes(e.tagName) && e.clientWidth > 0).map((e) => e.className || e.tagName);
          return { inside: m.left >= 0 && m.top >= 0 && m.right <= innerWidth + 1 && m.bottom <= innerHeight + 1, across: body.scrollWidth <= body.clientWidth + 1, wide };
        });
        check(`${name} under ${theme} at ${w}x${h} fits the window with nothing cut off across`, fit.inside && fit.across && fit.wide.length === 0, JSON.stringify(fit));
        await page.screenshot({ path: join(runDir, `dialog-${name}-${theme}-${w}x${h}.png`) });
        await page.keyboard.press('Escape');
        await page.waitForSelector('.modal', { state: 'detached' });
      }
    }
  }
  await setView({ theme: 'quorvalin', glassTint: null });
  await page.setViewportSize({ width: 1400, height: 900 });
}
