// Text: the words written above the cursor beat; an empty text removes them.
import { useState } from 'preact/hooks';
import { editorDoc } from '../../editor/editorDoc';
import { setBeatText } from '../../editor/effectOps';
import { registerDialog } from '../../base/DialogHost';
import { TextPrompt } from './barFields';
import { beatTextStart } from './startValues';

export function TextDialog() {
  const [start] = useState(() => beatTextStart(editorDoc.score, editorDoc.cursor));
  return <TextPrompt title="Text" label="Text above the beat" start={start} onOk={(text) => editorDoc.run(setBeatText(text))} />;
}

registerDialog('text', TextDialog);
