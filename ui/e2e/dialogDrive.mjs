// Driving the editor's dialogs in Chromium: open them from their commands,
// read what they show, and compare the score before and after.

const menuOf = {
  'marker.insert': 'Markers', 'note.text': 'Note', 'note.chord': 'Note', 'note.mixTable': 'Note', 'bar.tempo': 'Bar',
  'tools.transpose': 'Tools', 'tools.barCheck': 'Tools', 'fx.harmonicDialog': 'Effects', 'fx.bendDialog': 'Effects',
};

export async function startEditor(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.__quorvalinPage && document.querySelector('.app .statusbar'), null, { timeout: 30000 });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.__quorvalinPage.appState().start === false);
  await installProbe(page);
}

/** A plain reading of everything the dialogs can change, for before/after comparisons. */
export async function installProbe(page) {
  await page.evaluate(() => {
    const q = window.__quorvalinPage;
    window.__probe = {
      snap() {
        const s = q.editorDoc.score;
        return JSON.stringify({
          masterBars: s.masterBars.map((m) => [m.section?.text ?? null, m.tempoAutomations.map((a) => [a.ratioPosition, a.value])]),
          tracks: s.tracks.map((t) => t.staves.map((st) => st.bars.map((b) => b.voices.map((v) => v.beats.map((bt) => [
            bt.isEmpty, bt.duration, bt.text, bt.chordId, bt.chord?.name ?? null,
            bt.notes.map((n) => [n.string, n.fret, n.harmonicType, n.harmonicValue, n.bendType, (n.bendPoints ?? []).map((p) => [p.offset, p.value])]),
          ]))))),
        });
      },
      steps: () => q.editorDoc.history.undoStack.length,
      cursor: (c) => q.editorDoc.setCursor({ ...q.editorDoc.cursor, ...c }),
    };
  });
}

export const snap = (page) => page.evaluate(() => window.__probe.snap());
export const steps = (page) => page.evaluate(() => window.__probe.steps());
export const setCursor = (page, c) => page.evaluate((x) => window.__probe.cursor(x), c);
export const dialogId = (page) => page.evaluate(() => window.__quorvalinPage.appState().dialog);
export const message = (page) => page.evaluate(() => window.__quorvalinPage.appState().message);

/** Runs a command the way a person does: its key, or its menu entry. */
export async function command(page, id, key) {
  if (key) {
    await page.keyboard.press(key);
  } else {
    await page.locator('.menu-title', { hasText: menuOf[id] }).dispatchEvent('mousedown');
    await page.locator(`.menu.open .menu-item[data-command="${id}"]`).click();
  }
  await page.waitForTimeout(50);
}

/** What the open dialog shows. */
export function shown(page) {
  return page.evaluate(() => {
    const m = document.querySelector('.modal');
    if (!m) return null;
    const a = document.activeElement;
    return {
      title: m.querySelector('h2')?.textContent,
      labels: [...m.querySelectorAll('.modal-body .field > span:first-child')].map((s) => s.textContent),
      inputs: [...m.querySelectorAll('.modal-body input:not([type=radio])')].map((i) => i.value),
      selects: [...m.querySelectorAll('.modal-body select')].map((s) => ({ value: s.value, shown: s.selectedOptions[0]?.textContent ?? null, options: [...s.options].map((o) => o.textContent) })),
      radios: [...m.querySelectorAll('input[type=radio]')].map((r) => `${r.checked ? '*' : ''}${r.parentElement.textContent}`),
      hints: [...m.querySelectorAll('.hint')].map((h) => h.textContent),
      buttons: [...m.querySelectorAll('.modal-actions button')].map((b) => b.textContent),
      rows: [...m.querySelectorAll('.list .list-item')].map((b) => b.textContent),
      // 'first': the first single-line value field, its whole text selected
      focus: a === m ? 'form' : a?.classList.contains('primary') ? 'ok'
        : a === m.querySelector('.modal-body input[type=text], .modal-body input[type=number], .modal-body input:not([type])')
          // a number field does not tell its selection
          && (a.type === 'number' || (a.selectionStart === 0 && a.selectionEnd === a.value.length)) ? 'first' : a?.tagName,
    };
  });
}

/** The state of the one number field: its value and what the form says of it. */
export function numberField(page) {
  return page.evaluate(() => {
    const i = document.querySelector('.modal input[type=number]');
    return i && { value: i.value, valid: i.validity.valid, message: i.validationMessage, min: i.min, max: i.max, step: i.step };
  });
}

export async function fillField(page, text, sel = '.modal-body input') {
  await page.locator(sel).first().fill(text);
}

export async function choose(page, index, value) {
  await page.locator('.modal-body select').nth(index).selectOption(value);
}

export const clickOk = (page) => page.locator('.modal .modal-actions .primary').click();
export const clickClose = (page) => page.locator('.modal .modal-actions button:not(.primary)').click();
export const undo = (page) => page.evaluate(() => window.__quorvalinPage.editorDoc.undo());

/** Cancel, then Escape: each closes the dialog and leaves the score and the undo history as they were. */
export async function closesWithoutChange(page, check, name, open) {
  const before = await snap(page);
  const n = await steps(page);
  const seen = [];
  for (const how of ['Cancel', 'Escape']) {
    await open();
    const opened = await dialogId(page);
    if (how === 'Cancel') await clickClose(page);
    else await page.keyboard.press('Escape');
    seen.push({ how, opened, after: await dialogId(page), same: (await snap(page)) === before, steps: (await steps(page)) - n });
  }
  check(`${name}: Cancel and Escape close it and change nothing`,
    seen.every((s) => s.opened !== null && s.after === null && s.same && s.steps === 0), JSON.stringify(seen));
}

/**
 * Submits through `submit` and expects exactly one undo step that `changed`
 * sees (true, or { ok, detail }); one undo then brings back the score as it was.
 */
export async function oneUndoStep(page, check, name, submit, changed) {
  const before = await snap(page);
  const n = await steps(page);
  await submit();
  const closed = (await dialogId(page)) === null;
  const made = (await steps(page)) - n;
  const result = await changed();
  const seen = result === true || result?.ok === true;
  await undo(page);
  const back = (await snap(page)) === before;
  await page.evaluate(() => window.__quorvalinPage.editorDoc.redo());
  check(`${name}: one undo step, which restores the score`, closed && made === 1 && seen && back,
    JSON.stringify({ closed, made, seen, back, ...(result?.detail !== undefined ? { detail: result.detail } : {}) }));
}
