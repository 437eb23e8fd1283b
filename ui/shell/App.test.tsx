// @vitest-environment happy-dom
// The editor frame's start-up with a fake host object: the order of its
// effects, the host wiring and its failures, the guards and the theme.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// a loaded machine is slow: wait generously, never on a fixed clock
vi.setConfig({ testTimeout: 30_000 });
const until = (fn: () => void) => vi.waitFor(fn, { timeout: 15_000, interval: 20 });

const order: string[] = [];
const doc = { dirty: false, version: 0, ctx: {}, cursor: {}, load: vi.fn(), gotoBar: vi.fn(), subscribe: () => () => {} };

vi.mock('../editor/editorDoc', () => ({ editorDoc: doc }));
// the score view draws with the real engine, which these start-up tests leave out
vi.mock('../score/ScoreView', () => ({ ScoreView: () => null }));
// so does the instrument panel, which reads the real document; only its region is asked for here
vi.mock('../panel/InstrumentPanel', () => ({ InstrumentPanel: () => <div class="instrument" /> }));
vi.mock('../files/autosave', () => ({
  startAutosave: vi.fn(() => {
    order.push('startAutosave');
    return () => order.push('stopAutosave');
  }),
  offerRecovery: vi.fn(async () => {
    order.push('offerRecovery');
  }),
}));
// the bars work on the real document; here only their regions matter
vi.mock('./MenuBar', () => ({ MenuBar: () => <div class="menubar" /> }));
vi.mock('./StatusBar', () => ({ StatusBar: () => <div class="statusbar" /> }));
vi.mock('./Toolbar', () => ({ Toolbar: () => <div class="toolbar" /> }));
vi.mock('./ContextMenu', () => ({ ContextMenu: () => null }));
vi.mock('./TrackPanel', () => ({ TrackPanel: () => <div class="track-panel" /> }));
// nor the commands behind the key handler, nor the player: they load the engine
vi.mock('./commands', () => ({ commandById: new Map(), isToggle: () => false, runAction: () => {} }));
vi.mock('../sound/player', () => ({ scoreEngine: () => null, auditionEdit: () => {} }));
vi.mock('../files/flows', () => ({
  openFromPath: vi.fn(async (p: string) => void order.push(`openFromPath ${p}`)),
  quitApp: vi.fn(async () => void order.push('quitApp')),
}));

type Handler = (payload: unknown) => void;

function fakeHost(opts: { refuse?: string[]; startup?: unknown } = {}) {
  const listeners = new Map<string, Set<Handler>>();
  const diag: string[] = [];
  const host = {
    diag,
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      if (cmd === 'diag_log') {
        diag.push(...(args.lines as string[]));
        return null;
      }
      order.push(cmd === 'plugin:event|listen' ? `listen ${args.event}` : cmd);
      if (cmd === 'plugin:event|listen' && opts.refuse?.includes(args.event as string)) throw 'plugin:event|listen not allowed';
      if (cmd === 'startup_file') {
        if (opts.startup instanceof Error) throw opts.startup.message;
        return opts.startup ?? null;
      }
      return null;
    }),
    listen: (event: string, handler: Handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
    channel: () => ({}),
    emit: (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload)),
    count: (event: string) => listeners.get(event)?.size ?? 0,
  };
  return host;
}

async function mount(host: ReturnType<typeof fakeHost> | undefined, query = '') {
  vi.resetModules();
  history.replaceState(null, '', `/index.html${query}`);
  (window as unknown as { __QUORVALIN__?: unknown }).__QUORVALIN__ = host;
  const { render } = await import('preact');
  const { act } = await import('preact/test-utils');
  const { App } = await import('./App');
  const store = await import('../base/store');
  const diag = await import('../base/diag');
  const root = document.createElement('div');
  document.body.appendChild(root);
  // act runs the effects before it returns
  act(() => render(<App />, root));
  mounted.push(() => render(null, root));
  await until(() => expect(document.querySelector('.app')).not.toBeNull());
  return { root, unmount: () => render(null, root), ...store, ...diag };
}

const settle = () => new Promise((r) => setTimeout(r, 30));
const mounted: (() => void)[] = [];

beforeEach(() => {
  order.length = 0;
  doc.dirty = false;
  localStorage.clear();
});
afterEach(async () => {
  // unmounted, an App undoes its wiring and can never reach the next test's host
  for (const unmount of mounted.splice(0)) unmount();
  await settle();
  delete (window as unknown as { __QUORVALIN__?: unknown }).__QUORVALIN__;
  document.body.innerHTML = '';
});

describe('start-up inside the host', () => {
  it('installs the close guard first, then asks the restore offer while it wires drops and events, then the launch file', async () => {
    const host = fakeHost({ startup: '/songs/a.gp' });
    await mount(host);
    await until(() => expect(order).toContain('openFromPath /songs/a.gp'));
    expect(order).toEqual([
      'startAutosave',
      'listen close-requested',
      'offerRecovery',
      'listen file-drop',
      'listen open-file',
      'listen quit-requested',
      'startup_file',
      'openFromPath /songs/a.gp',
    ]);
  });

  it('a failed registration is logged and the rest still run: the close guard, the offer and the launch file', async () => {
    const host = fakeHost({ refuse: ['file-drop', 'open-file'], startup: '/b.gp' });
    const { flushDiagLog } = await mount(host);
    await until(() => expect(order).toContain('openFromPath /b.gp'));
    expect(host.count('close-requested')).toBe(1);
    expect(host.count('quit-requested')).toBe(1);
    expect(host.count('file-drop')).toBe(0);
    flushDiagLog();
    await settle();
    expect(host.diag.filter((l) => l.includes('[error] host wiring')).map((l) => l.replace(/^[\d.]+ /, ''))).toEqual([
      '[error] host wiring: file drops: plugin:event|listen not allowed',
      '[error] host wiring: open-file: plugin:event|listen not allowed',
    ]);
  });

  it('even a refused close guard leaves the offer and the launch file; a failing startup_file is no file', async () => {
    const host = fakeHost({ refuse: ['close-requested'], startup: new Error('boom') });
    await mount(host);
    await until(() => expect(order).toContain('startup_file'));
    await settle();
    expect(order.filter((o) => o.startsWith('openFromPath'))).toEqual([]);
    expect(order).toContain('offerRecovery');
  });

  it('answers the host: close request -> quit flow without closing, quit-requested, open-file, drops open the first path', async () => {
    const host = fakeHost();
    await mount(host);
    await until(() => expect(order).toContain('startup_file'));
    order.length = 0;
    host.emit('close-requested', null);
    host.emit('quit-requested', null);
    host.emit('open-file', '/c.gp');
    host.emit('file-drop', { paths: ['/d1.gp', '/d2.gp', '/d3.gp'] });
    host.emit('file-drop', { paths: [] });
    await settle();
    expect(order).toEqual(['quitApp', 'quitApp', 'openFromPath /c.gp', 'openFromPath /d1.gp']);
    expect(host.invoke.mock.calls.some(([cmd]) => cmd === 'quit_app')).toBe(false);
  });

  it('unmounting undoes the registrations and stops the autosave', async () => {
    const host = fakeHost();
    const { unmount } = await mount(host);
    await until(() => expect(order).toContain('startup_file'));
    unmount();
    expect(['close-requested', 'file-drop', 'open-file', 'quit-requested'].map(host.count)).toEqual([0, 0, 0, 0]);
    expect(order).toContain('stopAutosave');
  });

  it('the wiring runs with demo too; the autosave does not', async () => {
    // no demonstration scores are served: the new score stays
    const fetched = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('', { status: 404 }));
    const host = fakeHost({ startup: '/e.gp' });
    await mount(host, '?demo');
    await until(() => expect(order).toContain('openFromPath /e.gp'));
    expect(order).not.toContain('startAutosave');
    expect(order).toContain('offerRecovery');
    expect(fetched).toHaveBeenCalledTimes(2);
    expect(doc.load).not.toHaveBeenCalled();
    fetched.mockRestore();
  });
});

describe('start-up in a browser', () => {
  it('offers the restore at once and never reaches for a host', async () => {
    await mount(undefined);
    await until(() => expect(order).toContain('offerRecovery'));
    await settle();
    expect(order).toEqual(['startAutosave', 'offerRecovery']);
  });

  it.each([['?demo'], ['?preview=ink'], ['?x=1&showcase']])('%s: neither autosave nor restore offer', async (q) => {
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('', { status: 404 }));
    await mount(undefined, q);
    await settle();
    expect(order).toEqual([]);
  });
});

describe('frame', () => {
  it('applies the stored theme with its tint, again on every change, and a forced theme wins', async () => {
    localStorage.setItem('quorvalin.view', JSON.stringify({ theme: 'glacier', glassTint: '#e8eef5' }));
    const { appState } = await mount(undefined);
    const root = document.documentElement;
    expect(root.dataset.theme).toBe('glacier');
    expect(root.style.getPropertyValue('--panel')).toBe('rgba(232,238,245,0.62)');
    appState().setView({ theme: 'rack' });
    await settle();
    expect(root.dataset.theme).toBe('rack');
    expect(root.dataset.glass).toBe('false');
    document.body.innerHTML = '';
    await mount(undefined, '?theme=ink');
    expect(root.dataset.theme).toBe('ink');
  });

  it('guards: the web view menu only in text fields, the leave question only with unsaved changes', async () => {
    await mount(undefined);
    const div = document.querySelector('.main')!;
    const input = document.createElement('input');
    document.body.appendChild(input);
    const menuOn = (t: Element) => {
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      t.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(menuOn(div)).toBe(true);
    expect(menuOn(input)).toBe(false);
    const leave = () => {
      const e = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(leave()).toBe(false);
    doc.dirty = true;
    expect(leave()).toBe(true);
  });

  it('the start screen of the first drawing comes without its entrance, a later showing with it', async () => {
    const { appState } = await mount(undefined);
    expect(document.querySelector('.start')?.classList.contains('still')).toBe(true);
    appState().setStart(false);
    await until(() => expect(document.querySelector('.start')).toBeNull());
    appState().setStart(true);
    await until(() => expect(document.querySelector('.start')).not.toBeNull());
    expect(document.querySelector('.start')!.classList.contains('still')).toBe(false);
  });

  it('lays out the regions, shows the instrument panel only when chosen, and the panel', async () => {
    const { appState } = await mount(undefined);
    const classes = [...document.querySelectorAll('.app > *, .workspace > *, .content > *')].map((e) => e.className);
    expect(classes).toEqual(['menubar', 'workspace', 'toolbar', 'content', 'main', 'splitter', 'bottom', 'statusbar']);
    appState().setView({ instrument: 'fretboard', mixHeight: 5000 });
    await settle();
    expect(document.querySelector('.content')!.children[1].className).toBe('instrument');
  });

  it('the splitter follows the mouse within 60 and the window height less 200', async () => {
    const { appState, clampPanel } = { ...(await mount(undefined)), ...(await import('./App')) };
    expect(clampPanel(240, 400)).toBe(200);
    expect(clampPanel(240, 250)).toBe(60);
    expect(clampPanel(NaN, 900)).toBe(240);
    Object.defineProperty(window, 'innerHeight', { value: 900, configurable: true });
    const splitter = document.querySelector('.splitter')!;
    splitter.dispatchEvent(new MouseEvent('mousedown', { clientY: 600, bubbles: true }));
    window.dispatchEvent(new MouseEvent('mousemove', { clientY: 500 }));
    expect(appState().view.mixHeight).toBe(340);
    window.dispatchEvent(new MouseEvent('mousemove', { clientY: 0 }));
    expect(appState().view.mixHeight).toBe(700);
    window.dispatchEvent(new MouseEvent('mouseup', {}));
    window.dispatchEvent(new MouseEvent('mousemove', { clientY: 800 }));
    expect(appState().view.mixHeight).toBe(700);
    expect(JSON.parse(localStorage.getItem('quorvalin.view')!).mixHeight).toBe(700);
  });
});
