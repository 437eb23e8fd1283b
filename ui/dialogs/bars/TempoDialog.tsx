// Tempo: the beats per minute from the cursor bar's start.
import { useState } from 'preact/hooks';
import { setTempo } from '../../editor/barOps';
import { editorDoc } from '../../editor/editorDoc';
import { registerDialog } from '../../base/DialogHost';
import { NumberPrompt } from './barFields';
import { tempoMax, tempoMin, tempoStart } from './startValues';

export function TempoDialog() {
  const [start] = useState(() => tempoStart(editorDoc.score, editorDoc.cursor));
  return (
    <NumberPrompt
      title={`Tempo from bar ${editorDoc.cursor.bar + 1}`}
      label="Beats per minute"
      start={start}
      min={tempoMin}
      max={tempoMax}
      onOk={(bpm) => editorDoc.run(setTempo(bpm))}
    />
  );
}

registerDialog('tempo', TempoDialog);
