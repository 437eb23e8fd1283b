import { beforeEach, describe, expect, it, vi } from 'vitest';

// The host's event bus: raw listeners by name, and what the page asked of it.
const bus = vi.hoisted(() => {
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  return {
    handlers,
    emit(event: string, payload: unknown = null) {
      for (const h of [...(handlers.get(event) ?? [])]) h(payload);
    },
  };
});
const quitApp = vi.hoisted(() => vi.fn(async () => {}));

vi.mock('../base/host', () => ({
  inHost: true,
  invoke: vi.fn(async () => null),
  listen: (event: string, handler: (p: unknown) => void) => {
    const set = bus.handlers.get(event) ?? new Set();
    set.add(handler);
    bus.handlers.set(event, set);
    return () => set.delete(handler);
  },
}));
vi.mock('../files/flows', () => ({ quitApp, openFromPath: vi.fn(async () => {}) }));
const offerRecovery = vi.hoisted(() => vi.fn(async (_asked?: () => void) => false));
const recoveryWaiting = vi.hoisted(() => vi.fn(() => false));
const onDragDropEvent = vi.hoisted(() => vi.fn(async () => () => {}));
vi.mock('../files/autosave', () => ({ offerRecovery, recoveryWaiting }));
vi.mock('../base/services/window', () => ({ onCloseRequested: vi.fn(async () => () => {}) }));
vi.mock('../base/services/webview', () => ({ onDragDropEvent }));

describe('a quit asked while the page starts', () => {
  beforeEach(() => {
    vi.resetModules();
    bus.handlers.clear();
    quitApp.mockClear();
  });

  it.each([
    ['before the wiring', true, 1],
    ['never', false, 0],
  ])('asked %s: answered once wired, and each later request once', async (_, early, atWiring) => {
    const { holdEarlyQuit, wireHost } = await import('./startup');
    holdEarlyQuit();
    if (early) bus.emit('quit-requested');
    expect(quitApp).not.toHaveBeenCalled();
    await wireHost([]);
    expect(quitApp).toHaveBeenCalledTimes(atWiring);
    // the holder is gone: a later request reaches the flow once, not twice
    bus.emit('quit-requested');
    expect(quitApp).toHaveBeenCalledTimes(atWiring + 1);
  });
});

describe('the restore offer', () => {
  it('is asked once the close guard is in, while the other registrations still wait for the host', async () => {
    vi.resetModules();
    offerRecovery.mockClear();
    onDragDropEvent.mockClear();
    let release: () => void = () => {};
    onDragDropEvent.mockImplementationOnce(() => new Promise((r) => (release = () => r(() => {}))));
    const { wireHost } = await import('./startup');
    const wired = wireHost([]);
    await vi.waitFor(() => expect(onDragDropEvent).toHaveBeenCalled());
    expect(offerRecovery).toHaveBeenCalledTimes(1);
    release();
    await wired;
    expect(offerRecovery).toHaveBeenCalledTimes(1);
  });
});

describe('the engine while a restore waits', () => {
  it.each([
    ['a restore waits', true],
    ['nothing to restore', false],
  ])('%s: made once the offer has asked its question, or at once', async (_, waiting) => {
    vi.resetModules();
    offerRecovery.mockClear();
    recoveryWaiting.mockReturnValue(waiting);
    let asked: () => void = () => {};
    // the question stays unanswered
    offerRecovery.mockImplementationOnce((done?: () => void) => {
      asked = done ?? (() => {});
      return new Promise<boolean>(() => {});
    });
    const { offerBeforeEngine, wireHost } = await import('./startup');
    const { engineStartAllowed } = await import('../base/engineStart');
    offerBeforeEngine();
    let made = false;
    void engineStartAllowed().then(() => (made = true));
    void wireHost([]);
    await vi.waitFor(() => expect(offerRecovery).toHaveBeenCalledTimes(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(made).toBe(!waiting);
    asked();
    await vi.waitFor(() => expect(made).toBe(true));
  });
});
