// A long editing session on the corpus full song in Chromium, through the
// editor document and the real score view: after the edits and a forced
// collection the page's JavaScript heap has grown by no more than the undo
// history of 100 steps needs, and nothing was logged as an error.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

/** Heap growth over 200 edits allowed, in MiB: about 1 MiB is measured, plain-data undo steps took 470. */
export const leakBoundMb = 16;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function leakTests(page, url, check, corpus) {
  const cdp = await page.context().newCDPSession(page);
  const logged = [];
  page.on('console', (m) => {
    if (m.type() === 'error' && !/Failed to load resource/.test(m.text())) logged.push(m.text());
  });
  await page.goto(url);
  await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.score-wrap svg')
    && window.__quorvalinPage.appState().player.ready, null, { timeout: 60000 });
  await page.keyboard.press('Escape');

  const bytes = [...readFileSync(join(corpus, 'misc', 'full-song.gp'))];
  const drawn = await page.evaluate(async (bytes) => {
    const { editorDoc, loadScoreBytes, appState, player } = window.__quorvalinPage;
    // the sound of each edit is part of the session
    appState().setPlayer({ playEdited: true });
    const e = player.scoreEngine();
    // every MIDI made from here on, with the revision it was made of
    window.__midiOf = -1;
    e.midiLoad.on(() => { window.__midiOf = editorDoc.revision; });
    const finished = new Promise((r) => {
      const off = e.renderFinished.on(() => {
        off();
        r();
      });
    });
    editorDoc.load(loadScoreBytes(new Uint8Array(bytes)));
    await finished;
    const end = performance.now() + 30000;
    while (window.__midiOf < editorDoc.revision && performance.now() < end) await new Promise((r) => setTimeout(r, 50));
    editorDoc.setCursor({ track: 0, bar: 3, beat: 0, string: 3 });
    return editorDoc.score.masterBars.length;
  }, bytes);
  check('the full song is drawn for the editing session', drawn === 96, String(drawn));

  // edits as a person makes them: frets, moves, bars copied, pasted, cut, undo and redo
  const edit = (from, count) => page.evaluate(async ({ from, count }) => {
    const { editorDoc } = window.__quorvalinPage;
    for (let i = from; i < from + count; i++) {
      const bar = editorDoc.cursor.bar;
      switch (i % 10) {
        case 0: case 2: case 4: editorDoc.typeDigit(i % 7); break;
        case 1: editorDoc.right(); break;
        case 3: editorDoc.left(); break;
        case 5: editorDoc.copy(bar, bar, true); break;
        case 6: editorDoc.paste('insert', 1); break;
        case 7: editorDoc.undo(); break;
        case 8: editorDoc.redo(); break;
        case 9: editorDoc.cut(bar, bar); break;
      }
      await new Promise((r) => setTimeout(r, 80));
    }
    // the debounced MIDI and the last drawing
    await new Promise((r) => setTimeout(r, 1500));
    return { bars: editorDoc.score.masterBars.length, steps: editorDoc.history.undoStack.length };
  }, { from, count });
  const heapMb = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize / 1048576;
  };
  const nodes = async () => (await cdp.send('Memory.getDOMCounters')).nodes;

  // a first round fills what is made once (the player's MIDI, the drawing's glyph caches)
  await edit(0, 20);
  const before = await heapMb();
  const nodesBefore = await nodes();
  const after = await edit(20, 200);
  const grown = (await heapMb()) - before;
  const nodesAfter = await nodes();
  console.log(`note: the heap grew ${grown.toFixed(1)} MiB over 200 edits (from ${before.toFixed(1)} MiB); DOM nodes ${nodesBefore} -> ${nodesAfter}`);
  check('the session made its edits: 100 undo steps, the bar count kept', after.steps === 100 && after.bars === 96, JSON.stringify(after));
  check(`200 edits on the full song grow the collected heap by less than ${leakBoundMb} MiB`, grown < leakBoundMb, `${grown.toFixed(1)} MiB`);
  check('and leave no more drawn nodes behind than the page held', nodesAfter < nodesBefore * 1.2, `${nodesBefore} -> ${nodesAfter}`);

  // The engine's layout redraws an edit from the changed bar's system on; what
  // it built for the systems it replaced must go, or it piles up per edit and a
  // later resize flows the old bars back into the page.
  const layoutNow = () => page.evaluate(() => {
    const e = window.__quorvalinPage.player.scoreEngine();
    const layout = e.renderer._instance?.layout ?? e.renderer.layout;
    const drawn = e.renderer.boundsLookup.staffSystems.flatMap((s) => s.bars.map((b) => b.index));
    return {
      bars: e.score.masterBars.length, drawn: drawn.length, distinct: new Set(drawn).size,
      kept: layout._allMasterBarRenderers.length, sections: layout._lazyPartials.size, placed: e.uiFacade._resultIdToElementLookup.size,
    };
  });
  // frets typed in a row: each is redrawn from its system on, with no whole
  // drawing between them that would start the layout afresh
  await page.evaluate(async () => {
    const { editorDoc } = window.__quorvalinPage;
    editorDoc.setCursor({ track: 0, bar: 3, beat: 0, string: 3 });
    for (let i = 0; i < 12; i++) {
      editorDoc.typeDigit(i % 7);
      if (i % 2) editorDoc.right();
      await new Promise((r) => setTimeout(r, 80));
    }
    await new Promise((r) => setTimeout(r, 1500));
  });
  const kept = await layoutNow();
  check('after the session the layout holds one renderer per bar and only the sections it shows', kept.kept === kept.bars && kept.sections === kept.placed, JSON.stringify(kept));
  const narrower = await page.evaluate(async () => {
    const e = window.__quorvalinPage.player.scoreEngine();
    const done = new Promise((r) => { const off = e.postRenderFinished.on(() => { off(); r(true); }); });
    e.renderer.width = e.renderer.width - 120;
    e.renderer.resizeRender();
    return Promise.race([done, new Promise((r) => setTimeout(() => r(false), 20000))]);
  });
  const resized = await layoutNow();
  check('a resize after the session draws every bar once and keeps them all', narrower && resized.drawn === resized.bars && resized.distinct === resized.bars && resized.kept === resized.bars, JSON.stringify(resized));
  check('no error was logged in the session', logged.length === 0, logged.slice(0, 3).join('; '));
  await cdp.detach();
}
