// Printing lays the open score out a second time, with an engine instance of
// its own, off screen, in page layout and black on white; the style sheet
// then shows nothing but that layout on the printed pages.
import * as alphaTab from '@coderline/alphatab';
import type { AlphaTabApi } from '@coderline/alphatab';
import { editorDoc } from '../editor/editorDoc';
import type { Score } from '../editor/model';
import { appState } from '../base/store';
import { removeCredit } from './credit';
import { invoke } from '../base/host';
// the tuning lines are spaced in the printed score as on screen
import './tuningLines';

/** The tracks shown on screen and printed: the cursor's, or every visible one with it. */
export function printTracks(score: Score, cursorTrack: number, multitrack: boolean): number[] {
  if (!multitrack) return [cursorTrack];
  const shown = score.tracks.map((t, i) => (t.isVisibleOnMultiTrack || i === cursorTrack ? i : -1)).filter((i) => i >= 0);
  return shown.length ? shown : [cursorTrack];
}

/** The print job's name: "Title - Artist", the title alone, or null without a title. */
export function printTitle(score: Score): string | null {
  if (!score.title) return null;
  return score.artist ? `${score.title} - ${score.artist}` : score.title;
}

export const preparingText = 'Preparing the print…';
export const printFailedText = 'The print could not be prepared.';
/** A layout that never finishes must not leave the status saying it is preparing. */
export const printTimeoutMs = 20000;

/**
 * The printable height of an A4 page in CSS pixels: the print operation keeps
 * the paper's own 6.35 mm margins inside which the page's 12 mm ones are laid.
 */
export const pageHeightPx = ((297 - 24 - 2 * 6.35) / 25.4) * 96;

/**
 * A system taller than a page would be cut between two pages: the scale at
 * which the tallest one fits, with a little room to spare; null when all fit.
 */
export function printScaleFor(tallestPx: number, scale: number, page = pageHeightPx): number | null {
  if (!(tallestPx > page)) return null;
  return (scale * page * 0.96) / tallestPx;
}

const titleSettleMs = 300;
const titleHoldMs = 2000;

interface PrintJob {
  engine: AlphaTabApi;
  root: HTMLElement;
  timer: ReturnType<typeof setTimeout> | null;
  watcher: MutationObserver;
}

let printEngine: PrintJob | null = null;

function dropPrintEngine(): void {
  if (!printEngine) return;
  if (printEngine.timer !== null) clearTimeout(printEngine.timer);
  printEngine.watcher.disconnect();
  printEngine.engine.destroy();
  printEngine.root.remove();
  printEngine = null;
}

export function printScore(): void {
  printAt(0.8, true);
}

/** refit: once laid out, a system taller than a page starts the print again at the scale where it fits. */
function printAt(scale: number, refit: boolean): void {
  dropPrintEngine();
  const root = document.createElement('div');
  root.id = 'print-root';
  document.body.appendChild(root);
  const view = appState().view;
  const { score, cursor } = editorDoc;
  const tracks = printTracks(score, cursor.track, view.multitrack);
  const drums = tracks.some((t) => !!score.tracks[t]?.staves[0]?.isPercussion);

  const s = new alphaTab.Settings();
  s.core.fontDirectory = new URL(import.meta.env.BASE_URL + 'font/', location.href).href;
  s.core.useWorkers = false;
  s.core.enableLazyLoading = false;
  s.player.playerMode = alphaTab.PlayerMode.Disabled;
  s.display.layoutMode = alphaTab.LayoutMode.Page;
  s.display.staveProfile = view.standardNotation || drums ? alphaTab.StaveProfile.ScoreTab : alphaTab.StaveProfile.Tab;
  s.display.scale = scale;
  s.display.stretchForce = 0.8;
  const engine = new alphaTab.AlphaTabApi(root, s);
  // The engine adds its partial drawings to the page after it reports the
  // layout done, the credit line among them: strip it whenever one lands.
  const watcher = new MutationObserver(() => removeCredit(root));
  watcher.observe(root, { childList: true, subtree: true });
  const job: PrintJob = { engine, root, timer: null, watcher };
  printEngine = job;
  appState().say(preparingText);

  let finished = false;
  job.timer = setTimeout(() => {
    job.timer = null;
    if (finished) return;
    finished = true;
    appState().say(printFailedText);
  }, printTimeoutMs);

  engine.postRenderFinished.on(() => {
    if (finished || printEngine !== job) return;
    // each drawn system is one block on the page; a block taller than a page
    // is laid out once more at the scale where it fits
    const tallest = Math.max(0, ...[...root.querySelectorAll('.at-surface > *')].map((e) => e.getBoundingClientRect().height));
    const fit = refit ? printScaleFor(tallest, scale) : null;
    if (fit !== null) {
      finished = true;
      // after this handler: the engine is not destroyed from inside its own event
      setTimeout(() => {
        if (printEngine === job) printAt(fit, false);
      }, 0);
      return;
    }
    finished = true;
    if (job.timer !== null) clearTimeout(job.timer);
    job.timer = null;
    removeCredit(root);
    const before = document.title;
    const title = printTitle(score);
    if (title !== null) document.title = title;
    // The host names the job from the window's title, which reaches it a moment
    // after the page sets it and is read again as the job is written. One call
    // for every case: outside the host it fails and the view prints itself.
    void new Promise((r) => setTimeout(r, titleSettleMs))
      .then(() => invoke('print_page'))
      .catch(() => window.print())
      // the window's print writes the job after the call ends, still reading the title
      .finally(() => setTimeout(() => (document.title = before), titleHoldMs));
  });
  engine.renderScore(score, tracks);
}
