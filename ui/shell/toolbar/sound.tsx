// The toolbar's sound controls that read stores of their own: the output and
// count-in choices, the record button and the backing-track button.
import { useEffect, useRef, useState } from 'preact/hooks';
import { inHost } from '../../base/host';
import { setInputPrefs } from '../../guitar/link';
import { inputStore } from '../../guitar/stores';
import { type Outputs, listSoundOutputs, selectOutput } from '../../sound/outputChoice';
import { audioTrackStore } from '../../sound/audioTrackState';
import { useApp } from '../../base/store';
import { useStoreSelector } from '../../base/useStore';
import { CommandButton } from './CommandButton';
import { countInOptions, outputOptions, playRecordingTip } from './derive';
import { Icon } from './icons';

/**
 * The kept outputs answer with its refresh: only the answer to the latest
 * request is taken, so a slow early answer never replaces a newer list; a
 * failed request changes nothing.
 */
export function useOutputs(list: () => Promise<Outputs> = listSoundOutputs): [Outputs, () => void] {
  const [outputs, setOutputs] = useState<Outputs>({ system: false, ports: [] });
  const latest = useRef(0);
  const ask = () => {
    const id = ++latest.current;
    list().then(
      (answer) => {
        if (id === latest.current) setOutputs(answer);
      },
      () => {},
    );
  };
  useEffect(() => {
    ask();
    // an answer after the select has gone is dropped
    return () => {
      latest.current = -1;
    };
  }, []);
  return [outputs, ask];
}

export function OutputSelect() {
  const output = useApp((s) => s.player.output);
  const [outputs, refresh] = useOutputs();
  if (!inHost) return null;
  return (
    <select
      class="tb-select output-select"
      data-tip="Sound output"
      aria-label="Sound output"
      value={output}
      onFocusIn={refresh}
      onMouseDown={refresh}
      onChange={(e) => void selectOutput((e.currentTarget as HTMLSelectElement).value)}
    >
      {outputOptions(outputs).map((o) => (
        <option key={o.value} value={o.value}>
          {o.text}
        </option>
      ))}
    </select>
  );
}

export function PlayRecordingButton() {
  const name = useStoreSelector(audioTrackStore, (s) => s.name);
  const enabled = useStoreSelector(audioTrackStore, (s) => s.enabled);
  return (
    <CommandButton id="sound.playRecording" label={<Icon name="wave" />} title={playRecordingTip(name, enabled)} on={enabled} />
  );
}

export function RecordControls() {
  const recording = useStoreSelector(inputStore, (s) => s.recording);
  const countIn = useStoreSelector(inputStore, (s) => s.prefs.countIn);
  if (!inHost) return null;
  return (
    <>
      <CommandButton
        id="sound.recordGuitar"
        label={<Icon name="record" />}
        title={recording ? 'Stop recording' : 'Record from guitar'}
        on={recording}
        className={recording ? 'rec live' : 'rec'}
      />
      <select
        class="tb-select count-in-select"
        data-tip="Clicks before recording starts"
        aria-label="Clicks before recording starts"
        value={String(countIn)}
        onChange={(e) => setInputPrefs({ countIn: Number((e.currentTarget as HTMLSelectElement).value) })}
      >
        {countInOptions(countIn).map((o) => (
          <option key={o.value} value={String(o.value)}>
            {o.text}
          </option>
        ))}
      </select>
    </>
  );
}
