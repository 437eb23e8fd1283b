/**
 * A caught failure as a text. Readers, importers and the host also throw bare
 * texts or plain objects with a message, so not only Errors have words.
 */
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message || String(e);
  if (typeof e === 'string') return e;
  if (typeof e === 'object' && e !== null && typeof (e as { message?: unknown }).message === 'string') {
    return (e as { message: string }).message || String(e);
  }
  return String(e);
}
