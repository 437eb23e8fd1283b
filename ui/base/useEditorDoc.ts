// The binding of interface components to the editor document: a component that
// calls it is drawn again whenever the document's version changes.
import { useEffect, useState } from 'preact/hooks';
import { type EditorDocument, editorDoc } from '../editor/editorDoc';

export function useEditorDoc(doc: EditorDocument = editorDoc): EditorDocument {
  const [, setVersion] = useState(doc.version);
  useEffect(() => {
    const off = doc.subscribe(() => setVersion(doc.version));
    // a change between the first draw and the subscription is not missed
    setVersion(doc.version);
    return off;
  }, [doc]);
  return doc;
}
