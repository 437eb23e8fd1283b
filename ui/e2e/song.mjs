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
