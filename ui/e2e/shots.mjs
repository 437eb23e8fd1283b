// Screenshots of the full song with cursor, selection and play head, in page
// and horizontal layout, tablature alone and notation with tablature.
import { join } from 'node:path';

export async function fullSongShots(page, dir, size = '1400x900') {
  for (const layout of ['page', 'horizontal']) {
    for (const notation of [false, true]) {
      await page.evaluate(async ({ layout, notation }) => {
        const { editorDoc, appState, player } = window.__quorvalinPage;
        appState().setView({ layout, standardNotation: notation, selection: true });
        await new Promise((r) => setTimeout(r, 700));
        editorDoc.setCursor({ track: 0, bar: 2, beat: 0, string: 3 });
        editorDoc.extendTo({ track: 0, bar: 3, beat: 2, string: 3 });
        await new Promise((r) => setTimeout(r, 200));
        const e = player.scoreEngine();
        player.playStop();
        const start = performance.now();
        while (e.tickPosition < 3 * 3840 + 1200 && performance.now() - start < 8000) await new Promise((r) => setTimeout(r, 40));
      }, { layout, notation });
      await page.screenshot({ path: join(dir, `full-song-${layout}-${notation ? 'notation' : 'tab'}-${size}.png`) });
      await page.evaluate(async () => {
        window.__quorvalinPage.player.stopPlayback();
        await new Promise((r) => setTimeout(r, 300));
      });
    }
  }
  await page.evaluate(() => window.__quorvalinPage.appState().setView({ layout: 'page', standardNotation: true, selection: false }));
}
