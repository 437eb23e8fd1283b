// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { createAppStore, defaultView, queryHasKey, readStoredView, VIEW_KEY } from './store';

function memoryStorage(initial: Record<string, string> = {}, failWrites = false): Storage {
  const data = new Map(Object.entries(initial));
  return {
    get length() { return data.size; },
    clear: () => data.clear(),
    key: (i: number) => [...data.keys()][i] ?? null,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (failWrites) throw new Error('QuotaExceededError');
      data.set(k, v);
    },
    removeItem: (k: string) => void data.delete(k),
  };
}

describe('stored view', () => {
  it.each([['null'], ['7'], ['"text"'], ['[1,2]'], ['{not json'], ['']])('%s gives exactly the defaults', (text) => {
    expect(readStoredView(memoryStorage({ [VIEW_KEY]: text }))).toEqual(defaultView);
  });

  it('lays stored keys over the defaults, keeps extra keys and unclamped numbers', () => {
    const view = readStoredView(memoryStorage({ [VIEW_KEY]: JSON.stringify({ zoom: 7, theme: 'ink', extra: { a: 1 } }) }));
    expect(view.zoom).toBe(7);
    expect(view.theme).toBe('ink');
    expect(view.extra).toEqual({ a: 1 });
    expect(view.overviewClickPlays).toBe(true);
  });

  it('replaces a stored value of the wrong type by its default', () => {
    const stored = { zoom: 'abc', mixHeight: null, standardNotation: 'yes', glassTint: 5, scale: [1], theme: 3, layout: 'horizontal', glassTint2: 'x' };
    const view = readStoredView(memoryStorage({ [VIEW_KEY]: JSON.stringify(stored) }));
    expect(view.zoom).toBe(1);
    expect(view.mixHeight).toBe(240);
    expect(view.standardNotation).toBe(true);
    expect(view.glassTint).toBeNull();
    expect(view.scale).toBeNull();
    expect(view.theme).toBe('quorvalin');
    expect(view.layout).toBe('horizontal');
    expect(view.glassTint2).toBe('x');
  });

  it('accepts null-or-kind values of the null-defaulted keys', () => {
    const view = readStoredView(memoryStorage({ [VIEW_KEY]: JSON.stringify({ glassTint: '#e8eef5', scale: { root: 0, name: 'Major' } }) }));
    expect(view.glassTint).toBe('#e8eef5');
    expect(view.scale).toEqual({ root: 0, name: 'Major' });
  });

  it('reads nothing from storage that throws', () => {
    const broken = { getItem: () => { throw new Error('denied'); } } as unknown as Storage;
    expect(readStoredView(broken)).toEqual(defaultView);
    expect(readStoredView(null)).toEqual(defaultView);
  });
});

describe('appStore', () => {
  it('starts with the documented state', () => {
    const s = createAppStore('', memoryStorage()).getState();
    expect(s).toMatchObject({ dialog: null, filePath: null, fileName: 'Untitled', message: '', start: true, startBack: false, menu: null });
    expect(Object.keys(s.view)).toEqual(Object.keys(defaultView));
    expect(s.player).toEqual({ ready: false, playing: false, looping: false, metronome: false, countIn: false, speed: 1, mode: 'cursor', playEdited: true, output: 'builtin' });
  });

  it.each([
    ['', true], ['?demos=1', true], ['?x=demo', true], ['?a=1&demo', false], ['?demo', false],
    ['?x=1&demo=1', false], ['?preview=ink', false], ['?showcase', false], ['?previewer', true],
  ])('query %j: start screen %s', (query, start) => {
    expect(createAppStore(query, memoryStorage()).getState().start).toBe(start);
  });

  it('shows the start screen when the page has no address', () => {
    expect(createAppStore(null, memoryStorage()).getState().start).toBe(true);
  });

  it('setView stores the whole view with extra keys, once notified', () => {
    const storage = memoryStorage({ [VIEW_KEY]: JSON.stringify({ extra: 1 }) });
    const store = createAppStore('', storage);
    let calls = 0;
    store.subscribe(() => calls++);
    store.getState().setView({ zoom: 1.5 });
    expect(calls).toBe(1);
    expect(JSON.parse(storage.getItem(VIEW_KEY)!)).toEqual({ ...defaultView, extra: 1, zoom: 1.5 });
  });

  it('a failing write keeps the change in force', () => {
    const store = createAppStore('', memoryStorage({}, true));
    store.getState().setView({ theme: 'rack' });
    expect(store.getState().view.theme).toBe('rack');
  });

  it('under demo the stored view is never written', () => {
    const storage = memoryStorage({ [VIEW_KEY]: JSON.stringify({ theme: 'ink' }) });
    const store = createAppStore('?theme=rack&demo', storage);
    store.getState().setView({ theme: 'bubble' });
    expect(store.getState().view.theme).toBe('bubble');
    expect(JSON.parse(storage.getItem(VIEW_KEY)!)).toEqual({ theme: 'ink' });
  });

  it('setStart never leaves the back flag on a hidden start screen', () => {
    const store = createAppStore('', memoryStorage());
    store.getState().setStart(false, true);
    expect(store.getState()).toMatchObject({ start: false, startBack: false });
    store.getState().setStart(true, true);
    expect(store.getState()).toMatchObject({ start: true, startBack: true });
  });

  it('setPlayer merges and stores nothing; setFile sets both; say sets the message', () => {
    const storage = memoryStorage();
    const store = createAppStore('', storage);
    store.getState().setPlayer({ speed: 0.5 });
    store.getState().setFile('a.gp', '/x/a.gp');
    store.getState().say('Hello');
    expect(store.getState()).toMatchObject({ fileName: 'a.gp', filePath: '/x/a.gp', message: 'Hello' });
    expect(store.getState().player.speed).toBe(0.5);
    expect(store.getState().player.output).toBe('builtin');
    expect(storage.length).toBe(0);
  });
});

describe('queryHasKey', () => {
  it('needs the word right after ? or &, ending at a word boundary', () => {
    expect(queryHasKey('?showcase&preview=ink', ['preview'])).toBe(true);
    expect(queryHasKey('?x=preview', ['preview'])).toBe(false);
    expect(queryHasKey(null, ['demo'])).toBe(false);
  });
});
