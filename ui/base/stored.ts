// The one reader of the page's stored values. The storage is the user's to
// edit (and older versions wrote it): a value of the wrong kind takes its
// default rather than spreading (a count-in of "abc" would make a take's
// timing NaN, a zoom of 1e999 reads as Infinity).

/** A check of one stored value; absent ones use the kind of the default. */
export type StoredCheck = (value: unknown) => boolean;

export function safeStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The parsed JSON under `key`; undefined when absent, unreadable or not JSON. */
export function readStoredJson(key: string, storage: Storage | null = safeStorage()): unknown {
  try {
    const text = storage?.getItem(key);
    return text == null ? undefined : (JSON.parse(text) as unknown);
  } catch {
    return undefined;
  }
}

export const isFiniteNumber: StoredCheck = (v) => typeof v === 'number' && Number.isFinite(v);
export const isPlainObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
export const isTextOrNull: StoredCheck = (v) => v === null || typeof v === 'string';
export const oneOf =
  (...values: readonly unknown[]): StoredCheck =>
  (v) =>
    values.includes(v);

/** Whether a value has its default's kind: finite for numbers, text or null for a null default. */
export function fitsDefault(def: unknown, value: unknown): boolean {
  if (typeof def === 'number') return isFiniteNumber(value);
  if (def === null) return isTextOrNull(value);
  if (Array.isArray(def)) return Array.isArray(value);
  if (typeof def === 'object') return isPlainObject(value);
  return typeof value === typeof def;
}

function copy<T>(value: T): T {
  return value !== null && typeof value === 'object' ? structuredClone(value) : value;
}

/**
 * The defaults with the stored object laid over them key by key: a known key
 * of the wrong kind keeps its default, an unknown key is kept as stored.
 */
export function readStoredSettings<T extends object>(
  key: string,
  defaults: Readonly<T>,
  checks: { readonly [K in keyof T]?: StoredCheck } = {},
  storage: Storage | null = safeStorage(),
): T {
  const out = {} as Record<string, unknown>;
  // defined, not assigned: a stored "__proto__" is a key like any other
  const set = (k: string, v: unknown) => Object.defineProperty(out, k, { value: v, enumerable: true, writable: true, configurable: true });
  for (const [k, v] of Object.entries(defaults)) set(k, copy(v));
  const stored = readStoredJson(key, storage);
  if (isPlainObject(stored)) {
    for (const [k, v] of Object.entries(stored)) {
      if (!Object.hasOwn(defaults, k)) set(k, v);
      else {
        const check = (checks as Record<string, StoredCheck | undefined>)[k];
        if (check ? check(v) : fitsDefault((defaults as Record<string, unknown>)[k], v)) set(k, v);
      }
    }
  }
  return out as T;
}
