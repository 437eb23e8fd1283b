// The top strip: the brand and twelve drop-down menus, for the mouse and the
// keyboard. Check marks are read afresh on every render.
import { editorDoc } from '../editor/editorDoc';
import { useEffect, useRef, useState } from 'preact/hooks';
import { inputStore } from '../guitar/stores';
import { audioTrackStore } from '../sound/audioTrackState';
import { commandById, runAction } from './commands';
import { isTextField, menuBarOpen, setMenuBarOpen } from './keys';
import { Logo } from './Logo';
import { MenuItems } from './menuItems';
import { type Menu, menuBar, separator } from './menus';
import { appState, useApp } from '../base/store';
import { useEditorDoc } from '../base/useEditorDoc';
import { useStoreSelector } from '../base/useStore';

/** The next item from `from` in steps of `step` (wrapping), skipping separators; -1 when there is none. */
export function nextItem(menu: Menu, from: number, step: 1 | -1): number {
  const n = menu.items.length;
  for (let k = 1; k <= n; k++) {
    const i = (((from + step * k) % n) + n) % n;
    if (menu.items[i] !== separator && commandById.has(menu.items[i])) return i;
  }
  return -1;
}

export function MenuBar() {
  useEditorDoc(editorDoc, { movesAfterFrame: true });
  useApp((s) => s.player);
  useApp((s) => s.view);
  // the marks of "Record from Guitar" and "Play the Recording"
  useStoreSelector(inputStore, (s) => s.recording);
  useStoreSelector(audioTrackStore, (s) => s);
  const [open, setOpenState] = useState<number | null>(null);
  // the item the keyboard stands on in the open menu, -1 for none
  const [active, setActiveState] = useState(-1);
  // the keys read these at once: a key typed before the next drawing (a
  // quick Alt, Left, Enter) goes to the menu as it now stands
  const now = useRef({ open: null as number | null, active: -1 });
  const setActive = (item: number) => {
    now.current.active = item;
    setActiveState(item);
  };
  const bar = useRef<HTMLDivElement>(null);
  // The open menu's keys: listened for from its opening on, so after the
  // page's other key handlers, as the menu takes each key from them.
  const menuKey = useRef<((e: KeyboardEvent) => void) | null>(null);
  const listening = useRef(false);
  const listen = (on: boolean) => {
    const key = menuKey.current;
    if (!key || on === listening.current) return;
    listening.current = on;
    if (on) window.addEventListener('keydown', key, true);
    else window.removeEventListener('keydown', key, true);
  };
  const openMenu = (i: number | null, item = -1) => {
    now.current.open = i;
    setMenuBarOpen(i !== null);
    listen(i !== null);
    setOpenState(i);
    setActive(item);
  };
  setMenuBarOpen(open !== null);

  useEffect(() => {
    const outside = (e: MouseEvent) => {
      if (!(e.target instanceof Node) || !bar.current?.contains(e.target)) openMenu(null);
    };
    window.addEventListener('mousedown', outside);
    return () => {
      window.removeEventListener('mousedown', outside);
      setMenuBarOpen(false);
    };
  }, []);

  // Alt pressed and let go alone opens the menu bar, or closes it.
  useEffect(() => {
    let armed = false;
    const down = (e: KeyboardEvent) => {
      armed = e.key === 'Alt' && !e.ctrlKey && !e.metaKey && !e.shiftKey && !e.repeat;
    };
    const up = (e: KeyboardEvent) => {
      if (e.key !== 'Alt' || !armed) return;
      armed = false;
      const s = appState();
      if (menuBarOpen()) openMenu(null);
      else if (s.dialog === null && s.menu === null && !isTextField(e.target)) openMenu(0, nextItem(menuBar[0], -1, 1));
    };
    window.addEventListener('keydown', down, true);
    window.addEventListener('keyup', up, true);
    return () => {
      window.removeEventListener('keydown', down, true);
      window.removeEventListener('keyup', up, true);
    };
  }, []);

  // While a menu is open every key is its own, ahead of the score's handler.
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      const { open, active } = now.current;
      if (open === null || e.key === 'Alt') return;
      const menu = menuBar[open];
      e.preventDefault();
      e.stopImmediatePropagation();
      const count = menuBar.length;
      switch (e.key) {
        case 'Escape':
          openMenu(null);
          break;
        case 'ArrowDown':
          setActive(nextItem(menu, active, 1));
          break;
        case 'ArrowUp':
          setActive(nextItem(menu, active < 0 ? 0 : active, -1));
          break;
        case 'Home':
          setActive(nextItem(menu, -1, 1));
          break;
        case 'End':
          setActive(nextItem(menu, 0, -1));
          break;
        case 'ArrowRight':
        case 'ArrowLeft': {
          const i = (open + (e.key === 'ArrowRight' ? 1 : count - 1)) % count;
          openMenu(i, nextItem(menuBar[i], -1, 1));
          break;
        }
        case 'Enter':
        case ' ': {
          const command = active >= 0 ? commandById.get(menu.items[active]) : undefined;
          if (!command || e.repeat) break;
          openMenu(null);
          setMenuBarOpen(false);
          runAction(command);
          break;
        }
      }
    };
    menuKey.current = key;
    return () => {
      listen(false);
      menuKey.current = null;
    };
  }, []);

  // the item under the keyboard stays in sight in a long list
  useEffect(() => {
    if (open !== null && active >= 0) bar.current?.querySelector('.menu.open .menu-item.active')?.scrollIntoView?.({ block: 'nearest' });
  }, [open, active]);

  return (
    <div class="menubar" ref={bar}>
      <span class="brand">
        <Logo size={18} />
        <span class="brand-name">Quorvalin</span>
      </span>
      {menuBar.map((menu, i) => (
        <div
          key={menu.title}
          class={open === i ? 'menu open' : 'menu'}
          onMouseEnter={() => {
            if (open !== null && open !== i) openMenu(i);
          }}
        >
          <button type="button" class="menu-title" tabIndex={-1} onMouseDown={() => openMenu(open === i ? null : i)}>
            {menu.title}
          </button>
          {open === i && (
            <div class="menu-list" role="menu">
              <MenuItems
                items={menu.items}
                active={active}
                onChoose={(command) => {
                  openMenu(null);
                  setMenuBarOpen(false);
                  runAction(command);
                }}
              />
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
