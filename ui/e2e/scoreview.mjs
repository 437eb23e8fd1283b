// The score view, the player and the mixer in Chromium against the real
// engine: partial redraws and the debounced MIDI, clicks after a bar grew,
// playback, a program change in the played MIDI, mute state across scores.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { settle } from './settle.mjs';


export async function scoreViewTests(page, url, check, corpus, shots) {
  await page.goto(url);
  await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.score-wrap svg')
    && window.__quorvalinPage.appState().player.ready, null, { timeout: 30000 });
  // the start screen covers the score: put it away as a user does
  await page.keyboard.press('Escape');

  // Instruments the real engine: every render request with its hints, every MIDI load.
  await page.evaluate(() => {
    const q = window.__quorvalinPage;
    const e = q.player.scoreEngine();
    window.__t = { renders: [], loads: [], finished: 0 };
    const render = e.renderScore.bind(e);
    e.renderScore = (score, tracks, hints) => {
      window.__t.renders.push({ at: performance.now(), partial: hints?.firstChangedMasterBar ?? null });
      // a timer of the MIDI's delay, started just before it: shows how late this page runs its timers
      const ref = window.__t.renders[window.__t.renders.length - 1];
      setTimeout(() => { ref.due = performance.now(); }, 400);
      render(score, tracks, hints);
    };
    e.midiLoaded.on(() => window.__t.loads.push(performance.now()));
    e.renderFinished.on(() => window.__t.finished++);
  });

  // -- ten frets typed 100 ms apart --------------------------------------------------
  const typed = await page.evaluate(async () => {
    const { editorDoc } = window.__quorvalinPage;
    const t = window.__t;
    editorDoc.setCursor({ track: 0, bar: 2, beat: 0, string: 3 });
    await new Promise((r) => setTimeout(r, 600));
    t.renders.length = 0;
    t.loads.length = 0;
    for (let i = 0; i < 10; i++) {
      editorDoc.typeDigit(i % 3 === 0 ? 5 : 7);
      await new Promise((r) => setTimeout(r, 100));
    }
    const lastRender = () => t.renders[t.renders.length - 1]?.at ?? 0;
    for (let waited = 0; waited < 10000 && !t.loads.some((l) => l > lastRender()); waited += 50) await new Promise((r) => setTimeout(r, 50));
    await new Promise((r) => setTimeout(r, 50));
    const at = t.renders.map((r) => r.at);
    return {
      renders: t.renders.map((r) => r.partial),
      // the MIDI is rebuilt once a redraw has had no other after it for 400 ms
      gaps: at.slice(1).map((a, i) => Math.round(a - at[i])),
      loads: t.loads.map((l) => {
        const before = t.renders.filter((r) => r.at < l).pop();
        return { sinceRender: Math.round(l - before.at), afterRef: Math.round(l - (before.due ?? Infinity)), between: at.some((a) => a > l) };
      }),
    };
  });
  // keys that land inside one frame on a loaded machine share a redraw
  check('ten frets give up to ten partial redraws from their bar',
    typed.renders.length >= 5 && typed.renders.length <= 10 && typed.renders.every((p) => p === 2),
    JSON.stringify(typed.renders));
  // on a busy page a key can come 400 ms after the one before it: a load may then come between them
  const pauses = typed.gaps.filter((g) => g >= 400).length;
  const final = typed.loads.filter((l) => !l.between);
  check('and one MIDI load 400 ms after the last redraw, none sooner',
    final.length === 1 && typed.loads.length <= 1 + pauses && typed.loads.every((l) => l.sinceRender >= 400) && final[0].afterRef < 300,
    JSON.stringify(typed));

  // -- a click after a bar got wider lands on the drawn beat --------------------------
  async function clickOnFret(layout, fret) {
    await page.evaluate(async ({ layout, fret }) => {
      const { editorDoc, appState, newScore } = window.__quorvalinPage;
      editorDoc.load(newScore());
      appState().setView({ layout });
      await new Promise((r) => setTimeout(r, 300));
      editorDoc.setCursor({ track: 0, bar: 2, beat: 0, string: 3 });
      editorDoc.typeDigit(fret);
      await new Promise((r) => setTimeout(r, 800));
      // bar 1 grows to four quarter notes, pushing bar 2 to the right
      editorDoc.setCursor({ track: 0, bar: 1, beat: 0, string: 2 });
      for (const d of [1, 2, 3, 4]) {
        editorDoc.typeDigit(d);
        await new Promise((r) => setTimeout(r, 750));
        if (d < 4) editorDoc.right();
        await new Promise((r) => setTimeout(r, 50));
      }
      editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 6 });
      await new Promise((r) => setTimeout(r, 300));
    }, { layout, fret });
    const box = await page.evaluate((fret) => {
      const texts = [...document.querySelectorAll('.score-wrap text')].filter((t) => t.textContent.trim() === String(fret));
      const r = texts[texts.length - 1]?.getBoundingClientRect();
      return r ? { x: r.x + r.width / 2, y: r.y + r.height / 2, n: texts.length } : null;
    }, fret);
    if (!box) return { box, cursor: null };
    await page.mouse.click(box.x, box.y);
    await settle(page);
    const cursor = await page.evaluate(() => window.__quorvalinPage.editorDoc.cursor);
    return { box, cursor };
  }
  for (const [layout, fret] of [['page', 9], ['horizontal', 8]]) {
    const r = await clickOnFret(layout, fret);
    const c = r.cursor;
    check(`${layout} layout: a click on a fret drawn after its bar moved lands on that beat and string`,
      c && c.bar === 2 && c.beat === 0 && c.string === 3, JSON.stringify(r));
  }
  await page.evaluate(() => window.__quorvalinPage.appState().setView({ layout: 'page' }));

  // -- playback plays and stops ---------------------------------------------------------
  const bytes = [...readFileSync(join(corpus, 'misc', 'full-song.gp5'))];
  const opened = await page.evaluate(async (bytes) => {
    const { editorDoc, loadScoreBytes, player } = window.__quorvalinPage;
    const e = player.scoreEngine();
    const score = loadScoreBytes(new Uint8Array(bytes));
    const seen = { drawn: null, midi: null };
    const offs = [
      e.renderFinished.on(() => { if (e.score === score && seen.drawn === null) seen.drawn = performance.now(); }),
      // midiLoad: the MIDI made (midiLoaded comes later, from the synthesiser)
      e.midiLoad.on(() => { if (e.score === score && seen.midi === null) seen.midi = performance.now(); }),
    ];
    editorDoc.load(score);
    for (let waited = 0; waited < 20000 && seen.midi === null; waited += 100) await new Promise((r) => setTimeout(r, 100));
    offs.forEach((off) => off());
    await new Promise((r) => setTimeout(r, 500));
    return { drawnFirst: seen.drawn !== null && seen.midi !== null && seen.drawn <= seen.midi, seen };
  }, bytes);
  check('a newly opened song is drawn before its MIDI is made, and the MIDI follows', opened.drawnFirst, JSON.stringify(opened.seen));
  await page.mouse.click(5, 5); // playback needs a user gesture in Chromium
  const played = await page.evaluate(async () => {
    const { editorDoc, appState, playheadStore, player } = window.__quorvalinPage;
    const e = player.scoreEngine();
    editorDoc.setCursor({ track: 0, bar: 4, beat: 0, string: 1 });
    player.playStop();
    const bar5 = e.tickCache.getMasterBarStart(editorDoc.score.masterBars[5]);
    const start = performance.now();
    while (e.tickPosition < bar5 + 960 && performance.now() - start < 15000) await new Promise((r) => setTimeout(r, 50));
    const during = { playing: appState().player.playing, bar: playheadStore.getState().bar, tick: e.tickPosition };
    player.playStop();
    await new Promise((r) => setTimeout(r, 500));
    const after = { playing: appState().player.playing, bar: playheadStore.getState().bar, cursor: editorDoc.cursor, tick: e.tickPosition };
    player.stopPlayback();
    await new Promise((r) => setTimeout(r, 500));
    return { during, after, stopped: e.tickPosition, bar5 };
  });
  check('playback plays from the cursor bar and publishes the play head',
    played.during.playing && played.during.bar >= 4 && played.during.tick > 4 * 3840, JSON.stringify(played.during));
  check('a pause stops, empties the play head and moves the cursor to the last played beat',
    !played.after.playing && played.after.bar === null && played.after.cursor.bar >= 5, JSON.stringify(played.after));
  // the engine reports tick 1 for its start position
  check('stop goes back to the start', played.stopped <= 1, String(played.stopped));

  // -- an edit while playing: the MIDI is rebuilt and playback goes on from where it was --
  await page.mouse.click(5, 5);
  const resumed = await page.evaluate(async () => {
    const { editorDoc, appState, player } = window.__quorvalinPage;
    const e = player.scoreEngine();
    const states = [];
    const offState = e.playerStateChanged.on((a) => states.push(`${a.state}${a.stopped ? 's' : ''}@${Math.round(e.tickPosition)}`));
    let loadedAt = null;
    const offLoad = e.midiLoaded.on(() => { loadedAt = e.tickPosition; });
    loadedAt = null;
    editorDoc.setCursor({ track: 0, bar: 6, beat: 0, string: 1 });
    player.playStop();
    const bar7 = e.tickCache.getMasterBarStart(editorDoc.score.masterBars[7]);
    const start = performance.now();
    while (e.tickPosition < bar7 && performance.now() - start < 15000) await new Promise((r) => setTimeout(r, 30));
    editorDoc.setCursor({ track: 0, bar: 20, beat: 0, string: 2 });
    editorDoc.typeDigit(3);
    const editTick = e.tickPosition;
    const t0 = performance.now();
    const back = () => loadedAt !== null && appState().player.playing && e.tickPosition > editTick;
    while (!back() && performance.now() - t0 < 10000) await new Promise((r) => setTimeout(r, 50));
    const after = { playing: appState().player.playing, tick: e.tickPosition };
    player.playStop();
    offState();
    offLoad();
    await new Promise((r) => setTimeout(r, 300));
    return { editTick, after, states, reloaded: loadedAt !== null };
  });
  check('an edit while playing rebuilds the MIDI and plays on from the tick where it was',
    resumed.reloaded && resumed.after.playing && resumed.after.tick > resumed.editTick && resumed.states.some((s) => s.endsWith('s') || s.includes('s@')),
    JSON.stringify(resumed));

  // -- a press while playing seeks; selection mode drags a selection -------------------------
  // Presses go to the view's own handlers as DOM events placed from the bounds at that
  // moment: the view scrolls itself while it plays.
  const seek = await page.evaluate(async () => {
    const { editorDoc, player, playheadStore } = window.__quorvalinPage;
    const e = player.scoreEngine();
    const hostEl = document.querySelector('.score-host');
    const press = (type, bar, dx, buttons) => {
      const b = e.renderer.boundsLookup.findMasterBarByIndex(bar).bars.at(-1).visualBounds;
      const box = document.querySelector('.score-wrap > div').getBoundingClientRect();
      hostEl.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, buttons,
        clientX: box.x + b.x + dx, clientY: box.y + b.y + b.h / 2 }));
    };
    window.__press = press;
    editorDoc.setCursor({ track: 0, bar: 4, beat: 0, string: 1 });
    player.playStop();
    const start = performance.now();
    while (e.tickPosition < 4 * 3840 + 100 && performance.now() - start < 10000) await new Promise((r) => setTimeout(r, 30));
    const target = e.tickCache.getMasterBarStart(editorDoc.score.masterBars[11]);
    press('mousedown', 11, 8, 1);
    press('mouseup', 11, 8, 0);
    const tick = e.tickPosition;
    // the pause leaves the cursor on the last beat played: let the player play one in bar 12 first
    const since = performance.now();
    while (playheadStore.getState().bar !== 11 && performance.now() - since < 10000) await new Promise((r) => setTimeout(r, 30));
    player.playStop();
    await new Promise((r) => setTimeout(r, 300));
    return { target, tick, cursor: editorDoc.cursor };
  });
  check('a press on a beat while playing seeks there',
    seek.cursor.bar === 11 && seek.tick >= seek.target && seek.tick < seek.target + 3840, JSON.stringify(seek));

  const selected = await page.evaluate(async () => {
    const { editorDoc, appState } = window.__quorvalinPage;
    appState().setView({ selection: true });
    await new Promise((r) => setTimeout(r, 200));
    window.__press('mousedown', 1, 10, 1);
    window.__press('mousemove', 2, 10, 1);
    window.__press('mousemove', 3, 30, 1);
    window.__press('mouseup', 3, 30, 0);
    await new Promise((r) => setTimeout(r, 100));
    const rects = [...document.querySelectorAll('.edit-selection')].map((r) => Math.round(r.getBoundingClientRect().width));
    const sel = editorDoc.selection;
    appState().setView({ selection: false });
    editorDoc.setCursor(editorDoc.cursor);
    return { sel, rects };
  });
  check('a drag in selection mode selects from bar 2 to bar 4 with one rectangle per bar',
    selected.sel && selected.sel.anchor.bar === 1 && selected.sel.head.bar === 3 && selected.rects.length === 3, JSON.stringify(selected));

  // -- a program change reaches the played MIDI ---------------------------------------------
  const program = await page.evaluate(async () => {
    const { editorDoc, player } = window.__quorvalinPage;
    const e = player.scoreEngine();
    const channel = editorDoc.score.tracks[0].playbackInfo.primaryChannel;
    player.setTrackProgram(0, 40);
    await new Promise((r) => setTimeout(r, 900));
    const seen = [];
    e.midiEventsPlayedFilter = [192];
    const off = e.midiEventsPlayed.on((a) => {
      for (const ev of a.events) if (ev.type === 192 && ev.channel === channel) seen.push(ev.program);
    });
    editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 1 });
    player.playStop();
    const start = performance.now();
    while (seen.length === 0 && performance.now() - start < 8000) await new Promise((r) => setTimeout(r, 50));
    player.stopPlayback();
    off();
    e.midiEventsPlayedFilter = [];
    return { seen, dirty: editorDoc.dirty };
  });
  check('a program change is in the MIDI the player plays', program.seen.includes(40), JSON.stringify(program));

  // -- mute state does not leak into the next score -------------------------------------------
  const mutes = await page.evaluate(() => {
    const { editorDoc, player } = window.__quorvalinPage;
    const synth = player.scoreEngine().player;
    // the synthesiser's channel mutes as the page last set them
    const muted = (window.__mutes = new Map());
    const setMute = synth.setChannelMute.bind(synth);
    const reset = synth.resetChannelStates.bind(synth);
    synth.setChannelMute = (ch, on) => { muted.set(ch, on); setMute(ch, on); };
    synth.resetChannelStates = () => { muted.clear(); reset(); };
    player.setTrackMute(1, true);
    const channel = editorDoc.score.tracks[1].playbackInfo.primaryChannel;
    return { whileMuted: muted.get(channel) === true, channel };
  });
  check('muting reaches the synthesiser', mutes.whileMuted, JSON.stringify(mutes));
  const next = await page.evaluate(async ({ bytes, channel }) => {
    const { editorDoc, loadScoreBytes, player } = window.__quorvalinPage;
    const e = player.scoreEngine();
    const score = loadScoreBytes(new Uint8Array(bytes));
    // the next score's MIDI is made once it is drawn: wait for that load
    const loaded = new Promise((resolve) => {
      const off = e.midiLoaded.on(() => {
        if (e.score !== score) return;
        off();
        resolve();
      });
      setTimeout(resolve, 20000);
    });
    editorDoc.load(score);
    await loaded;
    await new Promise((r) => setTimeout(r, 500));
    return { inFile: editorDoc.score.tracks[1].playbackInfo.isMute, channelMuted: window.__mutes.get(channel) ?? 'reset' };
  }, { bytes, channel: mutes.channel });
  check('a track muted in one score is audible in the next', next.inFile === false && next.channelMuted === false,
    JSON.stringify(next));

  // -- a theme change redraws with the theme's score colours --------------------------------
  const themed = await page.evaluate(async () => {
    const { appState } = window.__quorvalinPage;
    const colours = () => new Set([...document.querySelectorAll('.score-wrap svg text, .score-wrap svg path')]
      .map((el) => getComputedStyle(el).fill));
    const before = colours();
    const neon = 'rgb(244, 233, 255)';
    appState().setView({ theme: 'neon' });
    // the redraw is a whole-score render: wait for it rather than for a fixed time
    for (let waited = 0; waited < 20000 && !colours().has(neon); waited += 250) {
      await new Promise((r) => setTimeout(r, 250));
    }
    const after = colours();
    appState().setView({ theme: 'quorvalin' });
    await new Promise((r) => setTimeout(r, 1000));
    return { neonGlyph: after.has(neon), before: before.has(neon) };
  });
  check('a theme change redraws the score in the theme\'s glyph colour', themed.neonGlyph && !themed.before, JSON.stringify(themed));

  // -- the multitrack view's tuning block: no name or row runs into another ---------------
  for (const [file, width, height] of [['misc/full-song.gp5', 1400, 900], ['guitarpro5/bass-tuning.gp5', 1400, 900],
    ['guitarpro7/serenade.gp', 1400, 900], ['misc/full-song.gp5', 900, 560]]) {
    await page.setViewportSize({ width, height });
    const r = await tuningOverlaps(page, [...readFileSync(join(corpus, file))]);
    check(`${file} in the multitrack view at ${width}x${height}: the track names, tuning names and string rows do not overlap`,
      r.drawn && r.texts > 0 && r.overlaps.length === 0, JSON.stringify(r));
  }
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.evaluate(() => window.__quorvalinPage.appState().setView({ multitrack: false }));

  await shots(page);
}

/**
 * Opens a song in the multitrack view and measures the tuning block's texts
 * (track names, tuning names, string rows) as the browser lays them out.
 */
export async function tuningOverlaps(page, bytes) {
  return page.evaluate(async (bytes) => {
    const { editorDoc, loadScoreBytes, player, appState } = window.__quorvalinPage;
    const e = player.scoreEngine();
    const score = loadScoreBytes(new Uint8Array(bytes));
    let drawn = false;
    const off = e.renderFinished.on(() => { if (e.score === score) drawn = true; });
    appState().setView({ multitrack: true });
    editorDoc.load(score);
    for (let waited = 0; waited < 30000 && !drawn; waited += 100) await new Promise((r) => setTimeout(r, 100));
    off();
    await document.fonts.ready;
    const names = new Set(score.tracks.flatMap((t) => [t.name, t.staves[0].stringTuning.name]).filter(Boolean));
    // the music font's circled string numbers are glyphs in groups of their own
    const texts = (svg) => [...svg.querySelectorAll('text')].filter((t) => !t.closest('g.at'));
    const find = () => [...document.querySelectorAll('.score-wrap svg')]
      .find((svg) => texts(svg).some((t) => names.has(t.textContent)) && !svg.querySelector('rect, path'));
    // the engine adds its drawn parts to the page a moment after it reports the drawing
    let block = find();
    for (let waited = 0; waited < 10000 && !block; waited += 100) {
      await new Promise((r) => setTimeout(r, 100));
      block = find();
    }
    const boxes = block ? texts(block).map((t) => ({ s: t.textContent, r: t.getBoundingClientRect() })) : [];
    const overlaps = [];
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        const a = boxes[i].r, b = boxes[j].r;
        const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
        const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
        if (w > 0.5 && h > 0.5) overlaps.push(`${boxes[i].s} / ${boxes[j].s}: ${w.toFixed(1)} x ${h.toFixed(1)}`);
      }
    }
    return { drawn, texts: boxes.length, overlaps };
  }, bytes);
}
