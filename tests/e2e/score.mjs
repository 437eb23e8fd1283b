// The score view's printing and the player's sound in the real window: a
// print of the score to a PDF file, and the page's synthesiser heard on a
// PulseAudio null sink while the score plays, silence after stop.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScore, shotsWanted, resize, check, sleep, startBus, tempHome, waitFor, WebDriver, saveShot } from './lib.mjs';
import { startPulse } from './pulse.mjs';

const page = (wd, body) => wd.execAsync(`const done = arguments[arguments.length - 1];
  (async () => { const q = window.__quorvalinPage; ${body} })().then(done, (e) => done({ error: String(e) }));`);

export default async function score({ app, display, runDir, build }) {
  const home = tempHome();
  const pulse = await startPulse(home.dir, home.env.XDG_RUNTIME_DIR);
  const env = { ...process.env, ...home.env, DISPLAY: display };
  const bus = await startBus(env);
  env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const pdf = join(home.dir, 'score.pdf');
  const song = [...readFileSync(join(build, '..', 'tests', 'corpus', 'misc', 'full-song.gp5'))];

  const wd = await WebDriver.start(app, { ...env, QUORVALIN_TEST_PRINT_TO: pdf });
  try {
    const ready = await waitFor(() => wd.exec('return !!window.__quorvalinPage && !!document.querySelector(".score-wrap svg") && window.__quorvalinPage.appState().player.ready'), 90000);
    check('the page and its player are up in the window', !!ready);

    // -- printing ----------------------------------------------------------------------
    const asked = await page(wd, `
      q.editorDoc.score.title = 'Print Song'; q.editorDoc.score.artist = 'The Band';
      q.printScore();
      return { status: q.appState().message, title: document.title };`);
    const written = await waitFor(() => existsSync(pdf) && readFileSync(pdf).includes('%%EOF'), 90000);
    let info = '';
    try { info = execFileSync('pdfinfo', [pdf]).toString(); } catch {}
    const size = info.match(/^Page size:\s*([\d.]+) x ([\d.]+) pts/m);
    const title = info.match(/^Title:\s*(.*)$/m)?.[1] ?? '';
    check('printing says it is preparing', asked.status === 'Preparing the print…', JSON.stringify(asked));
    check('the print becomes a PDF file titled "Title - Artist"', !!written && title === 'Print Song - The Band', title);
    check('on A4 pages', !!size && Math.abs(+size[1] - 595.28) < 2 && Math.abs(+size[2] - 841.89) < 2, size?.[0] ?? info);
    const after = await waitFor(() => page(wd, `return /^Untitled( ●)? — Quorvalin$/.test(document.title) && {
      root: !!document.getElementById('print-root'), svg: document.querySelectorAll('#print-root svg').length,
      credit: [...document.querySelectorAll('#print-root text')].some((t) => t.textContent.trim() === 'rendered by alphaTab') }`), 10000);
    check('the title comes back and the print layout stays, without the engine credit',
      after && after.root && after.svg > 0 && !after.credit, JSON.stringify(after));
    if (existsSync(pdf)) {
      try { execFileSync('pdftoppm', ['-png', '-r', '50', '-f', '1', '-l', '1', pdf, join(runDir, 'print-page')]); } catch {}
    }

    // -- the player sounds into PulseAudio ------------------------------------------------
    const silentBefore = await pulse.listen(800);
    await openScore(wd, song);
    await page(wd, `
      q.editorDoc.setCursor({ track: 0, bar: 5, beat: 0, string: 1 });
      q.player.playStop();
      return true;`);
    const playing = await waitFor(() => page(wd, `return q.player.scoreEngine().tickPosition > 5 * 3840 + 200`), 60000);
    const during = await pulse.listen(2500);
    const streams = pulse.inputs();
    await saveShot(wd, runDir, 'score-window.png');
    await page(wd, `q.player.stopPlayback(); return true;`);
    // the last notes' release and the sink's buffer drain slower on a busy machine: listen until quiet
    let afterStop = null;
    const quiet = await waitFor(async () => {
      afterStop = await pulse.listen(1000);
      return afterStop.samples > 20000 && afterStop.peak < 0.001;
    }, 15000, 0);
    const fmt = (l) => `peak ${l.peak.toFixed(4)} rms ${l.rms.toFixed(5)} over ${l.samples} samples`;
    check('the sink carries sound while the score plays', !!playing && during.samples > 40000 && during.rms > 0.002,
      `${fmt(during)} (before: ${fmt(silentBefore)}; playing ${!!playing}; streams: ${streams || 'none'})`);
    check('and silence after stop', !!quiet, fmt(afterStop));

    // -- how the full song looks in the window: cursor, selection, play head --------------
    for (const [w, h] of [[1400, 900], [900, 560]]) {
      await resize(wd, w, h);
      // the song played in each layout: for the pictures only
      for (const layout of shotsWanted ? ['page', 'horizontal'] : []) {
        for (const notation of [false, true]) {
          await page(wd, `
            q.appState().setView({ layout: '${layout}', standardNotation: ${notation} });
            await new Promise((r) => setTimeout(r, 800));
            q.editorDoc.setCursor({ track: 0, bar: 2, beat: 0, string: 3 });
            q.editorDoc.extendTo({ track: 0, bar: 3, beat: 2, string: 3 });
            const e = q.player.scoreEngine();
            q.player.playStop();
            const t0 = performance.now();
            while (e.tickPosition < 3 * 3840 + 1200 && performance.now() - t0 < 8000) await new Promise((r) => setTimeout(r, 40));
            return true;`);
          await saveShot(wd, runDir, `window-full-song-${layout}-${notation ? 'notation' : 'tab'}-${w}x${h}.png`);
          await page(wd, `q.player.stopPlayback(); await new Promise((r) => setTimeout(r, 300)); return true;`);
        }
      }
      // the instrument panel with a scale overlay, right- and left-handed
      for (const left of [false, true]) {
        const rows = await page(wd, `
          q.appState().setView({ layout: 'page', standardNotation: true, instrument: 'fretboard', showMode: 'scale',
            scale: { root: 9, name: 'Pentatonic Minor Scale' }, scaleLabel: 'interval', leftHanded: ${left} });
          q.editorDoc.setCursor({ track: 0, bar: 2, beat: 0, string: 3 });
          await new Promise((r) => setTimeout(r, 800));
          return document.querySelectorAll('.fretboard .fb-string').length;`);
        check(`the fretboard stands in the window at ${w} x ${h}${left ? ', left-handed' : ''}`, rows > 0, String(rows));
        await saveShot(wd, runDir, `window-panel-scale-${left ? 'left' : 'right'}-${w}x${h}.png`);
      }
      await page(wd, `q.appState().setView({ instrument: 'none', showMode: 'beat', scale: null, leftHanded: false }); return true;`);
    }
  } finally {
    await wd.quit();
    pulse.stop();
  }
  home.remove();
}
