// A small Standard MIDI File writer for import fixtures: exact divisions,
// formats and events, including the malformed ones a tool would not write.

export type Event = [tick: number, ...bytes: number[]];

function vlq(n: number): number[] {
  const out = [n & 0x7f];
  for (let v = n >> 7; v > 0; v >>= 7) out.unshift((v & 0x7f) | 0x80);
  return out;
}

function chunk(id: string, body: number[]): number[] {
  const n = body.length;
  return [...id].map((c) => c.charCodeAt(0)).concat([(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255], body);
}

/** One track from absolute-tick events; an end-of-track event is added. */
function trackBody(events: Event[]): number[] {
  const sorted = [...events].sort((a, b) => a[0] - b[0]);
  const out: number[] = [];
  let last = 0;
  for (const [tick, ...bytes] of sorted) {
    out.push(...vlq(tick - last), ...bytes);
    last = tick;
  }
  out.push(0, 0xff, 0x2f, 0);
  return out;
}

export function smf(tracks: Event[][], options: { format?: number; division?: number } = {}): Uint8Array {
  const format = options.format ?? (tracks.length > 1 ? 1 : 0);
  const division = options.division ?? 960;
  const header = chunk('MThd', [0, format, 0, tracks.length, (division >> 8) & 255, division & 255]);
  return new Uint8Array(header.concat(...tracks.map((t) => chunk('MTrk', trackBody(t)))));
}

export const text = (tick: number, type: number, s: string): Event => [tick, 0xff, type, ...vlq(s.length), ...[...s].map((c) => c.charCodeAt(0))];
export const trackName = (tick: number, s: string): Event => text(tick, 0x03, s);
export const tempo = (tick: number, bpm: number): Event => {
  const us = Math.round(60000000 / bpm);
  return [tick, 0xff, 0x51, 3, (us >> 16) & 255, (us >> 8) & 255, us & 255];
};
export const timeSig = (tick: number, num: number, den: number): Event => [tick, 0xff, 0x58, 4, num, Math.log2(den), 24, 8];
export const program = (tick: number, ch: number, p: number): Event => [tick, 0xc0 | ch, p];

/** A note-on and its note-off. */
export function note(tick: number, length: number, key: number, ch = 0): Event[] {
  return [
    [tick, 0x90 | ch, key, 100],
    [tick + length, 0x80 | ch, key, 0],
  ];
}

/** One track of `count` notes, each a tick long, written directly: the event lists above are slow at this size. */
export function manyNotes(count: number): Uint8Array {
  // the first note-on carries the status; the others run on it, their note-offs as velocity 0
  const first = [0, 0x90, 60, 100, 1, 60, 0];
  const next = [0, 60, 100, 1, 60, 0];
  const length = first.length + next.length * (count - 1) + 4;
  const out = new Uint8Array(14 + 8 + length);
  out.set(chunk('MThd', [0, 0, 0, 1, 0x03, 0xc0]));
  out.set(chunk('MTrk', []).slice(0, 4), 14);
  out.set([(length >>> 24) & 255, (length >>> 16) & 255, (length >>> 8) & 255, length & 255], 18);
  out.set(first, 22);
  for (let i = 1; i < count; i++) out.set(next, 22 + first.length + (i - 1) * next.length);
  out.set([0, 0xff, 0x2f, 0], out.length - 4);
  return out;
}
