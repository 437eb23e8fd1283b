// The Scales dialog: choose the scale the instrument panel shows, listen to
// its notes, and rank scales by the notes of a range of bars.
import { useState } from 'preact/hooks';
import { editorDoc } from '../editor/editorDoc';
import { registerDialog } from '../base/DialogHost';
import { Field, Modal } from '../base/Modal';
import { appState, useApp } from '../base/store';
import { playPitch } from '../sound/player';
import { type ScaleMatch, findScales, intervalNames, noteName, noteNames, scaleGroups, scaleIntervals, scaleSteps, stepScale } from './scales';

/** A typed bar number; an emptied or unreadable field counts as 0. */
export function barField(text: string): number {
  const n = Math.trunc(Number(text));
  return Number.isFinite(n) ? n : 0;
}

/** The bars the finder searches, 0-based and inclusive, for fields given in either order. */
export function finderRange(from: number, to: number, barCount: number): [number, number] {
  return [Math.max(1, Math.min(from, to)) - 1, Math.min(barCount, Math.max(from, to)) - 1];
}

export const FINDER_RESULTS = 40;

export function ScaleSelect({ value, onChange, class: cls, title }: { value: string; onChange: (name: string) => void; class?: string; title?: string }) {
  return (
    <select class={cls} title={title} value={value} onChange={(e) => onChange(e.currentTarget.value)}>
      {scaleGroups.map((g) => (
        <optgroup key={g.name} label={g.name}>
          {g.scales.map((s) => (
            <option key={s.name} value={s.name}>{s.name}</option>
          ))}
        </optgroup>
      ))}
    </select>
  );
}

export function ScalesDialog() {
  const shown = useApp((s) => s.view.scale);
  const barCount = editorDoc.score.masterBars.length;
  const [tonality, setTonality] = useState(shown?.root ?? 0);
  const [name, setName] = useState(shown?.name ?? 'Major Scale');
  // kept as typed: the search clamps, the fields do not
  const [from, setFrom] = useState('1');
  const [to, setTo] = useState(String(barCount));
  const [allTracks, setAllTracks] = useState(false);
  const [results, setResults] = useState<ScaleMatch[] | null>(null);

  const find = () => {
    const [first, last] = finderRange(barField(from), barField(to), editorDoc.score.masterBars.length);
    setResults(findScales(editorDoc.score, first, last, allTracks ? null : editorDoc.cursor.track).slice(0, FINDER_RESULTS));
  };
  const ok = () => {
    const { view, setView } = appState();
    setView({ scale: { root: tonality, name }, showMode: 'scale', instrument: view.instrument === 'none' ? 'fretboard' : view.instrument });
  };
  const clear = () => {
    appState().setView({ scale: null, showMode: 'beat' });
    appState().openDialog(null);
  };

  return (
    <Modal title="Scales" wide okLabel="Show on the fretboard / keyboard" onOk={ok}>
      <div class="row">
        <Field label="Tonality">
          <select value={String(tonality)} onChange={(e) => setTonality(Number(e.currentTarget.value))}>
            {noteNames.map((n, i) => (
              <option key={n} value={String(i)}>{n}</option>
            ))}
          </select>
        </Field>
        {/* not a label: a press on an arrow must not reach the first control */}
        <div class="field">
          <span>Scale</span>
          <button type="button" class="small" title="Previous scale" onClick={() => setName(stepScale(name, -1))}>‹</button>
          <ScaleSelect value={name} onChange={setName} />
          <button type="button" class="small" title="Next scale" onClick={() => setName(stepScale(name, 1))}>›</button>
        </div>
      </div>
      <div class="scale-notes">
        {(scaleIntervals(name) ?? []).map((st) => (
          <button type="button" key={st} class="scale-note" title="Listen" onClick={() => playPitch(60 + tonality + st)}>
            <b>{noteName(tonality + st)}</b>
            <small>{intervalNames[st]}</small>
          </button>
        ))}
      </div>
      <p class="hint">
        Steps in semitones: {scaleSteps(name)}
        {shown && (
          <>
            {' '}
            <button type="button" class="small" onClick={clear}>Clear scale display</button>
          </>
        )}
      </p>
      <h3>Scale finder</h3>
      <div class="row finder">
        <Field label="From bar">
          <input type="number" step={1} value={from} onInput={(e) => setFrom(e.currentTarget.value)} />
        </Field>
        <Field label="To bar">
          <input type="number" step={1} value={to} onInput={(e) => setTo(e.currentTarget.value)} />
        </Field>
        <Field label="Tracks">
          <select value={allTracks ? 'all' : 'active'} onChange={(e) => setAllTracks(e.currentTarget.value === 'all')}>
            <option value="active">Active track</option>
            <option value="all">All tracks</option>
          </select>
        </Field>
        <button type="button" class="small" onClick={find}>Find!</button>
      </div>
      {results && (
        <div class="list found">
          {results.map((m) => (
            <button
              type="button"
              key={`${m.root} ${m.name}`}
              class={m.root === tonality && m.name === name ? 'list-item sel' : 'list-item'}
              onClick={() => {
                setTonality(m.root);
                setName(m.name);
              }}
            >
              {`${noteName(m.root)} ${m.name} [${m.incidents}]`}
            </button>
          ))}
        </div>
      )}
    </Modal>
  );
}

registerDialog('scales', ScalesDialog);
