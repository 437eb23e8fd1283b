// The Audio Track dialog and the backing track in Chromium: a recording chosen
// through the browser's file input, the first sync point, setting and
// refusing bar starts, the media element the engine plays, screenshots.
import { join } from 'node:path';

export async function audioTrackTests(page, url, check, corpus, runDir) {
  await page.goto(url);
  await page.waitForFunction(() => window.__quorvalinPage?.player.scoreEngine() && document.querySelector('.score-wrap svg'), null, { timeout: 30000 });
  await page.evaluate(() => window.__quorvalinPage.appState().setStart(false));
  await page.evaluate(() => window.__quorvalinPage.appState().openDialog('audioTrack'));
  const empty = await page.textContent('.modal');
  check('without a recording the dialog offers to load one',
    empty.includes('Play along with a recording of the song') && empty.includes('MP3, WAV, OGG, M4A or FLAC.'), empty);
  await page.screenshot({ path: join(runDir, 'audio-track-empty-1400x900.png') });

  const chooser = page.waitForEvent('filechooser');
  await page.click('text=Load audio file…');
  await (await chooser).setFiles(join(corpus, 'misc/Short.ogg'));
  await page.waitForSelector('.sync-list .row');
  const loaded = await page.evaluate(() => {
    const P = window.__quorvalinPage;
    const audio = [...document.body.children].find((e) => e instanceof HTMLAudioElement);
    return {
      message: P.appState().message,
      rows: [...document.querySelectorAll('.sync-list .row')].map((r) => r.textContent),
      playing: P.backingTrack.audioTrackPlaying(),
      dirty: P.editorDoc.dirty,
      preview: document.querySelector('.audio-player')?.getAttribute('src')?.startsWith('blob:'),
      engineAudio: !!audio,
    };
  });
  check('a chosen recording is held, switched on, with bar 1 at 0:00.000',
    loaded.message === 'Audio track: Short.ogg. Set where bar 1 starts in Sound > Audio Track.' && loaded.playing && loaded.dirty &&
      loaded.rows.length === 1 && loaded.rows[0].includes('Bar 1') && loaded.rows[0].includes('0:00.000') && loaded.preview,
    JSON.stringify(loaded));
  check('the engine plays the recording through its own audio element', await page.waitForFunction(
    () => [...document.body.children].some((e) => e instanceof HTMLAudioElement), null, { timeout: 10000 }).then(() => true, () => false));

  await page.fill('.field input[type=number]', '3');
  await page.fill('.sync-time', '0:01.5');
  await page.click('.row button.primary:text("Set")');
  await page.fill('.field input[type=number]', '2');
  await page.fill('.sync-time', '0:02');
  await page.press('.sync-time', 'Enter');
  const after = await page.evaluate(() => ({
    rows: [...document.querySelectorAll('.sync-list .row')].map((r) => r.querySelector('.time').textContent),
    message: window.__quorvalinPage.appState().message,
    open: window.__quorvalinPage.appState().dialog,
  }));
  check('bar starts are set by the button and by Enter; one out of order is refused and the dialog stays',
    JSON.stringify(after.rows) === JSON.stringify(['0:00.000', '0:01.500']) &&
      after.message === 'Bar 2 must start before bar 3 (0:01.500).' && after.open === 'audioTrack', JSON.stringify(after));
  await page.fill('.sync-time', 'x:1');
  const bad = await page.evaluate(() => ({ cls: document.querySelector('.sync-time').className, disabled: document.querySelector('.row button.primary').disabled }));
  check('an invalid time is marked and cannot be set', bad.cls.includes('bad') && bad.disabled === true, JSON.stringify(bad));
  await page.fill('.sync-time', '0:00.750');
  await page.screenshot({ path: join(runDir, 'audio-track-1400x900.png') });
  await page.setViewportSize({ width: 900, height: 560 });
  await page.screenshot({ path: join(runDir, 'audio-track-900x560.png') });
  await page.click('button:text("Remove")');
  const removed = await page.evaluate(() => ({
    held: window.__quorvalinPage.backingTrack.audioTrackBytes(),
    points: window.__quorvalinPage.editorDoc.score.exportFlatSyncPoints().length,
    mode: window.__quorvalinPage.player.scoreEngine().settings.player.playerMode,
  }));
  check('Remove drops the recording and every sync point and goes back to the synthesiser',
    removed.held === null && removed.points === 0 && removed.mode === 2, JSON.stringify(removed));
}
