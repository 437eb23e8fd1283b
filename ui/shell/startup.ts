// The editor's wiring to the host: drops, host events and the close request,
// the restore offer as soon as the close guard is in, then the launch file. Each registration stands on its
// own: one that fails is logged and the rest still run, so the close guard
// (installed first) is never lost to an earlier failure.
import { inHost, invoke, listen as listenNow } from '../base/host';
import { offerRecovery, recoveryWaiting } from '../files/autosave';
import { holdEngineStart, releaseEngineStart } from '../base/engineStart';
import { errorText } from '../base/errors';
import { openFromPath, quitApp } from '../files/flows';
import { diagLog } from '../base/diag';
import { releaseAfterOpen } from '../base/memoryRelease';

export type Undo = () => void;

// A quit asked while the page still starts (a SIGTERM in its first seconds)
// comes before the wiring can hear it: it is held here and answered then.
let quitAskedEarly = false;
let stopHolding: Undo | null = null;

/** Holds a quit request until `wireHost` is in place; called before the first drawing. */
export function holdEarlyQuit(): void {
  stopHolding ??= listenNow('quit-requested', () => {
    quitAskedEarly = true;
  });
}

async function step(name: string, undos: Undo[], isLive: () => boolean, register: () => Promise<Undo>): Promise<void> {
  try {
    const undo = await register();
    // the page may have gone while the host answered
    if (isLive()) undos.push(undo);
    else undo();
  } catch (e) {
    diagLog('error', `host wiring: ${name}: ${errorText(e)}`);
  }
}

/**
 * A restore to offer holds the engine's making until the question is out (a
 * few seconds at most), so that its box follows the first screen; called
 * before the first drawing.
 */
export function offerBeforeEngine(): void {
  if (inHost && recoveryWaiting()) holdEngineStart(offerHoldMs);
}

export const offerHoldMs = 3000;

/** Runs the wiring; the undo functions of what registered go into `undos`. */
export async function wireHost(undos: Undo[], isLive: () => boolean = () => true): Promise<void> {
  const [{ onCloseRequested }, { onDragDropEvent }, { listen }] = await Promise.all([
    import('../base/services/window'),
    import('../base/services/webview'),
    import('../base/services/event'),
    // the offer's box, asked next, needs it
    import('../base/services/dialog'),
  ]);
  await step('close request', undos, isLive, () =>
    onCloseRequested((event) => {
      event.preventDefault();
      void quitApp();
    }),
  );
  // the offer's box is the host's own: asked now, it shows while the other
  // registrations and the page's start-up go on (each waits for a busy page)
  const offer = isLive() ? offerRecovery(releaseEngineStart).catch(() => false) : Promise.resolve(false);
  // an offer that failed before its question
  void offer.then(releaseEngineStart);
  await step('file drops', undos, isLive, () =>
    onDragDropEvent((event) => {
      if (event.type === 'drop' && event.paths.length > 0) void openFromPath(event.paths[0]);
    }),
  );
  await step('open-file', undos, isLive, () => listen<string>('open-file', (path) => void openFromPath(path)));
  await step('quit-requested', undos, isLive, () => listen('quit-requested', () => void quitApp()));
  stopHolding?.();
  stopHolding = null;
  if (quitAskedEarly && isLive()) {
    quitAskedEarly = false;
    void quitApp();
  }
  // a failed offer is no restore
  await offer;
  if (!isLive()) return;
  const path = await invoke<string | null>('startup_file').catch(() => null);
  if (typeof path === 'string' && path !== '') await openFromPath(path);
  // the start-up's own garbage goes like an open's, but only now: earlier, its
  // collection would hold up the launch file's open
  else releaseAfterOpen();
}
