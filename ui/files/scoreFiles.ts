// Reading score files comes with its own step.
import type { model } from '@coderline/alphatab';

export async function openBytes(name: string, _data: Uint8Array): Promise<model.Score> {
  throw new Error(`Cannot read ${name} yet`);
}

// Saving and MIDI export come with their own step; until then they do nothing.
export async function saveDocument(_saveAs = false): Promise<void> {}

export async function exportMidiFile(): Promise<void> {}
