// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';

async function loadWith(host: unknown) {
  vi.resetModules();
  (window as unknown as { __QUORVALIN__?: unknown }).__QUORVALIN__ = host;
  return import('./diag');
}

afterEach(() => {
  delete (window as unknown as { __QUORVALIN__?: unknown }).__QUORVALIN__;
  vi.useRealTimers();
});

function fakeHost() {
  const calls: { cmd: string; args: unknown }[] = [];
  return {
    calls,
    invoke: vi.fn((cmd: string, args: unknown) => {
      calls.push({ cmd, args });
      return Promise.reject('no log');
    }),
    listen: () => () => {},
    channel: () => ({}),
  };
}

describe('diagLog', () => {
  it('sends lines queued within 300 ms in one call, in order; a later line in the next', async () => {
    vi.useFakeTimers();
    const host = fakeHost();
    const { diagLog } = await loadWith(host);
    diagLog('file', 'Untitled');
    vi.advanceTimersByTime(100);
    diagLog('status', 'two');
    diagLog('app', 'three');
    vi.advanceTimersByTime(199);
    expect(host.calls).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(host.calls).toHaveLength(1);
    const lines = (host.calls[0].args as { lines: string[] }).lines;
    expect(host.calls[0].cmd).toBe('diag_log');
    expect(lines.map((l) => l.replace(/^\d+\.\d{3} /, ''))).toEqual(['[file] Untitled', '[status] two', '[app] three']);
    expect(lines[0]).toMatch(/^\d+\.\d{3} \[file\] Untitled$/);
    diagLog('app', 'four');
    vi.advanceTimersByTime(300);
    expect(host.calls).toHaveLength(2);
    expect((host.calls[1].args as { lines: string[] }).lines).toHaveLength(1);
  });

  it('in a browser queues nothing and never calls a host', async () => {
    vi.useFakeTimers();
    const { diagLog, flushDiagLog } = await loadWith(undefined);
    const spy = vi.spyOn(globalThis, 'setTimeout');
    diagLog('app', 'x');
    flushDiagLog();
    expect(spy).not.toHaveBeenCalled();
  });
});

describe('diffFields', () => {
  it('reports changed keys of the next object only', async () => {
    const { diffFields } = await loadWith(undefined);
    expect(diffFields({ a: 1, b: [1, 2] }, { a: 1, b: [1, 3], gone: true })).toBe('b=[1,2]');
    expect(diffFields({ a: 1, s: 'x' }, { a: 2 })).toBe('a=1 s="x"');
    expect(diffFields({ a: { b: 1 } }, { a: { b: 1 } })).toBe('');
  });
});
