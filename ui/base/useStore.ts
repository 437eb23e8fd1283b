// A selector hook for vanilla stores: re-renders when the selected value
// changes by identity.
import { useEffect, useReducer, useRef } from 'preact/hooks';
import type { StoreApi } from 'zustand/vanilla';

export function useStoreSelector<S, T>(store: StoreApi<S>, selector: (s: S) => T): T {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const picked = selector(store.getState());
  const last = useRef({ selector, picked });
  last.current = { selector, picked };
  useEffect(() => {
    const check = () => {
      const next = last.current.selector(store.getState());
      if (!Object.is(next, last.current.picked)) rerender(0);
    };
    const off = store.subscribe(check);
    check(); // a change between render and subscription
    return off;
  }, [store]);
  return picked;
}
