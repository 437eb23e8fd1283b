// The track panel in Chromium with the real engine: mixer rows reach the
// synthesiser (what the page sends to the engine's synth worker is recorded)
// and the regenerated MIDI; the bar overview moves the cursor, plays from a
// clicked bar while playing, follows the play head and opens the context
// menu; the tooltip layer shows after its delay with its key cap.
// Screenshots of the full song in three themes at both window sizes.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { settle } from './settle.mjs';
import { drawing, loadSong } from './song.mjs';
const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;

// Runs before the page's scripts: every channel command on its way to the synthesiser.
function recordSynth() {
  const sent = (window.__synthSent = []);
  for (const proto of [Worker.prototype, MessagePort.prototype]) {
    const post = proto.postMessage;
    proto.postMessage = function (data, ...rest) {
      if (data && typeof data.cmd === 'string' && data.cmd.startsWith('alphaSynth.setChannel')) sent.push({ ...data });
      return post.call(this, data, ...rest);
    };
  }
}

export async function trackPanelTests(page, url, check, corpus) {
  await page.addInitScript(recordSynth);
  await page.goto(`${url}?demo`);
  await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.score-wrap svg')
    && window.__quorvalinPage.appState().player.ready, null, { timeout: 30000 });
  const q = (body, arg) => page.evaluate(new AsyncFunction('arg', `const q = window.__quorvalinPage; ${body}`), arg);
  const bytes = [...readFileSync(join(corpus, 'misc', 'full-song.gp5'))];
  // every MIDI the engine loads, with the channel set-up it carries
  const song = await q(`window.__midi = [];
    const e = q.player.scoreEngine();
    e.midiLoad.on((file) => {
      const events = file.tracks ? file.tracks.flatMap((t) => t.events) : file.events;
      const cc = {}, pc = {};
      for (const ev of events) {
        if (ev.controller === 10 && !(ev.channel in cc)) cc[ev.channel] = ev.value;
        if (ev.program !== undefined && !(ev.channel in pc)) pc[ev.channel] = ev.program;
      }
      // the demo's own MIDI may still come after the song is opened
      window.__midi.push({ pan: cc, program: pc, song: e.score === q.editorDoc.score, rev: q.editorDoc.revision, inSynth: false, at: performance.now() });
    });
    // the mixer is applied to the synthesiser once it has the MIDI
    e.midiLoaded.on(() => { const m = window.__midi.at(-1); if (m) m.inSynth = true; });
    q.editorDoc.load(q.loadScoreBytes(new Uint8Array(arg)));
    // the MIDI is made once the song is drawn: wait for it rather than for a fixed time
    const songIn = () => window.__midi.some((m) => m.song && m.inSynth);
    for (let waited = 0; waited < 30000 && !songIn(); waited += 100) await new Promise((r) => setTimeout(r, 100));
    const s = q.editorDoc.score;
    return { tracks: s.tracks.length, bars: s.masterBars.length, sections: s.masterBars.filter((m) => m.section).length,
      drums: s.tracks.map((t) => !!t.staves[0].isPercussion), loads: window.__midi.length, inSynth: songIn() };`, bytes);
  check('the full song is open with its tracks in the mixer', song.tracks > 5 && song.inSynth
    && (await page.locator('.mix-row').count()) === song.tracks, JSON.stringify(song));

  // the dialogs asked for, whether or not this build has them yet
  await q(`window.__opened = []; const st = q.appState(); const open = st.openDialog;
    st.openDialog = (id) => { window.__opened.push(id); open(id); };`);
  await mixerTests(page, q, check, song);
  await overviewTests(page, q, check, song);
  await tooltipTests(page, q, check);
}

async function mixerTests(page, q, check, song) {
  const t = song.drums.findIndex((d, i) => i > 0 && !d);
  const row = page.locator('.mix-row').nth(t);
  const info = () => q(`const p = q.editorDoc.score.tracks[arg].playbackInfo;
    return { mute: p.isMute, solo: p.isSolo, volume: p.volume, balance: p.balance, program: p.program,
      ch: [p.primaryChannel, p.secondaryChannel], dirty: q.editorDoc.dirty, cursor: q.editorDoc.cursor.track,
      undo: q.editorDoc.history.undoStack.length };`, t);
  const sent = (cmd, ch) => q(`return window.__synthSent.filter((m) => m.cmd === 'alphaSynth.' + arg.cmd && arg.ch.includes(m.channel))
    .map((m) => m.mute ?? m.solo ?? m.volume);`, { cmd, ch });
  const clear = () => q('window.__synthSent.length = 0;');

  const before = await info();
  await clear();
  await row.locator('button.c-ms').nth(0).click();
  let now = await info();
  let got = await sent('setChannelMute', now.ch);
  check('M mutes the track in the synthesiser, marks the score unsaved, no undo step, the cursor stays',
    now.mute && got.length >= 1 && got.every((v) => v === true) && now.dirty && now.undo === before.undo && now.cursor === before.cursor
    && /\bon mute\b/.test(await row.locator('button.c-ms').nth(0).getAttribute('class')), JSON.stringify({ now, got }));
  await clear();
  await row.locator('button.c-ms').nth(1).click();
  got = await sent('setChannelSolo', now.ch);
  check('S soloes it in the synthesiser', (await info()).solo && got.length >= 1 && got.every((v) => v === true), JSON.stringify(got));
  await clear();
  await row.locator('button.c-ms').nth(0).click();
  await row.locator('button.c-ms').nth(1).click();
  const off = { mute: await sent('setChannelMute', now.ch), solo: await sent('setChannelSolo', now.ch) };
  now = await info();
  check('pressed again both are lifted in the synthesiser', !now.mute && !now.solo && off.mute.at(-1) === false && off.solo.at(-1) === false,
    JSON.stringify(off));

  // the slider's ends by mouse, as a person drags it there
  const slider = async (sel, end) => {
    const box = await row.locator(`${sel} input`).boundingBox();
    await page.mouse.click(end === 'right' ? box.x + box.width - 1 : box.x + 1, box.y + box.height / 2);
  };
  await clear();
  await slider('.c-vol', 'right');
  got = await sent('setChannelVolume', now.ch);
  check('the volume slider at its right end gives 16 and the synthesiser gain 16/13',
    (await info()).volume === 16 && got.length >= 1 && Math.abs(got.at(-1) - 16 / 13) < 1e-6
    && (await row.locator('.c-vol').getAttribute('data-tip')) === 'Volume 16', JSON.stringify(got));
  await slider('.c-vol', 'left');
  got = await sent('setChannelVolume', now.ch);
  check('at its left end 0, and the synthesiser goes silent', (await info()).volume === 0 && got.at(-1) < 0.01, JSON.stringify(got));
  await slider('.c-vol', 'right');

  const loads = await q('return window.__midi.length');
  await slider('.c-pan', 'left');
  await page.waitForFunction((n) => window.__midi.length > n, loads, { timeout: 20000 }).catch(() => {});
  const pan = await q('return { midi: window.__midi.at(-1), n: window.__midi.length }');
  now = await info();
  check('the pan slider at its left end reads Pan -8 and the MIDI is made again with the pan hard left',
    now.balance === 0 && pan.n > loads && pan.midi.pan[now.ch[0]] === 0 && (await row.locator('.c-pan').getAttribute('data-tip')) === 'Pan -8',
    JSON.stringify({ pan, balance: now.balance }));

  const loads2 = await q('return window.__midi.length');
  await row.locator('select').selectOption('40');
  await page.waitForFunction((n) => window.__midi.length > n, loads2, { timeout: 20000 }).catch(() => {});
  const prog = await q('return window.__midi.at(-1).program');
  now = await info();
  const shown = await row.locator('select').evaluate((s) => s.selectedOptions[0].textContent);
  check('the instrument chooser sets the program, shows it and the MIDI carries it',
    now.program === 40 && prog[now.ch[0]] === 40 && shown === '041 Violin', JSON.stringify({ prog, shown }));
  const rows = await q(`return q.editorDoc.score.tracks.map((t, i) => {
    const r = document.querySelectorAll('.mix-row')[i];
    return t.staves[0].isPercussion ? r.querySelector('.c-ins').textContent === 'Percussion' && !r.querySelector('select')
      : Number(r.querySelector('select').value) === t.playbackInfo.program; });`);
  check('every row shows its own instrument, drum rows "Percussion"', rows.every(Boolean), JSON.stringify(rows));
  await page.evaluate(() => document.activeElement?.blur());

  await row.locator('.c-name').click();
  check('a press on the row selects its track', (await q('return q.editorDoc.cursor.track')) === t);
  await row.locator('.c-name').dblclick();
  check('a double click on the name opens Track Properties', (await q('return window.__opened.filter(Boolean).at(-1)')) === 'trackProps');
  await q('q.appState().openDialog(null)');
}

async function overviewTests(page, q, check, song) {
  const c = 30;
  const markers = await q(`return [...document.querySelectorAll('.g-marker')].map((m) => ({ text: m.textContent, left: m.offsetLeft, width: m.offsetWidth }));`);
  const expected = await q(`const s = q.editorDoc.score; const bars = s.masterBars.map((m, i) => m.section ? i : -1).filter((i) => i >= 0);
    return bars.map((b, k) => ({ text: s.masterBars[b].section.text || s.masterBars[b].section.marker || '•', left: b * ${c}, width: ((bars[k + 1] ?? s.masterBars.length) - b) * ${c} }));`);
  check('one marker per section, placed and sized by its bars', song.sections > 0 && JSON.stringify(markers) === JSON.stringify(expected),
    JSON.stringify({ markers: markers.slice(0, 3), expected: expected.slice(0, 3) }));

  const cellAt = (t, b) => page.locator('.global-row').nth(t).locator('.g-cell').nth(b);
  const num = (b) => page.locator('.g-num').nth(b);
  const cursor = () => q('return q.editorDoc.cursor');
  await q('q.editorDoc.setCursor({ track: 0, bar: 0, beat: 2, string: 3 })');
  const other = song.drums.findIndex((d, i) => i > 1 && !d);
  await cellAt(other, 9).click();
  const top = await q(`return q.editorDoc.score.tracks[arg].staves[0].tuning.length`, other);
  let cur = await cursor();
  check('a cell of another track puts the cursor on its top string at beat 0',
    cur.track === other && cur.bar === 9 && cur.beat === 0 && cur.string === top
    && (await cellAt(other, 9).getAttribute('class')).includes(' cur') && (await cellAt(0, 9).getAttribute('class')).includes(' col')
    && (await num(9).getAttribute('class')) === 'g-num cur', JSON.stringify(cur));
  await q('q.editorDoc.setCursor({ ...q.editorDoc.cursor, string: 2 })');
  await cellAt(other, 4).click();
  cur = await cursor();
  check('a cell of the cursor track keeps the string', cur.bar === 4 && cur.string === 2, JSON.stringify(cur));
  await num(11).click();
  cur = await cursor();
  check('a bar number moves only the bar', cur.track === other && cur.bar === 11 && cur.beat === 0, JSON.stringify(cur));

  // -- the context menu ---------------------------------------------------------------
  const bars = song.bars;
  await cellAt(0, 6).click({ button: 'right' });
  const menu = await q(`return { title: document.querySelector('.menu-list.context .context-title')?.textContent,
    first: document.querySelector('.menu-list.context .menu-item .label')?.textContent, cursor: q.editorDoc.cursor }`);
  check('a right click on a cell moves the cursor there and opens the bar menu',
    menu.title === 'Bar 7' && menu.first === 'Time Signature…' && menu.cursor.track === 0 && menu.cursor.bar === 6, JSON.stringify(menu));
  await page.locator('.menu-list.context .menu-item', { hasText: 'Insert Bar' }).click();
  const inserted = await q('return { bars: q.editorDoc.score.masterBars.length, menu: q.appState().menu, cells: document.querySelectorAll(".global-row")[0].children.length }');
  check('its Insert Bar closes the menu and inserts a bar, the overview grows',
    inserted.bars === bars + 1 && inserted.menu === null && inserted.cells === bars + 1, JSON.stringify(inserted));
  const undone = await q('q.editorDoc.undo(); return q.editorDoc.revision;');
  await num(3).click({ button: 'right' });
  check('a right click on a bar number opens the menu for that bar', (await page.textContent('.menu-list.context .context-title')) === 'Bar 4');
  await page.locator('.menu-list.context .menu-item', { hasText: 'Time Signature…' }).click();
  check('its Time Signature… opens that dialog', (await q('return window.__opened.filter(Boolean).at(-1)')) === 'timeSig');
  await q('q.appState().openDialog(null)');

  // -- sync marks and fills --------------------------------------------------------------
  await q(`q.backingTrack.setSyncPoints([{ barIndex: 5, barOccurence: 0, barPosition: 0, millisecondOffset: 2000 }])`);
  const sync = await q(`return [...document.querySelectorAll('.g-num.sync')].map((n) => n.textContent)`);
  await q('q.backingTrack.setSyncPoints([])');
  check('a bar with a sync point shows the sync mark', JSON.stringify(sync) === '["6"]' && (await page.locator('.g-num.sync').count()) === 0,
    JSON.stringify(sync));
  const fills = await q(`const rows = [...document.querySelectorAll('.global-row')];
    return rows.map((r, t) => [...r.children].map((c, b) => {
      const fill = c.className.split(' ')[1];
      const coloured = c.style.getPropertyValue('--tc') !== '';
      return (fill === 'empty') === !coloured;
    }).every(Boolean)).every(Boolean);`);
  check('exactly the cells with content carry the track colour', fills);

  // -- playback: clicks play from a bar, the panel follows the play head ----------------
  // the edits above regenerate the MIDI after a pause, and a sync point change loads it at
  // once: the clicks wait until the last MIDI is in and none has come for well past that pause
  await page.waitForFunction((rev) => {
    const m = window.__midi.at(-1);
    return m && m.rev >= rev && m.inSynth && performance.now() - m.at > 1500;
  }, undone, { timeout: 30000, polling: 100 });
  await q(`q.appState().setView({ overviewClickPlays: true }); q.editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 3 }); q.player.playStop();`);
  await page.waitForFunction(() => window.__quorvalinPage.playheadStore.getState().bar !== null, null, { timeout: 10000 });
  const barStart = (b) => q(`const e = q.player.scoreEngine(); return e.tickCache.getMasterBarStart(q.editorDoc.score.masterBars[arg]);`, b);
  const s19 = await barStart(19);
  const s22 = await barStart(22);
  await num(19).click();
  // a MIDI made again meanwhile sets the player back to the start for a moment before it
  // resumes (on a busy machine seconds later), and clears the play head until the next
  // beat: the place is looked for until it holds
  await page.waitForFunction(([a, b]) => {
    const p = window.__quorvalinPage, t = p.player.scoreEngine().tickPosition;
    return t >= a && t < b && p.editorDoc.cursor.bar === 19;
  }, [s19, s22], { timeout: 30000, polling: 50 }).catch(() => {});
  let tick = await q('return q.player.scoreEngine().tickPosition');
  const clicked = await q('return { bar: q.editorDoc.cursor.bar, loads: window.__midi.length, playing: q.appState().player.playing }');
  check('a bar number clicked while playing plays from that bar', tick >= s19 && tick < s22 && clicked.bar === 19,
    JSON.stringify({ tick, s19, ...clicked }));
  await page.waitForFunction(() => {
    const b = window.__quorvalinPage.playheadStore.getState().bar;
    return b !== null && document.querySelectorAll('.g-num')[b]?.className.includes('play');
  }, null, { timeout: 30000, polling: 50 }).catch(() => {});
  const playNum = await q(`const b = q.playheadStore.getState().bar; return { bar: b, cls: document.querySelectorAll('.g-num')[b]?.className }`);
  check('the played bar is marked', playNum.cls?.includes('play'), JSON.stringify(playNum));
  await q('q.appState().setView({ overviewClickPlays: false })');
  const before = await q('return { loads: window.__midi.length, rev: q.editorDoc.revision }');
  const s15 = await barStart(15);
  await cellAt(0, 15).click();
  // a MIDI made again meanwhile puts the player at the start until it resumes at its
  // place (on a busy machine seconds later, not playing till then); played from the
  // clicked bar it would sit between bars 15 and 19
  await page.waitForFunction((a) => {
    const p = window.__quorvalinPage;
    return p.editorDoc.cursor.bar === 15 && p.player.scoreEngine().tickPosition >= a && p.appState().player.playing;
  }, s15, { timeout: 30000, polling: 50 }).catch(() => {});
  tick = await q('return q.player.scoreEngine().tickPosition');
  const after = await q('return { loads: window.__midi.length, rev: q.editorDoc.revision, playing: q.appState().player.playing }');
  check('with clicks playing off a click while playing only moves the cursor',
    tick >= s19 && (await cursor()).bar === 15 && after.playing, JSON.stringify({ tick, s15, s19, before, after }));
  await q('q.appState().setView({ overviewClickPlays: true })');

  // the panel scrolls in the frame after the change, once the page has drawn it: on a
  // busy page that is some frames later, so the bar is looked for until it is in view
  const inView = (b) => q(`const frame = () => new Promise((r) => requestAnimationFrame(r));
    await frame(); await frame();
    const p = document.querySelector('.track-panel'); const m = document.querySelector('.mix').offsetWidth;
    const x = arg * ${c}, seen = () => ({ ok: x >= p.scrollLeft && x + ${c} <= p.scrollLeft + p.clientWidth - m, scroll: p.scrollLeft });
    for (const end = performance.now() + 5000; !seen().ok && performance.now() < end;) await frame();
    return seen();`, b);
  await q(`q.player.playFromBar(${bars - 8})`);
  await page.waitForFunction((b) => (window.__quorvalinPage.playheadStore.getState().bar ?? 0) >= b, bars - 8, { timeout: 10000 }).catch(() => {});
  const playBar = await q('return q.playheadStore.getState().bar');
  const follow = await inView(playBar);
  check('the overview scrolls so the play head\'s bar is in view', playBar >= bars - 8 && follow.ok && follow.scroll > 0,
    JSON.stringify({ playBar, follow }));
  await q('q.player.stopPlayback()');
  await page.waitForFunction(() => window.__quorvalinPage.playheadStore.getState().bar === null, null, { timeout: 5000 });
  await q('q.editorDoc.setCursor({ ...q.editorDoc.cursor, bar: 1 })');
  const back = await inView(1);
  check('after playback it follows the cursor again', back.ok && back.scroll === 0, JSON.stringify(back));
  await q('q.editorDoc.setCursor({ ...q.editorDoc.cursor, bar: 40 })');
  const far = await inView(40);
  await q('q.editorDoc.setCursor({ ...q.editorDoc.cursor, bar: 43 })');
  const near = await inView(43);
  check('a bar out of view is scrolled to a third of the view; one inside it scrolls nothing',
    far.ok && near.ok && far.scroll > 0 && near.scroll === far.scroll
    && Math.abs(far.scroll - (40 * c - (await q("const p = document.querySelector('.track-panel'); return p.clientWidth - document.querySelector('.mix').offsetWidth")) / 3)) <= 1,
    JSON.stringify({ far, near }));

  // a fret typed into an empty bar makes its cell short
  await q(`q.editorDoc.load(q.newScore()); q.editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 6 });`);
  await page.keyboard.press('Digit5');
  const short = await q(`const c = document.querySelector('.global-row .g-cell'); return { cls: c.className, tip: c.dataset.tip }`);
  check('a fret typed into an empty bar shows a short cell', short.cls === 'g-cell short cur' && short.tip === 'Track 1, bar 1 - too short',
    JSON.stringify(short));
}

async function tooltipTests(page, q, check) {
  const tip = () => q(`const t = document.querySelector('.tooltip');
    return t && { text: t.firstChild?.textContent, kbd: t.querySelector('.kbd')?.textContent ?? '', cls: t.className, box: t.getBoundingClientRect().toJSON() };`);
  const mute = page.locator('.mix-row').first().locator('button.c-ms').first();
  // the page's own clock: when the pointer came over the button and when the tooltip appeared
  await q(`const t = (window.__tipTimes = { over: null, shown: null });
    addEventListener('pointerover', (e) => { if (t.over === null && e.target.closest?.('.mix-row .c-ms')) t.over = performance.now(); }, true);
    new MutationObserver(() => { if (t.shown === null && document.querySelector('.tooltip')) t.shown = performance.now(); })
      .observe(document.body, { childList: true, subtree: true });`);
  await page.mouse.move(5, 5);
  await mute.hover();
  await page.waitForSelector('.tooltip', { timeout: 3000 }).catch(() => {});
  const shown = await tip();
  const times = await q('return window.__tipTimes');
  const box = await mute.boundingBox();
  check('a mixer button\'s tooltip shows after the 450 ms delay, not before', shown?.text === 'Mute' && shown.kbd === ''
    && times.shown - times.over >= 449, JSON.stringify({ shown, times }));
  check('it sits centred on its side of the button', shown && Math.abs(shown.box.x + shown.box.width / 2 - (box.x + box.width / 2)) < 1.5
    && (shown.cls === 'tooltip below' ? shown.box.y >= box.y + box.height : shown.box.y + shown.box.height <= box.y), JSON.stringify({ shown, box }));
  await page.keyboard.press('Shift');
  check('a key press hides it', (await tip()) === null);

  // a toolbar button with a key cap: below at the top, to the right with the toolbar on the left
  for (const theme of ['quorvalin', 'ink']) {
    await q(`q.appState().setView({ theme: arg });
      document.getElementById('tt-probe')?.remove();
      const b = document.createElement('button');
      b.id = 'tt-probe'; b.className = 'tb'; b.textContent = 'Play';
      b.dataset.tip = 'Play / Pause'; b.dataset.kbd = 'Space';
      document.querySelector('.toolbar').prepend(b);`, theme);
    await page.mouse.move(700, 400);
    await page.hover('#tt-probe');
    await page.waitForSelector('.tooltip', { timeout: 3000 }).catch(() => {});
    const t = await tip();
    const b = await page.locator('#tt-probe').boundingBox();
    const side = theme === 'ink' ? 'right' : 'below';
    const placed = side === 'right' ? t && t.box.x >= b.x + b.width && Math.abs(t.box.y + t.box.height / 2 - (b.y + b.height / 2)) < 1.5
      : t && t.box.y >= b.y + b.height && t.box.x >= 3.5; // moved inside the window rather than cut off
    check(`a toolbar button's tooltip with its key cap (${theme}: ${side})`,
      t?.text === 'Play / Pause' && t.kbd === 'Space' && t.cls === `tooltip ${side}` && placed, JSON.stringify({ t, b }));
  }
  await q(`document.getElementById('tt-probe')?.remove(); q.appState().setView({ theme: 'quorvalin' })`);

  // within 40 pixels of the window's bottom the tooltip opens above
  await q(`const low = document.createElement('div');
    low.id = 'tt-low'; low.dataset.tip = 'Low';
    low.style.cssText = 'position:fixed;left:600px;bottom:10px;width:40px;height:14px;z-index:9999';
    document.body.appendChild(low);`);
  await page.mouse.move(5, 5);
  await page.hover('#tt-low');
  await page.waitForSelector('.tooltip', { timeout: 3000 }).catch(() => {});
  const low = await tip();
  const lowBox = await page.locator('#tt-low').boundingBox();
  check('an element near the window\'s bottom gets its tooltip above it',
    low?.text === 'Low' && low.cls === 'tooltip above' && low.box.y + low.box.height <= lowBox.y, JSON.stringify({ low, lowBox }));
  await page.mouse.down();
  check('a pointer press hides it', (await tip()) === null);
  await page.mouse.up();
  await q(`document.getElementById('tt-low').remove()`);

  // a cell's own text
  await page.mouse.move(5, 5);
  await page.locator('.global-row').first().locator('.g-cell').nth(1).hover();
  await page.waitForSelector('.tooltip', { timeout: 3000 }).catch(() => {});
  const cellTip = await tip();
  check('a cell\'s tooltip names track and bar', cellTip?.text === 'Track 1, bar 2', JSON.stringify(cellTip));
}

export async function trackPanelShots(page, dir, corpus, size) {
  const q = (body, arg) => page.evaluate(new AsyncFunction('arg', `const q = window.__quorvalinPage; ${body}`), arg);
  const bytes = [...readFileSync(join(corpus, 'misc', 'full-song.gp5'))];
  await loadSong(page, bytes);
  await q(`q.appState().setView({ mixHeight: 300, overviewClickPlays: true });`);
  await settle(page);
  for (const theme of ['quorvalin', 'slate', 'vinyl', 'bubble']) {
    const drawn = await drawing(page);
    const was = await q('return q.appState().view.theme');
    await q(`q.appState().setView({ theme: arg }); q.editorDoc.setCursor({ track: 2, bar: 13, beat: 0, string: 3 });`, theme);
    // a theme already shown draws nothing again
    if (was !== theme) await drawn.done();
    await settle(page);
    await page.mouse.move(5, 5);
    await page.waitForFunction(() => !document.querySelector('.tooltip'), null, { timeout: 5000 }).catch(() => {});
    await page.locator('.mix-row').nth(1).locator('button.c-ms').first().hover();
    await page.waitForSelector('.tooltip', { timeout: 5000 }).catch(() => {});
    await settle(page);
    await page.screenshot({ path: join(dir, `trackpanel-${theme}-${size}.png`) });
  }
  await q(`q.appState().setView({ theme: 'quorvalin' }); q.player.playFromBar(20);`);
  await page.waitForFunction(() => window.__quorvalinPage.playheadStore.getState().bar !== null, null, { timeout: 10000 }).catch(() => {});
  await settle(page);
  await page.screenshot({ path: join(dir, `trackpanel-playing-${size}.png`) });
  await page.locator('.global-row').nth(3).locator('.g-cell').nth(await q('return q.playheadStore.getState().bar ?? 20')).click({ button: 'right' });
  await page.waitForSelector('.menu-list.context', { timeout: 5000 }).catch(() => {});
  await settle(page);
  await page.screenshot({ path: join(dir, `trackpanel-playing-menu-${size}.png`) });
  await page.keyboard.press('Escape');
  await q('q.player.stopPlayback(); q.appState().setView({ mixHeight: 240 })');
  await page.waitForFunction(() => !window.__quorvalinPage.appState().player.playing, null, { timeout: 10000 }).catch(() => {});
  await settle(page);
}
