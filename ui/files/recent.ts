// The recently used files, newest first, under quorvalin.recent.
import { readStoredJson, safeStorage } from '../base/stored';
import { baseName } from '../base/paths';

export interface RecentEntry {
  path: string;
  name: string;
  time: number;
}

export const RECENT_KEY = 'quorvalin.recent';
/** The most entries the stored list keeps; the views show fewer. */
export const MAX_RECENT = 50;

// Only entries with a text path are kept: a null element would reach every
// list that shows the files.
function toEntry(item: unknown): RecentEntry | null {
  if (typeof item === 'string') return item ? { path: item, name: baseName(item), time: 0 } : null;
  if (!item || typeof item !== 'object') return null;
  const { path, name, time } = item as Record<string, unknown>;
  if (typeof path !== 'string' || path === '') return null;
  return {
    path,
    name: typeof name === 'string' ? name : baseName(path),
    time: typeof time === 'number' && Number.isFinite(time) ? time : 0,
  };
}

export function loadRecent(): RecentEntry[] {
  const list = readStoredJson(RECENT_KEY, safeStorage());
  return Array.isArray(list) ? list.map(toEntry).filter((e): e is RecentEntry => e !== null) : [];
}

const listeners = new Set<() => void>();

/** Called after every change of the list made by this page; returns the unsubscribe function. */
export function subscribeRecent(listener: () => void): () => void {
  const entry = () => listener();
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}

function changed(): void {
  for (const listener of [...listeners]) listener();
}

function store(list: RecentEntry[]): void {
  try {
    safeStorage()?.setItem(RECENT_KEY, JSON.stringify(list));
  } catch {
    // a full or refused storage keeps the old list
  }
  changed();
}

export function addRecent(path: string | null): void {
  if (typeof path !== 'string' || path === '') return;
  const entry: RecentEntry = { path, name: baseName(path), time: Date.now() };
  store([entry, ...loadRecent().filter((e) => e.path !== path)].slice(0, MAX_RECENT));
}

export function removeRecent(path: string): void {
  store(loadRecent().filter((e) => e.path !== path));
}

export function clearRecent(): void {
  try {
    safeStorage()?.removeItem(RECENT_KEY);
  } catch {
    // nothing to do
  }
  changed();
}
