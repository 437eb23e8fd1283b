// The score's MIDI: regenerated a moment after the last edit, resuming a
// playing score where it was, and for a newly shown score made once it is drawn.
import type { AlphaTabApi } from '@coderline/alphatab';
import { diagLog } from '../base/diag';
import { inputStore } from '../guitar/stores';
import { resumeAt } from '../sound/backingTrack';
import { holdPlace, isPlaying, onNextMidiLoad } from '../sound/engineSlot';
import { applyPlayerState } from '../sound/player';
import type { EngineHolder } from './engineLifetime';

export const midiDelayMs = 400;

export class ScoreMidi {
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** A newly shown score whose MIDI is made once it is drawn. */
  private afterDraw = false;

  constructor(private readonly holder: EngineHolder) {}

  schedule(): void {
    if (inputStore.getState().recording) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      // a take that began meanwhile loaded the MIDI itself; a reload now would stop its playback
      const e = this.holder.engine;
      if (e && !inputStore.getState().recording) this.reload(e);
    }, midiDelayMs);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private reload(e: AlphaTabApi): void {
    if (isPlaying(e)) {
      const place = holdPlace(e.tickPosition);
      onNextMidiLoad(e, () => resumeAt(e, place(), true));
    }
    e.loadMidiForScore();
  }

  /** Draws a newly shown score with the engine's own MIDI load held back until the drawing is done. */
  drawFirst(e: AlphaTabApi, draw: () => void): void {
    this.afterDraw = false;
    (e as { loadMidiForScore: () => void }).loadMidiForScore = () => {
      this.afterDraw = true;
    };
    try {
      draw();
    } finally {
      delete (e as { loadMidiForScore?: () => void }).loadMidiForScore;
    }
  }

  /** Makes the MIDI of a newly shown score now, if it is still to be made. */
  flush(): void {
    const e = this.holder.engine;
    if (!this.afterDraw || !e) return;
    this.afterDraw = false;
    e.loadMidiForScore();
  }

  /** The held-back MIDI is made by someone else (the player's start). */
  passOver(): void {
    this.afterDraw = false;
  }

  loaded(): void {
    const e = this.holder.engine;
    if (!e) return;
    // the player's own start may have made it already
    this.afterDraw = false;
    const tracks = e.score?.tracks ?? [];
    const muted = tracks.filter((t) => t.playbackInfo.isMute).map((t) => t.index);
    diagLog('engine', `midi loaded; muted tracks ${JSON.stringify(muted)} masterVolume=${e.masterVolume}`);
    applyPlayerState(e);
  }
}
