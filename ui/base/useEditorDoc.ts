// The binding of interface components to the editor document: a component that
// calls it is drawn again whenever the document's version changes.
import { useEffect, useState } from 'preact/hooks';
import { type EditorDocument, editorDoc } from '../editor/editorDoc';
import { cancelAfterFrame, drawAfterFrame } from './afterFrame';

export interface DocBinding {
  /**
   * A cursor move within its track, or a new selection, is drawn after the
   * next frame, which then shows the score view's cursor alone; edits, loads,
   * saves, the entry duration and another track are drawn at once.
   */
  movesAfterFrame?: boolean;
}

export function useEditorDoc(doc: EditorDocument = editorDoc, binding: DocBinding = {}): EditorDocument {
  const [, setVersion] = useState(doc.version);
  const late = binding.movesAfterFrame === true;
  useEffect(() => {
    // what, beside the cursor's place in its track and the selection, the last drawing showed
    const shown = () => [doc.score, doc.revision, doc.dirty, doc.ctx.duration, doc.cursor.track];
    let drawn = shown();
    const draw = () => {
      drawn = shown();
      setVersion(doc.version);
    };
    const off = doc.subscribe(() => {
      if (late && shown().every((v, i) => v === drawn[i])) drawAfterFrame(draw);
      else draw();
    });
    // a change between the first draw and the subscription is not missed
    draw();
    return () => {
      off();
      cancelAfterFrame(draw);
    };
  }, [doc, late]);
  return doc;
}
