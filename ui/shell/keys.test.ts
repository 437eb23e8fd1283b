// @vitest-environment happy-dom
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorDoc } from '../editor/editorDoc';
import { at, barText, linkedTex } from '../testing/opsTestKit';
import { inputStore } from '../guitar/stores';
import { loadingText } from '../sound/player';
import { defaultKeymap, KEYMAP_KEY, digitOf, keyCombo, keyLabel, loadKeymap, readStoredKeymap, reverseKeymap } from '../base/keymap';
import { handleKeyDown } from './keys';
import { shortcutLabel } from './menuItems';
import { appState, appStore, defaultPlayer, defaultView } from '../base/store';

const take = vi.hoisted(() => ({ stopTake: vi.fn(), toggleTake: vi.fn() }));
vi.mock('../guitar/take', async (original) => ({ ...(await original<object>()), ...take }));
const sound = vi.hoisted(() => ({ auditionEdit: vi.fn() }));
vi.mock('../sound/player', async (original) => ({ ...(await original<object>()), ...sound }));

function storage(value: string | null): Storage {
  return { getItem: (k: string) => (k === KEYMAP_KEY ? value : null) } as Storage;
}

type Mods = { ctrl?: boolean; meta?: boolean; shift?: boolean; alt?: boolean };
const ev = (code: string, m: Mods = {}, key = '') =>
  ({ code, key, ctrlKey: !!m.ctrl, metaKey: !!m.meta, shiftKey: !!m.shift, altKey: !!m.alt }) as KeyboardEvent;

describe('combos', () => {
  it.each([
    ['KeyZ', { meta: true }, true, 'Mod+KeyZ'],
    ['KeyZ', { ctrl: true }, true, 'KeyZ'],
    ['KeyZ', { ctrl: true }, false, 'Mod+KeyZ'],
    ['KeyZ', { meta: true }, false, 'KeyZ'],
    ['KeyZ', { ctrl: true, shift: true }, false, 'Mod+Shift+KeyZ'],
    ['KeyI', { alt: true, shift: true, ctrl: true }, false, 'Mod+Shift+Alt+KeyI'],
    ['Digit8', { shift: true }, false, 'Shift+Digit8'],
    ['ShiftLeft', { shift: true }, false, 'Shift+ShiftLeft'],
    ['NumpadEnter', {}, false, 'NumpadEnter'],
  ] as const)('%s with %o (Mac %s) is %s', (code, mods, mac, combo) => {
    expect(keyCombo(ev(code, mods), mac)).toBe(combo);
  });

  it.each([
    ['Digit0', {}, 0], ['Digit7', {}, 7], ['Numpad5', {}, 5], ['Numpad9', {}, 9],
    ['Digit8', { shift: true }, null], ['Digit1', { ctrl: true }, null], ['Digit1', { meta: true }, null],
    ['Digit1', { alt: true }, null], ['KeyA', {}, null], ['NumpadAdd', {}, null],
  ] as const)('digitOf %s %o is %s', (code, mods, digit) => {
    expect(digitOf(ev(code, mods))).toBe(digit);
  });
});

describe('labels', () => {
  it.each([
    ['Mod+Shift+KeyZ', '⌘⇧Z', 'Ctrl+Shift+Z'],
    ['Mod+Alt+KeyI', '⌘⌥I', 'Ctrl+Alt+I'],
    ['Shift+ArrowUp', '⇧↑', 'Shift+↑'],
    ['Shift+Equal', '⇧=', 'Shift+='],
    ['Equal', '=', '='],
    ['Mod+Delete', '⌘Del', 'Ctrl+Del'],
    ['Mod+KeyY', '⌘Y', 'Ctrl+Y'],
    ['NumpadEnter', 'Num Enter', 'Num Enter'],
    ['KeyN', 'N', 'N'],
    ['Digit8', '8', '8'],
    ['F5', 'F5', 'F5'],
    ['Home', 'Home', 'Home'],
    ['Mod+Comma', '⌘Comma', 'Ctrl+Comma'],
    ['Minus', '−', '−'],
    ['Backspace', '⌫', '⌫'],
    ['Space', 'Space', 'Space'],
  ])('%s reads %s on a Mac and %s elsewhere', (combo, mac, other) => {
    expect(keyLabel(combo, true)).toBe(mac);
    expect(keyLabel(combo, false)).toBe(other);
  });

  // a sample of the menus' shortcut column
  it.each([
    ['file.newFromTemplate', '⌘⇧N', 'Ctrl+Shift+N'],
    ['edit.redo', '⌘Y', 'Ctrl+Y'],
    ['track.first', '⌘⇧↑', 'Ctrl+Shift+↑'],
    ['track.add', '⌘⇧Ins', 'Ctrl+Shift+Ins'],
    ['track.delete', '⌘⇧Del', 'Ctrl+Shift+Del'],
    ['bar.first', '⌘⇧←', 'Ctrl+Shift+←'],
    ['nav.barEnd', 'End', 'End'],
    ['nav.trackEnd', '⌘⇧Home', 'Ctrl+Shift+Home'],
    ['note.insertBeat', 'Ins', 'Ins'],
    ['note.dot', 'Num *', 'Num *'],
    ['note.durLonger', '−', '−'],
    ['note.semitoneDown', '⇧−', 'Shift+−'],
    ['marker.insert', '⇧Ins', 'Shift+Ins'],
    ['view.zoomIn', '⌘=', 'Ctrl+='],
    ['note.durShorter', '=', '='],
    ['note.semitoneUp', '⇧=', 'Shift+='],
    ['help.shortcuts', 'F1', 'F1'],
    ['sound.recordGuitar', 'F12', 'F12'],
    ['bar.delete', '', ''],
    ['help.about', '', ''],
  ])('shortcutLabel(%s) is "%s" on a Mac and "%s" elsewhere', (id, mac, other) => {
    expect(shortcutLabel(id, defaultKeymap, true)).toBe(mac);
    expect(shortcutLabel(id, defaultKeymap, false)).toBe(other);
  });

  it('an emptied binding shows no label', () => {
    expect(shortcutLabel('note.rest', loadKeymap(storage('{"note.rest":[]}')), false)).toBe('');
  });
});

describe('stored overrides', () => {
  it('an empty list unbinds, a new list moves the key, and a later id wins a shared combo', () => {
    expect(reverseKeymap(loadKeymap(storage('{"note.rest":[]}'))).has('KeyR')).toBe(false);
    const moved = reverseKeymap(loadKeymap(storage('{"note.rest":["KeyQ"]}')));
    expect([moved.get('KeyQ'), moved.has('KeyR')]).toEqual(['note.rest', false]);
    const taken = reverseKeymap(loadKeymap(storage('{"fx.vibrato":["KeyR"]}')));
    expect([taken.get('KeyR'), taken.has('KeyV')]).toEqual(['fx.vibrato', false]);
  });

  it('keeps the default order and adds unknown ids after it, in the stored order', () => {
    const map = loadKeymap(storage('{"zz.last":["KeyJ"],"note.rest":["KeyQ"],"aa.first":["KeyK"]}'));
    const ids = Object.keys(map);
    const n = Object.keys(defaultKeymap).length;
    expect(ids.slice(0, n)).toEqual(Object.keys(defaultKeymap));
    expect(ids.slice(n)).toEqual(['zz.last', 'aa.first']);
    expect(reverseKeymap(map).get('KeyJ')).toBe('zz.last');
  });

  it.each([
    ['missing', null],
    ['not JSON', '{oops'],
    ['a list', '[["KeyQ"]]'],
    ['a number', '42'],
    ['null', 'null'],
    ['a text', '"KeyQ"'],
  ])('%s storage gives the built-in map', (_what, text) => {
    expect(loadKeymap(storage(text))).toEqual({ ...defaultKeymap });
  });

  it('ignores entries of the wrong shape and keeps the sound ones', () => {
    const stored = readStoredKeymap(
      storage(JSON.stringify({ 'note.rest': 'KeyQ', 'fx.dead': [1, 2], 'fx.ghost': null, 'edit.undo': ['KeyU'], 'x.y': {} })),
    );
    expect([...stored]).toEqual([['edit.undo', ['KeyU']]]);
    const map = reverseKeymap(loadKeymap(storage('{"note.rest":"KeyQ","fx.dead":[1]}')));
    expect([map.get('KeyR'), map.get('KeyX')]).toEqual(['note.rest', 'fx.dead']);
  });

  it('an id named like an object property is an id like any other', () => {
    const map = loadKeymap(storage('{"__proto__":["KeyQ"],"constructor":["KeyJ"]}'));
    const reverse = reverseKeymap(map);
    expect([reverse.get('KeyQ'), reverse.get('KeyJ')]).toEqual(['__proto__', 'constructor']);
    expect(Object.getPrototypeOf(map)).toBeNull();
  });

  it('unreadable storage gives the built-in map', () => {
    const broken = { getItem: () => { throw new Error('SecurityError'); } } as unknown as Storage;
    expect(loadKeymap(broken)).toEqual({ ...defaultKeymap });
  });
});

describe('handleKeyDown', () => {
  let target: HTMLElement;
  const field = (tag: 'input' | 'select' | 'textarea', type?: string) => {
    const el = document.createElement(tag);
    if (type) el.setAttribute('type', type);
    document.body.appendChild(el);
    return el;
  };

  beforeAll(() => window.addEventListener('keydown', handleKeyDown));
  afterAll(() => window.removeEventListener('keydown', handleKeyDown));
  beforeEach(() => {
    document.body.innerHTML = '';
    target = document.createElement('div');
    document.body.appendChild(target);
    editorDoc.load(linkedTex('r.4 r.4 r.4 r.4 | r.1'));
    editorDoc.clip = null;
    editorDoc.beatClip = null;
    appStore.setState({ dialog: null, message: '', menu: null, start: false, view: { ...defaultView }, player: { ...defaultPlayer } });
    inputStore.setState({ recording: false });
    vi.clearAllMocks();
  });

  /** Presses a key on an element; true when the default action was prevented. */
  function press(code: string, m: Mods & { key?: string; repeat?: boolean; on?: EventTarget } = {}): boolean {
    const e = new KeyboardEvent('keydown', {
      code,
      key: m.key ?? '',
      ctrlKey: !!m.ctrl,
      shiftKey: !!m.shift,
      altKey: !!m.alt,
      metaKey: !!m.meta,
      repeat: !!m.repeat,
      bubbles: true,
      cancelable: true,
    });
    (m.on ?? target).dispatchEvent(e);
    return e.defaultPrevented;
  }
  const text = () => barText(editorDoc.score, 0, 0);

  it('types frets, and two quick digits make one fret; each typed note is heard', () => {
    // the document's own clock, held still: a loaded machine must not part the two digits
    const clock = vi.spyOn(editorDoc as unknown as { now: () => number }, 'now').mockReturnValue(5_000_000);
    expect(press('Digit1')).toBe(true);
    press('Digit2');
    clock.mockRestore();
    expect(text()).toBe('4[6:12] 4[] 4[] 4[]');
    press('ArrowRight');
    press('Numpad5');
    expect(text()).toBe('4[6:12] 4[6:5] 4[] 4[]');
    expect(sound.auditionEdit).toHaveBeenCalledTimes(3);
  });

  it('two quick presses make one fret though the page handles them seconds apart', () => {
    let t = 5_000_000;
    const clock = vi.spyOn(editorDoc as unknown as { now: () => number }, 'now').mockImplementation(() => (t += 3000));
    press('Digit1');
    press('Digit2');
    clock.mockRestore();
    expect(text()).toBe('4[6:12] 4[] 4[] 4[]');
  });

  it('runs bound commands and clears the status line before them', () => {
    appState().say('old news');
    press('Digit3');
    expect(appState().message).toBe('old news');
    press('Equal');
    expect(appState().message).toBe('');
    expect(text()).toBe('8[6:3] 4[] 4[] 4[]');
    press('Digit8', { shift: true });
    expect(text()).toBe('8.[6:3] 4[] 4[] 4[]');
    press('KeyZ', { ctrl: true });
    press('KeyZ', { ctrl: true });
    expect(text()).toBe('4[6:3] 4[] 4[] 4[]');
    press('NumpadEnter');
    expect(editorDoc.cursor.beat).toBe(1);
  });

  it('a combo bound to an id without a command is consumed, clears the status and runs nothing', () => {
    appState().say('old news');
    const version = editorDoc.version;
    expect(handleKeyDownWith('KeyQ', new Map([['KeyQ', 'no.command']]))).toBe(true);
    expect(appState().message).toBe('');
    expect(editorDoc.version).toBe(version);
  });

  function handleKeyDownWith(code: string, map: Map<string, string>): boolean {
    const e = new KeyboardEvent('keydown', { code, bubbles: true, cancelable: true });
    handleKeyDown(e, map);
    return e.defaultPrevented;
  }

  it.each([
    ['a dialog is open', () => appState().openDialog('scoreInfo')],
    ['the context menu is open', () => appState().setMenu({ x: 10, y: 10 })],
  ])('does nothing while %s', (_what, open) => {
    open();
    expect(press('Space')).toBe(false);
    press('Digit5');
    press('KeyR');
    expect(text()).toBe('4[] 4[] 4[] 4[]');
    expect(appState().message).toBe('');
  });

  it.each([
    ['a text input', () => field('input')],
    ['a slider', () => field('input', 'range')],
    ['a check box', () => field('input', 'checkbox')],
    ['a select', () => field('select')],
    ['a text area', () => field('textarea')],
  ])('leaves keys typed in %s to it', (_what, make) => {
    const el = make();
    expect(press('Digit5', { on: el })).toBe(false);
    expect(press('ArrowRight', { on: el })).toBe(false);
    expect(text()).toBe('4[] 4[] 4[] 4[]');
    expect(editorDoc.cursor.beat).toBe(0);
  });

  it.each([
    ['a select', 'select', '', '.toolbar', true],
    ['a button', 'button', '', '.toolbar', true],
    ['a slider', 'input', 'range', '.bottom', true],
    ['a check box', 'input', 'checkbox', '.bottom', true],
    ['a text input', 'input', 'text', '.toolbar', false],
    ['a number field', 'input', 'number', '.bottom', false],
    ['a select in a dialog', 'select', '', '.modal-back', false],
    ['a select on the start screen', 'select', '', '.start', false],
  ])('%s of the frame, once used: the next keys go to the score (%#)', (_what, tag, type, place, released) => {
    const app = document.createElement('div');
    app.className = 'app';
    const region = document.createElement('div');
    region.className = place.slice(1);
    app.append(region);
    document.body.append(app);
    const el = document.createElement(tag);
    if (type) el.setAttribute('type', type);
    if (tag === 'select') el.innerHTML = '<option>a</option><option>b</option>';
    region.append(el);
    el.focus();
    expect(document.activeElement).toBe(el);
    expect(press('ArrowRight', { on: el, key: 'ArrowRight' })).toBe(released);
    expect(press('Digit5', { on: document.activeElement ?? el, key: '5' })).toBe(released);
    expect(editorDoc.cursor.beat).toBe(released ? 1 : 0);
    expect(text()).toBe(released ? '4[] 4[6:5] 4[] 4[]' : '4[] 4[] 4[] 4[]');
    expect(document.activeElement === el).toBe(!released);
  });

  it('on the start screen only Escape, F1, "?" and Ctrl combinations pass', () => {
    appState().setStart(true);
    for (const code of ['Digit5', 'ArrowRight', 'Space', 'KeyR']) expect(press(code), code).toBe(false);
    expect(text()).toBe('4[] 4[] 4[] 4[]');
    expect(appState().message).toBe('');
    press('F1', { key: 'F1' });
    expect(appState().dialog).toBe('shortcuts');
    appState().openDialog(null);
    press('Slash', { shift: true, key: '?' });
    expect(appState().dialog).toBe('shortcuts');
    appState().openDialog(null);
    press('KeyN', { ctrl: true, shift: true, key: 'N' });
    expect(appState().startBack).toBe(true);
    expect(appState().start).toBe(true);
    expect(press('Escape', { key: 'Escape' })).toBe(true);
    expect(appState().start).toBe(false);
  });

  it('Escape clears a selection and nothing else; without one it does nothing', () => {
    editorDoc.extendTo(at(0, 2, 6));
    appState().say('kept');
    expect(press('Escape', { key: 'Escape' })).toBe(true);
    expect(editorDoc.selection).toBeNull();
    expect(appState().message).toBe('kept');
    expect(press('Escape', { key: 'Escape' })).toBe(false);
  });

  it('during a take only Play/Stop, Record and Escape act, and each ends the take', () => {
    inputStore.setState({ recording: true });
    for (const [code, m] of [['Space', {}], ['F12', {}], ['KeyR', { ctrl: true, shift: true }], ['Escape', { key: 'Escape' }]] as const) {
      expect(press(code, m), code).toBe(true);
    }
    expect(take.stopTake).toHaveBeenCalledTimes(4);
    expect(take.toggleTake).not.toHaveBeenCalled();
    // after each key: an undo after a digit would hide both from a check at the end
    for (const [code, m] of [['Digit5', {}], ['KeyZ', { ctrl: true }], ['KeyR', {}], ['ArrowRight', {}]] as const) {
      expect(press(code, m), code).toBe(false);
      expect([text(), editorDoc.cursor.beat, appState().message], code).toEqual(['4[] 4[] 4[] 4[]', 0, '']);
    }
  });

  it('a take ends from its keys even with the focus in a field, a dialog open or a selection', () => {
    inputStore.setState({ recording: true });
    const slider = field('input', 'range');
    press('Space', { on: slider });
    appState().openDialog('guitarInput');
    press('F12');
    appState().openDialog(null);
    editorDoc.extendTo(at(0, 2, 6));
    press('Escape', { key: 'Escape' });
    expect(take.stopTake).toHaveBeenCalledTimes(3);
    expect(editorDoc.selection).not.toBeNull();
  });

  it('a held toggle key acts once; held movement and editing keys repeat', () => {
    press('Space');
    expect(appState().message).toBe(loadingText);
    appState().say('');
    expect(press('Space', { repeat: true })).toBe(true);
    expect(appState().message).toBe('');
    press('F12');
    press('F12', { repeat: true });
    expect(take.toggleTake).toHaveBeenCalledTimes(1);
    press('ArrowRight', { repeat: true });
    press('ArrowRight', { repeat: true });
    expect(editorDoc.cursor.beat).toBe(2);
    press('Digit5');
    press('Equal', { repeat: true });
    press('Equal', { repeat: true });
    expect(text()).toBe('4[] 4[] 16[6:5] 4[]');
  });

  it('a held record key during a take does not end it and start the next', () => {
    inputStore.setState({ recording: true });
    expect(press('F12', { repeat: true })).toBe(true);
    expect(take.stopTake).not.toHaveBeenCalled();
    expect(take.toggleTake).not.toHaveBeenCalled();
  });
});
