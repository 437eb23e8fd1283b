// The key map: the built-in bindings, the user's stored overrides laid over
// them, and the display texts of key codes.
// A combo is "Mod", "Shift", "Alt" (in that order, when held) and the physical
// key code, joined with "+"; "Mod" is Command on a Mac, Control elsewhere.

import { safeStorage } from './stored';

export type Keymap = Record<string, readonly string[]>;

export const defaultKeymap: Readonly<Keymap> = Object.freeze({
  'note.durShorter': ['Equal', 'NumpadAdd'],
  'note.durLonger': ['Minus', 'NumpadSubtract'],
  'note.dot': ['NumpadMultiply', 'Period', 'NumpadDecimal', 'Shift+Digit8'],
  'note.triplet': ['Slash', 'NumpadDivide'],
  'note.rest': ['KeyR'],
  'note.tieNote': ['KeyL'],
  'note.tieBeat': ['Mod+KeyL'],
  'note.copyBeatToEnd': ['KeyC'],
  'note.insertBeat': ['Insert', 'Mod+KeyI'],
  'note.deleteNote': ['Delete'],
  'note.backspace': ['Backspace'],
  'note.deleteBeat': ['Mod+Delete', 'Mod+Backspace'],
  'note.stringUp': ['Shift+ArrowUp'],
  'note.stringDown': ['Shift+ArrowDown'],
  'note.semitoneUp': ['Shift+Equal', 'Shift+NumpadAdd'],
  'note.semitoneDown': ['Shift+Minus', 'Shift+NumpadSubtract'],
  'edit.cut': ['Mod+KeyX'],
  'edit.copy': ['Mod+KeyC'],
  'edit.paste': ['Mod+KeyV'],
  'bar.insert': ['Mod+Insert', 'Mod+Shift+KeyI'],
  'track.add': ['Mod+Shift+Insert', 'Mod+Alt+KeyI'],
  'track.delete': ['Mod+Shift+Delete', 'Mod+Shift+Backspace'],
  'marker.insert': ['Shift+Insert', 'Shift+KeyM'],
  'file.scoreInfo': ['F5'],
  'track.properties': ['F6'],
  'note.mixTable': ['F10'],
  'fx.hammer': ['KeyH'],
  'fx.slide': ['KeyS'],
  'fx.bend': ['KeyB'],
  'fx.bendDialog': ['Shift+KeyB'],
  'fx.harmonicDialog': ['Shift+KeyH'],
  'note.chord': ['KeyA'],
  'note.text': ['KeyT'],
  'fx.vibrato': ['KeyV'],
  'fx.fadeIn': ['KeyF'],
  'fx.dead': ['KeyX'],
  'fx.letRing': ['KeyI'],
  'fx.grace': ['KeyG'],
  'fx.ghost': ['KeyO'],
  'fx.palmMute': ['KeyP'],
  'fx.brushUp': ['Mod+KeyU'],
  'fx.brushDown': ['Mod+KeyD'],
  'nav.right': ['ArrowRight', 'Enter', 'NumpadEnter'],
  'nav.left': ['ArrowLeft'],
  'nav.up': ['ArrowUp'],
  'nav.down': ['ArrowDown'],
  'nav.barStart': ['Home'],
  'nav.barEnd': ['End', 'Shift+Home'],
  'nav.trackEnd': ['Mod+Shift+Home'],
  'bar.prev': ['Mod+ArrowLeft'],
  'bar.next': ['Mod+ArrowRight'],
  'bar.first': ['Mod+Shift+ArrowLeft', 'Mod+Home'],
  'bar.last': ['Mod+Shift+ArrowRight', 'Mod+End'],
  'track.next': ['Mod+ArrowDown'],
  'track.prev': ['Mod+ArrowUp'],
  'track.last': ['Mod+Shift+ArrowDown'],
  'track.first': ['Mod+Shift+ArrowUp'],
  'select.left': ['Shift+ArrowLeft'],
  'select.right': ['Shift+ArrowRight'],
  'sound.playStop': ['Space'],
  'sound.speedTrainer': ['F9'],
  'sound.recordGuitar': ['F12', 'Mod+Shift+KeyR'],
  'file.new': ['Mod+KeyN'],
  'file.newFromTemplate': ['Mod+Shift+KeyN'],
  'file.open': ['Mod+KeyO'],
  'file.save': ['Mod+KeyS'],
  'file.saveAs': ['Mod+Shift+KeyS'],
  'file.print': ['Mod+KeyP'],
  'file.quit': ['Mod+KeyQ'],
  'help.shortcuts': ['F1', 'Shift+Slash'],
  'options.preferences': ['F7', 'Mod+Comma'],
  'file.recent': ['Mod+Shift+KeyO'],
  'tools.barCheck': ['F8'],
  'view.letRing': ['F11'],
  'edit.undo': ['Mod+KeyZ'],
  'edit.redo': ['Mod+KeyY', 'Mod+Shift+KeyZ'],
  'edit.selectAll': ['Mod+KeyA'],
  'view.zoomIn': ['Mod+Equal'],
  'view.zoomOut': ['Mod+Minus'],
});

export const keyCodeLabels: Readonly<Record<string, string>> = Object.freeze({
  ArrowLeft: '←',
  ArrowRight: '→',
  ArrowUp: '↑',
  ArrowDown: '↓',
  // the key's own cap: "+" is Shift on it, which raises the pitch
  Equal: '=',
  Minus: '−',
  NumpadAdd: 'Num +',
  NumpadSubtract: 'Num −',
  NumpadMultiply: 'Num *',
  NumpadDivide: 'Num /',
  NumpadDecimal: 'Num .',
  NumpadEnter: 'Num Enter',
  Period: '.',
  Slash: '/',
  Insert: 'Ins',
  Delete: 'Del',
  Backspace: '⌫',
  Space: 'Space',
});

export const KEYMAP_KEY = 'quorvalin.keymap';

export const isMac: boolean =
  typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform ?? '');

type KeyLike = Pick<KeyboardEvent, 'code' | 'key' | 'metaKey' | 'ctrlKey' | 'shiftKey' | 'altKey'>;

export function keyCombo(event: KeyLike, mac = isMac): string {
  const parts: string[] = [];
  if (mac ? event.metaKey : event.ctrlKey) parts.push('Mod');
  if (event.shiftKey) parts.push('Shift');
  if (event.altKey) parts.push('Alt');
  parts.push(event.code);
  return parts.join('+');
}

/**
 * The stored overrides, of which only lists of texts count: the storage is the
 * user's to edit, and any other shape would break start-up. The map has no
 * prototype, so an id such as "__proto__" is an id like any other.
 */
export function readStoredKeymap(storage: Storage | null = safeStorage()): Map<string, string[]> {
  const out = new Map<string, string[]>();
  let stored: unknown = null;
  try {
    const text = storage?.getItem(KEYMAP_KEY);
    if (text != null) stored = JSON.parse(text);
  } catch {
    return out;
  }
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return out;
  for (const [id, combos] of Object.entries(stored)) {
    if (Array.isArray(combos) && combos.every((c) => typeof c === 'string')) out.set(id, [...combos]);
  }
  return out;
}

/** The built-in bindings with the stored overrides laid over them, id by id. */
export function loadKeymap(storage: Storage | null = safeStorage()): Keymap {
  const map: Keymap = Object.create(null);
  const stored = readStoredKeymap(storage);
  for (const [id, combos] of Object.entries(defaultKeymap)) map[id] = stored.get(id) ?? [...combos];
  for (const [id, combos] of stored) if (!(id in map)) map[id] = combos;
  return map;
}

/** Combo to command id; a combo listed twice belongs to the later id. */
export function reverseKeymap(keymap: Keymap): Map<string, string> {
  const out = new Map<string, string>();
  for (const id of Object.keys(keymap)) for (const combo of keymap[id]) out.set(combo, id);
  return out;
}

export function digitOf(event: KeyLike): number | null {
  if (event.metaKey || event.ctrlKey || event.altKey || event.shiftKey) return null;
  const m = /^(?:Digit|Numpad)([0-9])$/.exec(event.code);
  return m ? Number(m[1]) : null;
}

const macSymbols: Readonly<Record<string, string>> = { Mod: '⌘', Shift: '⇧', Alt: '⌥' };

export function keyLabel(combo: string, mac = isMac): string {
  const parts = combo.split('+');
  // "Shift+Equal" splits cleanly; only a bare "+" code would leave an empty last piece
  const code = parts.pop() ?? '';
  const key = keyCodeLabels[code] ?? code.replace(/^Key/, '').replace(/^Digit/, '');
  if (mac) return parts.map((m) => macSymbols[m] ?? m).join('') + key;
  return [...parts.map((m) => (m === 'Mod' ? 'Ctrl' : m)), key].join('+');
}
