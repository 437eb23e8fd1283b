import { describe, expect, it } from 'vitest';
import { errorText } from './errors';

describe('errorText', () => {
  it.each<[string, unknown, string]>([
    ['an Error gives its message', new RangeError('bar 3 is out of range'), 'bar 3 is out of range'],
    ['an Error without a message gives its name', new TypeError(''), 'TypeError'],
    ['a bare text thrown by a reader or the host', 'No such file or directory', 'No such file or directory'],
    ['an engine error object gives its message', { message: 'font not loaded' }, 'font not loaded'],
    ['anything else is written out', 42, '42'],
    ['nothing at all', undefined, 'undefined'],
  ])('%s', (_, thrown, text) => {
    expect(errorText(thrown)).toBe(text);
  });
});
