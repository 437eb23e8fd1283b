// @vitest-environment happy-dom
import { afterEach, expect, it, vi } from 'vitest';

afterEach(() => {
  delete (window as unknown as { __QUORVALIN__?: unknown }).__QUORVALIN__;
  vi.useRealTimers();
});

it('logs the start, store changes as the watcher lists them, and nothing for view or an empty message', async () => {
  vi.useFakeTimers();
  vi.resetModules();
  const lines: string[] = [];
  (window as unknown as { __QUORVALIN__: unknown }).__QUORVALIN__ = {
    invoke: (_cmd: string, args: { lines: string[] }) => {
      lines.push(...args.lines);
      return Promise.resolve(null);
    },
    listen: () => () => {},
    channel: () => ({}),
  };
  const { watchDiag } = await import('./diagWatch');
  const { appState } = await import('../base/store');
  const { flushDiagLog } = await import('../base/diag');
  const { inputStore, checkStore } = await import('../guitar/stores');
  const text = () => {
    flushDiagLog();
    return lines.splice(0).map((l) => l.replace(/^\d+\.\d{3} /, ''));
  };
  watchDiag();
  const first = text();
  expect(first[0]).toMatch(/^\[app\] start .* \d+x\d+$/);
  expect(first.slice(1)).toEqual([
    `[prefs] at start ${JSON.stringify(inputStore.getState().prefs)}`,
    `[player] at start ${JSON.stringify(appState().player)}`,
  ]);

  appState().setView({ zoom: 2 });
  appState().say('Hello');
  appState().say('');
  appState().setPlayer({ speed: 0.5, looping: true });
  appState().setFile('a.gp', '/a.gp');
  appState().setStart(true, true);
  appState().openDialog('about');
  appState().openDialog(null);
  appState().setMenu({ x: 1, y: 2 });
  inputStore.setState({ listening: true, prefs: { ...inputStore.getState().prefs, countIn: 2 } });
  checkStore.setState({ step: 'quiet', notes: [] });
  checkStore.setState({ result: { gateDb: -60 }, notes: ['loud'] });
  expect(text()).toEqual([
    '[status] Hello',
    '[player] looping=true speed=0.5',
    '[file] a.gp',
    '[start] shown=true back=true',
    '[dialog] about',
    '[dialog] null',
    '[prefs] countIn=2',
    '[input] listening=true',
    '[check] step quiet',
    '[check] result {"gateDb":-60}',
    '[check] notes ["loud"]',
  ]);
});
