// The Guitar Pro 7 export with a faster writer for the engine's XML document
// (the engine's own appends attribute values one character at a time) and
// the large entries deflated by the platform instead of the engine's script
// deflater. The bytes hold what the engine's own export holds.
import { exporter, model } from '@coderline/alphatab';
import { engineSettings, type Score } from './model';
import { deflatedPart, type ZipPart, zipBytes, zipParts } from './gpZip';

/** The engine's XML node, as far as its writer reads it. */
export interface XmlNodeLike {
  nodeType: number;
  localName: string | null;
  value: unknown;
  childNodes: XmlNodeLike[];
  attributes: Map<string, unknown>;
  firstElement: XmlNodeLike | null;
}

const ELEMENT = 1;
const TEXT = 2;
const CDATA = 3;
const DOCUMENT = 4;
const DOCTYPE = 5;
const COMMENT = 6;

// The text goes straight into UTF-8 bytes in one growing buffer: a large song's
// text built from string pieces left most of its save to the collector.
const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
let buf = new Uint8Array(1 << 16);
let at = 0;

function room(extra: number): void {
  if (at + extra <= buf.length) return;
  let size = buf.length * 2;
  while (size < at + extra) size *= 2;
  const grown = new Uint8Array(size);
  grown.set(buf.subarray(0, at));
  buf = grown;
}

function put(s: string): void {
  room(s.length * 3);
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c >= 0x80) {
      at += encoder.encodeInto(s.slice(i), buf.subarray(at)).written;
      return;
    }
    buf[at++] = c;
  }
}

const entity: Record<string, string> = { '<': '&lt;', '>': '&gt;', '&': '&amp;', "'": '&apos;', '"': '&quot;' };
const specialAll = /[<>&'"]/g;
const LT = 60, GT = 62, AMP = 38, APOS = 39, QUOT = 34;

function putAttr(s: string): void {
  room(s.length * 6);
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c >= 0x80) {
      put(s.slice(i).replace(specialAll, (e) => entity[e]));
      return;
    }
    if (c === LT || c === GT || c === AMP || c === APOS || c === QUOT) {
      const e = entity[s[i]];
      for (let j = 0; j < e.length; j++) buf[at++] = e.charCodeAt(j);
    } else buf[at++] = c;
  }
}

// one callback for every element's attributes: no closure per element
function putAttribute(value: unknown, name: string): void {
  put(' ');
  put(name);
  put('="');
  // the engine's writer walks .length and so writes nothing for a non-text value
  if (typeof value === 'string') putAttr(value);
  put('"');
}

function putNode(node: XmlNodeLike): void {
  switch (node.nodeType) {
    case ELEMENT: {
      put('<');
      put(node.localName!);
      node.attributes.forEach(putAttribute);
      const kids = node.childNodes;
      if (kids.length === 0) {
        put('/>');
        return;
      }
      put('>');
      if (kids.length === 1 && !node.firstElement) putNode(kids[0]);
      else for (const kid of kids) if (kid.nodeType === ELEMENT || kid.nodeType === COMMENT) putNode(kid);
      put('</');
      put(node.localName!);
      put('>');
      return;
    }
    case TEXT:
      if (node.value) put(String(node.value));
      return;
    case CDATA:
      if (node.value !== null) {
        put('<![CDATA[');
        put(String(node.value));
        put(']]>');
      }
      return;
    case DOCUMENT:
      for (const kid of node.childNodes) putNode(kid);
      return;
    case DOCTYPE:
      put(`<!DOCTYPE ${node.value}>`);
      return;
    case COMMENT:
      put(`<!-- ${node.value} -->`);
      return;
  }
}

/** The UTF-8 bytes of the text the engine's writer gives for a document without indention. */
export function xmlBytes(doc: XmlNodeLike, xmlHeader: boolean): Uint8Array {
  at = 0;
  if (xmlHeader) put('<?xml version="1.0" encoding="utf-8"?>');
  putNode(doc);
  const bytes = buf.slice(0, at);
  // a big buffer is not kept between saves
  if (buf.length > 1 << 20) buf = new Uint8Array(1 << 16);
  // the engine trims the end; a document ends in a tag, so this is rare
  if (bytes.length > 0 && bytes[bytes.length - 1] !== GT) return encoder.encode(decoder.decode(bytes).trimEnd());
  return bytes;
}

/** The text the engine's writer gives for a document without indention. */
function xmlText(doc: XmlNodeLike, xmlHeader: boolean): string {
  return decoder.decode(xmlBytes(doc, xmlHeader));
}

type ToText = (this: XmlNodeLike, indention?: string, xmlHeader?: boolean) => string;
interface DocProto {
  toFormattedString: ToText;
}

let installed = false;
let engineText: ToText | null = null;
let documentProto: DocProto | null = null;

const isXmlNode = (v: unknown): v is XmlNodeLike =>
  typeof v === 'object' && v !== null && 'nodeType' in v && 'childNodes' in v && (v as XmlNodeLike).attributes instanceof Map;

function fastText(this: XmlNodeLike, indention = '', xmlHeader = false): string {
  return indention === '' ? xmlText(this, xmlHeader) : engineText!.call(this, indention, xmlHeader);
}

function tinyScore(): Score {
  const score = new model.Score();
  const track = new model.Track();
  const staff = new model.Staff();
  track.addStaff(staff);
  score.addTrack(track);
  const mb = new model.MasterBar();
  score.addMasterBar(mb);
  const bar = new model.Bar();
  staff.addBar(bar);
  const voice = new model.Voice();
  bar.addVoice(voice);
  voice.addBeat(new model.Beat());
  score.finish(engineSettings);
  return score;
}

/**
 * Puts our writer on the engine's XML document class. The class is not
 * exported: one small export shows a node (the first child it appends), and
 * the node class's addElement then shows the document on the next export.
 */
export function installFastXmlWriter(): boolean {
  if (installed) return true;
  let nodeProto: { addElement: (this: XmlNodeLike, name: string) => XmlNodeLike } | null = null;
  const push = Array.prototype.push;
  Array.prototype.push = function (this: unknown[], ...items: unknown[]) {
    if (nodeProto === null && isXmlNode(items[0])) nodeProto = Object.getPrototypeOf(items[0]);
    return push.apply(this, items);
  };
  try {
    new exporter.Gp7Exporter().export(tinyScore(), engineSettings);
  } catch {
    // the writer stays the engine's
  } finally {
    Array.prototype.push = push;
  }
  if (nodeProto === null) return false;
  const proto = nodeProto as { addElement: (this: XmlNodeLike, name: string) => XmlNodeLike };
  const addElement = proto.addElement;
  proto.addElement = function (this: XmlNodeLike, name: string) {
    if (this.nodeType === DOCUMENT && !installed) {
      const docProto = Object.getPrototypeOf(this) as DocProto;
      if (typeof docProto.toFormattedString === 'function') {
        engineText = docProto.toFormattedString;
        docProto.toFormattedString = fastText;
        documentProto = docProto;
        installed = true;
      }
      proto.addElement = addElement;
    }
    return addElement.call(this, name);
  };
  try {
    new exporter.Gp7Exporter().export(tinyScore(), engineSettings);
  } catch {
    // as above
  }
  proto.addElement = addElement;
  return installed;
}

/** The engine's text writer, for comparing ours with it. */
export function engineXmlText(doc: XmlNodeLike, xmlHeader: boolean): string {
  if (!engineText) throw new Error('the fast writer is not installed');
  return engineText.call(doc, '', xmlHeader);
}

/** The XML document an export of the score writes as its score part. */
export function gpifDocument(score: Score): XmlNodeLike | null {
  if (!installFastXmlWriter() || !documentProto) return null;
  const proto = documentProto;
  let doc: XmlNodeLike | null = null;
  proto.toFormattedString = function (this: XmlNodeLike, indention?: string, xmlHeader?: boolean) {
    doc = this;
    return fastText.call(this, indention, xmlHeader);
  };
  try {
    new exporter.Gp7Exporter().export(score, engineSettings);
  } finally {
    proto.toFormattedString = fastText;
  }
  return doc;
}

const SCORE_PART = 'Content/score.gpif';
const RECORDING = 'Content/Assets/backing-track';

/** A .gp entry as the engine deflated it, or raw, to be deflated natively. */
export type GpEntry = ZipPart | { name: string; data: Uint8Array };

/**
 * The entries of the score's .gp file, taken at once while the score holds
 * still. The engine writes the small ones; the score part and the recording,
 * nearly all of the bytes, are left raw for the platform's compressor.
 */
export function gpEntries(score: Score): GpEntry[] {
  const proto = typeof CompressionStream === 'function' && installFastXmlWriter() ? documentProto : null;
  const audio = proto ? (score.backingTrack?.rawAudioFile ?? null) : null;
  let gpif: Uint8Array | null = null;
  if (proto)
    proto.toFormattedString = function (this: XmlNodeLike, indention = '', xmlHeader = false) {
      if (gpif !== null || indention !== '') return fastText.call(this, indention, xmlHeader);
      gpif = xmlBytes(this, xmlHeader);
      return '';
    };
  if (audio) score.backingTrack!.rawAudioFile = new Uint8Array(0);
  let zip: Uint8Array;
  try {
    zip = new exporter.Gp7Exporter().export(score, engineSettings);
  } finally {
    if (proto) proto.toFormattedString = fastText;
    if (audio) score.backingTrack!.rawAudioFile = audio;
  }
  const entries: GpEntry[] = zipParts(zip);
  if (gpif === null) return entries;
  const raw = new Map<string, Uint8Array>([[SCORE_PART, gpif]]);
  if (audio) raw.set(RECORDING, audio);
  return entries.map((e) => {
    const name = decoder.decode((e as ZipPart).name);
    const data = raw.get(name);
    return data ? { name, data } : e;
  });
}

/** The .gp bytes of the entries. */
export async function gpBytes(entries: readonly GpEntry[]): Promise<Uint8Array> {
  return zipBytes(await Promise.all(entries.map((e) => ('data' in e ? deflatedPart(e.name, e.data) : e))));
}

/** The score's .gp bytes. */
export function exportGp7(score: Score): Promise<Uint8Array> {
  return gpBytes(gpEntries(score));
}

/** The score's .gp bytes as the engine's own zip writer writes them. */
export function engineGp7(score: Score): Uint8Array {
  return new exporter.Gp7Exporter().export(score, engineSettings);
}
