// Host events. The registration is asked of the host first, so a refused
// listener fails here instead of silently never hearing anything.
import { invoke, listen as listenRaw } from '../host';

export type Unlisten = () => void;

export async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  await invoke('plugin:event|listen', { event });
  const off = listenRaw<T>(event, handler);
  return () => {
    off();
    void invoke('plugin:event|unlisten', { event }).catch(() => {});
  };
}
