// Harmonics and Bend in Chromium: refused without a note, starting from the
// cursor note, one undo step per OK, the pre-bend target kept above the
// pre-bend, and the bend curve drawn to scale.
import { join } from 'node:path';
import {
  choose, clickOk, closesWithoutChange, command, dialogId, message, oneUndoStep, setCursor, shown, startEditor,
} from './dialogDrive.mjs';

const q = (page, fn, arg) => page.evaluate(fn, arg);
/** The note on the top string of a beat of bar 1. */
const note = (page, i) => q(page, (k) => {
  const n = window.__quorvalinPage.editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats[k].notes[0];
  return n && { fret: n.fret, harmonic: n.harmonicType, value: n.harmonicValue, bend: n.bendType, points: (n.bendPoints ?? []).map((p) => [p.offset, p.value]) };
}, i);
const preview = (page) => q(page, () => {
  const svg = document.querySelector('.modal svg.bend-preview');
  return svg && {
    role: svg.getAttribute('role'), name: svg.getAttribute('aria-label'), box: svg.getAttribute('viewBox'),
    grid: [...svg.querySelectorAll('.grid')].map((l) => Number(l.getAttribute('y1'))),
    curve: svg.querySelector('.curve').getAttribute('points'),
  };
});

// engine enumerations, as numbers on the notes
const Harmonic = { None: 0, Natural: 1, Artificial: 2, Pinch: 3, Tap: 4, Semi: 5 };
const Bend = { None: 0, Custom: 1, Bend: 2, Release: 3, BendRelease: 4, Hold: 5, Prebend: 6, PrebendBend: 7, PrebendRelease: 8 };

/** The fixture: frets 5, 6 and 7 on the top string of bar 1, its last beat left empty. */
async function typeFixture(page) {
  for (const k of ['Digit5', 'ArrowRight', 'Digit6', 'ArrowRight', 'Digit7', 'ArrowRight']) {
    await page.keyboard.press(k);
    await page.waitForTimeout(30);
  }
}

export async function effectDialogTests(page, url, check) {
  await startEditor(page, url);
  await typeFixture(page);

  // ---- refused without a note under the cursor
  for (const [id, key] of [['fx.harmonicDialog', 'Shift+KeyH'], ['fx.bendDialog', 'Shift+KeyB']]) {
    await setCursor(page, { bar: 0, beat: 3 });
    await command(page, id, key);
    const byKey = [await dialogId(page), await message(page)];
    await q(page, () => window.__quorvalinPage.appState().say(''));
    await command(page, id);
    const byMenu = [await dialogId(page), await message(page)];
    check(`${id} without a note opens nothing and says so, by key and by menu`,
      byKey[0] === null && byMenu[0] === null && byKey[1] === 'Put the cursor on a note first.' && byMenu[1] === byKey[1],
      JSON.stringify({ byKey, byMenu }));
  }

  // ---- Harmonics
  await setCursor(page, { bar: 0, beat: 0, string: 6 });
  await command(page, 'fx.harmonicDialog', 'Shift+KeyH');
  let s = await shown(page);
  check('Harmonics: a note without a harmonic opens on Natural, its fret in the title, OK focused, no hint on a node',
    s?.title === 'Harmonics - fret 5' && s.radios.join('|') === 'None|*Natural (N.H.)|Artificial (A.H.)|Tapped (T.H.)|Pinch (P.H.)|Semi (S.H.)'
      && s.selects.length === 0 && s.hints.length === 0 && s.focus === 'ok', JSON.stringify(s));
  await page.keyboard.press('Escape');
  await closesWithoutChange(page, check, 'Harmonics', async () => {
    await command(page, 'fx.harmonicDialog', 'Shift+KeyH');
    await page.getByLabel('Pinch (P.H.)').check();
  });
  await oneUndoStep(page, check, 'Harmonics: Enter at once sets a natural harmonic', async () => {
    await command(page, 'fx.harmonicDialog', 'Shift+KeyH');
    await page.keyboard.press('Enter');
  }, async () => { const n = await note(page, 0); return n.harmonic === Harmonic.Natural && n.value === 5; });

  const harmonicCases = [
    { name: 'Natural on fret 6 warns that it has no node and writes 12', beat: 1, kind: 'Natural (N.H.)', offset: null,
      hint: 'Fret 6 has no natural harmonic node; it sounds as the 12th-fret harmonic. Nodes: 2, 3, 4, 5, 7, 8, 9, 10, 12, 14, 15, 16, 17, 19, 21, 22, 24.',
      want: { harmonic: Harmonic.Natural, value: 12 } },
    { name: 'Tapped at +12 on fret 7 lists 12 (19) and writes 12', beat: 2, kind: 'Tapped (T.H.)', offset: '12', label: 'Tapped at fret +', first: '12 (19)',
      want: { harmonic: Harmonic.Tap, value: 12 } },
    { name: 'Artificial at +3 on fret 6 writes 3.2', beat: 1, kind: 'Artificial (A.H.)', offset: '3', label: 'Node at fret +', first: '12 (18)',
      want: { harmonic: Harmonic.Artificial, value: 3.2 } },
    { name: 'Pinch writes 12', beat: 1, kind: 'Pinch (P.H.)', offset: null, want: { harmonic: Harmonic.Pinch, value: 12 } },
    { name: 'Semi writes 12', beat: 2, kind: 'Semi (S.H.)', offset: null, want: { harmonic: Harmonic.Semi, value: 12 } },
    { name: 'None takes the natural harmonic off', beat: 0, kind: 'None', offset: null, want: { harmonic: Harmonic.None, value: 0 } },
  ];
  for (const c of harmonicCases) {
    await setCursor(page, { bar: 0, beat: c.beat, string: 6 });
    await oneUndoStep(page, check, `Harmonics: ${c.name}`, async () => {
      await command(page, 'fx.harmonicDialog', 'Shift+KeyH');
      await page.getByLabel(c.kind, { exact: true }).check();
      s = await shown(page);
      if (c.offset !== null) await choose(page, 0, c.offset);
      await clickOk(page);
    }, async () => {
      const n = await note(page, c.beat);
      const shownOk = (c.hint === undefined || s.hints.join() === c.hint)
        && (c.label === undefined || (s.labels.join() === c.label && s.selects[0].options[0] === c.first && s.selects[0].options.length === 8))
        && (c.offset !== null || s.selects.length === 0);
      return shownOk && n.harmonic === c.want.harmonic && Math.abs(n.value - c.want.value) < 1e-9;
    });
    await command(page, 'fx.harmonicDialog', 'Shift+KeyH');
    const again = await shown(page);
    const checked = again.radios.find((r) => r.startsWith('*'));
    const reopenKind = c.kind === 'None' ? '*Natural (N.H.)' : `*${c.kind}`;
    check(`Harmonics: reopened after "${c.kind}" it starts from the note`, checked === reopenKind
      && (c.offset === null || again.selects[0]?.value === c.offset), JSON.stringify(again));
    await page.keyboard.press('Escape');
  }

  // ---- Bend
  await setCursor(page, { bar: 0, beat: 1, string: 6 });
  await command(page, 'fx.bendDialog', 'Shift+KeyB');
  s = await shown(page);
  let pv = await preview(page);
  check('Bend: a note without a bend opens on Bend, Full, with its curve rising to Full at position 15 and holding',
    s?.title === 'Bend' && s.labels.join() === 'Type,Bend (tones)' && s.selects[0].shown === 'Bend' && s.selects[1].shown === 'Full'
      && s.selects[0].options.join('|') === 'None|Bend|Bend and Release|Bend, Release and Bend|Pre-bend|Pre-bend and Release|Pre-bend and Bend'
      && s.selects[1].options.join(' ') === '¼ ½ ¾ Full 1¼ 1½ 1¾ 2 3' && s.focus === 'ok'
      && pv?.role === 'img' && pv.name === 'Bend curve' && pv.box === '0 0 240 96' && pv.curve === '0,92 60,48 120,48 240,48' && pv.grid.join() === '92,70,48,26,4',
    JSON.stringify({ s, pv }));
  await choose(page, 1, '12');
  pv = await preview(page);
  check('Bend: 3 tones rescale the curve so that it reaches the top grid line', pv?.curve === '0,92 60,4 120,4 240,4', JSON.stringify(pv));
  await choose(page, 1, '8');
  pv = await preview(page);
  check('Bend: 2 tones use the scale of 8 too', pv?.curve === '0,92 60,4 120,4 240,4' && pv.grid.join() === '92,70,48,26,4', JSON.stringify(pv));
  await choose(page, 0, 'none');
  s = await shown(page);
  check('Bend: None hides the amount and the curve', s.labels.join() === 'Type' && (await preview(page)) === null, JSON.stringify(s));
  await page.keyboard.press('Escape');
  await closesWithoutChange(page, check, 'Bend', async () => {
    await command(page, 'fx.bendDialog', 'Shift+KeyB');
    await choose(page, 0, 'bendRelease');
  });

  // points as the engine keeps them once it has named the shape
  const bendCases = [
    { name: 'Enter at once gives a Full bend', pick: [], want: Bend.Bend, points: [[0, 0], [60, 4]], reopen: ['Bend', 'Full'] },
    { name: 'Bend and Release ½', pick: [[0, 'bendRelease'], [1, '2']], want: Bend.BendRelease, points: [[0, 0], [15, 2], [30, 2], [60, 0]], reopen: ['Bend and Release', '½'] },
    { name: 'Bend, Release and Bend stays the engine\'s custom shape', pick: [[0, 'bendReleaseBend'], [1, '4']], want: Bend.Custom, reopen: ['Bend, Release and Bend', 'Full'] },
    { name: 'Pre-bend 1½', pick: [[0, 'prebend'], [1, '6']], want: Bend.Prebend, label: 'Type,Pre-bend (tones)', reopen: ['Pre-bend', '1½'] },
    { name: 'Pre-bend and Release ¾', pick: [[0, 'prebendRelease'], [1, '3']], want: Bend.PrebendRelease, reopen: ['Pre-bend and Release', '¾'] },
    { name: 'Pre-bend Full then 2', pick: [[0, 'prebendBend'], [1, '4'], [2, '8']], want: Bend.PrebendBend, points: [[0, 4], [60, 8]],
      label: 'Type,Pre-bend (tones),Then bend to (tones)', reopen: ['Pre-bend and Bend', 'Full', '2'] },
    { name: 'Pre-bend raised to the target moves the target above it', pick: [[0, 'prebendBend'], [2, '6'], [1, '6']], want: Bend.PrebendBend,
      points: [[0, 6], [60, 7]], targets: '1¾ 2 3', reopen: ['Pre-bend and Bend', '1½', '1¾'] },
    { name: 'Pre-bend raised past the target to 2 moves the target to 3', pick: [[0, 'prebendBend'], [1, '2'], [2, '5'], [1, '8']], want: Bend.PrebendBend,
      points: [[0, 8], [60, 12]], targets: '3', reopen: ['Pre-bend and Bend', '2', '3'] },
    { name: 'None removes the bend', pick: [[0, 'none']], want: Bend.None, points: [], reopen: ['Bend', 'Full'] },
  ];
  for (const c of bendCases) {
    let during;
    await oneUndoStep(page, check, `Bend: ${c.name}`, async () => {
      await command(page, 'fx.bendDialog', 'Shift+KeyB');
      for (const [i, v] of c.pick) await choose(page, i, v);
      during = await shown(page);
      if (c.pick.length === 0) await page.keyboard.press('Enter');
      else await clickOk(page);
    }, async () => {
      const n = await note(page, 1);
      const ok = n.bend === c.want && (c.points === undefined || JSON.stringify(n.points) === JSON.stringify(c.points))
        && (c.label === undefined || during.labels.join() === c.label)
        && (c.targets === undefined || during.selects[2].options.join(' ') === c.targets);
      return { ok, detail: { note: n, shown: during.selects.map((x) => x.options.join(' ')) } };
    });
    await command(page, 'fx.bendDialog', 'Shift+KeyB');
    s = await shown(page);
    check(`Bend: reopened after "${c.name}" it starts from the note`, s.selects.map((x) => x.shown).join() === c.reopen.join(), JSON.stringify(s.selects.map((x) => x.shown)));
    await page.keyboard.press('Escape');
  }

  // the pre-bend list of "Pre-bend and Bend" leaves out 3 tones, which cannot rise further
  await command(page, 'fx.bendDialog', 'Shift+KeyB');
  await choose(page, 1, '12');
  await choose(page, 0, 'prebendBend');
  s = await shown(page);
  check('Bend: a 3-tone bend turned into Pre-bend and Bend comes down to 2 with 3 as its target',
    s.selects[1].shown === '2' && !s.selects[1].options.includes('3') && s.selects[2].options.join() === '3', JSON.stringify(s.selects));
  await page.keyboard.press('Escape');
}

export async function effectDialogShots(page, url, runDir, theme, size) {
  await page.setViewportSize({ width: size[0], height: size[1] });
  await startEditor(page, `${url}?theme=${theme}`);
  await typeFixture(page);
  await setCursor(page, { bar: 0, beat: 1, string: 6 });
  await command(page, 'fx.harmonicDialog', 'Shift+KeyH');
  await page.waitForSelector('.modal');
  await page.waitForTimeout(200);
  await page.screenshot({ path: join(runDir, `dialog-harmonic-${theme}-${size[0]}x${size[1]}.png`) });
  await page.getByLabel('Tapped (T.H.)').check();
  await page.screenshot({ path: join(runDir, `dialog-harmonic-tap-${theme}-${size[0]}x${size[1]}.png`) });
  await page.keyboard.press('Escape');
  await command(page, 'fx.bendDialog', 'Shift+KeyB');
  await page.waitForSelector('.modal');
  await choose(page, 0, 'prebendBend');
  await page.waitForTimeout(200);
  await page.screenshot({ path: join(runDir, `dialog-bend-${theme}-${size[0]}x${size[1]}.png`) });
  await page.keyboard.press('Escape');
}
