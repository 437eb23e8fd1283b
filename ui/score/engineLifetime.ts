// The engine's making and its settings, and the player's start after the
// first drawing.
import * as alphaTab from '@coderline/alphatab';
import type { AlphaTabApi } from '@coderline/alphatab';
import { diagLog } from '../base/diag';
import { errorText } from '../base/errors';
import { applyPlayerMode } from '../sound/backingTrack';
import { defaultDrumKit } from '../editor/scoreParts';
import { removeCredit } from './credit';
// the tuning lines get whole line boxes in every drawing
import './tuningLines';

/** How long after the first drawing behind the start screen the synthesiser starts. */
export const playerDelayMs = 500;

/** How long after the player's start behind the start screen the drum kit is probed. */
export const kitDelayMs = 250;
let kitAsked = false;

/**
 * The first drum track opened needs the engine's drum kit, probed by writing
 * and reading back a one-beat score (about 0.4 s while that code has never
 * run): probed once behind the start screen instead, after the player's start.
 */
export function probeDrumKitWhenIdle(): void {
  if (kitAsked) return;
  kitAsked = true;
  window.setTimeout(() => defaultDrumKit(), playerDelayMs + kitDelayMs);
}

/** What the view's parts read the current engine from: null before it is made and after it goes. */
export interface EngineHolder {
  readonly engine: AlphaTabApi | null;
}

export function assetUrl(path: string): string {
  return new URL(import.meta.env.BASE_URL + path, location.href).href;
}

function engineSettings(host: HTMLElement): alphaTab.Settings {
  const s = new alphaTab.Settings();
  s.core.fontDirectory = assetUrl('font/');
  s.core.includeNoteBounds = true;
  // the page patches engine behaviour, which a worker's own copy would not see
  s.core.useWorkers = false;
  // the synthesiser (audio context, SoundFont, worklet) comes after the first
  // drawing: at once for a shown score, a moment later behind the start screen
  s.player.playerMode = alphaTab.PlayerMode.Disabled;
  s.player.soundFont = assetUrl('soundfont/sonivox.sf2');
  s.player.scrollElement = host;
  s.player.enableCursor = true;
  s.player.enableUserInteraction = false;
  s.player.enableElementHighlighting = true;
  // following playback keeps some of the music before the play head in view,
  // so the cursor and the bar just played are not cut off at the edge
  s.player.scrollOffsetX = -120;
  s.player.scrollOffsetY = -40;
  // only playback is followed: a redraw while stopped leaves the view where
  // the user or the edit cursor put it
  s.player.scrollMode = alphaTab.ScrollMode.Off;
  return s;
}

/** The engine drawing into `drawing`, scrolling `host`; null where it cannot run. */
export function createEngine(host: HTMLElement, drawing: HTMLElement): AlphaTabApi | null {
  const s = engineSettings(host);
  try {
    return new alphaTab.AlphaTabApi(drawing, s);
  } catch (err) {
    // no engine here (a page without the browser features it needs): the view stays empty
    diagLog('engine', `error ${errorText(err)}`);
    return null;
  }
}

/** Keeps the engine's credit line out of the drawing; gives the stop. */
export function watchCredit(drawing: HTMLElement): () => void {
  const watcher = new MutationObserver(() => removeCredit(drawing));
  watcher.observe(drawing, { childList: true, subtree: true });
  return () => watcher.disconnect();
}

/** Turns the player on once: at once, or a moment later behind the start screen. */
export class PlayerStart {
  private started = false;
  private idleStart: number | null = null;

  constructor(private readonly holder: EngineHolder) {}

  /** True when this call turned it on; the start makes the shown score's MIDI. */
  now(): boolean {
    if (this.started || !this.holder.engine) return false;
    this.started = true;
    applyPlayerMode(true);
    return true;
  }

  whenIdle(): void {
    if (this.started || this.idleStart !== null) return;
    const go = () => {
      this.idleStart = null;
      this.now();
    };
    // a moment for the start screen's own work (WebKit's idle callbacks can wait far longer)
    this.idleStart = window.setTimeout(go, playerDelayMs);
  }

  cancel(): void {
    if (this.idleStart !== null) {
      clearTimeout(this.idleStart);
      this.idleStart = null;
    }
  }
}
