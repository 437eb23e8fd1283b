// Reading score files comes with its own step.
export async function openBytes(name: string, _data: Uint8Array): Promise<never> {
  throw new Error(`Cannot read ${name} yet`);
}

// Saving and MIDI export come with their own step; until then they do nothing.
export async function saveDocument(_saveAs = false): Promise<void> {}

export async function exportMidiFile(): Promise<void> {}
