// Track Properties: name, colour, tuning, capo and instrument of the cursor's track.
import { useState } from 'preact/hooks';
import { editorDoc } from '../../editor/editorDoc';
import type { Track } from '../../editor/model';
import { setTrackProps, type TrackProps } from '../../editor/trackOps';
import { registerDialog } from '../../base/DialogHost';
import { Field, Modal } from '../../base/Modal';
import { programLabel } from '../../base/gmPrograms';
import { TuningPicker } from './TuningPicker';

export const capoMax = 24;

const hex2 = (v: number) => Math.max(0, Math.min(255, Math.round(v))).toString(16).padStart(2, '0');

/** "#" and two lower-case hexadecimal digits each for red, green and blue. */
export function colorText(color: { r: number; g: number; b: number } | null | undefined): string {
  return color ? `#${hex2(color.r)}${hex2(color.g)}${hex2(color.b)}` : '#000000';
}

export function trackPropsOf(track: Track): TrackProps {
  const staff = track.staves[0];
  return {
    name: track.name,
    color: colorText(track.color),
    tuning: [...staff.tuning],
    capo: staff.capo,
    program: track.playbackInfo.program,
  };
}

/** What OK hands on: a percussion track keeps its own tuning, capo and program. */
export function propsToApply(edited: TrackProps, capoText: string, track: Track): TrackProps {
  if (track.staves[0].isPercussion) return { ...trackPropsOf(track), name: edited.name, color: edited.color };
  return { ...edited, capo: capoText === '' ? 0 : Number(capoText) };
}

/** Number field text: an emptied field holds 0; a half-typed number is left to the field's own check. */
export function numberInput(el: HTMLInputElement): string {
  if (el.value === '' && !el.validity.badInput) el.value = '0';
  return el.value;
}

export const programOptions = Array.from({ length: 128 }, (_, p) => p);

export function ProgramSelect({ value, onChange }: { value: number; onChange: (program: number) => void }) {
  return (
    <select value={String(value)} onChange={(e) => onChange(Number(e.currentTarget.value))}>
      {programOptions.map((p) => (
        <option key={p} value={String(p)}>{programLabel(p)}</option>
      ))}
    </select>
  );
}

export function TrackPropsDialog() {
  const [at] = useState(() => editorDoc.cursor.track);
  const track = editorDoc.score.tracks[at];
  const [props, setProps] = useState(() => trackPropsOf(track));
  const [capo, setCapo] = useState(() => String(props.capo));
  const percussion = track.staves[0].isPercussion;
  const set = (change: Partial<TrackProps>) => setProps((p) => ({ ...p, ...change }));
  const ok = () => editorDoc.run(setTrackProps(propsToApply(props, capo, track)));

  return (
    <Modal title={`Track ${at + 1} Properties`} onOk={ok}>
      <Field label="Name">
        <input class="grow" value={props.name} onInput={(e) => set({ name: e.currentTarget.value })} />
      </Field>
      <Field label="Color">
        <input type="color" value={props.color} onInput={(e) => set({ color: e.currentTarget.value })} />
      </Field>
      {percussion ? (
        <p class="hint">Percussion track: lines hold drum numbers (General MIDI).</p>
      ) : (
        <>
          <TuningPicker tuning={props.tuning} setTuning={(tuning) => set({ tuning })} />
          <Field label="Capo">
            <input type="number" min={0} max={capoMax} step={1} value={capo} onInput={(e) => setCapo(numberInput(e.currentTarget))} />
          </Field>
          <Field label="Instrument">
            <ProgramSelect value={props.program} onChange={(program) => set({ program })} />
          </Field>
          {props.tuning.length !== track.staves[0].tuning.length && (
            <p class="hint">Notes are moved to strings that keep their pitch; notes that do not fit are removed.</p>
          )}
        </>
      )}
    </Modal>
  );
}

registerDialog('trackProps', TrackPropsDialog);
