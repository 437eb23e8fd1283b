// The Open button with its arrow and the drop-down of recent files.
import type { Ref } from 'preact';
import { createPortal } from 'preact/compat';
import { useEffect, useReducer, useRef, useState } from 'preact/hooks';
import { inHost } from '../../base/host';
import { clearRecent, loadRecent, subscribeRecent } from '../../files/recent';
import { openFromPath } from '../../files/flows';
import { runCommand } from '../commands';
import { shortcutLabel } from '../menuItems';
import { CommandButton } from './CommandButton';
import { type DropPosition, dropPosition, recentFolder, recentShown } from './derive';
import { Icon } from './icons';

export const noRecentHost = 'No recent files yet.';
export const noRecentBrowser = 'Recent files fill up in the desktop app.';

/** One entry of the drop-down: the list closes, then the entry's action runs. */
function DropItem(p: { label: string; kbd: string; choose: () => void; close: () => void; cls?: string; title?: string }) {
  return (
    <button
      type="button"
      role="menuitem"
      class={p.cls ? `menu-item ${p.cls}` : 'menu-item'}
      title={p.title}
      onClick={() => {
        p.close();
        p.choose();
      }}
    >
      <span class="check" />
      <span class="label">{p.label}</span>
      <span class="kbd">{p.kbd}</span>
    </button>
  );
}

function RecentDrop({ at, close, list }: { at: DropPosition; close: () => void; list: Ref<HTMLDivElement> }) {
  // the list lives in storage: a change while open draws it again
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => subscribeRecent(() => redraw(0)), []);
  const entries = loadRecent().slice(0, recentShown);
  const style = { left: `${at.left}px`, ...(at.top !== undefined ? { top: `${at.top}px` } : { top: 'auto', bottom: `${at.bottom}px` }) };
  return (
    <div class="menu-list recent-drop" role="menu" style={style} ref={list}>
      <div class="context-title">{entries.length > 0 ? 'Recent files' : inHost ? noRecentHost : noRecentBrowser}</div>
      {entries.map((entry) => (
        <DropItem key={entry.path} cls="recent-drop-item" title={entry.path} label={entry.name} kbd={recentFolder(entry)}
          choose={() => void openFromPath(entry.path)} close={close} />
      ))}
      <hr />
      <DropItem label="All recent files…" kbd={shortcutLabel('file.recent')} choose={() => runCommand('file.recent')} close={close} />
      {entries.length > 0 && <DropItem label="Clear list" kbd="" choose={clearRecent} close={close} />}
    </div>
  );
}

export function OpenSplitButton() {
  const [at, setAt] = useState<DropPosition | null>(null);
  const split = useRef<HTMLSpanElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const open = at !== null;

  useEffect(() => {
    if (!open) return;
    // The effect's clean-up runs a frame after the list closes: until then a
    // second Escape must reach the page again, so the listeners go at once.
    const close = () => {
      off();
      setAt(null);
    };
    const press = (e: MouseEvent) => {
      const t = e.target instanceof Node ? e.target : null;
      if (!t || !(split.current?.contains(t) || list.current?.contains(t))) close();
    };
    // before the key dispatcher and anything else: it must not clear a selection too
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      close();
    };
    const off = () => {
      window.removeEventListener('mousedown', press, true);
      window.removeEventListener('keydown', key, true);
    };
    window.addEventListener('mousedown', press, true);
    window.addEventListener('keydown', key, true);
    return off;
  }, [open]);

  const toggle = () => {
    if (open || !split.current) {
      setAt(null);
      return;
    }
    setAt(dropPosition(split.current.getBoundingClientRect(), document.documentElement.dataset.toolbar, window.innerHeight));
  };

  return (
    <span class="split" ref={split}>
      <CommandButton id="file.open" label={<Icon name="open" />} title="Open" />
      <button
        type="button"
        class={open ? 'tb split-arrow on' : 'tb split-arrow'}
        data-tip="Open Recent"
        data-kbd={shortcutLabel('file.recent')}
        aria-label="Open Recent"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={toggle}
      >
        <Icon name="chevronDown" size={14} />
      </button>
      {/* in the body: a frosted toolbar would otherwise become the box its fixed position counts from */}
      {at && createPortal(<RecentDrop at={at} close={() => setAt(null)} list={list} />, document.body)}
    </span>
  );
}
