// The engine's making can wait, at the start, for what the first screen must
// show before it: the restore offer, whose box otherwise came only after the
// engine's set-up and its first drawing had held the page's thread.
let held: Promise<void> | null = null;
let release: (() => void) | null = null;

/** The engine is made once `releaseEngineStart` is called, or after `ms` at the latest. */
export function holdEngineStart(ms: number): void {
  held = new Promise<void>((res) => {
    const timer = setTimeout(res, ms);
    release = () => {
      clearTimeout(timer);
      res();
    };
  });
}

export function releaseEngineStart(): void {
  release?.();
  release = null;
}

/** Resolves when the engine may be made. */
export function engineStartAllowed(): Promise<void> {
  return held ?? Promise.resolve();
}
