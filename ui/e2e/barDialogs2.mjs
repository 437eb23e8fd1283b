// Marker, Text, Chord, Tempo, Transpose Track and Check Bar Duration in
// Chromium: opened from their commands, starting at the cursor, one undo
// step per OK, nothing on Cancel or Escape, limits refused by the form.
import { join } from 'node:path';
import {
  clickClose, clickOk, closesWithoutChange, command, dialogId, fillField, numberField, oneUndoStep, setCursor, shown, snap,
  startEditor, steps, undo,
} from './dialogDrive.mjs';

const q = (page, fn, arg) => page.evaluate(fn, arg);
const beat = (page, bar, i) => q(page, ([b, k]) => {
  const bt = window.__quorvalinPage.editorDoc.score.tracks[0].staves[0].bars[b].voices[0].beats[k];
  return { text: bt.text, chord: bt.chord?.name ?? null, frets: bt.notes.map((n) => n.fret) };
}, [bar, i]);
const masterBar = (page, bar) => q(page, (b) => {
  const m = window.__quorvalinPage.editorDoc.score.masterBars[b];
  return { section: m.section?.text ?? null, tempos: m.tempoAutomations.map((a) => a.value) };
}, bar);

/** The fixture: bar 1 holds two quarters (short), bar 2 four (full), bars 3 and 4 stay empty. */
async function typeFixture(page) {
  for (const k of ['Digit5', 'ArrowRight', 'Digit7', 'Control+ArrowRight', 'Digit3', 'ArrowRight', 'Digit5', 'ArrowRight', 'Digit7', 'ArrowRight', 'Digit8']) {
    await page.keyboard.press(k);
    await page.waitForTimeout(30);
  }
  await setCursor(page, { bar: 0, beat: 0 });
}

export async function labelDialogTests(page, url, check, runDir) {
  await startEditor(page, url);
  await typeFixture(page);
  const frets = await Promise.all([0, 1].map((b) => q(page, (x) =>
    window.__quorvalinPage.editorDoc.score.tracks[0].staves[0].bars[x].voices[0].beats.map((bt) => bt.notes.map((n) => n.fret).join()).join(' '), b)));
  check('the fixture holds 5 7 | 3 5 7 8', frets.join(' | ') === '5 7 | 3 5 7 8', frets.join(' | '));

  // ---- text prompts: Marker, Text, Chord
  const prompts = [
    { name: 'Marker', id: 'marker.insert', key: 'Shift+KeyM', at: { bar: 1, beat: 0 }, title: 'Marker at bar 2', label: 'Name',
      hint: ['Leave empty to remove the marker.'], typed: '  Chorus  ', read: async () => (await masterBar(page, 1)).section, want: 'Chorus' },
    { name: 'Text', id: 'note.text', key: 'KeyT', at: { bar: 1, beat: 2 }, title: 'Text', label: 'Text above the beat',
      hint: [], typed: ' let ring ', read: async () => (await beat(page, 1, 2)).text, want: 'let ring' },
    { name: 'Chord', id: 'note.chord', key: 'KeyA', at: { bar: 0, beat: 1 }, title: 'Chord', label: 'Chord name',
      hint: ['For example Am7. Leave empty to remove.'], typed: 'Am7 ', read: async () => (await beat(page, 0, 1)).chord, want: 'Am7' },
  ];
  for (const p of prompts) {
    await setCursor(page, p.at);
    const open = () => command(page, p.id, p.key);
    await open();
    let s = await shown(page);
    check(`${p.name}: opened by its key with its title, label, hint, an empty field holding the focus`,
      s && s.title === p.title && s.labels.join() === p.label && s.hints.join() === p.hint.join() && s.inputs.join() === ''
        && s.buttons.join() === 'Cancel,OK' && s.focus === 'first', JSON.stringify(s));
    await page.keyboard.press('Escape');
    await closesWithoutChange(page, check, p.name, async () => {
      await open();
      await fillField(page, 'typed then dropped');
    });
    await oneUndoStep(page, check, `${p.name}: Enter in the field submits the trimmed text`, async () => {
      await command(page, p.id);
      await fillField(page, p.typed);
      await page.keyboard.press('Enter');
    }, async () => (await p.read()) === p.want);
    await open();
    s = await shown(page);
    check(`${p.name}: reopened at the same place it starts from the score's value`, s?.inputs.join() === p.want, JSON.stringify(s?.inputs));
    await fillField(page, '   ');
    await clickOk(page);
    check(`${p.name}: a blank text removes it`, (await p.read()) === null && (await dialogId(page)) === null, String(await p.read()));
    await undo(page);
    await setCursor(page, { bar: 0, beat: 0 });
    await open();
    s = await shown(page);
    check(`${p.name}: elsewhere it starts empty again`, s?.inputs.join() === '' && (p.name !== 'Marker' || s.title === 'Marker at bar 1'), JSON.stringify(s));
    await page.keyboard.press('Escape');
  }

  // ---- Tempo: from the Bar menu and from F10 (Mix Table Change)
  await setCursor(page, { bar: 2, beat: 0 });
  const scoreTempo = await q(page, () => window.__quorvalinPage.editorDoc.score.tempo);
  await command(page, 'bar.tempo');
  let s = await shown(page);
  let f = await numberField(page);
  check('Tempo: opened from the Bar menu on a bar without a change, starting at the score\'s tempo',
    s?.title === 'Tempo from bar 3' && s.labels.join() === 'Beats per minute' && f.value === String(scoreTempo)
      && f.min === '20' && f.max === '400' && f.step === '1' && s.focus === 'first', JSON.stringify({ s, f }));
  const refusals = [];
  for (const typed of ['401', '19', '12.5', '-5']) {
    await fillField(page, typed);
    await clickOk(page);
    f = await numberField(page);
    refusals.push({ typed, open: (await dialogId(page)) === 'tempo', valid: f?.valid, message: f?.message });
  }
  check('Tempo: values outside 20..400, and fractions, are refused with the form\'s message and the dialog stays',
    refusals.every((r) => r.open && r.valid === false && r.message !== ''), JSON.stringify(refusals));
  await fillField(page, '');
  await page.keyboard.press('Enter');
  f = await numberField(page);
  check('Tempo: an emptied field holds 0 and blocks OK', (await dialogId(page)) === 'tempo' && f?.value === '0' && !f.valid, JSON.stringify(f));
  await page.keyboard.press('Escape');
  await closesWithoutChange(page, check, 'Tempo', async () => {
    await command(page, 'bar.tempo');
    await fillField(page, '200');
  });
  await oneUndoStep(page, check, 'Tempo: Enter sets 150 from bar 3', async () => {
    await command(page, 'bar.tempo');
    await fillField(page, '150');
    await page.keyboard.press('Enter');
  }, async () => (await masterBar(page, 2)).tempos.join() === '150');
  await command(page, 'note.mixTable', 'F10');
  f = await numberField(page);
  check('Tempo: F10 opens it on the bar\'s own change', (await dialogId(page)) === 'tempo' && f?.value === '150', JSON.stringify(f));
  await page.keyboard.press('Escape');
  await q(page, () => { window.__quorvalinPage.editorDoc.score.masterBars[2].tempoAutomations[0].value = 97.5; });
  await command(page, 'bar.tempo');
  f = await numberField(page);
  check('Tempo: a fractional tempo from a file opens made whole, so OK is not blocked', f?.value === '98' && f.valid, JSON.stringify(f));
  await page.keyboard.press('Enter');
  check('Tempo: and OK at once writes it whole', (await dialogId(page)) === null && (await masterBar(page, 2)).tempos.join() === '98',
    JSON.stringify(await masterBar(page, 2)));

  // ---- Transpose Track, from the Tools menu
  await setCursor(page, { bar: 1, beat: 0 });
  await command(page, 'tools.transpose');
  s = await shown(page);
  f = await numberField(page);
  check('Transpose: opened from the Tools menu at 0 with its range',
    s?.title === 'Transpose Track' && s.labels.join() === 'Semitones (−24…24)' && f.value === '0' && f.min === '-24' && f.max === '24',
    JSON.stringify({ s, f }));
  const outside = [];
  for (const typed of ['25', '-25', '1.5']) {
    await fillField(page, typed);
    await page.locator('.modal input[type=number]').press('Enter');
    outside.push({ typed, open: (await dialogId(page)) === 'transpose', valid: (await numberField(page))?.valid });
  }
  check('Transpose: 25, −25 and 1.5 are refused', outside.every((o) => o.open && o.valid === false), JSON.stringify(outside));
  await page.keyboard.press('Escape');
  await closesWithoutChange(page, check, 'Transpose', async () => {
    await command(page, 'tools.transpose');
    await fillField(page, '5');
  });
  await oneUndoStep(page, check, 'Transpose: −3 typed key by key moves every note down three frets', async () => {
    await command(page, 'tools.transpose');
    await page.locator('.modal input[type=number]').selectText();
    await page.keyboard.type('-3');
    await page.keyboard.press('Enter');
  }, async () => (await beat(page, 0, 0)).frets.join() === '2' && (await beat(page, 1, 3)).frets.join() === '5');
  await undo(page);
  const before0 = await snap(page);
  await oneUndoStep(page, check, 'Transpose: 0 still makes its undo step', async () => {
    await command(page, 'tools.transpose');
    await clickOk(page);
  }, async () => (await snap(page)) === before0);

  // ---- Check Bar Duration
  const n0 = await steps(page);
  await command(page, 'tools.barCheck', 'F8');
  s = await shown(page);
  const trackName = await q(page, () => window.__quorvalinPage.editorDoc.score.tracks[0].name);
  check('Check Bar Duration: F8 lists the short bar, with Close only and no focus moved into the body',
    s?.title === 'Check Bar Duration' && s.rows.join('|') === `Track 1 (${trackName}), bar 1: too short` && s.buttons.join() === 'Close' && s.focus === 'form',
    JSON.stringify(s));
  await page.screenshot({ path: join(runDir, 'barcheck-list-1400x900.png') });
  await q(page, () => window.__quorvalinPage.editorDoc.undo()); // the transpose by 0 comes off while the dialog is shown
  await q(page, () => window.__quorvalinPage.editorDoc.patch((score, c) => { score.tracks[0].staves[0].bars[1].voices[0].beats[3].duration = 2; return c; }));
  s = await shown(page);
  check('Check Bar Duration: the list follows a change of the document while it is shown',
    s?.rows.join('|') === `Track 1 (${trackName}), bar 1: too short|Track 1 (${trackName}), bar 2: too long`, JSON.stringify(s?.rows));
  await setCursor(page, { bar: 3, beat: 0, string: 2 });
  const beforeRow = await snap(page);
  await page.locator('.modal .list-item').nth(1).click();
  const cursor = await q(page, () => window.__quorvalinPage.editorDoc.cursor);
  check('Check Bar Duration: a row takes the cursor to that bar, beat 1, keeping the string, and closes',
    (await dialogId(page)) === null && JSON.stringify(cursor) === JSON.stringify({ track: 0, bar: 1, beat: 0, string: 2 }) && (await snap(page)) === beforeRow,
    JSON.stringify(cursor));
  await q(page, () => window.__quorvalinPage.editorDoc.patch((score, c) => { score.tracks[0].staves[0].bars[1].voices[0].beats[3].duration = 4; return c; }));
  await q(page, () => window.__quorvalinPage.editorDoc.load(window.__quorvalinPage.newScore()));
  await command(page, 'tools.barCheck', 'F8');
  s = await shown(page);
  check('Check Bar Duration: a score of empty bars matches', s?.hints.join() === 'All bars match their time signature.' && s.rows.length === 0, JSON.stringify(s));
  await clickClose(page);
  check('Check Bar Duration: Close changes nothing', (await dialogId(page)) === null && (await steps(page)) === 0, String(n0));
}

/** Every dialog of this file, drawn, for a look at it in a theme and a window size. */
export async function labelDialogShots(page, url, runDir, theme, size) {
  await page.setViewportSize({ width: size[0], height: size[1] });
  await startEditor(page, `${url}?theme=${theme}`);
  await typeFixture(page);
  await q(page, () => window.__quorvalinPage.editorDoc.patch((score, c) => { score.tracks[0].staves[0].bars[1].voices[0].beats[3].duration = 2; return c; }));
  for (const [name, id, key] of [['marker', 'marker.insert', 'Shift+KeyM'], ['text', 'note.text', 'KeyT'], ['chord', 'note.chord', 'KeyA'],
    ['tempo', 'bar.tempo'], ['transpose', 'tools.transpose'], ['barcheck', 'tools.barCheck', 'F8']]) {
    await command(page, id, key);
    await page.waitForSelector('.modal');
    await page.waitForTimeout(200);
    await page.screenshot({ path: join(runDir, `dialog-${name}-${theme}-${size[0]}x${size[1]}.png`) });
    await page.keyboard.press('Escape');
  }
}
