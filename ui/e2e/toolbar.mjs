// The toolbar in Chromium with the real engine and player: every button is
// clicked and what its command did is read back from the score, the cursor,
// the player and the stores; the recent drop-down opens, lists and closes;
// the layout holds in three themes at both window sizes.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { settle } from './settle.mjs';
import { loadSong } from './song.mjs';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;

async function ready(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.score-wrap svg')
    && window.__quorvalinPage.appState().player.ready, null, { timeout: 30000 });
}

export async function toolbarTests(page, url, check, corpus, runDir) {
  const alerts = [];
  page.on('dialog', (d) => {
    alerts.push(d.message());
    void d.dismiss();
  });
  await ready(page, `${url}?demo`);
  const q = (body, arg) => page.evaluate(new AsyncFunction('arg', `const q = window.__quorvalinPage; ${body}`), arg);
  const song = [...readFileSync(join(corpus, 'misc', 'full-song.gp5'))];
  const load = async () => {
    await loadSong(page, song);
    await q('q.appState().setPlayer({ playEdited: false }); q.appState().openDialog(null);');
  };
  const btn = (id) => `.toolbar [data-command="${id}"]`;
  // dialogs not built yet close at once: the ids asked for are recorded instead
  const watchDialogs = () => q(`window.__asked = []; const s = q.appState(); const open = s.openDialog;
    s.openDialog = (id) => { if (id !== null) window.__asked.push(id); open(id); };`);
  const dialog = () => q('const d = window.__asked.splice(0).join(); q.appState().openDialog(null); return d;');
  const clean = () => q('q.editorDoc.dirty = false;');
  const beat0 = 'q.editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats[0]';

  await watchDialogs();
  await load();

  // -- files -------------------------------------------------------------------------
  await page.click(btn('file.new'));
  await page.waitForFunction(() => window.__quorvalinPage.editorDoc.score.masterBars.length !== 96);
  const made = await q('return { bars: q.editorDoc.score.masterBars.length, tracks: q.editorDoc.score.tracks.length, name: q.appState().fileName }');
  const info = await dialog();
  check('New makes a new score and asks for its details', made.tracks === 1 && made.name === 'Untitled' && info === 'scoreInfo', JSON.stringify({ ...made, info }));

  const chooser = page.waitForEvent('filechooser');
  await page.click(btn('file.open'));
  await (await chooser).setFiles(join(corpus, 'misc', 'full-song.gp5'));
  await page.waitForFunction(() => window.__quorvalinPage.editorDoc.score.masterBars.length === 96, null, { timeout: 15000 });
  check('Open reads the chosen file', (await q('return q.appState().fileName')) === 'full-song.gp5');

  await q(`q.editorDoc.typeDigit(7);`);
  const download = page.waitForEvent('download');
  await page.click(btn('file.save'));
  const saved = (await download).suggestedFilename();
  check('Save writes the score as a download in a browser and leaves it clean',
    saved.endsWith('.gp') && (await q('return q.editorDoc.dirty')) === false, saved);

  // -- history and durations --------------------------------------------------------------
  await load();
  const d0 = await q(`return ${beat0}.duration`);
  const u0 = await q('return q.editorDoc.history.undoStack.length');
  await page.click('.toolbar .tb.note >> text="16"');
  const after16 = await q(`return { d: ${beat0}.duration, entry: q.editorDoc.ctx.duration, steps: q.editorDoc.history.undoStack.length,
    on: [...document.querySelectorAll('.tb.note.on')].map((b) => b.textContent) }`);
  check('a duration button sets the beat and the entry duration as one undo step and is pressed',
    after16.d === 16 && after16.entry === 16 && after16.steps === u0 + 1 && after16.on.join() === '16', JSON.stringify({ d0, ...after16 }));
  await page.click(btn('edit.undo'));
  const undone = await q(`return ${beat0}.duration`);
  await page.click(btn('edit.redo'));
  const redone = await q(`return ${beat0}.duration`);
  check('Undo takes it back, Redo brings it again', undone === d0 && redone === 16, `${undone} ${redone}`);

  const flags = () => q(`const b = ${beat0}; return { dots: b.dots, tuplet: b.tupletNumerator, rest: b.isRest,
    pressed: ['note.dot', 'note.triplet', 'note.rest'].filter((id) => document.querySelector('[data-command="' + id + '"]').classList.contains('on')) }`);
  const f0 = await flags();
  await page.click(btn('note.dot'));
  await page.click(btn('note.triplet'));
  const f1 = await flags();
  check('Dotted and Triplet change the cursor beat and show pressed',
    f1.dots === (f0.dots ? 0 : 1) && f1.tuplet === (f0.tuplet === 3 ? 1 : 3) && f1.pressed.includes('note.dot') === (f1.dots > 0), JSON.stringify({ f0, f1 }));
  await page.click(btn('note.rest'));
  const f2 = await flags();
  check('Rest makes the beat a rest and shows pressed', f2.rest && f2.pressed.includes('note.rest'), JSON.stringify(f2));

  // -- the cursor bar -------------------------------------------------------------------
  for (const [id, name] of [['bar.timeSig', 'timeSig'], ['bar.keySig', 'keySig'], ['bar.repeatClose', 'repeatClose'],
    ['bar.altEndings', 'altEndings'], ['marker.insert', 'marker'], ['bar.tempo', 'tempo']]) {
    await page.click(btn(id));
    const d = await dialog();
    check(`${id} opens its dialog`, d === name, String(d));
  }
  await q('q.editorDoc.setCursor({ track: 0, bar: 1, beat: 0, string: 1 });');
  const bar1 = () => q(`const mb = q.editorDoc.score.masterBars[1]; return { open: mb.isRepeatStart, double: mb.isDoubleBar,
    on: ['bar.repeatOpen', 'bar.doubleBar'].filter((id) => document.querySelector('[data-command="' + id + '"]').classList.contains('on')) }`);
  const b0 = await bar1();
  await page.click(btn('bar.repeatOpen'));
  await page.click(btn('bar.doubleBar'));
  const b1 = await bar1();
  check('Repeat open and Double bar flip the cursor bar and show it',
    b1.open === !b0.open && b1.double === !b0.double && b1.on.length === [b1.open, b1.double].filter(Boolean).length, JSON.stringify({ b0, b1 }));
  const shown = await q(`const t = (id) => document.querySelector('[data-command="' + id + '"]').textContent;
    const mb = q.editorDoc.score.masterBars[1];
    return { time: t('bar.timeSig'), want: mb.timeSignatureNumerator + '/' + mb.timeSignatureDenominator, tempo: t('bar.tempo'),
      wantTempo: '♩= ' + (q.editorDoc.score.masterBars.slice(0, 2).reverse().find((m) => m.tempoAutomations.length)?.tempoAutomations.at(-1).value
        ?? q.editorDoc.score.tempo) }`);
  check('the bar group reads the cursor bar', shown.time === shown.want && shown.tempo === shown.wantTempo, JSON.stringify(shown));

  // -- navigation and playback --------------------------------------------------------------
  await q('q.editorDoc.setCursor({ track: 0, bar: 5, beat: 0, string: 1 });');
  await page.click(btn('bar.first'));
  const first = await q('return q.editorDoc.cursor.bar');
  await page.click(btn('nav.trackEnd'));
  const end = await q('const c = q.editorDoc.cursor; return { bar: c.bar, beat: c.beat, beats: q.editorDoc.score.tracks[c.track].staves[0].bars[c.bar].voices[0].beats.length }');
  check('first bar and end of the track move the cursor', first === 0 && end.bar === 95 && end.beat === end.beats - 1, JSON.stringify({ first, end }));
  await page.click(btn('bar.first'));

  // a click on a button leaves it the focus; Space then plays and does not press the button again
  await page.click(btn('sound.loop'));
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.__quorvalinPage.appState().player.playing, null, { timeout: 5000 }).catch(() => {});
  const spaced = await q('return { playing: q.appState().player.playing, looping: q.appState().player.looping }');
  await page.click('.toolbar .tb.stop');
  await page.click(btn('sound.loop'));
  check('Space after a toolbar click plays and leaves that button alone', spaced.playing && spaced.looping, JSON.stringify(spaced));
  await page.waitForFunction(() => !window.__quorvalinPage.appState().player.playing, null, { timeout: 5000 }).catch(() => {});

  await page.focus('.toolbar select.play-mode');
  await page.selectOption('.toolbar select.play-mode', 'start');
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.__quorvalinPage.appState().player.playing, null, { timeout: 5000 }).catch(() => {});
  const afterSpace = await q('return { mode: q.appState().player.mode, playing: q.appState().player.playing, focus: document.activeElement?.tagName }');
  await page.click('.toolbar .tb.stop');
  check('the play-mode select sets the mode and gives the keys back: Space plays and leaves the choice alone',
    afterSpace.mode === 'start' && afterSpace.playing && afterSpace.focus === 'BODY', JSON.stringify(afterSpace));
  await page.waitForFunction(() => !window.__quorvalinPage.appState().player.playing, null, { timeout: 5000 }).catch(() => {});
  await page.selectOption('.toolbar select.play-mode', 'cursor');
  await page.selectOption('.toolbar .speed select', '0.5');
  for (const id of ['sound.loop', 'sound.metronome', 'sound.countIn']) await page.click(btn(id));
  const engine = await q(`const e = q.player.scoreEngine(); const p = q.appState().player;
    return { speed: e.playbackSpeed, loop: e.isLooping, metronome: e.metronomeVolume, countIn: e.countInVolume,
      store: [p.speed, p.looping, p.metronome, p.countIn],
      on: ['sound.loop', 'sound.metronome', 'sound.countIn'].filter((id) => document.querySelector('[data-command="' + id + '"]').classList.contains('on')).length }`);
  check('speed, loop, metronome and count-down reach the player and show pressed',
    engine.speed === 0.5 && engine.loop && engine.metronome === 1 && engine.countIn === 1 && engine.store.join() === '0.5,true,true,true' && engine.on === 3,
    JSON.stringify(engine));
  for (const id of ['sound.loop', 'sound.metronome', 'sound.countIn']) await page.click(btn(id));
  await page.selectOption('.toolbar .speed select', '1');

  await page.click('.toolbar .tb.play');
  const playing = await page.waitForFunction(() => window.__quorvalinPage.player.scoreEngine().tickPosition > 1000, null, { timeout: 15000 }).then(() => true, () => false);
  const during = await q(`const b = document.querySelector('.toolbar .tb.play'); return { playing: q.appState().player.playing, cls: b.className, tip: b.dataset.tip, icon: b.querySelector('svg').dataset.icon }`);
  check('Play plays and the button turns into Pause', playing && during.playing && during.cls === 'tb play on' && during.tip === 'Pause' && during.icon === 'pause', JSON.stringify(during));
  await page.waitForFunction(() => window.__quorvalinPage.player.scoreEngine().tickPosition > 4200, null, { timeout: 15000 });
  await page.click('.toolbar .tb.play');
  await page.waitForFunction(() => !window.__quorvalinPage.appState().player.playing && document.querySelector('.toolbar .tb.play svg').dataset.icon === 'play', null, { timeout: 5000 }).catch(() => {});
  const paused = await q('return { playing: q.appState().player.playing, bar: q.editorDoc.cursor.bar, icon: document.querySelector(".toolbar .tb.play svg").dataset.icon }');
  await page.click('.toolbar .tb.stop');
  await page.waitForFunction(() => window.__quorvalinPage.player.scoreEngine().tickPosition < 30, null, { timeout: 5000 }).catch(() => {});
  const stopped = await q('return q.player.scoreEngine().tickPosition');
  // a pause leaves the cursor on the beat last played; stop goes back to the very start
  check('Pause stops where it played, Stop rewinds', !paused.playing && paused.bar >= 1 && paused.icon === 'play' && stopped < 30,
    JSON.stringify({ paused, stopped }));

  await page.click(btn('sound.playRecording'));
  check('the recording button without a recording opens the Audio Track dialog', (await dialog()) === 'audioTrack');
  const absent = await q(`return { output: !!document.querySelector('.output-select'), countIn: !!document.querySelector('.count-in-select'),
    record: !!document.querySelector('[data-command="sound.recordGuitar"]') }`);
  check('a browser has neither the output select nor the record controls', !absent.output && !absent.countIn && !absent.record, JSON.stringify(absent));

  // -- view -------------------------------------------------------------------------------------
  for (const kind of ['fretboard', 'keyboard', 'drums']) {
    await page.click(btn(`view.${kind}`));
    const v = await q(`return { instrument: q.appState().view.instrument, panel: !!document.querySelector('.instrument'),
      on: document.querySelector('[data-command="view.${kind}"]').className }`);
    check(`the ${kind} button shows its panel and is pressed`, v.instrument === kind && v.panel && v.on === 'tb on', JSON.stringify(v));
  }
  await page.click(btn('view.drums'));
  check('a second press hides the panel', (await q(`return q.appState().view.instrument`)) === 'none');
  const view0 = await q('const v = q.appState().view; return { multitrack: v.multitrack, standard: v.standardNotation }');
  await page.click(btn('view.multitrack'));
  await page.click(btn('view.standard'));
  const view1 = await q(`const v = q.appState().view; return { multitrack: v.multitrack, standard: v.standardNotation,
    on: ['view.multitrack', 'view.standard'].map((id) => document.querySelector('[data-command="' + id + '"]').classList.contains('on')) }`);
  check('multitrack and notation flip the view and show it',
    view1.multitrack === !view0.multitrack && view1.standard === !view0.standard && view1.on.join() === `${view1.multitrack},${view1.standard}`, JSON.stringify(view1));
  await page.click(btn('view.multitrack'));
  await page.click(btn('view.standard'));
  const scroll = [];
  for (let i = 0; i < 2; i++) {
    const before = await q(`return { text: document.querySelector('.scroll-toggle').textContent, layout: q.appState().view.layout }`);
    await page.click('.toolbar .scroll-toggle');
    scroll.push(`${before.layout}:${before.text}->${await q('return q.appState().view.layout')}`);
  }
  check('the scrolling toggle shows ⇅ on pages and ⇆ when horizontal, and switches', scroll.join() === 'page:⇅->horizontal,horizontal:⇆->page', scroll.join());
  await q(`q.appState().setView({ zoom: 0.9 })`);
  const zoomText = () => page.textContent('.toolbar .zoom');
  const z90 = await zoomText();
  await page.click(btn('view.zoomIn'));
  const z100 = await zoomText();
  await page.click(btn('view.zoomOut'));
  check('zoom in and out step the view and the read-out', z90 === '90%' && z100 === '100%' && (await zoomText()) === '90%' &&
    Math.abs((await q('return q.appState().view.zoom')) - 0.9) < 1e-9, `${z90} ${z100}`);
  await q(`q.appState().setView({ zoom: 1 })`);
  await page.click(btn('options.preferences'));
  check('the settings button opens the Preferences dialog', (await dialog()) === 'preferences');

  await load();
  await clean();
  // -- the recent drop-down ------------------------------------------------------------------------
  const entries = Array.from({ length: 17 }, (_, i) => ({ path: `/home/a/Tabs/song${i}.gp`, name: `song${i}.gp`, time: 1000 - i }));
  await q(`localStorage.setItem('quorvalin.recent', JSON.stringify(arg))`, entries);
  await page.click('.toolbar .split-arrow');
  const list = await q(`const d = document.querySelector('.recent-drop'); const r = d.getBoundingClientRect();
    const a = document.querySelector('.split').getBoundingClientRect();
    return { items: [...d.querySelectorAll('.recent-drop-item')].map((b) => b.querySelector('.label').textContent + '|' + b.querySelector('.kbd').textContent),
      width: r.width, below: Math.round(r.top - a.bottom), left: Math.round(r.left - a.left) }`);
  check('the arrow opens the fifteen newest files below the split, 340 to 520 px wide',
    list.items.length === 15 && list.items[0] === 'song0.gp|/home/a/Tabs' && list.width >= 340 && list.width <= 520 && list.below === 4 && list.left === 0,
    JSON.stringify(list));
  await page.screenshot({ path: join(runDir, 'toolbar-recent-1400x900.png') });
  alerts.length = 0;
  await page.click('.recent-drop-item >> nth=1');
  await page.waitForFunction(() => !document.querySelector('.recent-drop'));
  for (let i = 0; i < 200 && alerts.length === 0; i++) await sleep(100);
  check('choosing an entry closes the list and opens its path (gone here: an error box names it)',
    alerts.length === 1 && alerts[0].startsWith('Cannot open /home/a/Tabs/song1.gp: '), JSON.stringify(alerts));
  await page.click('.toolbar .split-arrow');
  await page.click('.recent-drop .menu-item >> text="All recent files…"');
  check('All recent files… opens the Recent dialog', (await dialog()) === 'recent');
  await page.click('.toolbar .split-arrow');
  await page.click('.recent-drop .menu-item >> text="Clear list"');
  await page.click('.toolbar .split-arrow');
  const empty = await q(`const d = document.querySelector('.recent-drop');
    return { stored: localStorage.getItem('quorvalin.recent'), titles: [...d.querySelectorAll('.context-title')].map((t) => t.textContent),
      items: [...d.querySelectorAll('.menu-item .label')].map((l) => l.textContent) }`);
  check('Clear list empties it; then the browser\'s empty text and no Clear list',
    empty.stored === null && empty.titles.join() === 'Recent files fill up in the desktop app.' && empty.items.join() === 'All recent files…', JSON.stringify(empty));
  await q(`q.appState().setView({ selection: true }); q.editorDoc.setCursor({ track: 0, bar: 2, beat: 0, string: 1 });
    q.editorDoc.extendTo({ track: 0, bar: 3, beat: 0, string: 1 });`);
  await page.keyboard.press('Escape');
  const esc = await q('return { open: !!document.querySelector(".recent-drop"), selection: !!q.editorDoc.selection }');
  await page.keyboard.press('Escape');
  const esc2 = await q('return !!q.editorDoc.selection');
  check('Escape closes the drop-down and keeps the selection; the next Escape clears it', !esc.open && esc.selection && !esc2, JSON.stringify({ esc, esc2 }));
  await q(`q.appState().setView({ selection: false })`);
  await clean();

  // the drop-down follows the toolbar's place
  for (const [theme, where] of [['ink', 'right'], ['vinyl', 'above']]) {
    await ready(page, `${url}?demo&theme=${theme}`);
    await page.click('.toolbar .split-arrow');
    const at = await q(`const r = document.querySelector('.recent-drop').getBoundingClientRect(); const s = document.querySelector('.split').getBoundingClientRect();
      return { side: document.documentElement.dataset.toolbar, dx: Math.round(r.left - s.right), dy: Math.round(r.top - s.top), gap: Math.round(s.top - r.bottom) }`);
    check(`with the ${at.side} toolbar (${theme}) the drop-down opens ${where} of the split`,
      where === 'right' ? at.side === 'left' && at.dx === 6 && at.dy === 0 : at.side === 'bottom' && at.gap === 4, JSON.stringify(at));
    await page.screenshot({ path: join(runDir, `toolbar-recent-${theme}-1400x900.png`) });
    await page.mouse.click(700, 400);
  }
}

// Every control of the toolbar inside the window and the strip, none on
// another, no label cut; then a screenshot with the full song open.
export async function toolbarShots(page, url, check, corpus, runDir, sizes) {
  const song = [...readFileSync(join(corpus, 'misc', 'full-song.gp5'))];
  for (const [w, h] of sizes) {
    await page.setViewportSize({ width: w, height: h });
    for (const theme of ['quorvalin', 'slate', 'pixel', 'rack', 'vinyl', 'glacier']) {
      await ready(page, `${url}?demo&theme=${theme}`);
      await page.evaluate(async (bytes) => {
        const q = window.__quorvalinPage;
        q.editorDoc.load(q.loadScoreBytes(new Uint8Array(bytes)));
        q.editorDoc.setCursor({ track: 0, bar: 4, beat: 0, string: 3 });
        await document.fonts.ready;
      }, song);
      await settle(page);
      const layout = await page.evaluate(() => {
        const bar = document.querySelector('.toolbar').getBoundingClientRect();
        const controls = [...document.querySelectorAll('.toolbar :is(.tb, .tb-select, .zoom, .speed)')].filter((e) => !e.closest('.speed') || e.matches('.speed'));
        const boxes = controls.map((e) => ({ e, r: e.getBoundingClientRect() }));
        const name = (e) => e.dataset.command ?? e.dataset.tip ?? e.className;
        // a toolbar on the left scrolls down: only its width binds there
        const side = document.documentElement.dataset.toolbar;
        const outside = boxes.filter(({ r }) => r.left < bar.left - 0.5 || r.right > bar.right + 0.5
          || (side !== 'left' && (r.top < bar.top - 0.5 || r.bottom > bar.bottom + 0.5))).map(({ e }) => name(e));
        const over = [];
        for (let i = 0; i < boxes.length; i++)
          for (let j = i + 1; j < boxes.length; j++) {
            const a = boxes[i].r, b = boxes[j].r;
            if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1) over.push(`${name(boxes[i].e)}/${name(boxes[j].e)}`);
          }
        const cut = controls.filter((e) => e.scrollWidth > e.clientWidth + 1).map(name);
        return { outside, over, cut, height: Math.round(bar.height), width: Math.round(bar.width), side };
      });
      check(`${theme} at ${w}x${h}: every toolbar control inside the strip, none overlapping, no label cut`,
        !layout.outside.length && !layout.over.length && !layout.cut.length, JSON.stringify(layout));
      await page.screenshot({ path: join(runDir, `toolbar-${theme}-${w}x${h}.png`) });
    }
  }
  await page.setViewportSize({ width: 1400, height: 900 });
}
