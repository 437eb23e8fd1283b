// The top strip: the brand and twelve drop-down menus, driven by the mouse
// alone. Check marks are read afresh on every render.
import { useEffect, useRef, useState } from 'preact/hooks';
import { inputStore } from '../input/stores';
import { audioTrackStore } from '../sound/backingTrack';
import { runAction } from './commands';
import { Logo } from './Logo';
import { MenuItems } from './menuItems';
import { menuBar } from './menus';
import { useApp } from './store';
import { useEditorDoc } from './useEditorDoc';
import { useStoreSelector } from './useStore';

export function MenuBar() {
  useEditorDoc();
  useApp((s) => s.player);
  useApp((s) => s.view);
  // the marks of "Record from Guitar" and "Play the Recording"
  useStoreSelector(inputStore, (s) => s.recording);
  useStoreSelector(audioTrackStore, (s) => s);
  const [open, setOpen] = useState<number | null>(null);
  const bar = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const outside = (e: MouseEvent) => {
      if (!(e.target instanceof Node) || !bar.current?.contains(e.target)) setOpen(null);
    };
    window.addEventListener('mousedown', outside);
    return () => window.removeEventListener('mousedown', outside);
  }, []);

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
            if (open !== null && open !== i) setOpen(i);
          }}
        >
          <button type="button" class="menu-title" onMouseDown={() => setOpen(open === i ? null : i)}>
            {menu.title}
          </button>
          {open === i && (
            <div class="menu-list" role="menu">
              <MenuItems
                items={menu.items}
                onChoose={(command) => {
                  setOpen(null);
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
