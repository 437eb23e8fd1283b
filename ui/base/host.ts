// The page's one link to the desktop host. Inside the host a frozen object
// `window.__QUORVALIN__` is injected before any page script runs; in a browser
// it is absent and every host call is skipped or falls back.

export interface HostChannel<T = unknown> {
  readonly __channel: number;
  close(): void;
}

interface HostObject {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  channel<T>(handler: (message: T) => void): HostChannel<T>;
}

declare global {
  interface Window {
    __QUORVALIN__?: HostObject;
  }
}

const host: HostObject | undefined =
  typeof window !== 'undefined' ? window.__QUORVALIN__ : undefined;

export const inHost: boolean = host !== undefined;

/** Calls a host command; rejects with the host's plain error text. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!host) return Promise.reject('Not running inside the desktop host');
  return host.invoke(cmd, args) as Promise<T>;
}

/** Subscribes to a named host event; returns the unsubscribe function. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  if (!host) return () => {};
  return host.listen(event, handler as (payload: unknown) => void);
}

/** A per-call stream from the host, passed as a command argument. */
export function channel<T>(handler: (message: T) => void): HostChannel<T> {
  if (!host) throw new Error('Not running inside the desktop host');
  return host.channel(handler);
}
