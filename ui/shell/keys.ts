// Key dispatch: a key press becomes a combo, the key map gives a command, and
// digits that no binding claims type frets at the cursor.
import { editorDoc } from '../editor/editorDoc';
import { inputStore } from '../guitar/stores';
import { stopTake } from '../guitar/take';
import { auditionEdit } from '../sound/player';
import { commandById, isToggle, runAction } from './commands';
import { digitOf, keyCombo, loadKeymap, reverseKeymap } from '../base/keymap';
import { appState } from '../base/store';

export function isTextField(target: EventTarget | null): boolean {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false;
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLSelectElement ||
    target instanceof HTMLTextAreaElement ||
    target.isContentEditable
  );
}

const typedInputs = new Set(['text', 'number', 'search', 'email', 'password', 'url', 'tel']);

/** A field that takes typed text, and with it the keys. */
export function isTypingField(target: EventTarget | null): boolean {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false;
  return (
    (target instanceof HTMLInputElement && typedInputs.has(target.type)) ||
    target instanceof HTMLTextAreaElement ||
    target.isContentEditable
  );
}

/**
 * A drop-down, button or slider of the editor's frame, once used, keeps the
 * focus; the next key goes to the score instead. Dialogs and the start
 * screen keep their own controls.
 */
export function releasesKeys(target: EventTarget | null): target is HTMLElement {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false;
  if (target === document.body || isTypingField(target)) return false;
  return target.closest('.app') !== null && target.closest('.modal-back, .start, .menu-list') === null;
}

/** Built once when the page loads; a changed stored map counts from the next load. */
export const dispatchMap: ReadonlyMap<string, string> = reverseKeymap(loadKeymap());

let menuOpen = false;
/** A drop-down of the menu bar is open: the keys are its own, never the score's. */
export const menuBarOpen = (): boolean => menuOpen;
export function setMenuBarOpen(open: boolean): void {
  menuOpen = open;
}

/** When the key went down, in ms since the epoch: a busy page handles two quick presses far apart. */
export function pressedAt(event: Pick<KeyboardEvent, 'timeStamp'>): number {
  const t = event.timeStamp;
  if (!Number.isFinite(t) || t <= 0) return Date.now();
  // some engines stamp events with the epoch time, others from the page's time origin;
  // a stamp on another clock is not used
  const at = t > 1e12 ? t : performance.timeOrigin + t;
  const now = Date.now();
  return at <= now + 50 && at > now - 5000 ? at : now;
}

const takeKeys = new Set(['sound.playStop', 'sound.recordGuitar']);

export function handleKeyDown(event: KeyboardEvent, map: ReadonlyMap<string, string> = dispatchMap): void {
  const state = appState();
  const escape = event.key === 'Escape';
  const id = map.get(keyCombo(event));

  // A running take must always be endable, whatever has the focus.
  if (inputStore.getState().recording && (escape || (id !== undefined && takeKeys.has(id)))) {
    event.preventDefault();
    // a held key must not end this take and then start the next
    if (!event.repeat) stopTake();
    return;
  }
  if (state.dialog !== null || state.menu !== null || menuOpen || event.defaultPrevented) return;
  if (releasesKeys(event.target)) {
    if (event.key === 'Tab') return;
    event.target.blur();
    // the control must not also take the key (Space pressing a button again, arrows changing a choice)
    event.preventDefault();
  } else if (isTextField(event.target)) return;
  if (state.start) {
    if (escape) {
      event.preventDefault();
      state.setStart(false);
      return;
    }
    if (!event.metaKey && !event.ctrlKey && event.key !== 'F1' && event.key !== '?') return;
  }
  if (escape && editorDoc.selection) {
    event.preventDefault();
    editorDoc.clearSelection();
    return;
  }
  if (inputStore.getState().recording) return;
  if (id !== undefined) {
    event.preventDefault();
    const command = commandById.get(id);
    if (event.repeat && command && isToggle(command)) return;
    state.say('');
    if (command) runAction(command);
    return;
  }
  const digit = digitOf(event);
  if (digit !== null) {
    event.preventDefault();
    editorDoc.typeDigit(digit, pressedAt(event));
    auditionEdit();
  }
}
