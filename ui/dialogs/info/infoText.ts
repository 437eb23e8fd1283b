// What the Shortcuts, About and Recent Files dialogs show, apart from drawing it.
import type { Keymap } from '../../base/keymap';
import { baseName } from '../../base/paths';
import type { RecentEntry } from '../../files/recent';

// A pattern ending in a full stop takes every id that begins with it.
export const shortcutGroupPatterns: readonly { title: string; patterns: readonly string[] }[] = [
  {
    title: 'Edition',
    patterns: ['note.', 'bar.cut', 'bar.copy', 'bar.paste', 'bar.insert', 'track.add', 'track.delete', 'marker.insert', 'file.scoreInfo', 'track.properties'],
  },
  { title: 'Effects', patterns: ['fx.'] },
  {
    title: 'Navigation',
    patterns: ['nav.', 'bar.prev', 'bar.next', 'bar.first', 'bar.last', 'track.next', 'track.prev', 'track.first', 'track.last', 'marker.prev', 'marker.next'],
  },
  { title: 'Sound', patterns: ['sound.'] },
  { title: 'Misc.', patterns: ['file.new', 'file.open', 'file.save', 'file.print', 'file.quit', 'help.', 'tools.', 'edit.', 'view.'] },
];

const matches = (pattern: string, id: string) => (pattern.endsWith('.') ? id.startsWith(pattern) : id === pattern);

export interface ShortcutGroup {
  title: string;
  ids: string[];
}

/** The key map's ids by group, in key-map order; an id stands in the first group that matches it, or nowhere. */
export function shortcutGroups(keymap: Keymap): ShortcutGroup[] {
  const taken = new Set<string>();
  return shortcutGroupPatterns.map(({ title, patterns }) => {
    const ids = Object.keys(keymap).filter((id) => !taken.has(id) && patterns.some((p) => matches(p, id)));
    ids.forEach((id) => taken.add(id));
    return { title, ids };
  });
}

/** Brightness of a "#rrggbb" colour; a part that does not read as hexadecimal counts as 0. */
export function brightness(colour: string): number {
  const h = colour.trim().replace(/^#/, '');
  const part = (i: number) => {
    const text = h.slice(i, i + 2);
    return /^[0-9a-fA-F]{2}$/.test(text) ? parseInt(text, 16) : 0;
  };
  return (299 * part(0) + 587 * part(2) + 114 * part(4)) / 1000;
}

/** Light text means a dark theme, which takes the white logo. */
export function logoShade(textColour: string): 'white' | 'black' {
  return brightness(textColour) > 128 ? 'white' : 'black';
}

/** The entries whose path holds the find text, case aside. */
export function findRecent(list: readonly RecentEntry[], text: string): RecentEntry[] {
  const needle = text.toLowerCase();
  return list.filter((e) => e.path.toLowerCase().includes(needle));
}

/** The path without the name at its end. */
export function folderOf(entry: RecentEntry): string {
  const name = entry.name && entry.path.endsWith(entry.name) ? entry.name : baseName(entry.path);
  return entry.path.slice(0, entry.path.length - name.length);
}

export function recentTime(time: number): string {
  return time > 0 ? new Date(time).toLocaleString() : '';
}

export function noRecentText(find: string): string {
  return find ? 'No recent files match.' : 'No recent files.';
}
