// The score and track dialogs on the real page in Chromium: each is opened by
// its command's key or menu entry, starts from the score and the cursor's
// track, and changes the score by exactly one undo step on OK (undone by
// Ctrl+Z back to the same score), by nothing on Cancel or Escape.
import { join } from 'node:path';

const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;

/** The parts of the score these dialogs can touch, as one comparable text. */
function scoreFingerprint() {
  const s = window.__quorvalinPage.editorDoc.score;
  const info = ['title', 'subTitle', 'artist', 'album', 'words', 'music', 'copyright', 'tab', 'instructions', 'notices'].map((f) => s[f]);
  return JSON.stringify({
    info,
    bars: s.masterBars.map((m) => `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`),
    tracks: s.tracks.map((t) => ({
      name: t.name, short: t.shortName, index: t.index, color: [t.color.r, t.color.g, t.color.b],
      program: t.playbackInfo.program, channels: [t.playbackInfo.primaryChannel, t.playbackInfo.secondaryChannel],
      volume: t.playbackInfo.volume, balance: t.playbackInfo.balance,
      staves: t.staves.map((st) => ({
        percussion: st.isPercussion, tuning: [...st.tuning], capo: st.capo,
        bars: st.bars.map((b) => `${b.clef}:` + b.voices.map((v) => v.beats.map((be) =>
          `${be.isEmpty ? 'E' : ''}${be.duration}[${be.notes.map((n) => `${n.string}/${n.fret}`).join(',')}]`).join(' ')).join('|')),
      })),
    })),
  });
}

export async function scoreDialogTests(page, url, check, runDir, parts = ['score', 'track', 'fit']) {
  const has = (part) => parts.includes(part);
  await page.goto(`${url}?demo`);
  await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.app .statusbar'), null, { timeout: 30000 });
  const q = (body, arg) => page.evaluate(new AsyncFunction('arg', `const q = window.__quorvalinPage; ${body}`), arg);
  const fingerprint = () => page.evaluate(scoreFingerprint);
  const steps = () => q('return q.editorDoc.history.undoStack.length');
  const modal = () => page.$('.modal');
  const byLabel = (label) => page.locator('.modal label.field', { has: page.locator(`span:text-is("${label}")`) }).locator('input, select').first();

  // Guitar (a G2 on the low E string and a D3 on the A string in one beat), Bass, Drums; cursor on the guitar.
  const fixture = async (prepare = '') => {
    await q(`const { editorDoc, appState, newScoreFor } = q;
      appState().openDialog(null);
      editorDoc.load(newScoreFor('band'));
      editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 1 });
      editorDoc.typeDigit(3);
      editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 2 });
      editorDoc.typeDigit(5);
      editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 6 });
      appState().setFile('Untitled', null);
      appState().say('');
      localStorage.removeItem('quorvalin.tunings');
      localStorage.removeItem('quorvalin.templates');
      ${prepare}`);
    // the keys reach the editor only while the focus is on the page itself
    await page.evaluate(() => document.activeElement?.blur());
  };
  const openers = {
    key: (combo) => () => page.keyboard.press(combo),
    menu: (menu, command) => async () => {
      await page.locator('.menu-title', { hasText: menu }).dispatchEvent('mousedown');
      await page.click(`.menu-item[data-command="${command}"]`);
    },
  };
  const finishers = {
    ok: () => page.click('.modal .primary'),
    cancel: () => page.click('.modal .modal-actions button:text-is("Cancel")'),
    escape: async (field) => (field ? field.press('Escape') : page.keyboard.press('Escape')),
    enter: (field) => (field ? field.press('Enter') : page.keyboard.press('Enter')),
    backdrop: () => page.mouse.click(5, 5),
  };

  /**
   * One row of a table: prepare the fixture, open, look at the starting
   * values, edit, finish; then the undo steps, the score, and Ctrl+Z.
   */
  async function runCase(dialog, open, c) {
    await fixture(c.prepare);
    const before = await fingerprint();
    const stepsBefore = await steps();
    await open();
    await page.waitForSelector('.modal');
    const title = await page.textContent('.modal h2');
    if (c.start) {
      const got = await c.start();
      check(`${dialog}: ${c.name}: opens titled "${c.title}" with the starting values`, title === c.title && got.ok, JSON.stringify({ title, ...got }));
    }
    if (c.edit) await c.edit();
    const field = c.field ? byLabel(c.field) : null;
    await finishers[c.finish](field);
    if (c.refused) {
      const refused = await c.refused();
      check(`${dialog}: ${c.name}: OK is refused, the dialog stays open`, !!(await modal()) && refused.ok, JSON.stringify(refused));
      await finishers.escape();
    }
    await page.waitForFunction(() => !document.querySelector('.modal'));
    const stepsAfter = await steps();
    const after = await fingerprint();
    if (!c.changes) {
      const extra = c.after ? await c.after() : { ok: true };
      check(`${dialog}: ${c.name}: closes with no undo step and no change`, stepsAfter === stepsBefore && after === before && extra.ok,
        JSON.stringify({ steps: [stepsBefore, stepsAfter], same: after === before, ...extra }));
      return;
    }
    const result = await c.after();
    check(`${dialog}: ${c.name}: one undo step with the change`, stepsAfter === stepsBefore + 1 && after !== before && result.ok,
      JSON.stringify({ steps: [stepsBefore, stepsAfter], ...result }));
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Control+KeyZ');
    const undone = await fingerprint();
    check(`${dialog}: ${c.name}: Ctrl+Z gives the score back as it was`, undone === before && (await steps()) === stepsBefore,
      undone === before ? '' : `${before}\n${undone}`);
  }

  // -- Score Information ----------------------------------------------------------
  const infoValues = () => page.$$eval('.modal input', (l) => l.map((i) => i.value));
  const infoLabels = () => page.$$eval('.modal label.field > span', (l) => l.map((s) => s.textContent));
  const scoreInfo = () => q(`const s = q.editorDoc.score; return { title: s.title, subTitle: s.subTitle, artist: s.artist, album: s.album, words: s.words,
    music: s.music, copyright: s.copyright, tab: s.tab, instructions: s.instructions, notices: s.notices, dirty: q.editorDoc.dirty,
    header: q.editorDoc.firstChangedBar }`);
  const named = `const s = q.editorDoc.score; s.title = 'Night Drive'; s.artist = 'The Band'; s.notices = 'old notice';`;
  const labels = ['Title', 'Subtitle', 'Artist', 'Album', 'Lyrics by', 'Music by', 'Copyright', 'Tabbed by', 'Instructions', 'Notices'];
  const scoreInfoCases = [
    {
      name: 'fields typed and OK', prepare: named, title: 'Score Information', finish: 'ok', changes: true,
      start: async () => {
        const [v, l] = [await infoValues(), await infoLabels()];
        return { ok: v.join('|') === 'Night Drive||The Band|||||||old notice' && l.join() === labels.join(), v, l };
      },
      edit: async () => {
        await byLabel('Subtitle').fill('  live take  ');
        await byLabel('Tabbed by').fill('me');
        await byLabel('Notices').fill('');
      },
      after: async () => {
        const i = await scoreInfo();
        return { ok: i.title === 'Night Drive' && i.subTitle === '  live take  ' && i.tab === 'me' && i.notices === '' && i.dirty && i.header === 0, i };
      },
    },
    {
      name: 'Enter in the last field submits the whole dialog', prepare: named, field: 'Notices', finish: 'enter', changes: true,
      edit: async () => { await byLabel('Album').fill('Roads'); await byLabel('Notices').fill('new'); },
      after: async () => { const i = await scoreInfo(); return { ok: i.album === 'Roads' && i.notices === 'new', i }; },
    },
    {
      name: 'nothing altered, OK by Enter at once', finish: 'enter', changes: true, title: 'Score Information',
      start: async () => {
        const focus = await page.evaluate(() => {
          const a = document.activeElement;
          return { first: a === document.querySelector('.modal-body input'), selected: [a?.selectionStart, a?.selectionEnd, a?.value?.length] };
        });
        return { ok: focus.first && focus.selected[0] === 0 && focus.selected[1] === focus.selected[2], focus };
      },
      // an unaltered OK still is a step of its own and marks the score changed; undo gives the same score
      after: async () => {
        const i = await scoreInfo();
        return { ok: i.dirty, i };
      },
      sameScore: true,
    },
    { name: 'Cancel', prepare: named, edit: () => byLabel('Title').fill('Other'), finish: 'cancel' },
    { name: 'Escape in a field', prepare: named, edit: () => byLabel('Artist').fill('Other'), field: 'Artist', finish: 'escape' },
    { name: 'a press on the backdrop', edit: () => byLabel('Title').fill('Other'), finish: 'backdrop' },
  ];
  if (has('score')) {
    for (const c of scoreInfoCases) {
      if (c.sameScore) {
        // the score is the same before and after: count the step and the flag, then undo it
        await fixture(c.prepare);
        const before = await fingerprint();
        const n = await steps();
        await openers.key('F5')();
        await page.waitForSelector('.modal');
        const start = await c.start();
        await finishers.enter(null);
        await page.waitForFunction(() => !document.querySelector('.modal'));
        const res = await c.after();
        check(`scoreInfo: ${c.name}: the first field holds the focus, one undo step, the score marked changed`,
          start.ok && res.ok && (await steps()) === n + 1 && (await fingerprint()) === before, JSON.stringify({ start, res }));
        continue;
      }
      await runCase('scoreInfo', openers.key('F5'), c);
    }
    // the menu entry runs the same command
    await fixture();
    await openers.menu('File', 'file.scoreInfo')();
    check('scoreInfo: File → Score Information… opens it', (await page.textContent('.modal h2')) === 'Score Information');
    await finishers.escape();
    // the new-score flow opens it by itself
    await q(`await q.flows.newDocument();`);
    await page.waitForSelector('.modal', { timeout: 5000 }).catch(() => null);
    check('scoreInfo: a new score opens Score Information', (await page.textContent('.modal h2').catch(() => '')) === 'Score Information');
    await finishers.escape();
  }

  // -- Save as Template -----------------------------------------------------------
  const templates = () => q(`return JSON.parse(localStorage.getItem('quorvalin.templates') ?? '[]')`);
  const message = () => q('return q.appState().message');
  const templateName = () => byLabel('Template name').inputValue();
  const hint = () => page.textContent('.modal .hint');
  const openTemplate = openers.menu('File', 'file.saveTemplate');
  const saveTemplateCases = [
    {
      name: 'the title as the name, OK', prepare: `q.editorDoc.score.title = 'Night Drive';`, finish: 'ok',
      start: async () => ({ ok: (await templateName()) === 'Night Drive' && (await hint()).startsWith('Keeps the 3 instruments with their tunings'), h: await hint() }),
      after: async () => {
        const [t, m] = [await templates(), await message()];
        return {
          ok: t.length === 1 && t[0].name === 'Night Drive' && t[0].tracks.map((x) => x.name).join() === 'Guitar,Bass,Drums'
            && m === 'Template “Night Drive” saved: Guitar, Bass, Drums.', t: t.map((x) => x.name), m,
        };
      },
    },
    {
      name: 'an untitled score with one track starts with "Untitled", name trimmed by Enter',
      prepare: `q.editorDoc.load(q.newScore());`, field: 'Template name', finish: 'enter',
      start: async () => ({ ok: (await templateName()) === 'Untitled' && (await hint()).startsWith('Keeps the 1 instrument with'), h: await hint() }),
      edit: () => byLabel('Template name').fill('  Solo  '),
      after: async () => {
        const [t, m] = [await templates(), await message()];
        return { ok: t.length === 1 && t[0].name === 'Solo' && m === 'Template “Solo” saved: Track 1.', m };
      },
    },
    {
      name: 'the file name without its extension when there is no title',
      prepare: `q.appState().setFile('riffs.final.gp', '/tmp/riffs.final.gp');`, finish: 'ok',
      start: async () => ({ ok: (await templateName()) === 'riffs.final', n: await templateName() }),
      after: async () => ({ ok: (await templates())[0]?.name === 'riffs.final' }),
    },
    {
      name: 'a name of blanks stores nothing and says nothing', edit: () => byLabel('Template name').fill('   '), finish: 'ok',
      after: async () => ({ ok: (await templates()).length === 0 && (await message()) === '' }),
    },
    {
      name: 'the same name replaces the template',
      prepare: `localStorage.setItem('quorvalin.templates', JSON.stringify([{ name: 'Band', num: 3, den: 4, tempo: 90, tracks: [] },
        { name: 'Other', num: 4, den: 4, tempo: 120, tracks: [] }]));`,
      edit: () => byLabel('Template name').fill('Band'), finish: 'ok',
      after: async () => {
        const t = await templates();
        return { ok: t.length === 2 && t.filter((x) => x.name === 'Band').length === 1 && t.find((x) => x.name === 'Band').tracks.length === 3, t: t.map((x) => x.name) };
      },
    },
    { name: 'Cancel', finish: 'cancel', after: async () => ({ ok: (await templates()).length === 0 }) },
    { name: 'Escape', field: 'Template name', finish: 'escape', after: async () => ({ ok: (await templates()).length === 0 }) },
  ];
  if (has('score')) {
    for (const c of saveTemplateCases) await runCase('saveTemplate', openTemplate, { ...c, title: 'Save as Template', changes: false });
  }

  // -- Track Properties -----------------------------------------------------------
  const trackOf = (i) => q(`const t = q.editorDoc.score.tracks[arg]; const st = t.staves[0];
    return { name: t.name, color: [t.color.r, t.color.g, t.color.b].map((v) => v.toString(16).padStart(2, '0')).join(''), tuning: [...st.tuning].join(' '),
      capo: st.capo, program: t.playbackInfo.program, percussion: st.isPercussion,
      notes: st.bars[0].voices[0].beats.flatMap((b) => b.notes.map((n) => n.string + '/' + n.fret)).sort().join(' '), cursor: q.editorDoc.cursor.track }`, i);
  const pitchValues = () => page.$$eval('.modal .tuning select', (l) => l.map((s) => s.value).join(' '));
  const pitchTexts = () => page.$$eval('.modal .tuning select', (l) => l.map((s) => s.selectedOptions[0]?.textContent).join(' '));
  const tuningText = () => byLabel('Tuning').evaluate((s) => s.selectedOptions[0]?.textContent);
  const refitHint = () => page.$$eval('.modal .hint', (l) => l.some((h) => h.textContent === 'Notes are moved to strings that keep their pitch; notes that do not fit are removed.'));
  const rows = () => page.$$eval('.modal label.field > span:first-child', (l) => l.map((s) => s.textContent).join());
  const trackPropsCases = [
    {
      name: 'the guitar: name, colour, capo, instrument and a named tuning', title: 'Track 1 Properties', finish: 'ok', changes: true,
      start: async () => {
        const v = { rows: await rows(), name: await byLabel('Name').inputValue(), color: await byLabel('Color').inputValue(),
          tuning: await tuningText(), strings: await byLabel('Strings').inputValue(), pitches: await pitchTexts(),
          capo: await byLabel('Capo').inputValue(), program: await byLabel('Instrument').evaluate((s) => s.selectedOptions[0].textContent),
          hint: await refitHint() };
        const track = await trackOf(0);
        return { ok: v.rows === 'Name,Color,Tuning,Strings,Capo,Instrument' && v.name === 'Guitar' && v.color === `#${track.color}`
          && v.tuning === 'Guitar standard (E A D G B E)' && v.strings === '6' && v.pitches === 'E4 B3 G3 D3 A2 E2' && v.capo === '0'
          && v.program === '026 Steel Guitar' && !v.hint, ...v };
      },
      edit: async () => {
        await byLabel('Name').fill('Lead');
        await byLabel('Color').fill('#12ab9f');
        await byLabel('Tuning').selectOption({ label: 'Guitar Drop D' });
        await byLabel('Capo').fill('3');
        await byLabel('Instrument').selectOption('29');
      },
      after: async () => {
        const t = await trackOf(0);
        return { ok: t.name === 'Lead' && t.color === '12ab9f' && t.tuning === '64 59 55 50 45 38' && t.capo === 3 && t.program === 29, t };
      },
    },
    {
      name: 'seven strings: the refit hint, the added B, notes keep their pitch; Enter in Name submits', field: 'Name', finish: 'enter', changes: true,
      edit: async () => {
        await byLabel('Strings').selectOption('7');
        const shown = await refitHint();
        await byLabel('Strings').selectOption('6');
        const gone = !(await refitHint());
        await byLabel('Strings').selectOption('7');
        if (!shown || !gone || !(await refitHint()) || (await pitchValues()) !== '64 59 55 50 45 40 35') throw new Error(`refit hint ${shown} ${gone} ${await pitchValues()}`);
      },
      after: async () => {
        const t = await trackOf(0);
        // G2 stays on the E string, now string 2, at fret 3; D3 goes to the open D string
        return { ok: t.tuning === '64 59 55 50 45 40 35' && t.notes === '2/3 4/0', t };
      },
    },
    {
      name: 'the bass from its cursor: eight strings go no lower than pitch 20', prepare: `q.editorDoc.setCursor({ track: 1, bar: 0, beat: 0, string: 4 });`,
      title: 'Track 2 Properties', finish: 'ok', changes: true,
      start: async () => {
        const v = { name: await byLabel('Name').inputValue(), tuning: await tuningText(), pitches: await pitchTexts(),
          program: await byLabel('Instrument').evaluate((s) => s.selectedOptions[0].textContent) };
        return { ok: v.name === 'Bass' && v.tuning === 'Bass 4 (E A D G)' && v.pitches === 'G2 D2 A1 E1' && v.program === '034 Fingered Bass', ...v };
      },
      edit: () => byLabel('Strings').selectOption('8'),
      after: async () => {
        const t = await trackOf(1);
        return { ok: t.tuning === '43 38 33 28 23 20 20 20', t };
      },
    },
    {
      name: 'a string pitch and a strings count down to four', finish: 'ok', changes: true,
      edit: async () => {
        await page.locator('.modal .tuning select').nth(0).selectOption('63');
        await byLabel('Strings').selectOption('4');
        const label = await tuningText();
        if (label !== 'Custom (D G B D#)') throw new Error(`custom label ${label}`);
      },
      after: async () => {
        const t = await trackOf(0);
        // D3 is the new lowest open string; G2 fits nowhere and leaves the beat
        return { ok: t.tuning === '63 59 55 50' && t.notes === '1/0', t };
      },
    },
    {
      name: 'the drums: only name and colour, with the percussion hint', prepare: `q.editorDoc.setCursor({ track: 2, bar: 0, beat: 0, string: 6 });`,
      title: 'Track 3 Properties', finish: 'ok', changes: true,
      start: async () => {
        const v = { rows: await rows(), hint: await page.textContent('.modal .hint'), tuning: await page.$('.modal .tuning') };
        return { ok: v.rows === 'Name,Color' && v.hint === 'Percussion track: lines hold drum numbers (General MIDI).' && !v.tuning, rows: v.rows, hint: v.hint };
      },
      edit: async () => { await byLabel('Name').fill('Kit'); await byLabel('Color').fill('#ff0000'); },
      after: async () => {
        const t = await trackOf(2);
        return { ok: t.name === 'Kit' && t.color === 'ff0000' && t.percussion && t.tuning === '0 0 0 0 0 0' && t.program === 0, t };
      },
    },
    {
      name: 'a capo of 25 is refused with the field\'s message', finish: 'ok',
      edit: () => byLabel('Capo').fill('25'),
      refused: async () => {
        const v = await byLabel('Capo').evaluate((i) => ({ invalid: i.matches(':invalid'), message: i.validationMessage }));
        return { ok: v.invalid && v.message !== '', ...v };
      },
    },
    {
      name: 'a capo of 2.5 is refused', finish: 'ok',
      edit: () => byLabel('Capo').fill('2.5'),
      refused: async () => {
        const v = await byLabel('Capo').evaluate((i) => ({ invalid: i.matches(':invalid'), message: i.validationMessage }));
        return { ok: v.invalid && v.message !== '', ...v };
      },
    },
    {
      name: 'an emptied capo shows 0 and OK keeps capo 0', finish: 'ok', changes: true,
      prepare: `q.editorDoc.score.tracks[0].staves[0].capo = 2;`,
      edit: async () => {
        await byLabel('Capo').fill('');
        const v = await byLabel('Capo').inputValue();
        if (v !== '0') throw new Error(`emptied capo shows "${v}"`);
      },
      after: async () => ({ ok: (await trackOf(0)).capo === 0 }),
    },
    { name: 'Cancel after changes', edit: async () => { await byLabel('Name').fill('X'); await byLabel('Strings').selectOption('5'); }, finish: 'cancel' },
    { name: 'Escape in Capo', edit: () => byLabel('Capo').fill('7'), field: 'Capo', finish: 'escape' },
  ];
  if (has('track')) {
    for (const c of trackPropsCases) await runCase('trackProps', openers.key('F6'), c);
  }

  // -- Add a Track ----------------------------------------------------------------
  const trackNames = () => q('return q.editorDoc.score.tracks.map((t) => t.name).join()');
  const cursor = () => q('return q.editorDoc.cursor');
  const addTrackCases = [
    {
      name: 'OK at once: an instrument after the active track, the cursor on it', title: 'Add a Track', finish: 'enter', changes: true,
      start: async () => {
        const v = { rows: await rows(), type: await byLabel('Type').inputValue(), name: await byLabel('Name').inputValue(),
          position: await byLabel('Position').inputValue(), tuning: await tuningText(), pitches: await pitchValues(),
          program: await byLabel('Instrument').evaluate((s) => s.selectedOptions[0].textContent) };
        return { ok: v.rows === 'Type,Name,Position,Tuning,Strings,Instrument' && v.type === 'instrument' && v.name === 'Track 4' && v.position === 'after'
          && v.tuning === 'Guitar standard (E A D G B E)' && v.pitches === '64 59 55 50 45 40' && v.program === '026 Steel Guitar', ...v };
      },
      after: async () => {
        const [names, c, t] = [await trackNames(), await cursor(), await trackOf(1)];
        return { ok: names === 'Guitar,Track 4,Bass,Drums' && c.track === 1 && c.bar === 2 && c.beat === 0 && c.string === 6
          && t.tuning === '64 59 55 50 45 40' && t.program === 25 && !t.percussion, names, c };
      },
      prepare: `q.editorDoc.setCursor({ track: 0, bar: 2, beat: 0, string: 3 });`,
    },
    {
      name: 'before the active track on track 1: the new track is track 1', finish: 'ok', changes: true,
      edit: async () => { await byLabel('Position').selectOption('before'); await byLabel('Name').fill('Keys'); await byLabel('Instrument').selectOption('0'); },
      after: async () => {
        const [names, c, t] = [await trackNames(), await cursor(), await trackOf(0)];
        return { ok: names === 'Keys,Guitar,Bass,Drums' && c.track === 0 && t.program === 0, names, c };
      },
    },
    {
      name: 'at the end with a bass tuning from the picker', finish: 'ok', changes: true,
      edit: async () => { await byLabel('Position').selectOption('end'); await byLabel('Tuning').selectOption({ label: 'Bass 5 (B E A D G)' }); },
      after: async () => {
        const [names, c, t] = [await trackNames(), await cursor(), await trackOf(3)];
        return { ok: names === 'Guitar,Bass,Drums,Track 4' && c.track === 3 && c.string === 5 && t.tuning === '43 38 33 28 23', names, c, t };
      },
    },
    {
      name: 'percussion: named Drums, the tuning and instrument rows go, Instrument again keeps the name', finish: 'ok', changes: true,
      edit: async () => {
        await byLabel('Type').selectOption('percussion');
        const v = { name: await byLabel('Name').inputValue(), rows: await rows() };
        await byLabel('Type').selectOption('instrument');
        const back = { name: await byLabel('Name').inputValue(), tuning: await pitchValues() };
        await byLabel('Type').selectOption('percussion');
        if (v.name !== 'Drums' || v.rows !== 'Type,Name,Position' || back.name !== 'Drums' || back.tuning !== '64 59 55 50 45 40') throw new Error(JSON.stringify({ v, back }));
      },
      after: async () => {
        const [names, t, c] = [await trackNames(), await trackOf(1), await cursor()];
        return { ok: names === 'Guitar,Drums,Bass,Drums' && t.percussion && c.track === 1 && c.string === 6, names, t };
      },
    },
    { name: 'Cancel', edit: () => byLabel('Type').selectOption('percussion'), finish: 'cancel' },
    { name: 'Escape in Name', edit: () => byLabel('Name').fill('Nope'), field: 'Name', finish: 'escape' },
  ];
  if (has('track')) {
    for (const c of addTrackCases) await runCase('addTrack', openers.key('Control+Shift+Insert'), c);
    await fixture();
    await openers.menu('Track', 'track.add')();
    check('addTrack: Track → Add Track… opens it', (await page.textContent('.modal h2')) === 'Add a Track');
    await finishers.escape();
  }

  // -- Tuning picker --------------------------------------------------------------
  if (has('track')) {
    await fixture(`localStorage.setItem('quorvalin.tunings', JSON.stringify([{ name: 'My E', tuning: [64, 59, 55, 50, 45, 40] }]));`);
    await openers.key('F6')();
    await page.waitForSelector('.modal');
    const groupsShown = await byLabel('Tuning').evaluate((s) => [...s.querySelectorAll('optgroup')].map((g) => `${g.label}:${g.children.length}`).join(' '));
    check('tuning picker: My tunings first, then the string counts largest first',
      groupsShown === 'My tunings:1 8 strings:2 7 strings:2 6 strings:20 5 strings:6 4 strings:5', groupsShown);
    check('tuning picker: a user tuning with the standard pitches is the one selected, and − is enabled',
      (await tuningText()) === 'My E' && !(await page.locator('.modal button[data-tip="Delete this tuning from my tunings"]').isDisabled()));
    await page.click('.modal button[data-tip="Save this tuning to my tunings"]');
    const saveRow = await page.evaluate(() => ({ focus: document.activeElement?.placeholder, value: document.activeElement?.value }));
    check('tuning picker: + shows Save as with the user tuning\'s name, focused', saveRow.focus === 'Name of the tuning' && saveRow.value === 'My E', JSON.stringify(saveRow));
    await page.locator('.modal .tuning select').nth(5).selectOption('38');
    await page.fill('.modal input[placeholder="Name of the tuning"]', ' Drop ');
    const stepsNow = await steps();
    await page.press('.modal input[placeholder="Name of the tuning"]', 'Enter');
    const saved = { open: !!(await modal()), row: !!(await page.$('.modal input[placeholder="Name of the tuning"]')), tuning: await tuningText(),
      stored: await q(`return localStorage.getItem('quorvalin.tunings')`) };
    check('tuning picker: Enter in Save as stores the trimmed name first, hides the row and does not submit the dialog',
      saved.open && !saved.row && saved.tuning === 'Drop' && saved.stored === JSON.stringify([{ name: 'Drop', tuning: [64, 59, 55, 50, 45, 38] }, { name: 'My E', tuning: [64, 59, 55, 50, 45, 40] }])
      && (await steps()) === stepsNow, JSON.stringify(saved));
    await page.click('.modal button[data-tip="Delete this tuning from my tunings"]');
    const deleted = { tuning: await tuningText(), disabled: await page.locator('.modal button[data-tip="Delete this tuning from my tunings"]').isDisabled(),
      pitches: await pitchValues() };
    check('tuning picker: − deletes it, the tuning stays and shows its built-in match, − is disabled again',
      deleted.tuning === 'Guitar Drop D' && deleted.disabled && deleted.pitches === '64 59 55 50 45 38', JSON.stringify(deleted));
    await page.click('.modal .modal-actions button:text-is("Cancel")');
    const kept = await q(`return JSON.parse(localStorage.getItem('quorvalin.tunings')).map((t) => t.name).join()`);
    check('tuning picker: what was saved or deleted stays after Cancel, the track unchanged',
      kept === 'My E' && (await trackOf(0)).tuning === '64 59 55 50 45 40', kept);
  }

  // -- pictures -----------------------------------------------------------------------
  if (has('fit')) {
    await dialogShots(page, q, fixture, runDir, check);
  }
}

/** Every dialog in a dark and a light theme at both window sizes; each must fit the window. */
export async function dialogShots(page, q, fixture, runDir, check) {
  const shots = [
    ['score-info', 'scoreInfo', ''],
    ['save-template', 'saveTemplate', `q.editorDoc.score.title = 'Night Drive';`],
    // sharps are the widest pitch names
    ['track-props', 'trackProps', `q.editorDoc.score.tracks[0].staves[0].stringTuning.tunings = [63, 58, 54, 49, 44, 39, 34];`],
    ['track-props-drums', 'trackProps', `q.editorDoc.setCursor({ track: 2, bar: 0, beat: 0, string: 6 });`],
    ['add-track', 'addTrack', `localStorage.setItem('quorvalin.tunings', JSON.stringify([{ name: 'Open B', tuning: [64, 59, 54, 47, 42, 35] }]));`],
  ];
  for (const theme of ['quorvalin', 'vinyl']) {
    for (const [w, h] of [[1400, 900], [900, 560]]) {
      await page.setViewportSize({ width: w, height: h });
      await page.goto(`${page.url().split('?')[0]}?demo&theme=${theme}`);
      await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.app .statusbar'));
      for (const [file, id, prepare] of shots) {
        await fixture(prepare);
        await q('q.appState().openDialog(arg)', id);
        await page.waitForSelector('.modal');
        if (id === 'addTrack' || file === 'track-props') await page.click('.modal button[data-tip="Save this tuning to my tunings"]');
        const fit = await page.evaluate(() => {
          const m = document.querySelector('.modal').getBoundingClientRect();
          const body = document.querySelector('.modal-body');
          // nothing in a row may stick out of the dialog sideways
          const wide = [...document.querySelectorAll('.modal-body *')].filter((e) => e.getBoundingClientRect().right > m.right + 0.5).map((e) => e.tagName + '.' + e.className);
          return { ok: m.left >= 0 && m.right <= innerWidth && m.top >= 0 && m.bottom <= innerHeight && wide.length === 0 && body.scrollWidth <= body.clientWidth, wide };
        });
        check(`${file} in ${theme} at ${w}x${h} fits the window and nothing sticks out`, fit.ok, JSON.stringify(fit));
        await page.screenshot({ path: join(runDir, `dialog-${file}-${theme}-${w}x${h}.png`) });
        await page.keyboard.press('Escape');
      }
    }
  }
  await page.setViewportSize({ width: 1400, height: 900 });
}
