// The .gp container: a zip whose entries are written as the engine writes
// them (version 10, UTF-8 names, no times), with the large entries deflated
// by the platform's own compressor instead of the engine's script one.

/** One entry: either as it is stored (deflated by someone else) or raw, to deflate. */
export interface ZipPart {
  name: Uint8Array;
  method: number;
  crc: number;
  size: number;
  stored: Uint8Array;
}

const LOCAL = 0x04034b50;
const CENTRAL = 0x02014b50;
const END = 0x06054b50;
const DEFLATE = 8;
const UTF8_NAMES = 0x800;

/** The entries of a zip written with sizes in its local headers, in their order. */
export function zipParts(zip: Uint8Array): ZipPart[] {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  const parts: ZipPart[] = [];
  let p = 0;
  while (p + 30 <= zip.length && view.getUint32(p, true) === LOCAL) {
    if (view.getUint16(p + 6, true) & 8) throw new Error('zip entry without sizes');
    const method = view.getUint16(p + 8, true);
    const crc = view.getUint32(p + 14, true);
    const stored = view.getUint32(p + 18, true);
    const size = view.getUint32(p + 22, true);
    const nameLength = view.getUint16(p + 26, true);
    const extra = view.getUint16(p + 28, true);
    const name = zip.subarray(p + 30, p + 30 + nameLength);
    const from = p + 30 + nameLength + extra;
    parts.push({ name, method, crc, size, stored: zip.subarray(from, from + stored) });
    p = from + stored;
  }
  return parts;
}

/** The entry of that name, deflated natively; its CRC comes from the gzip trailer. */
export async function deflatedPart(name: string, data: Uint8Array): Promise<ZipPart> {
  // written straight in: a Blob of the bytes costs more than the deflate in some engines
  const gzip = new CompressionStream('gzip');
  const writer = gzip.writable.getWriter();
  // a failure reaches the reading side as well
  writer.write(data as Uint8Array<ArrayBuffer>).catch(() => {});
  writer.close().catch(() => {});
  const gz = new Uint8Array(await new Response(gzip.readable).arrayBuffer());
  const view = new DataView(gz.buffer, gz.byteOffset, gz.byteLength);
  // the header is 10 bytes, then whatever its flags announce
  const flags = gz[3];
  let p = 10;
  if (flags & 4) p += 2 + view.getUint16(p, true);
  if (flags & 8) while (gz[p++] !== 0);
  if (flags & 16) while (gz[p++] !== 0);
  if (flags & 2) p += 2;
  const end = gz.length - 8;
  return {
    name: new TextEncoder().encode(name),
    method: DEFLATE,
    crc: view.getUint32(end, true),
    size: data.length,
    stored: gz.subarray(p, end),
  };
}

// The run of fields a local header and a directory entry share: method, time
// and date (left 0), CRC, stored and full size, name length.
function entryFields(view: DataView, at: number, e: ZipPart): void {
  view.setUint16(at, e.method, true);
  view.setUint32(at + 6, e.crc, true);
  view.setUint32(at + 10, e.stored.length, true);
  view.setUint32(at + 14, e.size, true);
  view.setUint16(at + 18, e.name.length, true);
}

/** The zip of the entries, laid out as the engine lays it out. */
export function zipBytes(parts: readonly ZipPart[]): Uint8Array {
  let length = 22;
  for (const e of parts) length += 30 + 46 + 2 * e.name.length + e.stored.length;
  const zip = new Uint8Array(length);
  const view = new DataView(zip.buffer);
  const offsets: number[] = [];
  let p = 0;
  for (const e of parts) {
    offsets.push(p);
    view.setUint32(p, LOCAL, true);
    view.setUint16(p + 4, 10, true);
    view.setUint16(p + 6, UTF8_NAMES, true);
    entryFields(view, p + 8, e);
    zip.set(e.name, p + 30);
    zip.set(e.stored, p + 30 + e.name.length);
    p += 30 + e.name.length + e.stored.length;
  }
  const directory = p;
  parts.forEach((e, i) => {
    view.setUint32(p, CENTRAL, true);
    view.setUint16(p + 4, 10, true);
    view.setUint16(p + 6, 10, true);
    view.setUint16(p + 8, UTF8_NAMES, true);
    entryFields(view, p + 10, e);
    view.setUint32(p + 42, offsets[i], true);
    zip.set(e.name, p + 46);
    p += 46 + e.name.length;
  });
  view.setUint32(p, END, true);
  view.setUint16(p + 8, parts.length, true);
  view.setUint16(p + 10, parts.length, true);
  view.setUint32(p + 12, p - directory, true);
  view.setUint32(p + 16, directory, true);
  return zip;
}
