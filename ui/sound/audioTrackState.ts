// What the page holds of the backing track: the recording's bytes and whether
// it is switched on. The player and the MIDI output read it to know whether the
// recording or the synthesiser sounds.
import { createStore } from 'zustand/vanilla';

export interface AudioTrackState {
  name: string | null;
  enabled: boolean;
  version: number;
}

export const audioTrackStore = createStore<AudioTrackState>()(() => ({ name: null, enabled: false, version: 0 }));

let held: Uint8Array | null = null;

export function audioTrackBytes(): Uint8Array | null {
  return held;
}

export function holdAudio(bytes: Uint8Array | null): void {
  held = bytes;
}

/** True while the recording is what plays. */
export function audioTrackPlaying(): boolean {
  return held !== null && audioTrackStore.getState().enabled;
}

export function audioTrackChanged(partial: Partial<AudioTrackState>): void {
  audioTrackStore.setState({ ...partial, version: audioTrackStore.getState().version + 1 });
}
