// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { readStoredJson, safeStorage } from './stored';

const own = Object.getOwnPropertyDescriptor(globalThis, 'localStorage')!;
afterEach(() => Object.defineProperty(globalThis, 'localStorage', own));

/** The page's storage as a sandboxed or storage-less page has it. */
function pageStorage(kind: 'refused' | 'missing'): void {
  Object.defineProperty(globalThis, 'localStorage', {
    configurable: true,
    get: () => {
      if (kind === 'missing') return undefined;
      throw new DOMException('The operation is insecure.', 'SecurityError');
    },
  });
}

describe('safeStorage', () => {
  it('is the page storage when there is one', () => {
    localStorage.setItem('k', '[1]');
    expect(safeStorage()).toBe(localStorage);
    expect(readStoredJson('k')).toEqual([1]);
  });

  it.each(['refused', 'missing'] as const)('is null, and stored values read as absent, when the storage is %s', (kind) => {
    pageStorage(kind);
    expect(safeStorage()).toBeNull();
    expect(readStoredJson('k')).toBeUndefined();
  });
});
