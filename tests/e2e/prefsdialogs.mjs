// Preferences, Keyboard Shortcuts, About and Recent Files in the real window:
// opened by keys from the X server, the host's output list in Preferences,
// About's version and licence texts, its links through the host's opener (a
// stand-in default application records what the system was asked to open), a recent
// file opened from the list; each dialog photographed at both window sizes.
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { calm, resize, until, check, xInput, pageShown, sleep, tempHome, waitFor, WebDriver, saveShot } from './lib.mjs';

const corpus = resolve(new URL('../corpus', import.meta.url).pathname);

// The system's default application for text files and web addresses, as
// GLib finds it through the private XDG folders: it writes down its argument.
function standInOpener(home) {
  const log = join(home.dir, 'opened.txt');
  const script = join(home.dir, 'record-open.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  const apps = join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  const types = ['text/plain', 'x-scheme-handler/http', 'x-scheme-handler/https'];
  writeFileSync(join(apps, 'qv-record-open.desktop'),
    `[Desktop Entry]\nType=Application\nName=Record open\nExec=${script} %u\nMimeType=${types.join(';')};\nNoDisplay=true\n`);
  const defaults = `[Default Applications]\n${types.map((t) => `${t}=qv-record-open.desktop`).join('\n')}\n`;
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'), defaults);
  writeFileSync(join(apps, 'mimeapps.list'), defaults);
  return () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n') : []);
}

export default async function prefsdialogs({ app, display, runDir }) {
  const home = tempHome();
  const opened = standInOpener(home);
  const answers = join(home.dir, 'answers.json');
  writeFileSync(answers, JSON.stringify({ message: [] }));
  const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:', QUORVALIN_TEST_DIALOGS: answers };
  const song = join(home.dir, 'Songs', 'Notes Song.gp');
  mkdirSync(join(home.dir, 'Songs'));
  copyFileSync(join(corpus, 'guitarpro7/notes.gp'), song);
  const wd = await WebDriver.start(app, env);
  const { xdo, press, focus } = xInput(env, wd);
  const q = (body) => wd.exec(`const P = window.__quorvalinPage; ${body}`);
  const dialog = () => q('return P.appState().dialog');
  const shot = async (name) => saveShot(wd, runDir, name);
  try {
    check('the editor frame is drawn for the dialog test', !!(await pageShown(wd)));
    await waitFor(() => wd.exec('return !!window.__quorvalinPage'), 15000);
    await q(`localStorage.setItem('quorvalin.recent', JSON.stringify([
      { path: ${JSON.stringify(song)}, name: 'Notes Song.gp', time: Date.now() },
      { path: '/nowhere/Gone.gp', name: 'Gone.gp', time: 0 }])); P.appState().setStart(false); return 1`);
    await focus(wd);

    for (const [w, h] of [[1400, 900], [900, 560]]) {
      await resize(wd, w, h);
      const fits = () => wd.exec(`const m = document.querySelector('.modal')?.getBoundingClientRect();
        const b = document.querySelector('.modal-body');
        return !!m && m.left >= 0 && m.top >= 0 && m.right <= innerWidth + 1 && m.bottom <= innerHeight + 1 && b.scrollWidth <= b.clientWidth + 1`);

      await press('F7');
      await waitFor(async () => (await dialog()) === 'preferences', 3000);
      await calm(wd);
      check(`${w}x${h}: F7 in the window opens Preferences, inside the window`, (await dialog()) === 'preferences' && (await fits()));
      // every theme card draws its own small page, never the whole editor, on the theme's ground meanwhile
      const cards = () => wd.exec(`return [...document.querySelectorAll('.theme-card')].map((c) => {
        const d = c.querySelector('iframe').contentDocument;
        return { id: c.dataset.id, theme: d?.documentElement.dataset.theme ?? null, drawn: !!d?.querySelector('.app.preview .track-panel'),
          ground: getComputedStyle(c.querySelector('.preview')).backgroundColor, scripts: d ? [...d.scripts].map((s) => s.src.split('/').pop()) : [] };
      })`);
      const grounds = await cards();
      const drawn = (await until(cards, (cs) => cs.length === 10 && cs.every((c) => c.drawn), 30000, 100)) ?? [];
      check(`${w}x${h}: the ten theme previews draw their own theme from a page without the editor, on an opaque ground until then`,
        drawn.length === 10 && drawn.every((c) => c.drawn && c.theme === c.id && c.scripts.length > 0 && c.scripts.every((s) => !s.startsWith('index-')))
          && grounds.every((c) => !/^rgba\(.*, 0\)$|^rgb\(0, 0, 0\)$/.test(c.ground)),
        JSON.stringify({ drawn: drawn.filter((c) => !c.drawn || c.theme !== c.id).map((c) => c.id), scripts: drawn[0]?.scripts, grounds: grounds.map((c) => c.ground) }));
      await shot(`window-preferences-${w}x${h}.png`);
      await wd.exec(`[...document.querySelectorAll('.modal .tabs button')].find((b) => b.textContent === 'Sound').click(); return 1`);
      const outputs = await waitFor(async () => {
        const o = await wd.exec(`return [...document.querySelectorAll('.modal select option')].map((o) => o.value + '=' + o.textContent)`);
        return o.length > 1 ? o : null;
      }, 5000);
      check(`${w}x${h}: the host's list puts the system synthesizer first, then the built-in, no wavetable port`,
        !!outputs && outputs[0] === 'system=System MIDI synthesizer' && outputs[1] === 'builtin=Built-in synthesizer (SoundFont)'
          && outputs.slice(2).every((o) => o.includes('=MIDI: ') && !o.includes('GS Wavetable')), JSON.stringify(outputs));
      await shot(`window-preferences-sound-${w}x${h}.png`);
      await press('Escape');
      check(`${w}x${h}: Escape closes Preferences`, (await until(dialog, (d) => d === null, 3000)) === null);

      await press('F1');
      await waitFor(async () => (await dialog()) === 'shortcuts', 3000);
      await calm(wd);
      const groups = await wd.exec(`return [...document.querySelectorAll('.shortcut-groups h3')].map((h) => h.textContent).join()`);
      check(`${w}x${h}: F1 opens Keyboard Shortcuts with its five groups, inside the window`,
        groups === 'Edition,Effects,Navigation,Sound,Misc.' && (await fits()), groups);
      await shot(`window-shortcuts-${w}x${h}.png`);
      await press('Escape');

      await wd.exec(`document.querySelector('.modal') || [...document.querySelectorAll('.menu-title')].find((b) => b.textContent === 'Help')
        .dispatchEvent(new MouseEvent('mousedown', { bubbles: true })); return 1`);
      await waitFor(() => wd.exec(`return !!document.querySelector('.menu-item[data-command="help.about"]')`), 3000, 20);
      await wd.exec(`document.querySelector('.menu-item[data-command="help.about"]').click(); return 1`);
      await waitFor(async () => (await dialog()) === 'about', 3000);
      await wd.exec(`document.querySelector('.about-more').open = true; return 1`);
      const logo = await until(() => wd.exec(`const i = document.querySelector('.about-logo'); return [i.dataset.shade, i.complete && i.naturalWidth > 0]`),
        (l) => l[1] === true, 3000);
      await calm(wd);
      check(`${w}x${h}: Help → About shows the white logo on the house theme, inside the window`,
        logo[0] === 'white' && logo[1] === true && (await fits()), JSON.stringify(logo));
      await shot(`window-about-${w}x${h}.png`);
      await press('Escape');

      await press('ctrl+shift+o');
      await waitFor(async () => (await dialog()) === 'recent', 3000);
      await calm(wd);
      const recent = await wd.exec(`return { title: document.querySelector('.modal h2').textContent, hint: !!document.querySelector('.modal-body > .hint'),
        focus: document.activeElement.className, rows: document.querySelectorAll('.recent-row').length }`);
      check(`${w}x${h}: Ctrl+Shift+O opens Recent Files (2/50) with the focus in Find and no browser hint, inside the window`,
        recent.title === 'Recent Files (2/50)' && !recent.hint && recent.focus === 'recent-find' && recent.rows === 2 && (await fits()), JSON.stringify(recent));
      await shot(`window-recent-${w}x${h}.png`);
      await press('Escape');
    }

    // About: its version, the licence texts shown inside it by pointer clicks, the links through the host's opener
    await q(`P.appState().openDialog('about'); return 1`);
    await waitFor(() => wd.exec(`return !!document.querySelector('.about-more')`), 3000, 20);
    const version = JSON.parse(readFileSync(new URL('../../config/identity.json', import.meta.url), 'utf8')).version;
    const shownVersion = await wd.exec(`return document.querySelector('.about-version')?.textContent`);
    check('About shows the version the host is built with', shownVersion === `Version ${version}`, shownVersion);
    const centre = (sel, text) => wd.exec(`const b = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent === arguments[1]);
      const r = b.getBoundingClientRect(); return [Math.round(r.left + r.width / 2 + window.screenX), Math.round(r.top + r.height / 2 + window.screenY)]`, [sel, text]);
    for (const [label, file] of [['License', 'LICENSE'], ['Third-party licenses', 'THIRD-PARTY-LICENSES.txt']]) {
      const [x, y] = await centre('.about-legal button', label);
      xdo('mousemove', x, y);
      xdo('click', 1);
      const want = readFileSync(new URL(`../../${file}`, import.meta.url), 'utf8');
      const text = await until(() => wd.exec(`return document.querySelector('.about-licence')?.textContent ?? null`), (t) => t === want, 3000);
      const fit = await wd.exec(`const m = document.querySelector('.modal').getBoundingClientRect(); const p = document.querySelector('.about-licence').getBoundingClientRect();
        return m.bottom <= innerHeight + 1 && p.bottom <= m.bottom && p.right <= m.right`);
      check(`a click on ${label} shows its text inside About, the dialog inside the window`, text === want && fit, (text ?? 'nothing').slice(0, 60));
      await shot(`window-about-${file.toLowerCase()}-900x560.png`);
    }
    await wd.exec(`document.querySelector('.about-more').open = true; document.querySelector('.about-links button').click(); return 1`);
    // the stand-in writes its line a moment after it is started
    const got = await waitFor(() => (opened().includes('https://voldrake.bandcamp.com') ? opened() : null), 10000);
    const list = got ?? opened();
    check('a band link opens its address with the system, and the licences reach no outside viewer',
      list.includes('https://voldrake.bandcamp.com') && list.every((u) => /^https?:/.test(u)), JSON.stringify(list));
    await press('Escape');
    await q(`P.appState().openDialog(null); return 1`);

    // a recent file opens through the list; a missing one is reported and kept
    await press('ctrl+shift+o');
    await waitFor(async () => (await dialog()) === 'recent', 3000);
    await wd.exec(`document.querySelector('.recent-row .list-item').click(); return 1`);
    const opened1 = await waitFor(async () => {
      const s = await q(`const s = P.appState(); return { dialog: s.dialog, file: s.fileName, path: s.filePath, message: s.message }`);
      return s.path === song ? s : null;
    }, 20000);
    check('a click on a recent entry closes the dialog and opens that file', !!opened1 && opened1.dialog === null && opened1.file === 'Notes Song.gp',
      JSON.stringify(opened1));
    await press('ctrl+shift+o');
    await waitFor(async () => (await dialog()) === 'recent', 3000);
    await wd.exec(`[...document.querySelectorAll('.recent-row .list-item')].find((b) => b.dataset.tip === '/nowhere/Gone.gp').click(); return 1`);
    // what must not happen has no sign: the open score stays after a while
    await sleep(1500);
    const after = await q(`const s = P.appState(); return { dialog: s.dialog, path: s.filePath,
      stored: JSON.parse(localStorage.getItem('quorvalin.recent')).map((e) => e.path) }`);
    check('a missing recent file leaves the open score and stays in the list', after.dialog === null && after.path === song
      && after.stored.includes('/nowhere/Gone.gp') && after.stored[0] === song, JSON.stringify(after));
  } finally {
    await wd.quit();
    try { home.remove(); } catch {}
  }
}
