// Reading score files comes with its own step.
import type { model } from '@coderline/alphatab';

export async function openBytes(name: string, _data: Uint8Array): Promise<model.Score> {
  throw new Error(`Cannot read ${name} yet`);
}
