// The backing track (an audio recording played in place of the synthesiser)
// comes with its own step; until then no score carries one.
import type { AlphaTabApi } from '@coderline/alphatab';
import type { Score } from '../editor/model';

/** True while the backing track's recording is what plays. */
export function audioTrackPlaying(): boolean {
  return false;
}

export function attachBackingTrack(_score: Score): void {}

/** Puts the player back at a tick on the next turn of the event loop, and plays. */
export function resumeAt(engine: AlphaTabApi, tick: number, play: boolean): void {
  setTimeout(() => {
    engine.tickPosition = tick;
    if (play) engine.play();
  }, 0);
}
