// What is looked at before a file reaches a reader and before a read score
// replaces the open one: damaged and foreign files must fail fast, with one
// plain text, and never get as far as the renderer.
import type { Score } from '../editor/model';

/** A refusal with a text meant for the user, shown as it is. */
export class OpenRefusal extends Error {}
// on the prototype, so that the stack's first line, written at construction, names it
OpenRefusal.prototype.name = 'OpenRefusal';

export const damagedText = 'the file is damaged or is not a score file.';

/** More bars than any song; an import past it is a damaged file, not music. */
export const maxBars = 10000;

/** Tracks times bars of a MIDI import: each is a bar object with its beats. */
export const maxTrackBars = 200000;

/** Notes of a MIDI import: the reader's time grows faster than their number. */
export const maxNotes = 100000;

const MB = 1024 * 1024;

// Containers may carry a recording; the other formats hold notes only.
type Kind = 'container' | 'guitarPro' | 'midi' | 'markup';
const sizeLimits: Record<Kind, number> = {
  container: 512 * MB,
  guitarPro: 32 * MB,
  midi: 8 * MB,
  markup: 64 * MB,
};

function startsWith(data: Uint8Array, text: string, at = 0): boolean {
  if (data.length < at + text.length) return false;
  for (let i = 0; i < text.length; i++) if (data[at + i] !== text.charCodeAt(i)) return false;
  return true;
}

/** Markup after an optional byte-order mark and white space. */
function isMarkup(data: Uint8Array): boolean {
  let i = 0;
  if (startsWith(data, '\xef\xbb\xbf')) i = 3;
  else if ((data[0] === 0xff && data[1] === 0xfe) || (data[0] === 0xfe && data[1] === 0xff)) {
    // UTF-16: the first character after the mark that is not white space
    const little = data[0] === 0xff;
    for (i = 2; i + 1 < data.length && i < 4096; i += 2) {
      const c = little ? data[i] | (data[i + 1] << 8) : (data[i] << 8) | data[i + 1];
      if (c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d) continue;
      return c === 0x3c;
    }
    return false;
  }
  for (; i < data.length && i < 4096; i++) {
    const c = data[i];
    if (c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d) continue;
    return c === 0x3c;
  }
  return false;
}

/** The format family by the first bytes, or null for none the readers know. */
export function signatureKind(data: Uint8Array): Kind | null {
  if (startsWith(data, 'PK\x03\x04') || startsWith(data, 'BCFZ') || startsWith(data, 'BCFS')) return 'container';
  if (startsWith(data, 'MThd')) return 'midi';
  // Guitar Pro 3-5: a length byte, then "FICHIER GUITAR PRO v5.00" or the clipboard form
  const n = data[0] ?? 0;
  if (n >= 18 && n <= 30 && data.length > n) {
    const head = String.fromCharCode(...data.subarray(1, 1 + n));
    if (/GUITAR PRO v\d/.test(head)) return 'guitarPro';
  }
  if (isMarkup(data)) return 'markup';
  return null;
}

function megabytes(bytes: number): string {
  return `${Math.round(bytes / MB)} MB`;
}

/** Refuses, before any reader runs, data too large or of no known format. */
export function checkFileBytes(data: Uint8Array): void {
  const kind = signatureKind(data);
  if (kind === null) throw new OpenRefusal(damagedText);
  const limit = sizeLimits[kind];
  if (data.length > limit) throw new OpenRefusal(`the file is ${megabytes(data.length)}, larger than any score file (${megabytes(limit)}).`);
}

/** Throws a description of the first fault when the score is not whole and linked. */
export function checkScore(score: Score): void {
  const fault = (text: string): never => {
    throw new Error(`read score: ${text}`);
  };
  const bars = score.masterBars.length;
  if (bars === 0) fault('no bars');
  if (bars > maxBars) fault(`${bars} bars`);
  score.masterBars.forEach((mb, i) => {
    if (!mb || mb.index !== i || mb.score !== score) fault(`bar ${i + 1} is not linked to the score`);
    if (!(mb.timeSignatureNumerator > 0 && mb.timeSignatureDenominator > 0)) fault(`bar ${i + 1} has no time signature`);
  });
  if (score.tracks.length === 0) fault('no tracks');
  score.tracks.forEach((track, t) => {
    if (!track || track.index !== t || track.score !== score) fault(`track ${t + 1} is not linked to the score`);
    if (!track.staves?.length) fault(`track ${t + 1} has no staff`);
    track.staves.forEach((staff, s) => {
      const where = `track ${t + 1}, staff ${s + 1}`;
      if (!staff || staff.track !== track || staff.index !== s) fault(`${where} is not linked to its track`);
      if (staff.bars?.length !== bars) fault(`${where} has ${staff.bars?.length ?? 0} bars of ${bars}`);
      const voices = staff.bars[0]?.voices?.length ?? 0;
      staff.bars.forEach((bar, b) => {
        const at = `${where}, bar ${b + 1}`;
        if (!bar || bar.staff !== staff || bar.index !== b || bar.masterBar !== score.masterBars[b]) fault(`${at} is not linked`);
        if (!bar.voices?.length) fault(`${at} has no voice`);
        if (bar.voices.length !== voices) fault(`${at} has ${bar.voices.length} voices, bar 1 has ${voices}`);
        bar.voices.forEach((voice, v) => {
          if (!voice || voice.bar !== bar || voice.index !== v) fault(`${at}, voice ${v + 1} is not linked`);
          if (!voice.beats?.length) fault(`${at}, voice ${v + 1} has no beats`);
          voice.beats.forEach((beat, i) => {
            if (!beat || beat.voice !== voice || beat.index !== i) fault(`${at}, voice ${v + 1}, beat ${i + 1} is not linked`);
            for (const note of beat.notes ?? fault(`${at}: a beat without notes list`))
              if (!note || note.beat !== beat) fault(`${at}, voice ${v + 1}, beat ${i + 1}: a note is not linked`);
          });
        });
      });
    });
  });
}
