// The page's one notation engine: the score view puts it in and takes it out,
// and the player, the MIDI output, the backing track and the guitar take all
// reach it here, so none of them keeps a copy that can go stale.
import { type AlphaTabApi, synth } from '@coderline/alphatab';

/** What the score view does for the others: regenerate the MIDI (debounced, resuming a playing score), and make a pending one at once. */
export interface ViewHooks {
  reload: () => void;
  flush: () => void;
}

let engine: AlphaTabApi | null = null;
let hooks: Partial<ViewHooks> = {};
const watchers = new Set<(engine: AlphaTabApi | null) => void>();

/** The score view's engine and its hooks; null and none when the view goes away. */
export function setScoreEngine(instance: AlphaTabApi | null, viewHooks: Partial<ViewHooks> = {}): void {
  engine = instance;
  hooks = instance ? viewHooks : {};
  for (const watch of [...watchers]) watch(instance);
}

/** The one engine instance that draws and plays the open score, or null. */
export function scoreEngine(): AlphaTabApi | null {
  return engine;
}

/** Called with the engine now and whenever another one takes its place; gives the unsubscribe. */
export function watchEngine(watch: (engine: AlphaTabApi | null) => void): () => void {
  watchers.add(watch);
  watch(engine);
  return () => watchers.delete(watch);
}

// A playing score whose MIDI is made again is put back where it was once the
// new MIDI is in; a seek made in between moves that place, or it would be lost.
let heldPlace: { tick: number; resumes: boolean } | null = null;

/**
 * Holds `tick` as where the player resumes (playing, unless `resumes` is false);
 * the answer gives the place then, seeks included, and lets the hold go.
 */
export function holdPlace(tick: number, resumes = true): () => number {
  const place = { tick, resumes };
  heldPlace = place;
  return () => {
    if (heldPlace === place) heldPlace = null;
    return place.tick;
  };
}

/** A seek while a place is held moves it there. */
export function moveHeldPlace(tick: number): void {
  if (heldPlace) heldPlace.tick = tick;
}

/** The player is stopped only for a moment (a MIDI made again) and plays on once it is in. */
export function resumesPlaying(): boolean {
  return heldPlace?.resumes ?? false;
}

/** Asks the score view for a fresh MIDI; nothing without a view. */
export function reloadMidi(): void {
  hooks.reload?.();
}

/** Has the score view make a newly shown score's MIDI now rather than after its drawing. */
export function flushMidi(): void {
  hooks.flush?.();
}

export function isPlaying(e: AlphaTabApi | null = engine): boolean {
  return !!e && e.playerState === synth.PlayerState.Playing;
}

/**
 * Calls once when the engine has loaded the next MIDI. The engine calls a new
 * handler at once when a MIDI is already loaded: that call is not the new load.
 */
export function onNextMidiLoad(e: AlphaTabApi, loaded: () => void): () => void {
  let subscribing = true;
  let done = false;
  const off = e.midiLoaded.on(() => {
    if (subscribing || done) return;
    done = true;
    off();
    loaded();
  });
  subscribing = false;
  return () => {
    done = true;
    off();
  };
}
