// The pop-up list of bar and beat commands at the mouse, opened by a right
// click in the score or in the track panel's bar overview.
import { useEffect, useRef } from 'preact/hooks';
import { editorDoc } from '../editor/editorDoc';
import { runAction } from './commands';
import { MenuItems } from './menuItems';
import { barMenuItems, selectionMenuItems, separator } from './menus';
import { appState, useApp } from '../base/store';
import { useEditorDoc } from '../base/useEditorDoc';

/** Kept inside the window; both edges have the same lower bound. */
export function contextMenuPosition(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return { left: Math.max(8, Math.min(x, width - 300)), top: Math.max(8, Math.min(y, height - 520)) };
}

export function contextMenuItems(doc = editorDoc): readonly string[] {
  if (doc.selection) return [...selectionMenuItems, ...barMenuItems];
  if (doc.beatClip) return ['edit.paste', separator, ...barMenuItems];
  return barMenuItems;
}

export function ContextMenu() {
  const doc = useEditorDoc();
  const menu = useApp((s) => s.menu);
  const list = useRef<HTMLDivElement>(null);
  const isOpen = menu !== null;

  useEffect(() => {
    if (!isOpen) return;
    const close = () => appState().setMenu(null);
    const press = (e: MouseEvent) => {
      if (!(e.target instanceof Node) || !list.current?.contains(e.target)) close();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      // consumed here: the editor's key handler must not also clear a selection
      e.preventDefault();
      close();
    };
    window.addEventListener('mousedown', press);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('mousedown', press);
      window.removeEventListener('keydown', key);
    };
  }, [isOpen]);

  if (!menu) return null;
  const { left, top } = contextMenuPosition(menu.x, menu.y, window.innerWidth, window.innerHeight);
  // a list taller than the room below its top scrolls instead of running off the window
  const maxHeight = Math.max(0, Math.min(window.innerHeight - 60, window.innerHeight - top - 8));
  return (
    <div class="menu-list context" ref={list} role="menu" style={{ left: `${left}px`, top: `${top}px`, maxHeight: `${maxHeight}px` }}>
      <div class="context-title">{doc.selection ? 'Selection' : `Bar ${doc.cursor.bar + 1}`}</div>
      <MenuItems
        items={contextMenuItems(doc)}
        onChoose={(command) => {
          appState().setMenu(null);
          runAction(command);
        }}
      />
    </div>
  );
}
