// Marker: names the cursor bar's section; an empty name removes it.
import { useState } from 'preact/hooks';
import { setMarker } from '../../editor/barOps';
import { editorDoc } from '../../editor/editorDoc';
import { registerDialog } from '../../base/DialogHost';
import { TextPrompt } from './barFields';
import { markerStart } from './startValues';

export function MarkerDialog() {
  const [start] = useState(() => markerStart(editorDoc.score, editorDoc.cursor));
  return (
    <TextPrompt
      title={`Marker at bar ${editorDoc.cursor.bar + 1}`}
      label="Name"
      start={start}
      hint="Leave empty to remove the marker."
      onOk={(text) => editorDoc.run(setMarker(text))}
    />
  );
}

registerDialog('marker', MarkerDialog);
