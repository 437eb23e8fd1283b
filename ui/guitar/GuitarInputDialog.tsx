// The Guitar Input dialog: device and input, level and pitch, hearing the
// guitar, note detection with its check, writing the tab, latency and Record.
import { model } from '@coderline/alphatab';
import { useEffect, useState } from 'preact/hooks';
import { registerDialog } from '../base/DialogHost';
import { Field, Modal } from '../base/Modal';
import { appState, useApp } from '../base/store';
import { useStoreSelector } from '../base/useStore';
import { advanceCheck, cancelCheck, dismissCheck, startCheck } from './check';
import {
  holdInput, listInputDevices, listOutputDevices, monitorLatency, outputLatency, releaseInput, setInputPrefs, setOutputLatency,
} from './link';
import { checkStore, detectionDefaults, inputStore, type HeardEntry, type InputState } from './stores';
import { toggleCalibration, toggleTake } from './take';
import { errorText } from '../base/errors';

export const verdictLabels: Record<HeardEntry['verdict'], string> = {
  note: 'note',
  dead: 'muted note (x)',
  weak: 'ignored: attack too soft',
  sameNote: 'ignored: same note still ringing',
  unclear: 'ignored: no clear pitch',
};

const useInput = <T,>(pick: (s: InputState) => T) => useStoreSelector(inputStore, pick);
const noteName = (midi: number, octave = true) => model.Tuning.getTextForTuning(midi, octave);

export function SliderField(p: {
  label: string; tip: string; min: number; max: number; step: number; value: number; unit?: string;
  disabled?: boolean; onChange: (v: number) => void;
}) {
  return (
    <label class="field" title={p.tip}>
      <span>{p.label}</span>
      <input type="range" min={p.min} max={p.max} step={p.step} value={p.value} disabled={p.disabled}
        onInput={(e) => p.onChange(Number((e.target as HTMLInputElement).value))} />
      <span class="gi-val">{p.value}{p.unit ?? ''}</span>
    </label>
  );
}

const meterPos = (x: number) => Math.max(0, Math.min(100, ((x + 72) / 72) * 100));

export function LevelMeter({ db, gate }: { db: number; gate: number }) {
  return (
    <div class={db > -3 ? 'gi-meter hot' : 'gi-meter'} title={db <= -120 ? '-∞ dB' : `${db.toFixed(0)} dB`}>
      <div class="gi-fill" style={{ width: `${meterPos(db)}%` }} />
      <div class="gi-gate" style={{ left: `${meterPos(gate)}%` }} title="Gate: quieter sound is ignored" />
    </div>
  );
}

export function Tuner({ hz }: { hz: number }) {
  if (hz === 0) return <div class="gi-tuner muted">Play a string</div>;
  const m = 69 + 12 * Math.log2(hz / 440);
  const n = Math.round(m);
  const c = Math.round((m - n) * 100);
  return (
    <div class={Math.abs(c) <= 5 ? 'gi-tuner ok' : 'gi-tuner'}>
      <b>{noteName(n)}</b>
      <div class="gi-cents"><div class="gi-needle" style={{ left: `${50 + c}%` }} /></div>
      <small>{`${c > 0 ? '+' : ''}${c} ct · ${hz.toFixed(1)} Hz`}</small>
    </div>
  );
}

export function MonitorSection({ live }: { live: boolean }) {
  const prefs = useInput((s) => s.prefs);
  const [outputs, setOutputs] = useState<{ id: string; name: string }[]>([]);
  const [latency, setLatency] = useState(0);
  useEffect(() => {
    listOutputDevices().then(setOutputs, () => setOutputs([]));
  }, []);
  useEffect(() => {
    setLatency(0);
    if (!prefs.monitor || !live) return;
    const id = setInterval(() => monitorLatency().then(setLatency, () => {}), 1000);
    return () => clearInterval(id);
  }, [prefs.monitor, prefs.monitorOutput, live]);
  return (
    <>
      <h3 class="audio-sub">Hearing the guitar</h3>
      <p class="hint">If the interface has direct monitoring (a Direct or Mix knob or switch), use it and leave this off: it has no delay. Otherwise Quorvalin can play the guitar through the computer, a little late. With the computer's built-in input, use headphones: speakers will feed back.</p>
      <div class="row">
        <label class="field check">
          <input type="checkbox" checked={prefs.monitor} onChange={(e) => setInputPrefs({ monitor: (e.target as HTMLInputElement).checked })} />
          <span>Hear the guitar through the computer</span>
        </label>
        {prefs.monitor && latency > 0 && <span class="hint">About {Math.round(latency)} ms late, plus the interface's own delay.</span>}
      </div>
      {prefs.monitor && (
        <>
          <div class="row">
            <Field label="Output">
              <select value={prefs.monitorOutput ?? ''} onChange={(e) => setInputPrefs({ monitorOutput: (e.target as HTMLSelectElement).value || null })}>
                <option value="">System default output</option>
                {outputs.map((o) => <option key={o.id} value={o.id}>{o.name}</option>)}
              </select>
            </Field>
            <Field label="Sound">
              <select value={prefs.monitorTone} onChange={(e) => setInputPrefs({ monitorTone: (e.target as HTMLSelectElement).value as 'dry' })}>
                <option value="dry">Dry input</option>
                <option value="clean">Clean</option>
                <option value="drive">Drive</option>
              </select>
            </Field>
          </div>
          <SliderField label="Volume" tip="Loudness of the guitar against the song and the click." min={-40} max={12} step={1}
            value={prefs.monitorDb} unit=" dB" onChange={(v) => setInputPrefs({ monitorDb: v })} />
        </>
      )}
    </>
  );
}

const stepTitles = { quiet: 'Step 1 of 3: quiet', notes: 'Step 2 of 3: notes', muted: 'Step 3 of 3: muted hits' } as const;
const stepText = {
  quiet: 'Mute all strings with your hand and do not play.',
  notes: 'Play single notes one by one, any strings and frets, and let each ring for a second. Fret buzz between them is fine: that is what the check listens for.',
  muted: 'Now hit fully muted strings, the way you play muted notes (x), four times. Skip if you do not play them.',
} as const;

export function DetectionCheckPanel({ live }: { live: boolean }) {
  const c = useStoreSelector(checkStore, (s) => s);
  const recording = useInput((s) => s.recording);
  if (c.step === 'idle')
    return (
      <div class="gi-check">
        <p class="hint">Let Quorvalin listen to your guitar for half a minute and set all of this for you.</p>
        <button type="button" class="primary-soft" disabled={!live || recording} onClick={() => void startCheck()}>Check detection…</button>
      </div>
    );
  if (c.step === 'done') {
    const r = c.result ?? {};
    const parts = [
      r.gateDb !== undefined ? `Gate ${r.gateDb} dB` : '',
      r.pickDb !== undefined ? ` · attack ${r.pickDb} dB` : '',
      r.clarity !== undefined ? ` · clarity ${Math.round(r.clarity * 100)}%` : '',
      r.retriggerDb !== undefined ? ` · same note ${r.retriggerDb} dB` : '',
      r.deadDb !== undefined ? ` · muted hits ${r.deadDb} dB` : '',
    ].join('');
    return (
      <div class="gi-check done">
        <b>Detection set.</b>
        <p class="hint">{parts}</p>
        {c.notes.map((w) => <p class="gi-warn" key={w}>{w}</p>)}
        <button type="button" onClick={dismissCheck}>OK</button>
      </div>
    );
  }
  const step = c.step;
  return (
    <div class="gi-check live">
      <b>{stepTitles[step]}</b>
      <p>{stepText[step]}</p>
      <p class="hint">
        {`${c.left}s left`}
        {step === 'notes' ? ` · ${c.count} of 8 notes heard` : step === 'muted' ? ` · ${c.count} of 4 hits heard` : ''}
      </p>
      <div class="gi-check-buttons">
        {step === 'muted' && <button type="button" onClick={advanceCheck}>Skip</button>}
        <button type="button" onClick={cancelCheck}>Cancel</button>
      </div>
    </div>
  );
}

const sliders = [
  ['Gate', 'gateDb', -80, -20, 1, ' dB', 'Quieter sound is ignored: just above the hum of the input with the strings muted.'],
  ['Attack', 'pickDb', 1, 15, 0.5, ' dB', 'How much louder a pick makes the sound. Raise it when fret buzz or touching the strings shows up as notes; lower it when soft notes are missed.'],
  ['Same note', 'retriggerDb', 2, 20, 0.5, ' dB', 'Picking the note that still rings needs this much. Raise it when one long note comes out as several.'],
  ['Clarity', 'clarity', 0.4, 0.95, 0.01, '', 'How clear a pitch must be. Lower it when real notes come out as muted (x) or go missing; raise it when noise gets a pitch.'],
] as const;

function heardPitch(h: HeardEntry): string {
  if (h.midi === null) return h.verdict === 'dead' ? 'x' : '-';
  return h.power ? `${noteName(h.midi, false)}5` : noteName(h.midi);
}

export function DetectionSection({ live }: { live: boolean }) {
  const prefs = useInput((s) => s.prefs);
  const heard = useInput((s) => s.heard);
  // detection changes while a take or calibration records would change the
  // detector under it
  const busy = useInput((s) => s.recording);
  return (
    <>
      <h3 class="audio-sub">Note detection</h3>
      <DetectionCheckPanel live={live} />
      {sliders.map(([label, key, min, max, step, unit, tip]) => (
        <SliderField key={key} label={label} tip={tip} min={min} max={max} step={step} unit={unit} disabled={busy}
          value={prefs[key]} onChange={(v) => setInputPrefs({ [key]: v })} />
      ))}
      <div class="row">
        <Field label="Muted hits">
          <select value={prefs.dead} disabled={busy} onChange={(e) => setInputPrefs({ dead: (e.target as HTMLSelectElement).value as 'write' })}>
            <option value="write">Write as muted notes (x)</option>
            <option value="ignore">Leave out</option>
          </select>
        </Field>
        <SliderField label="As loud as notes" tip="A hit without a pitch is a muted note when it is at most this much quieter than your notes; quieter ones are noise."
          min={3} max={30} step={0.5} unit=" dB" value={prefs.deadDb} disabled={busy} onChange={(v) => setInputPrefs({ deadDb: v })} />
      </div>
      <div class="gi-heard-head">
        <span class="hint">Last heard (play and watch why a sound was written or not):</span>
        <button type="button" class="about-link" disabled={busy} onClick={() => setInputPrefs({ ...detectionDefaults })}>Reset to defaults</button>
      </div>
      <div class="gi-heard">
        {heard.length === 0 ? <p class="hint">Nothing yet.</p> : heard.slice(0, 12).map((h, i) => (
          <div key={`${h.t}-${i}`} class={h.verdict === 'note' || h.verdict === 'dead' ? 'gi-h ok' : 'gi-h no'}>
            <span>{heardPitch(h)}</span>
            <span>{`attack ${h.strength.toFixed(1)} dB`}</span>
            <span>{`clarity ${Math.round(h.clarity * 100)}%`}</span>
            <span>{`${h.level.toFixed(0)} dB`}</span>
            <span>{verdictLabels[h.verdict]}</span>
          </div>
        ))}
      </div>
    </>
  );
}

const limit = (x: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, x));

export function countInFrom(text: string): number {
  const n = Math.round(Number(text));
  return Number.isFinite(n) && text.trim() !== '' ? limit(n, 0, 16) : 0;
}

export function maxFretFrom(text: string): number {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) || n === 0 ? 22 : limit(n, 5, 30);
}

export function GuitarInputDialog() {
  const s = useInput((x) => x);
  const output = useApp((a) => a.player.output);
  const [devices, setDevices] = useState<{ id: string; name: string; channels: number; isDefault: boolean }[]>([]);
  const [latencyText, setLatencyText] = useState(() => String(outputLatency()));
  const live = s.listening && s.error === null;
  useEffect(() => {
    listInputDevices().then(setDevices, (e) => inputStore.setState({ error: errorText(e) }));
    void holdInput('dialog');
    return () => {
      cancelCheck();
      releaseInput('dialog');
    };
  }, []);
  useEffect(() => setLatencyText(String(outputLatency())), [s.prefs.latency, output]);
  const device = devices.find((d) => d.id === s.prefs.device) ?? devices.find((d) => d.isDefault);
  const inputs = Math.max(1, device?.channels ?? 1);
  const p = s.prefs;
  return (
    <Modal title="Guitar Input" wide>
      <p class="hint">Plug the guitar or bass into the instrument (Hi-Z) input of the audio interface. Quorvalin listens to the dry signal of that input: amp and effects plugins do not matter, but heavy distortion in a pedal before the interface makes power chords hard to tell from single notes.</p>
      <div class="row">
        <Field label="Interface">
          <select value={p.device ?? ''} onChange={(e) => setInputPrefs({ device: (e.target as HTMLSelectElement).value || null, channel: 0 })}>
            <option value="">System default input</option>
            {devices.map((d) => <option key={d.id} value={d.id}>{d.name}</option>)}
          </select>
        </Field>
        <Field label="Input">
          <select value={String(Math.min(p.channel, inputs - 1))} onChange={(e) => setInputPrefs({ channel: Number((e.target as HTMLSelectElement).value) })}>
            {Array.from({ length: inputs }, (_, i) => <option key={i} value={String(i)}>{`Input ${i + 1}`}</option>)}
          </select>
        </Field>
      </div>
      {s.error && <p class="gi-error">{s.error}</p>}
      {live && (
        <>
          <div class="gi-live">
            <LevelMeter db={s.db} gate={p.gateDb} />
            <Tuner hz={s.hz} />
          </div>
          <p class="hint">Listening to {s.deviceName}. Pick the open strings: the tuner shows the note. Keep the meter out of the red.</p>
        </>
      )}
      <MonitorSection live={live} />
      <DetectionSection live={live} />
      <h3 class="audio-sub">Writing the tab</h3>
      <label class="field check">
        <input type="checkbox" checked={p.rests} onChange={(e) => setInputPrefs({ rests: (e.target as HTMLInputElement).checked })} />
        <span>Rests where the sound stops</span>
      </label>
      <div class="row">
        <Field label="Power chords">
          <select value={p.power} onChange={(e) => setInputPrefs({ power: (e.target as HTMLSelectElement).value as 'auto' })}>
            <option value="auto">Recognize (root + fifth)</option>
            <option value="always">Every note is a power chord</option>
            <option value="off">Single notes only</option>
          </select>
        </Field>
        <label class="field check">
          <input type="checkbox" checked={p.octave} onChange={(e) => setInputPrefs({ octave: (e.target as HTMLInputElement).checked })} />
          <span>With the octave on top</span>
        </label>
      </div>
      <div class="row">
        <Field label="Count-in">
          <input type="number" min={0} max={16} value={p.countIn} onChange={(e) => setInputPrefs({ countIn: countInFrom((e.target as HTMLInputElement).value) })} />
          <span>clicks</span>
        </Field>
        <Field label="Highest fret">
          <input type="number" min={5} max={30} value={p.maxFret} onChange={(e) => setInputPrefs({ maxFret: maxFretFrom((e.target as HTMLInputElement).value) })} />
        </Field>
      </div>
      <h3 class="audio-sub">Timing</h3>
      <p class="hint">Notes reach the computer a little after you play them, and the click reaches your ears a little after it is played. Calibrate once per sound output: press <b>Calibrate</b> and hit a muted string on every click for four bars.</p>
      <div class="row">
        <Field label="Latency">
          <input type="number" min={0} max={1000} value={latencyText} onInput={(e) => {
            const text = (e.target as HTMLInputElement).value;
            setLatencyText(text);
            const n = Number(text.trim());
            if (text.trim() !== '' && Number.isFinite(n)) setOutputLatency(n);
          }} />
          <span>ms</span>
        </Field>
        <button type="button" disabled={!s.listening || s.recording} onClick={toggleCalibration}>
          {s.recording ? 'Listening…' : 'Calibrate'}
        </button>
      </div>
      <div class="row gi-go">
        <span class="hint">Records into the current track from the cursor (after the notes already there), after the count-in clicks, under the metronome. Space stops.</span>
        <button type="button" class="primary" disabled={s.error !== null} onClick={() => {
          appState().openDialog(null);
          toggleTake();
        }}>● Record</button>
      </div>
    </Modal>
  );
}

registerDialog('guitarInput', GuitarInputDialog);
