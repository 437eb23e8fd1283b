// Transpose Track: moves every note of the cursor track by semitones.
import { editorDoc } from '../../editor/editorDoc';
import { transposeTrack } from '../../editor/trackOps';
import { registerDialog } from '../../base/DialogHost';
import { NumberPrompt } from './barFields';

export function TransposeDialog() {
  return (
    <NumberPrompt
      title="Transpose Track"
      label="Semitones (−24…24)"
      start={0}
      min={-24}
      max={24}
      onOk={(semitones) => editorDoc.run(transposeTrack(semitones))}
    />
  );
}

registerDialog('transpose', TransposeDialog);
