// A score is in place on the page once the engine has drawn it and made its
// MIDI: a fixed pause is too short on a busy machine and too long on an idle one.
export function loadSong(page, bytes, ms = 60000) {
  return page.evaluate(async ({ bytes, ms }) => {
    const q = window.__quorvalinPage, e = q.player.scoreEngine();
    const o = { drawn: false, midi: false }, mine = () => e.score === q.editorDoc.score;
    const offs = [e.renderFinished.on(() => { o.drawn ||= mine(); }), e.midiLoaded.on(() => { o.midi ||= mine(); })];
    q.editorDoc.load(q.loadScoreBytes(new Uint8Array(bytes)));
    const end = performance.now() + ms;
    while (!(o.drawn && o.midi) && performance.now() < end) await new Promise((r) => setTimeout(r, 50));
    offs.forEach((off) => off());
    return o;
  }, { bytes, ms });
}

// Watches the engine from now on: `done()` waits until it has drawn the
// document as it stands, for a change made in between (a drawing counts when
// it began on the document as it still is at its end).
export async function drawing(page) {
  await page.evaluate(() => {
    window.__qvDrawing?.off();
    const q = window.__quorvalinPage, e = q.player.scoreEngine(), d = q.editorDoc;
    const o = window.__qvDrawing = { drawn: false };
    let began = null;
    const offs = [e.renderStarted.on(() => { began = { score: d.score, revision: d.revision }; }),
      e.renderFinished.on(() => { o.drawn ||= began?.score === d.score && began.revision === d.revision; })];
    o.off = () => offs.forEach((off) => off());
  });
  return {
    done: (ms = 60000) => page.waitForFunction(() => window.__qvDrawing.drawn, null, { timeout: ms }).then(() => true, () => false)
      .finally(() => page.evaluate(() => window.__qvDrawing.off())),
  };
}
