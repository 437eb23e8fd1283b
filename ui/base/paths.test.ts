import { describe, expect, it } from 'vitest';
import { baseName } from './paths';

describe('baseName', () => {
  it.each(['/Users/a/tab.gp', 'C:\\songs\\tab.gp', 'tab.gp', 'C:\\mixed/dir\\tab.gp'])('%s -> tab.gp', (p) => {
    expect(baseName(p)).toBe('tab.gp');
  });
});
