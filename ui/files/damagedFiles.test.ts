// @vitest-environment happy-dom
// Damaged and foreign files, made here from corpus files: each is refused with
// one plain text, its reader's words go to the log, and the open score stays.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { editorDoc } from '../editor/editorDoc';
import { newScore } from '../editor/scoreParts';
import { corpusBytes, corpusScores } from '../testing/editorTesting';
import { appState } from '../base/store';
import { fake } from '../testing/fakeServices';
import { checkFileBytes, checkScore, signatureKind } from './scoreCheck';
import { openBytes, openFile } from './scoreFiles';
import { manyNotes, note, smf } from '../testing/smfTesting';

// a hang guard only: the largest files' save and reopen took 73 s on a busy machine
vi.setConfig({ testTimeout: 300000 });
const logged: string[] = [];
vi.mock('../base/diag', () => ({
  diagLog: (tag: string, text: string) => logged.push(`[${tag}] ${text}`),
  flushDiagLog: () => {},
  diffFields: () => '',
}));
vi.mock('../base/bridge', async () => (await import('../testing/fakeServices')).bridge);
vi.mock('../base/host', async () => (await import('../testing/fakeServices')).host);
vi.mock('../base/services/fs', async () => (await import('../testing/fakeServices')).fs);
vi.mock('../base/services/path', async () => (await import('../testing/fakeServices')).path);

const damaged = 'the file is damaged or is not a score file.';

function zeroed(path: string, from: number, length = Infinity): Uint8Array {
  const d = corpusBytes(path);
  const at = Math.floor(d.length * from);
  d.fill(0, at, Math.min(d.length, at + length));
  return d;
}
const truncated = (path: string, keep: number) => {
  const d = corpusBytes(path);
  return d.slice(0, Math.floor(d.length * keep));
};
/** Bytes that look like nothing: a fixed pseudo-random sequence. */
function noise(length: number, head: number[] = []): Uint8Array {
  const d = new Uint8Array(length);
  let x = 12345;
  for (let i = 0; i < length; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    d[i] = x >>> 24;
  }
  d.set(head);
  return d;
}

beforeEach(() => {
  fake.reset();
  fake.inHost = true;
  logged.length = 0;
  editorDoc.load(newScore());
  appState().setFile('Untitled', null);
});

describe('a damaged file is refused before it replaces the open score', () => {
  it.each([
    // the engine's own exceptions: property reads on undefined
    ['bends.gp3', zeroed('guitarpro3/bends.gp3', 0.8, 16), /reading 'beats'/],
    ['tuplets.gp3', zeroed('guitarpro3/tuplets.gp3', 0.8, 16), /reading 'staves'/],
    ['notes.gpx', zeroed('guitarpro6/notes.gpx', 0.2, 16), /setting 'score'/],
    // reads without complaint, but leaves bars without voices: the renderer fails on it
    ['score-info.gp3', zeroed('guitarpro3/score-info.gp3', 0.9), /bar 1 has no voice/],
    // reads without complaint, but its second track has no bars: nothing is drawn
    ['track-volume-balance.musicxml', truncated('musicxml3/track-volume-balance.musicxml', 0.22), /track 2, staff 1 has 0 bars of 1/],
    // no format's first bytes: no reader sees it
    ['noise.gp5', noise(1 << 20), /^\[error\] open noise.gp5: OpenRefusal: the file is damaged/],
    ['noise.mid', noise(4096, [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, 2, 1, 0xe0]), /.+/],
    ['noise.gp', noise(4096, [0x50, 0x4b, 3, 4]), /.+/],
  ])('%s', async (name, data, detail) => {
    const before = editorDoc.score;
    await openFile({ name, path: `/m/${name}`, data });
    expect(fake.errors).toEqual([`Cannot open ${name}: ${damaged}`]);
    expect(editorDoc.score).toBe(before);
    expect(appState().fileName).toBe('Untitled');
    const line = logged.find((l) => l.startsWith(`[error] open ${name}: `));
    expect(line).toMatch(detail);
  });

  it.each([
    ['a delta time of 0x7fffff7f', 'x.mid', smf([note(0x7fffff7f, 960, 64)]), 'the file asks for more than 10000 bars.'],
    ['too many notes', 'x.mid', manyNotes(100001), 'the file holds more than 100000 notes.'],
    ['a division of 0', 'x.midi', smf([note(0, 960, 64)], { division: 0 }), 'the file gives a quarter note 0 ticks: its header is damaged.'],
    ['an empty file', 'x.gp', new Uint8Array(0), damaged],
    ['text', 'x.gp5', new TextEncoder().encode('a letter, not a score'), damaged],
  ])('%s is refused in its own words', async (_, name, data, text) => {
    await openFile({ name, path: null, data });
    expect(fake.errors).toEqual([`Cannot open ${name}: ${text}`]);
  });
});

describe('the first bytes and the size', () => {
  it('every corpus file passes', () => {
    const refused = corpusScores().filter((f) => {
      try {
        checkFileBytes(corpusBytes(f));
        return false;
      } catch {
        return true;
      }
    });
    expect(refused).toEqual([]);
  });

  const utf16 = (text: string, little: boolean) => {
    const out = [little ? 0xff : 0xfe, little ? 0xfe : 0xff];
    for (const c of text) out.push(...(little ? [c.charCodeAt(0), 0] : [0, c.charCodeAt(0)]));
    return new Uint8Array(out);
  };
  const bytes = (text: string) => new Uint8Array([...text].map((c) => c.charCodeAt(0)));
  it.each([
    ['a zip', bytes('PK\x03\x04rest'), 'container'],
    ['a compressed Guitar Pro 6 file', bytes('BCFZ\x04\x00'), 'container'],
    ['Guitar Pro 5', bytes('\x18FICHIER GUITAR PRO v5.00'), 'guitarPro'],
    ['a Guitar Pro clipboard', bytes('\x1aCLIPBOARD GUITAR PRO v5.10'), 'guitarPro'],
    ['MIDI', bytes('MThd\x00\x00\x00\x06'), 'midi'],
    ['markup after a byte-order mark and blank lines', bytes('\xef\xbb\xbf\n\n  <?xml version="1.0"?>'), 'markup'],
    ['UTF-16 markup, little-endian', utf16(' <score-partwise>', true), 'markup'],
    ['UTF-16 markup, big-endian', utf16('<score-partwise>', false), 'markup'],
    ['a length byte without the words', bytes('\x18FICHIER GUITAR XX v5.00'), null],
    ['a PNG image', bytes('\x89PNG\r\n\x1a\n'), null],
    ['plain text', bytes('hello <b>'), null],
    ['nothing', new Uint8Array(0), null],
    ['a lone zip letter pair', bytes('PK'), null],
  ])('%s is %s', (_, data, kind) => expect(signatureKind(data)).toBe(kind));

  it.each([
    ['Guitar Pro 5 of 33 MB', '\x18FICHIER GUITAR PRO v5.00', 33, 'the file is 33 MB, larger than any score file (32 MB).'],
    ['MIDI of 9 MB', 'MThd', 9, 'the file is 9 MB, larger than any score file (8 MB).'],
    ['Guitar Pro 5 of 31 MB', '\x18FICHIER GUITAR PRO v5.00', 31, null],
  ])('%s', (_, head, mb, text) => {
    const data = new Uint8Array(mb * 1024 * 1024);
    data.set([...head].map((c) => c.charCodeAt(0)));
    let refusal: string | null = null;
    try {
      checkFileBytes(data);
    } catch (e) {
      refusal = (e as Error).message;
    }
    expect(refusal).toBe(text);
  });
});

describe('a read score is checked whole', () => {
  const good = () => openBytes('tuplets.gp5', corpusBytes('guitarpro5/tuplets.gp5'));
  const fault = (score: ReturnType<typeof good>) => {
    try {
      checkScore(score);
      return null;
    } catch (e) {
      return (e as Error).message;
    }
  };

  // every corpus score as read: testing/corpusShares

  it('works on a score of several bars', () => expect(good().masterBars.length).toBeGreaterThanOrEqual(2));

  it.each([
    ['no tracks', (s: ReturnType<typeof good>) => (s.tracks = []), 'read score: no tracks'],
    ['no bars', (s: ReturnType<typeof good>) => (s.masterBars = []), 'read score: no bars'],
    ['a staff short of a bar', (s: ReturnType<typeof good>) => s.tracks[0].staves[0].bars.pop(), /track 1, staff 1 has \d+ bars of \d+/],
    ['a bar without voices', (s: ReturnType<typeof good>) => (s.tracks[0].staves[0].bars[1].voices = []), 'read score: track 1, staff 1, bar 2 has no voice'],
    ['a voice without beats', (s: ReturnType<typeof good>) => (s.tracks[0].staves[0].bars[0].voices[0].beats = []),
      'read score: track 1, staff 1, bar 1, voice 1 has no beats'],
    ['a bar of another staff', (s: ReturnType<typeof good>) => (s.tracks[0].staves[0].bars[0] = s.tracks[0].staves[0].bars[1]),
      'read score: track 1, staff 1, bar 1 is not linked'],
    ['a beat of another voice', (s: ReturnType<typeof good>) => {
      const voices = s.tracks[0].staves[0].bars.map((b) => b.voices[0]);
      voices[0].beats[0] = voices[1].beats[0];
    }, 'read score: track 1, staff 1, bar 1, voice 1, beat 1 is not linked'],
    ['a bar of no beats per bar', (s: ReturnType<typeof good>) => (s.masterBars[0].timeSignatureNumerator = 0), 'read score: bar 1 has no time signature'],
  ])('refuses %s', (_, damage, text) => {
    const score = good();
    expect(fault(score)).toBeNull();
    damage(score);
    expect(fault(score)).toMatch(text);
  });
});
