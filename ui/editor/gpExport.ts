// The Guitar Pro 7 export with a faster text writer for the engine's XML
// document: the engine's own writer appends attribute values one character
// at a time, which is most of a large song's save. Ours writes the same text.
import { exporter, model } from '@coderline/alphatab';
import { engineSettings, type Score } from './model';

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

const special = /[<>&'"]/;
const specialAll = /[<>&'"]/g;
const entity: Record<string, string> = { '<': '&lt;', '>': '&gt;', '&': '&amp;', "'": '&apos;', '"': '&quot;' };
const escapeAttr = (v: unknown): string => {
  // the engine's writer walks .length and so writes nothing for a non-text value
  if (typeof v !== 'string') return '';
  return special.test(v) ? v.replace(specialAll, (c) => entity[c]) : v;
};

// one string grown by concatenation: fewer and shorter-lived objects than an array of parts
function nodeText(node: XmlNodeLike): string {
  switch (node.nodeType) {
    case ELEMENT: {
      let s = `<${node.localName}`;
      node.attributes.forEach((value, name) => {
        s += ` ${name}="${escapeAttr(value)}"`;
      });
      const kids = node.childNodes;
      if (kids.length === 0) return `${s}/>`;
      s += '>';
      if (kids.length === 1 && !node.firstElement) s += nodeText(kids[0]);
      else for (const kid of kids) if (kid.nodeType === ELEMENT || kid.nodeType === COMMENT) s += nodeText(kid);
      return `${s}</${node.localName}>`;
    }
    case TEXT:
      return node.value ? String(node.value) : '';
    case CDATA:
      return node.value !== null ? `<![CDATA[${node.value}]]>` : '';
    case DOCUMENT: {
      let s = '';
      for (const kid of node.childNodes) s += nodeText(kid);
      return s;
    }
    case DOCTYPE:
      return `<!DOCTYPE ${node.value}>`;
    case COMMENT:
      return `<!-- ${node.value} -->`;
  }
  return '';
}

/** The text the engine's writer gives for a document without indention. */
export function xmlText(doc: XmlNodeLike, xmlHeader: boolean): string {
  const text = nodeText(doc);
  return (xmlHeader ? `<?xml version="1.0" encoding="utf-8"?>${text}` : text).trimEnd();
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

/** The score's .gp bytes. */
export function exportGp7(score: Score): Uint8Array {
  installFastXmlWriter();
  return new exporter.Gp7Exporter().export(score, engineSettings);
}
