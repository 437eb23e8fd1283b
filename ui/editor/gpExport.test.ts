// Our XML text writer against the engine's own, on small trees that reach
// each of its rules and on the score part of every corpus file.
import { describe, expect, it, vi } from 'vitest';
import { engineXmlText, exportGp7, gpifDocument, installFastXmlWriter, type XmlNodeLike, xmlText } from './gpExport';
import { loadScoreBytes } from './scoreParts';
import { corpusBytes, corpusScores } from '../testing/editorTesting';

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
  ])('%s: the same text as the engine', (_, tree, expected) => {
    installFastXmlWriter();
    expect(xmlText(tree, false)).toBe(expected);
    expect(xmlText(tree, false)).toBe(engineXmlText(tree, false));
    expect(xmlText(tree, true)).toBe(engineXmlText(tree, true));
  });

  const files = corpusScores();
  it('finds the corpus', () => {
    expect(files.length).toBeGreaterThan(100);
  });

  // one test per file: each has its own hang guard, which the largest files need on a busy machine
  it.each(files)('writes the score part of %s as the engine does', { timeout: 300_000 }, (path) => {
    const score = loadScoreBytes(corpusBytes(path));
    const gpif = gpifDocument(score);
    expect(gpif).not.toBeNull();
    expect(xmlText(gpif!, true) === engineXmlText(gpif!, true)).toBe(true);
  });

  it('saves a song that reopens with its bars and tracks', () => {
    const score = loadScoreBytes(corpusBytes('misc/full-song.gp5'));
    const ours = exportGp7(score);
    const again = loadScoreBytes(ours);
    expect(again.masterBars.length).toBe(score.masterBars.length);
    expect(again.tracks.map((t) => t.name)).toEqual(score.tracks.map((t) => t.name));
  });
});
