// The built page in a real browser: the editor frame loads with its theme and
// interface fonts, the style sheet's layout, print and motion rules hold, and
// the dialog frame behaves with real forms. Nothing of the host is assumed.
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { rmSync } from 'node:fs';
import { serve } from './server.mjs';
import { launch } from './browser.mjs';
import { buildHarness, dialogTests } from './dialogs.mjs';
import { scoreViewTests } from './scoreview.mjs';
import { fullSongShots } from './shots.mjs';
import { guitarDialogTests } from './guitarDialog.mjs';
import { keyboardTests } from './keyboard.mjs';
import { audioTrackTests } from './audiotrack.mjs';
import { panelPlayTests, panelShots, panelTests } from './panel.mjs';
import { barDialogFit, barDialogTests } from './barDialogs.mjs';
import { prefsDialogFit, prefsDialogTests } from './prefsDialogs.mjs';
import { scoreDialogTests } from './scoreDialogs.mjs';
import { startScreenTests, themePageTests } from './startscreen.mjs';
// bar-label and note-effect dialogs
import { labelDialogShots, labelDialogTests } from './barDialogs2.mjs';
import { effectDialogShots, effectDialogTests } from './effectDialogs.mjs';
import { toolbarShots, toolbarTests } from './toolbar.mjs';
import { trackPanelShots, trackPanelTests } from './trackpanel.mjs';
import { leakTests } from './leak.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// Screenshots for a person to look at, taken only when QUORVALIN_SHOTS=1: no
// check reads a picture saved to a file, and hundreds of them cost minutes.
// The runs made only for pictures are left out with them.
const shots = process.env.QUORVALIN_SHOTS === '1';
const onlyForShots = (fn) => (shots ? fn : async () => {});
const fullSongs = onlyForShots(fullSongShots), panelPictures = onlyForShots(panelShots), trackPanelPictures = onlyForShots(trackPanelShots);
const labelDialogPictures = onlyForShots(labelDialogShots), effectDialogPictures = onlyForShots(effectDialogShots);
const runDir = join(here, '.run');
let passed = 0, failed = 0;

let lastCheck = performance.now();
function check(name, ok, detail = '') {
  if (ok) passed++; else failed++;
  // the seconds since the check before, so that a slow step is seen
  const now = performance.now(), took = ((now - lastCheck) / 1000).toFixed(1);
  lastCheck = now;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${took.padStart(5)} s  ${name}${detail !== '' ? ': ' + detail : ''}`);
}

// Groups run in order; names given as arguments (or in QV_UI_GROUPS, comma
// separated) pick some of them. Each group has a page of its own and checks
// that page's errors at its end.
const picked = [...process.argv.slice(2), ...(process.env.QV_UI_GROUPS ?? '').split(',')].filter(Boolean);
const groups = [];
function group(name, label, run) {
  groups.push({ name, label, run });
}

group('frame', 'no page errors', async (page) => {
  await page.goto(`${base}/index.html`);
  await page.waitForSelector('.app .statusbar');
  const facts = await page.evaluate(async () => {
    await document.fonts.ready;
    const root = document.documentElement;
    const css = getComputedStyle(root);
    const plex = await document.fonts.load('13px "IBM Plex Sans"', 'Quorvalin');
    // the score view adds the engine's music font; the interface faces are the rest
    const faces = [...document.fonts].filter((f) => f.family.replace(/"/g, '') !== 'alphaTab').map((f) => `${f.family.replace(/"/g, '')} ${f.weight}`);
    return {
      title: document.title,
      inHost: '__QUORVALIN__' in window,
      theme: root.dataset.theme,
      font: css.getPropertyValue('--font-size').trim(),
      control: css.getPropertyValue('--control').trim(),
      warn: css.getPropertyValue('--warn').trim(),
      plexLoaded: plex.length > 0 && plex.every((f) => f.status === 'loaded'),
      faces: faces.length,
      families: [...new Set(faces)].sort().join(', '),
      bodyFont: getComputedStyle(document.body).fontFamily,
      bottom: document.querySelector('.bottom').getBoundingClientRect().height,
      main: document.querySelector('.main').getBoundingClientRect().height,
      menubar: document.querySelector('.menubar').getBoundingClientRect().height,
      statusbar: document.querySelector('.statusbar').getBoundingClientRect().height,
    };
  });
  check('title: the new score\'s name, then the program', facts.title === 'Untitled — Quorvalin', facts.title);
  check('no host object in a browser', !facts.inHost);
  check('the house theme is applied at start', facts.theme === 'quorvalin' && facts.font === '13px' && facts.control === '30px',
    `${facts.theme} ${facts.font} ${facts.control}`);
  check('the status colours stay the sheet\'s own', facts.warn === '#ff9f0a', facts.warn);
  check('26 interface faces are declared', facts.faces === 26, `${facts.faces}: ${facts.families}`);
  check('IBM Plex Sans loads and sets the house theme\'s text', facts.plexLoaded && facts.bodyFont.includes('IBM Plex Sans'), facts.bodyFont);
  check('regions: menu bar 30, status bar 24, bottom panel 240, the score area takes the rest',
    facts.menubar === 30 && facts.statusbar === 24 && facts.bottom === 240 && facts.main > 400, JSON.stringify(facts));
  await page.screenshot({ path: join(runDir, 'frame-quorvalin-1400x900.png') });

  // A stored panel height beyond the window is held by the layout.
  await page.evaluate(() => localStorage.setItem('quorvalin.view', JSON.stringify({ mixHeight: 5000, zoom: 'abc' })));
  await page.setViewportSize({ width: 900, height: 560 });
  await page.goto(`${base}/index.html?theme=ink`);
  await page.waitForSelector('.app .statusbar');
  const small = await page.evaluate(() => ({
    bottom: document.querySelector('.bottom').getBoundingClientRect().height,
    main: document.querySelector('.main').getBoundingClientRect().height,
    toolbar: document.querySelector('.toolbar').getBoundingClientRect().width,
    theme: document.documentElement.dataset.theme,
    stored: JSON.parse(localStorage.getItem('quorvalin.view')).theme,
    scroll: getComputedStyle(document.querySelector('.toolbar')).overflowY,
  }));
  // the score keeps room for a whole system (280 px); the panel gives way first
  check('a stored panel height beyond the window leaves the score its room', small.bottom >= 60 && small.bottom <= 360 && small.main >= 280,
    JSON.stringify(small));
  check('?theme=ink wears ink with its toolbar on the left, the stored view unchanged',
    small.theme === 'ink' && small.toolbar === 214 && small.scroll === 'auto' && small.stored === undefined, JSON.stringify(small));
  await page.screenshot({ path: join(runDir, 'frame-ink-900x560.png') });
  await page.evaluate(() => localStorage.clear());

  for (const [theme, size] of [['ink', [1400, 900]], ['quorvalin', [900, 560]], ['glacier', [1400, 900]], ['bubble', [900, 560]]]) {
    await page.setViewportSize({ width: size[0], height: size[1] });
    await page.goto(`${base}/index.html?theme=${theme}`);
    await page.waitForSelector('.app .statusbar');
    await page.screenshot({ path: join(runDir, `frame-${theme}-${size[0]}x${size[1]}.png`) });
  }

  // colours fade while the theme changes; a button's state shows at once
  const motionNow = () => page.evaluate(() => {
    const root = document.documentElement;
    const read = () => ({ bar: getComputedStyle(document.querySelector('.menubar')).transitionDuration,
      button: getComputedStyle(document.querySelector('.toolbar .tb')).transitionProperty });
    const still = read();
    root.setAttribute('data-theme-changing', '');
    const changing = read();
    root.removeAttribute('data-theme-changing');
    return { still, changing };
  });
  const motion = await motionNow();
  check('colours fade only while the theme changes', motion.still.bar === '0s' && !/background-color/.test(motion.still.button)
    && motion.changing.bar.startsWith('0.22s') && /background-color/.test(motion.changing.button), JSON.stringify(motion));
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const reduced = await motionNow();
  check('reduced motion removes transitions', reduced.changing.bar === '0s', JSON.stringify(reduced));
  await page.emulateMedia({ reducedMotion: 'no-preference', media: 'print' });
  const print = await page.evaluate(() => {
    const pr = document.createElement('div');
    pr.id = 'print-root';
    document.body.appendChild(pr);
    const r = { root: getComputedStyle(document.getElementById('root')).display, pos: getComputedStyle(pr).position, bg: getComputedStyle(document.body).backgroundColor };
    pr.remove();
    return r;
  });
  check('print hides the editor and flows the print rendering on white',
    print.root === 'none' && print.pos === 'static' && print.bg === 'rgb(255, 255, 255)', JSON.stringify(print));
  await page.emulateMedia({ media: 'screen' });
});

group('dialogs', 'no dialog page errors', (page) => dialogTests(page, harnessUrl, check));

group('scoreview', 'no page errors in the score view tests', (p) =>
  scoreViewTests(p, `${base}/index.html`, check, corpusDir, async (p) => {
    await fullSongs(p, runDir, '1400x900');
    await p.setViewportSize({ width: 900, height: 560 });
    await fullSongs(p, runDir, '900x560');
  }));

group('keyboard', 'no page errors in the keyboard session', (p) =>
  keyboardTests(p, `${base}/index.html`, check, runDir));

group('audiotrack', 'no page errors in the audio track tests', (p) =>
  audioTrackTests(p, `${base}/index.html`, check, corpusDir, runDir));

group('guitar', 'no page errors around the Guitar Input dialog', (p) =>
  guitarDialogTests(p, `${base}/index.html`, check, runDir));

group('panel', 'no page errors in the instrument panel tests', async (panel) => {
  await panelTests(panel, `${base}/index.html`, check);
  await panelPlayTests(panel, check, corpusDir);
  await panelPictures(panel, runDir, '1400x900');
  await panel.setViewportSize({ width: 900, height: 560 });
  await panelPlayTests(panel, check, corpusDir);
  await panelPictures(panel, runDir, '900x560');
});

group('bardialogs', 'no page errors around the bar dialogs', (p) =>
  barDialogTests(p, `${base}/index.html`, check));
group('bardialogsfit', 'no page errors around the bar dialogs in two themes and sizes', (p) =>
  barDialogFit(p, `${base}/index.html`, check, runDir));
group('prefsdialogs', 'no page errors around Preferences, Shortcuts, About and Recent Files', (p) =>
  prefsDialogTests(p, `${base}/index.html`, check, runDir));
// the layout runs (a theme and a size each redraw the whole score) are groups of
// their own, one per window size, so that they run beside the rest
const wide = [[1400, 900]], small = [[900, 560]];
group('prefsfitwide', 'no page errors around the dialogs at 1400x900', (p) =>
  prefsDialogFit(p, `${base}/index.html`, check, runDir, wide));
group('prefsfitsmall', 'no page errors around the dialogs at 900x560', (p) =>
  prefsDialogFit(p, `${base}/index.html`, check, runDir, small));
group('scoredialogs', 'no page errors around Score Information and Save as Template', (p) =>
  scoreDialogTests(p, `${base}/index.html`, check, runDir, ['score']));
group('trackdialogs', 'no page errors around Track Properties, Add a Track and the tuning picker', (p) =>
  scoreDialogTests(p, `${base}/index.html`, check, runDir, ['track']));
group('scoredialogsfit', 'no page errors around the score and track dialogs in two themes and sizes', (p) =>
  scoreDialogTests(p, `${base}/index.html`, check, runDir, ['fit']));
group('startscreen', 'no page errors on the start screen', (p) =>
  startScreenTests(p, `${base}/index.html`, check, runDir, corpusDir));
group('themepreviews', 'no page errors on the theme previews', (p) =>
  themePageTests(p, `${base}/index.html`, check, runDir, ['preview']));
group('themegallery', 'no page errors on the theme gallery', (p) =>
  themePageTests(p, `${base}/index.html`, check, runDir, ['gallery']));
// ---- bar-label and note-effect dialogs: cases, then a light and a dark theme at both sizes
const dialogShotSets = [['ink', [1400, 900]], ['quorvalin', [1400, 900]], ['ink', [900, 560]], ['quorvalin', [900, 560]]];
group('bardialogs2', 'no page errors around the marker, text, chord, tempo, transpose and bar check dialogs', async (p) => {
  await labelDialogTests(p, `${base}/index.html`, check, runDir);
  for (const [theme, size] of dialogShotSets) await labelDialogPictures(p, `${base}/index.html`, runDir, theme, size);
});
group('effectdialogs', 'no page errors around the Harmonics and Bend dialogs', async (p) => {
  await effectDialogTests(p, `${base}/index.html`, check);
  for (const [theme, size] of dialogShotSets) await effectDialogPictures(p, `${base}/index.html`, runDir, theme, size);
});
group('toolbar', 'no page errors around the toolbar', (p) =>
  toolbarTests(p, `${base}/index.html`, check, corpusDir, runDir));
group('toolbarwide', 'no page errors around the toolbar at 1400x900', (p) =>
  toolbarShots(p, `${base}/index.html`, check, corpusDir, runDir, wide));
group('toolbarsmall', 'no page errors around the toolbar at 900x560', (p) =>
  toolbarShots(p, `${base}/index.html`, check, corpusDir, runDir, small));
group('trackpanel', 'no page errors in the track panel tests', async (p) => {
  await trackPanelTests(p, `${base}/index.html`, check, corpusDir);
  await trackPanelPictures(p, runDir, corpusDir, '1400x900');
  await p.setViewportSize({ width: 900, height: 560 });
  await trackPanelPictures(p, runDir, corpusDir, '900x560');
});
group('leak', 'no page errors in a 200-edit session on the full song', (p) =>
  leakTests(p, `${base}/index.html`, check, corpusDir));

// --list: the group names, one a line, for a runner that runs them side by side
if (picked.includes('--list')) {
  console.log(groups.map((g) => g.name).join('\n'));
  process.exit(0);
}
const unknown = picked.filter((n) => !groups.some((g) => g.name === n));
if (unknown.length) {
  console.log(`unknown group: ${unknown.join(' ')}`);
  process.exit(2);
}
const chosen = groups.filter((g) => !picked.length || picked.includes(g.name));

const corpusDir = join(here, '..', '..', 'tests', 'corpus');
// runs side by side each build the harness into a folder of their own
const harnessDir = join(runDir, `harness-${process.pid}`);
if (chosen.some((g) => g.name === 'dialogs')) await buildHarness(here, harnessDir);
// QV_UI_DIST serves another build of the page (a benchmark's or a bisection's side by side)
const server = await serve(process.env.QV_UI_DIST ?? join(here, '..', 'dist'));
const harness = await serve(harnessDir);
const base = `http://127.0.0.1:${server.address().port}`;
const harnessUrl = `http://127.0.0.1:${harness.address().port}/index.html`;
const browser = await launch(runDir);
try {
  for (const g of chosen) {
    console.log(`-- ${g.name}`);
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    // a picture asked for as a file is skipped; one read back as bytes is taken
    const takeShot = page.screenshot.bind(page);
    if (!shots) page.screenshot = (o = {}) => (o.path ? Promise.resolve(Buffer.alloc(0)) : takeShot(o));
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    // a group that throws is one failed check, and the groups after it still run
    try { await g.run(page); } catch (e) { check(`${g.name} ran to its end`, false, e.stack ?? String(e)); }
    check(g.label, errors.length === 0, errors.join('; '));
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
  harness.close();
  rmSync(harnessDir, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
