// Our XML writer against the engine's own, on small trees that reach each of
// its rules and on the score part of every corpus file; our .gp container
// against the engine's, entry by entry, and against an independent unzip.
import { describe, expect, it, vi } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32, inflateRawSync } from 'node:zlib';
import { model } from '@coderline/alphatab';
import {
  engineGp7,
  engineXmlText,
  exportGp7,
  installFastXmlWriter,
  type XmlNodeLike,
  xmlBytes,
} from './gpExport';
import { zipParts } from './gpZip';
import { loadScoreBytes } from './scoreParts';
import { corpusBytes } from '../testing/editorTesting';

vi.setConfig({ testTimeout: 120000 });

const node = (nodeType: number, localName: string | null, rest: Partial<XmlNodeLike> = {}): XmlNodeLike => ({
  nodeType,
  localName,
  value: null,
  childNodes: [],
  attributes: new Map(),
  firstElement: null,
  ...rest,
});
const el = (name: string, kids: XmlNodeLike[] = [], attrs: [string, unknown][] = [], firstElement = false): XmlNodeLike =>
  node(1, name, { childNodes: kids, attributes: new Map(attrs), firstElement: firstElement ? (kids[0] ?? null) : null });
const text = (value: unknown) => node(2, null, { value });
const cdata = (value: unknown) => node(3, null, { value });
const comment = (value: string) => node(6, null, { value });
const doc = (...kids: XmlNodeLike[]) => node(4, null, { childNodes: kids });
const utf8 = (s: string) => new TextEncoder().encode(s);

describe('the XML text writer', () => {
  it('puts itself in place of the engine writer', () => {
    expect(installFastXmlWriter()).toBe(true);
  });

  it.each<[string, XmlNodeLike, string]>([
    ['an empty element', doc(el('A')), '<A/>'],
    ['every escaped character of an attribute', doc(el('A', [], [['v', `a<b>c&d'e"f`]])), '<A v="a&lt;b&gt;c&amp;d&apos;e&quot;f"/>'],
    ['a value that is not text', doc(el('A', [], [['n', 5], ['s', 'x']])), '<A n="" s="x"/>'],
    ['text as it is', doc(el('A', [text('1 < 2 & 3')])), '<A>1 < 2 & 3</A>'],
    ['empty text', doc(el('A', [text('')])), '<A></A>'],
    ['CDATA', doc(el('Title', [cdata(`Rock & "Roll" <1>`)])), '<Title><![CDATA[Rock & "Roll" <1>]]></Title>'],
    ['a comment among elements', doc(el('E', [el('B', [text('x')]), comment('by us'), el('C')], [], true)), '<E><B>x</B><!-- by us --><C/></E>'],
    ['a lone child element', doc(el('E', [el('B')], [], true)), '<E><B/></E>'],
    ['text beside elements is left out', doc(el('E', [el('B'), text('lost')], [], true)), '<E><B/></E>'],
    ['trailing space at the end', doc(el('A', [text('x  ')]), text('  ')), '<A>x  </A>'],
    ['text beyond ASCII, a pair and a lone surrogate', doc(el('A', [text('Café 🎸 \ud800!')])), '<A>Café 🎸 \ud800!</A>'],
    ['an attribute beyond ASCII escaped after it', doc(el('A', [], [['v', 'ü<"ß&']])), '<A v="ü&lt;&quot;ß&amp;"/>'],
    ['a byte order mark first', doc(text('\ufeffx')), '\ufeffx'],
    ['space beyond ASCII at the end', doc(el('A'), text('\u00a0\u3000')), '<A/>'],
  ])('%s: the same bytes as the engine', (_, tree, expected) => {
    installFastXmlWriter();
    expect(xmlBytes(tree, false)).toEqual(utf8(expected));
    expect(xmlBytes(tree, false)).toEqual(utf8(engineXmlText(tree, false)));
    expect(xmlBytes(tree, true)).toEqual(utf8(engineXmlText(tree, true)));
  });

  // the score part of every corpus file: testing/corpusShares

  it('saves a song that reopens with its bars and tracks', async () => {
    const score = loadScoreBytes(corpusBytes('misc/full-song.gp5'));
    const ours = await exportGp7(score);
    const again = loadScoreBytes(ours);
    expect(again.masterBars.length).toBe(score.masterBars.length);
    expect(again.tracks.map((t) => t.name)).toEqual(score.tracks.map((t) => t.name));
  });
});

const entries = (zip: Uint8Array) =>
  zipParts(zip).map((e) => {
    const data = e.method === 8 ? inflateRawSync(e.stored) : Buffer.from(e.stored);
    return { name: Buffer.from(e.name).toString(), method: e.method, data, crc: e.crc, size: e.size };
  });

describe('the .gp container', () => {
  const withRecording = () => {
    const s = loadScoreBytes(corpusBytes('guitarpro7/notes.gp'));
    s.backingTrack = new model.BackingTrack();
    s.backingTrack.rawAudioFile = corpusBytes('misc/Short.ogg');
    return s;
  };
  it.each<[string, () => model.Score]>([
    ['the full song', () => loadScoreBytes(corpusBytes('misc/full-song.gp5'))],
    ['a song with its recording', () => loadScoreBytes(corpusBytes('misc/syncpoints-testfile-backingtrack.gp'))],
    ['a small score given a recording', withRecording],
  ])('%s: the entries of the engine, each with its own size and CRC, readable by unzip', async (_, make) => {
    const score = make();
    const audio = score.backingTrack?.rawAudioFile ?? null;
    const ours = await exportGp7(score);
    expect(score.backingTrack?.rawAudioFile ?? null).toBe(audio);
    const got = entries(ours);
    const want = entries(engineGp7(score));
    expect(got.map((e) => [e.name, e.method])).toEqual(want.map((e) => [e.name, e.method]));
    got.forEach((e, i) => {
      expect(e.data.equals(want[i].data), e.name).toBe(true);
      expect([e.size, e.crc >>> 0]).toEqual([e.data.length, crc32(e.data)]);
    });
    if (audio) expect(got.find((e) => e.name.includes('Assets'))!.data.equals(audio)).toBe(true);
    const dir = mkdtempSync(join(tmpdir(), 'gp-zip-'));
    try {
      writeFileSync(join(dir, 'song.gp'), ours);
      // the central directory is what other readers go by
      expect(execFileSync('unzip', ['-tq', join(dir, 'song.gp')]).toString()).toMatch(/^No errors detected/);
      expect(execFileSync('zipinfo', ['-1', join(dir, 'song.gp')]).toString().trim().split('\n')).toEqual(want.map((e) => e.name));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('holds the score as it was when asked, whatever is changed while it is packed', async () => {
    const score = loadScoreBytes(corpusBytes('guitarpro7/notes.gp'));
    const title = score.title;
    const packing = exportGp7(score);
    score.title = 'changed while packing';
    expect(loadScoreBytes(await packing).title).toBe(title);
  });

  it('is the engine\'s own file where the platform has no compressor', async () => {
    const score = loadScoreBytes(corpusBytes('guitarpro7/notes.gp'));
    vi.stubGlobal('CompressionStream', undefined);
    try {
      expect(Buffer.from(await exportGp7(score)).equals(Buffer.from(engineGp7(score)))).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
