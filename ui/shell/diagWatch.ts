// The diagnostic watcher, loaded on its own after the first render.
import { appStore, appState } from '../base/store';
import { diagLog, diffFields } from '../base/diag';
import { checkStore, inputStore } from '../guitar/stores';

let watching = false;

export function watchDiag(): void {
  if (watching) return;
  watching = true;
  diagLog('app', `start ${navigator.userAgent} ${window.innerWidth}x${window.innerHeight}`);
  window.addEventListener('error', (e) => diagLog('error', `${e.message} at ${e.filename}:${e.lineno}`));
  window.addEventListener('unhandledrejection', (e) => diagLog('error', `unhandled: ${String(e.reason)}`));

  appStore.subscribe((s, p) => {
    if (s.message !== p.message && s.message !== '') diagLog('status', s.message);
    const player = diffFields(s.player, p.player);
    if (player) diagLog('player', player);
    if (s.fileName !== p.fileName) diagLog('file', s.fileName);
    if (s.start !== p.start || s.startBack !== p.startBack) diagLog('start', `shown=${s.start} back=${s.startBack}`);
    if (s.dialog !== p.dialog) diagLog('dialog', String(s.dialog));
  });

  inputStore.subscribe((s, p) => {
    const prefs = diffFields(s.prefs, p.prefs);
    if (prefs) diagLog('prefs', prefs);
    const pick = (x: typeof s) => ({ listening: x.listening, deviceName: x.deviceName, error: x.error, recording: x.recording });
    const input = diffFields(pick(s), pick(p));
    if (input) diagLog('input', input);
  });

  checkStore.subscribe((s, p) => {
    if (s.step !== p.step) diagLog('check', `step ${s.step}`);
    if (s.result !== p.result && s.result != null && Object.keys(s.result).length > 0) diagLog('check', `result ${JSON.stringify(s.result)}`);
    if (s.notes !== p.notes && s.notes.length > 0) diagLog('check', `notes ${JSON.stringify(s.notes)}`);
  });

  logStartTiming();
  diagLog('prefs', `at start ${JSON.stringify(inputStore.getState().prefs)}`);
  diagLog('player', `at start ${JSON.stringify(appState().player)}`);
}

// The page's start on the machine's clock, for the launch figures: its clock
// origin (ms since the epoch), then ms from it to the document received, the
// page's script received and parsed, the script evaluated and the first drawing.
function logStartTiming(): void {
  const ms = (name: string) => {
    const e = performance.getEntriesByName(name)[0];
    return e ? e.startTime.toFixed(0) : '?';
  };
  const received = (entries: PerformanceEntry[]) => {
    const ends = entries.map((e) => (e as PerformanceResourceTiming).responseEnd).filter((t) => t > 0);
    return ends.length > 0 ? Math.max(...ends).toFixed(0) : '?';
  };
  const report = () =>
    diagLog(
      'app',
      `timing origin ${performance.timeOrigin.toFixed(0)} document ${received(performance.getEntriesByType('navigation'))} ` +
        `parsed ${ms('page-parsed')} script ${ms('page-script')} paint ${ms('first-contentful-paint')}`,
    );
  if (performance.getEntriesByName('first-contentful-paint').length > 0 || typeof PerformanceObserver === 'undefined') {
    report();
    return;
  }
  const watch = new PerformanceObserver(() => {
    watch.disconnect();
    report();
  });
  try {
    watch.observe({ type: 'paint', buffered: true });
  } catch {
    report();
  }
}
