// The instrument panel in Chromium with the real engine and player: presses on
// the fretboard, keyboard and drum map are one undo step each and toggle; the
// marks follow the cursor and, while the score plays, the sounding beats.
// Screenshots with a scale overlay, right- and left-handed.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { settle } from './settle.mjs';
import { loadSong } from './song.mjs';

const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;

export async function panelTests(page, url, check) {
  await page.goto(`${url}?demo`);
  await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.score-wrap svg')
    && window.__quorvalinPage.appState().player.ready, null, { timeout: 30000 });
  const q = (body, arg) => page.evaluate(new AsyncFunction('arg', `const q = window.__quorvalinPage; ${body}`), arg);
  // no auditions here: the unit tests see the press play; this page looks at edits and marks
  await q(`const { editorDoc, appState, newScore } = q;
    appState().setPlayer({ playEdited: false });
    editorDoc.load(newScore());
    appState().setView({ instrument: 'fretboard', showMode: 'beat', scale: null, leftHanded: false, naming: 'beat' });
    editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 6 });`);
  await page.waitForSelector('.fretboard .fb-string');
  const undoCount = () => q('return q.editorDoc.history.undoStack.length');
  const cell = (s, f) => page.locator('.fb-string').nth(6 - s).locator('.fb-cell').nth(f);

  // -- fretboard --------------------------------------------------------------------
  const u0 = await undoCount();
  await cell(2, 3).click();
  const after = await q(`const b = q.editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats[0];
    return { notes: b.notes.map((n) => n.string + ':' + n.fret), string: q.editorDoc.cursor.string,
      dot: document.querySelectorAll('.fb-string')[4].children[3].querySelector('.dot')?.className,
      focus: document.activeElement?.tagName };`);
  check('a fret press writes the note at the cursor as one undo step and marks it',
    after.notes.join() === '2:3' && after.string === 2 && after.dot === 'dot beat' && (await undoCount()) === u0 + 1, JSON.stringify(after));
  check('a press moves no focus', after.focus === 'BODY', after.focus);
  await cell(2, 3).click();
  check('a second press on the lit fret removes it, one more undo step',
    (await q('return q.editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes.length')) === 0 && (await undoCount()) === u0 + 2);
  const beatsBefore = await q('return q.editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats.length');
  await cell(1, 5).click({ button: 'right' });
  // the step to the next beat is an undo step of its own when it appends a beat
  const grew = (await q('return q.editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats.length')) > beatsBefore ? 1 : 0;
  const right = await q(`return { beat: q.editorDoc.cursor.beat, menu: !!document.querySelector('.context-menu'),
    first: q.editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes.map((n) => n.string + ':' + n.fret).join() }`);
  check('a secondary press writes, steps to the next beat and opens no context menu',
    right.beat === 1 && right.first === '1:5' && !right.menu && (await undoCount()) === u0 + 3 + grew, JSON.stringify({ right, grew }));
  await cell(3, 7).hover();
  check('the hover text names string, fret and note', (await page.textContent('.inst-hover')) === 'String 4 · fret 7 · A3');

  // -- keyboard -----------------------------------------------------------------------
  await q(`q.appState().setView({ instrument: 'keyboard' }); q.editorDoc.setCursor({ track: 0, bar: 0, beat: 1, string: 6 });`);
  const u1 = await undoCount();
  await page.click('.key[data-pitch="52"]');
  const key = await q(`const b = q.editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats[1];
    return { pitches: b.notes.map((n) => n.realValue).join(), lit: document.querySelector('.key[data-pitch="52"]').className }`);
  check('a key press places the pitch on a string as one undo step and lights the key',
    key.pitches === '52' && key.lit === 'key white beat' && (await undoCount()) === u1 + 1, JSON.stringify(key));
  await page.click('.key[data-pitch="52"]');
  check('a second key press removes it',
    (await q('return q.editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats[1].notes.length')) === 0 && (await undoCount()) === u1 + 2);

  // -- drum map -----------------------------------------------------------------------
  await q(`q.editorDoc.load(q.newScoreFor('band')); q.appState().setView({ instrument: 'drums' });`);
  const noDrums = await page.textContent('.inst-empty');
  check('the drum map on a guitar track offers the drum track', /^The drum map writes on a drum track\. Go to /.test(noDrums), noDrums);
  await page.click('.inst-empty button');
  await page.waitForSelector('.drum-pad');
  const drumTrack = await q('return q.editorDoc.cursor.track');
  const u2 = await undoCount();
  await page.click('.drum-pad[data-key="38"]');
  const pad = () => page.getAttribute('.drum-pad[data-key="38"]', 'class');
  check('a pad press adds the drum as one undo step and lights the pad',
    (await pad()) === 'drum-pad beat' && (await undoCount()) === u2 + 1, await pad());
  const dBefore = await q(`return q.editorDoc.score.tracks[${drumTrack}].staves[0].bars[0].voices[0].beats.length`);
  await page.click('.drum-pad[data-key="38"]', { button: 'right' });
  const dGrew = (await q(`return q.editorDoc.score.tracks[${drumTrack}].staves[0].bars[0].voices[0].beats.length`)) > dBefore ? 1 : 0;
  const stepped = await q('return q.editorDoc.cursor.beat');
  check('a secondary press on the lit pad removes it and steps on', stepped === 1 && (await undoCount()) === u2 + 2 + dGrew, String(stepped));
  await q(`q.editorDoc.setCursor({ ...q.editorDoc.cursor, beat: 0 })`);
  check('the removed drum is gone from the beat', (await pad()) === 'drum-pad');
  await q(`q.appState().setView({ instrument: 'keyboard' })`);
  await page.click('.key[data-pitch="42"]');
  await page.click('.key[data-pitch="42"]');
  check('on a drum track a key press writes its drum number and a second one removes it',
    (await q(`return q.editorDoc.score.tracks[${drumTrack}].staves[0].bars[0].voices[0].beats[0].notes.length`)) === 0 &&
    (await undoCount()) === u2 + 4 + dGrew);

}

export async function panelPlayTests(page, check, corpus) {
  const q = (body, arg) => page.evaluate(new AsyncFunction('arg', `const q = window.__quorvalinPage; ${body}`), arg);
  const bytes = [...readFileSync(join(corpus, 'misc', 'full-song.gp5'))];
  // the first stringed track busy in bars 3 to 6
  await loadSong(page, bytes);
  const track = await q(`const t = q.editorDoc.score.tracks.findIndex((t) => !t.staves[0].isPercussion &&
      t.staves[0].bars.slice(2, 6).every((b) => b.voices[0].beats.filter((x) => x.notes.length).length >= 2 && b.voices[0].beats[0].notes.length));
    q.appState().setView({ instrument: 'fretboard', showMode: 'bar', scale: null });
    q.editorDoc.setCursor({ track: t, bar: 2, beat: 0, string: 3 });
    return t;`);
  const count = `({ beat: document.querySelectorAll('.fretboard .dot.beat').length,
    play: document.querySelectorAll('.fretboard .dot.play').length, extra: document.querySelectorAll('.fretboard .dot.extra').length })`;
  const still = await q(`return ${count}`);
  check('standing still the cursor beat is marked with its bar beside it', still.beat > 0 && still.play === 0 && still.extra > 0, JSON.stringify(still));
  // the panel follows a cursor move once the move's own frame is out
  const board = () => q(`return document.querySelector('.fretboard').innerHTML`);
  const redrawn = (before) => page.waitForFunction((b) => document.querySelector('.fretboard').innerHTML !== b, before, { timeout: 5000 })
    .then(() => true, () => false);
  const atStill = await board();
  await q(`q.editorDoc.setCursor({ track: arg, bar: 3, beat: 0, string: 3 })`, track);
  const away = await redrawn(atStill);
  const moved = await board();
  await q(`q.editorDoc.setCursor({ track: arg, bar: 2, beat: 0, string: 3 })`, track);
  const back = await redrawn(moved);
  check(`the marks follow the cursor (track ${track})`, track >= 0 && away && back && (await board()) === atStill);
  // the marks are looked at from the first sounding beat on, which comes within a second or so of the play
  // (a busy machine once took over 5 s)
  await page.waitForFunction(() => window.__quorvalinPage.appState().player.ready, null, { timeout: 30000 });
  const seen = await q(`const asked = performance.now();
    q.player.playStop();
    for (const end = asked + 30000; q.playheadStore.getState().bar === null && performance.now() < end;)
      await new Promise((r) => setTimeout(r, 20));
    const firstBeatMs = Math.round(performance.now() - asked);
    const seen = new Set(); let others = 0; let frames = 0;
    const rowOf = (el) => [...document.querySelectorAll('.fb-string')].indexOf(el.closest('.fb-string'));
    const start = performance.now();
    while (performance.now() - start < 5000) {
      await new Promise((r) => requestAnimationFrame(r));
      const keys = [...document.querySelectorAll('.fretboard .dot.play')].map((d) => rowOf(d) + '/' + [...d.parentElement.parentElement.children].indexOf(d.parentElement));
      if (!keys.length) continue;
      frames++;
      seen.add(keys.join(','));
      others += document.querySelectorAll('.fretboard .dot.extra, .fretboard .dot.beat').length;
    }
    q.player.stopPlayback();
    // the marks come back once the play head is gone
    let after = ${count};
    for (const end = performance.now() + 5000; !(after.play === 0 && after.beat > 0) && performance.now() < end; after = ${count})
      await new Promise((r) => setTimeout(r, 20));
    return { distinct: seen.size, frames, others, after, beats: q.playheadStore.getState().beats.length, firstBeatMs };`);
  check('while playing the marks follow the sounding beats (several distinct places), with no cursor or bar marks',
    seen.distinct >= 3 && seen.frames > 20 && seen.others === 0, JSON.stringify(seen));
  check('after stopping the cursor beat is marked again', seen.after.play === 0 && seen.after.beat > 0 && seen.beats === 0, JSON.stringify(seen));
}

export async function panelShots(page, dir, size) {
  const q = (body, arg) => page.evaluate(new AsyncFunction('arg', `const q = window.__quorvalinPage; ${body}`), arg);
  for (const left of [false, true]) {
    await q(`if (q.appState().player.playing) q.player.stopPlayback(); q.appState().setView({ instrument: 'fretboard', showMode: 'scale', scale: { root: 9, name: 'Pentatonic Minor Scale' },
      scaleLabel: 'interval', naming: 'beat', leftHanded: arg });
      q.editorDoc.setCursor({ ...q.editorDoc.cursor, bar: 2, beat: 0 });`, left);
    await page.waitForSelector(left ? '.fretboard.left' : '.fretboard:not(.left)', { timeout: 10000 });
    await settle(page);
    await page.locator('.fb-string').nth(2).locator('.fb-cell').nth(5).hover();
    await page.screenshot({ path: join(dir, `panel-fretboard-scale-${left ? 'left' : 'right'}-${size}.png`) });
  }
  await q(`q.appState().setView({ instrument: 'keyboard', leftHanded: false, scaleLabel: 'degree' })`);
  await page.waitForSelector('.keyboard [data-pitch]', { timeout: 10000 });
  await settle(page);
  await page.screenshot({ path: join(dir, `panel-keyboard-scale-${size}.png`) });
  await q(`q.editorDoc.load(q.newScoreFor('band')); q.appState().setView({ instrument: 'drums', showMode: 'beat', scale: null });
    q.editorDoc.gotoTrack(q.editorDoc.score.tracks.findIndex((t) => t.staves[0].isPercussion));`);
  await page.click('.drum-pad[data-key="36"]');
  await page.click('.drum-pad[data-key="42"]');
  await settle(page);
  await page.screenshot({ path: join(dir, `panel-drums-${size}.png`) });
}
