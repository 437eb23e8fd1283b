// Reading score files comes with its own step.
export async function openBytes(name: string, _data: Uint8Array): Promise<never> {
  throw new Error(`Cannot read ${name} yet`);
}
