// The backing track (an audio recording played in place of the synthesiser)
// comes with its own step; until then no score carries one.
import type { AlphaTabApi } from '@coderline/alphatab';
import { createStore } from 'zustand/vanilla';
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

export interface AudioTrackState {
  name: string | null;
  enabled: boolean;
  version: number;
}

export const audioTrackStore = createStore<AudioTrackState>()(() => ({ name: null, enabled: false, version: 0 }));

/** The bytes of the attached recording, or null: none is ever held yet. */
export function audioTrackBytes(): Uint8Array | null {
  return null;
}

export function enableAudioTrack(_on: boolean): void {}
