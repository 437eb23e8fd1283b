// The host's file service. Bytes travel over the app scheme: JSON would turn
// a typed array into an object of numbered keys.
import { invoke } from '../host';

function url(kind: 'read' | 'write', path: string): string {
  return `/__fs/${kind}?path=${encodeURIComponent(path)}`;
}

async function failure(r: Response): Promise<string> {
  const text = await r.text().catch(() => '');
  return text || `${r.status} ${r.statusText}`;
}

export async function readFile(path: string): Promise<Uint8Array> {
  const r = await fetch(url('read', path));
  if (!r.ok) throw await failure(r);
  return new Uint8Array(await r.arrayBuffer());
}

export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  const r = await fetch(url('write', path), { method: 'POST', body: data as BodyInit });
  if (!r.ok) throw await failure(r);
}

export function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  return invoke('plugin:fs|mkdir', { path, recursive: options.recursive ?? false }) as Promise<void>;
}
