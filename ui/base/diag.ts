// The page's diagnostic lines: queued, and sent to the host's log in one
// call per 300 ms window. Outside the host nothing is queued.
import { inHost, invoke } from './host';

const FLUSH_MS = 300;
const queue: string[] = [];
let pending: ReturnType<typeof setTimeout> | null = null;

export function diagLog(tag: string, text: string): void {
  if (!inHost) return;
  const secs = (performance.now() / 1000).toFixed(3);
  queue.push(`${secs} [${tag}] ${text}`);
  if (pending === null) pending = setTimeout(flushDiagLog, FLUSH_MS);
}

export function flushDiagLog(): void {
  if (pending !== null) clearTimeout(pending);
  pending = null;
  const lines = queue.splice(0, queue.length);
  if (lines.length > 0) void invoke('diag_log', { lines }).catch(() => {});
}

/** The changed keys of two plain objects as "key=json" pieces. */
export function diffFields(next: object, previous: object): string {
  const prev = previous as Record<string, unknown>;
  const out: string[] = [];
  for (const [key, value] of Object.entries(next)) {
    const now = JSON.stringify(value);
    if (now !== JSON.stringify(prev[key])) out.push(`${key}=${now}`);
  }
  return out.join(' ');
}
