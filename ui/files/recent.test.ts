// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { addRecent, clearRecent, loadRecent, RECENT_KEY, removeRecent, subscribeRecent } from './recent';

beforeEach(() => localStorage.clear());
const stored = (v: unknown) => localStorage.setItem(RECENT_KEY, JSON.stringify(v));

describe('recent list', () => {
  it('reads older plain-text entries as path, base name and time 0', () => {
    stored(['/a/x.gp']);
    expect(loadRecent()).toEqual([{ path: '/a/x.gp', name: 'x.gp', time: 0 }]);
  });

  it('keeps only entries with a text path', () => {
    stored([null, 5, { path: null }, { name: 'n' }, '', { path: '/b/y.gp', name: 'y.gp', time: 3 }, { path: '/c/z.gp' }]);
    expect(loadRecent()).toEqual([
      { path: '/b/y.gp', name: 'y.gp', time: 3 },
      { path: '/c/z.gp', name: 'z.gp', time: 0 },
    ]);
  });

  it.each([['{}'], ['"x"'], ['not json']])('%s reads as empty, and the next add writes a one-entry array', (text) => {
    localStorage.setItem(RECENT_KEY, text);
    expect(loadRecent()).toEqual([]);
    addRecent('/a.gp');
    expect(JSON.parse(localStorage.getItem(RECENT_KEY)!)).toHaveLength(1);
  });

  it('moves a listed path to the front without a duplicate and keeps 50', () => {
    for (let i = 0; i < 51; i++) addRecent(`/f${i}.gp`);
    let list = loadRecent();
    expect(list).toHaveLength(50);
    expect(list[0].path).toBe('/f50.gp');
    expect(list.some((e) => e.path === '/f0.gp')).toBe(false);
    addRecent('/f10.gp');
    list = loadRecent();
    expect(list[0].path).toBe('/f10.gp');
    expect(list.filter((e) => e.path === '/f10.gp')).toHaveLength(1);
    expect(list[0].time).toBeGreaterThan(0);
  });

  it('never adds a missing path; remove and clear', () => {
    addRecent(null);
    addRecent('');
    expect(localStorage.getItem(RECENT_KEY)).toBeNull();
    addRecent('/a.gp');
    addRecent('/b.gp');
    removeRecent('/a.gp');
    expect(loadRecent().map((e) => e.path)).toEqual(['/b.gp']);
    clearRecent();
    expect(localStorage.getItem(RECENT_KEY)).toBeNull();
  });

  it('a page whose storage is refused has an empty list, and changing it still tells the lists', () => {
    const own = Object.getOwnPropertyDescriptor(globalThis, 'localStorage')!;
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      get: () => {
        throw new DOMException('The operation is insecure.', 'SecurityError');
      },
    });
    const heard = vi.fn();
    const off = subscribeRecent(heard);
    try {
      expect(loadRecent()).toEqual([]);
      addRecent('/a.gp');
      removeRecent('/a.gp');
      clearRecent();
      expect(heard).toHaveBeenCalledTimes(3);
    } finally {
      off();
      Object.defineProperty(globalThis, 'localStorage', own);
    }
  });
});
