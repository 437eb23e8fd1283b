// Add a Track: an instrument or percussion track before, after or at the end.
import { useState } from 'preact/hooks';
import { editorDoc } from '../../editor/editorDoc';
import { addTrackAt } from '../../editor/trackOps';
import { registerDialog } from '../../base/DialogHost';
import { Field, Modal } from '../../base/Modal';
import { ProgramSelect } from './TrackProps';
import { TuningPicker } from './TuningPicker';

export type TrackPosition = 'after' | 'before' | 'end';
export type TrackType = 'instrument' | 'percussion';

export const newTrackTuning: readonly number[] = [64, 59, 55, 50, 45, 40];
export const newTrackProgram = 25;

export function insertIndex(position: TrackPosition, cursorTrack: number, tracks: number): number {
  if (position === 'after') return cursorTrack + 1;
  if (position === 'before') return cursorTrack;
  return tracks;
}

export function AddTrackDialog() {
  const [type, setType] = useState<TrackType>('instrument');
  const [name, setName] = useState(() => `Track ${editorDoc.score.tracks.length + 1}`);
  const [position, setPosition] = useState<TrackPosition>('after');
  const [tuning, setTuning] = useState<number[]>(() => [...newTrackTuning]);
  const [program, setProgram] = useState(newTrackProgram);

  const ok = () => {
    const at = insertIndex(position, editorDoc.cursor.track, editorDoc.score.tracks.length);
    editorDoc.run(addTrackAt({ name, tuning, program, percussion: type === 'percussion' }, at));
  };

  return (
    <Modal title="Add a Track" onOk={ok}>
      <Field label="Type">
        <select
          value={type}
          onChange={(e) => {
            const next = e.currentTarget.value as TrackType;
            setType(next);
            if (next === 'percussion') setName('Drums');
          }}
        >
          <option value="instrument">Instrument</option>
          <option value="percussion">Percussion</option>
        </select>
      </Field>
      <Field label="Name">
        <input class="grow" value={name} onInput={(e) => setName(e.currentTarget.value)} />
      </Field>
      <Field label="Position">
        <select value={position} onChange={(e) => setPosition(e.currentTarget.value as TrackPosition)}>
          <option value="after">After the active track</option>
          <option value="before">Before the active track</option>
          <option value="end">At the end</option>
        </select>
      </Field>
      {type === 'instrument' && (
        <>
          <TuningPicker tuning={tuning} setTuning={setTuning} />
          <Field label="Instrument">
            <ProgramSelect value={program} onChange={setProgram} />
          </Field>
        </>
      )}
    </Modal>
  );
}

registerDialog('addTrack', AddTrackDialog);
