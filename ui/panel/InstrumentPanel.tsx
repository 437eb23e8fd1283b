// The instrument panel: the cursor or sounding beat on a fretboard, a piano
// keyboard or a drum map, with secondary and scale marks; a press on a fret,
// key or pad writes or removes that note at the cursor.
import { useState } from 'preact/hooks';
import { editStaff } from '../editor/cursor';
import { type EditorDocument, editorDoc } from '../editor/editorDoc';
import { openPitch, stringCountOf } from '../editor/scoreParts';
import { drumPick, fretboardPick, keyboardPick } from '../editor/pickOps';
import type { EditOp } from '../editor/ops';
import { type ViewSettings, appState, useApp, usePlayhead } from '../base/store';
import { useEditorDoc } from '../base/useEditorDoc';
import { auditionEdit } from '../sound/player';
import { type PanelNotes, markOf, panelNotes, pitchKey, placeKey } from './panelNotes';
import { ScaleSelect } from '../scales/ScalesDialog';
import { noteName, noteNames, stepScale } from '../scales/scales';
import '../scales/ScalesDialog';

export const FRETS = 24;
export const LOW_KEY = 24;
export const HIGH_KEY = 96;
const inlays = new Set([3, 5, 7, 9, 15, 17, 19, 21]);
const doubleInlays = new Set([12, 24]);
const numbered = new Set([3, 5, 7, 9, 12, 15, 17, 19, 21, 24]);
const blackClasses = new Set([1, 3, 6, 8, 10]);
export const fretColumns = `34px ${Array.from({ length: FRETS }, (_, k) => `${(2 ** (-k / 12)).toFixed(3)}fr`).join(' ')}`;

export const drumGroups: readonly { name: string; pads: readonly [number, string][] }[] = [
  { name: 'Kick', pads: [[35, 'Acoustic Bass Drum'], [36, 'Bass Drum']] },
  { name: 'Snare', pads: [[38, 'Acoustic Snare'], [40, 'Electric Snare'], [37, 'Side Stick'], [39, 'Hand Clap']] },
  { name: 'Hi-hat', pads: [[42, 'Closed Hi-hat'], [44, 'Pedal Hi-hat'], [46, 'Open Hi-hat']] },
  { name: 'Toms', pads: [[50, 'High Tom'], [48, 'Hi-Mid Tom'], [47, 'Low-Mid Tom'], [45, 'Low Tom'], [43, 'High Floor Tom'], [41, 'Low Floor Tom']] },
  { name: 'Cymbals', pads: [[49, 'Crash 1'], [57, 'Crash 2'], [55, 'Splash'], [52, 'China'], [51, 'Ride 1'], [59, 'Ride 2'], [53, 'Ride Bell']] },
  { name: 'Percussion', pads: [
    [54, 'Tambourine'], [56, 'Cowbell'], [58, 'Vibraslap'], [60, 'High Bongo'], [61, 'Low Bongo'], [62, 'Mute High Conga'],
    [63, 'Open High Conga'], [64, 'Low Conga'], [65, 'High Timbale'], [66, 'Low Timbale'], [67, 'High Agogo'], [68, 'Low Agogo'],
    [69, 'Cabasa'], [70, 'Maracas'], [71, 'Short Whistle'], [72, 'Long Whistle'], [73, 'Short Guiro'], [74, 'Long Guiro'],
    [75, 'Claves'], [76, 'High Wood Block'], [77, 'Low Wood Block'], [78, 'Mute Cuica'], [79, 'Open Cuica'], [80, 'Mute Triangle'],
    [81, 'Open Triangle'],
  ] },
];

/** The handlers of a fret cell, key or pad: one pick edit, the audition, and a step on the secondary button. */
export function pickPress(doc: EditorDocument, op: () => EditOp) {
  return {
    onMouseDown: (e: MouseEvent) => {
      e.preventDefault();
      doc.run(op());
      auditionEdit();
      if (e.button === 2) doc.right();
    },
    onContextMenu: (e: MouseEvent) => e.preventDefault(),
  };
}

interface ViewProps {
  doc: EditorDocument;
  notes: PanelNotes;
  view: ViewSettings;
  hover: (text: string) => void;
}

const dotClass = (state: string) => (state ? `dot ${state}` : 'dot');

function Fretboard({ doc, notes, view, hover }: ViewProps) {
  const { score, cursor } = doc;
  const staff = editStaff(score, cursor.track);
  if (staff.isPercussion) return <div class="inst-empty">Drum track: use the drum map, the keyboard or the tablature.</div>;
  const n = stringCountOf(staff);
  const grid = { gridTemplateColumns: fretColumns };
  const frets = Array.from({ length: FRETS + 1 }, (_, f) => f);
  return (
    <div class={view.leftHanded ? 'fretboard left' : 'fretboard'}>
      <div class="fb-grid fb-numbers" style={grid}>
        {frets.map((f) => <span key={f}>{f > 0 && numbered.has(f) ? f : ''}</span>)}
      </div>
      {Array.from({ length: n }, (_, i) => n - i).map((s) => (
        <div key={s} class="fb-grid fb-string" style={grid}>
          {frets.map((f) => {
            const p = openPitch(staff, s) + f;
            const m = markOf(notes, placeKey(s, f), p, view);
            let cls = 'fb-cell';
            if (f === 0) cls += ' nut';
            if (s === cursor.string) cls += ' cur-string';
            return (
              <div key={f} class={cls} onMouseEnter={() => hover(`String ${n - s + 1} · fret ${f} · ${noteName(p, true)}`)}
                {...pickPress(doc, () => fretboardPick(s, f))}>
                {m && <span class={dotClass(m.state)}>{m.text}</span>}
              </div>
            );
          })}
        </div>
      ))}
      <div class="fb-grid fb-inlays" style={grid}>
        {frets.map((f) => <span key={f}>{inlays.has(f) ? '•' : doubleInlays.has(f) ? '••' : ''}</span>)}
      </div>
    </div>
  );
}

function KeyboardView({ doc, notes, view, hover }: ViewProps) {
  const whites: preact.JSX.Element[] = [];
  const blacks: preact.JSX.Element[] = [];
  let whiteCount = 0;
  for (let p = LOW_KEY; p <= HIGH_KEY; p++) {
    const m = markOf(notes, pitchKey(p), p, view);
    const black = blackClasses.has(p % 12);
    const cls = `key ${black ? 'black' : 'white'}${m?.state ? ` ${m.state}` : ''}`;
    const handlers = { onMouseEnter: () => hover(noteName(p, true)), ...pickPress(doc, () => keyboardPick(p)) };
    if (black) {
      blacks.push(
        <div key={p} class={cls} data-pitch={p} style={{ left: `calc(${whiteCount - 0.3} * 100% / 43)` }} {...handlers}>{m?.text ?? ''}</div>,
      );
    } else {
      whites.push(
        <div key={p} class={cls} data-pitch={p} {...handlers}>{m?.text || (p % 12 === 0 ? noteName(p, true) : '')}</div>,
      );
      whiteCount++;
    }
  }
  return <div class="keyboard" style={{ '--whites': whiteCount }}>{whites}{blacks}</div>;
}

function DrumMap({ doc, notes, hover }: ViewProps) {
  const { score, cursor } = doc;
  if (!editStaff(score, cursor.track).isPercussion) {
    const t = score.tracks.findIndex((tr) => tr.staves[0]?.isPercussion);
    const name = t >= 0 ? score.tracks[t].name || `track ${t + 1}` : '';
    return (
      <div class="inst-empty">
        The drum map writes on a drum track.{' '}
        {t >= 0 && <button type="button" class="tb" onClick={() => doc.gotoTrack(t)}>{`Go to ${name}`}</button>}
      </div>
    );
  }
  return (
    <div class="drum-map">
      {drumGroups.map((g) => (
        <div key={g.name} class="drum-group">
          <div class="drum-group-name">{g.name}</div>
          <div class="drum-pads">
            {g.pads.map(([key, name]) => {
              const k = pitchKey(key);
              const state = notes.beatNotes.has(k) ? (notes.isPlaying ? ' play' : ' beat') : notes.extra.has(k) ? ' extra' : '';
              return (
                <button type="button" key={key} class={`drum-pad${state}`} data-key={key}
                  title={`${name} (${key}) - click: add or remove, right click: add and go to the next beat`}
                  onMouseEnter={() => hover(`${key} · ${name}`)} {...pickPress(doc, () => drumPick(key))}>
                  <b class="num">{key}</b> {name}
                </button>
              );
            })}
          </div>
        </div>
      ))}
    </div>
  );
}

function ScaleSwitch({ scale }: { scale: { root: number; name: string } }) {
  const set = (root: number, name: string) => appState().setView({ scale: { root, name }, showMode: 'scale' });
  return (
    <span class="scale-switch">
      <select class="tb-select" title="Tonality" value={String(scale.root)} onChange={(e) => set(Number(e.currentTarget.value), scale.name)}>
        {noteNames.map((n, i) => <option key={n} value={String(i)}>{n}</option>)}
      </select>
      <button type="button" class="tb" title="Previous scale" onClick={() => set(scale.root, stepScale(scale.name, -1))}>‹</button>
      <ScaleSelect class="tb-select scale-name" title="Scale" value={scale.name} onChange={(name) => set(scale.root, name)} />
      <button type="button" class="tb" title="Next scale" onClick={() => set(scale.root, stepScale(scale.name, 1))}>›</button>
      <button type="button" class="tb" title="Clear the scale display" onClick={() => appState().setView({ scale: null, showMode: 'beat' })}>
        Clear scale
      </button>
    </span>
  );
}

const instruments = [['fretboard', 'Fretboard'], ['keyboard', 'Keyboard'], ['drums', 'Drums']] as const;

function InstrumentHead({ doc, view, hoverText }: { doc: EditorDocument; view: ViewSettings; hoverText: string }) {
  const setView = (v: Partial<ViewSettings>) => appState().setView(v);
  const drums = view.instrument === 'drums';
  return (
    <div class="inst-head">
      <button type="button" class="tb" title="Previous beat" onClick={() => doc.left()}>◀</button>
      <button type="button" class="tb" title="Next beat" onClick={() => doc.right()}>▶</button>
      <select class="tb-select" title="Display mode" value={view.showMode}
        onChange={(e) => setView({ showMode: e.currentTarget.value as ViewSettings['showMode'] })}>
        <option value="beat">Show [Beat]</option>
        <option value="bar">Show [Beat] + [Bar]</option>
        <option value="next">Show [Beat] + [Next Beat]</option>
        <option value="scale">Show [Beat] + [Scale]</option>
      </select>
      {!drums && (
        <select class="tb-select" title="Note names" value={view.naming}
          onChange={(e) => setView({ naming: e.currentTarget.value as ViewSettings['naming'] })}>
          <option value="none">No names</option>
          <option value="beat">Names for [Beat]</option>
          <option value="all">Names for all</option>
        </select>
      )}
      {!drums && view.showMode === 'scale' && (
        <select class="tb-select" title="Scale notes show" value={view.scaleLabel}
          onChange={(e) => setView({ scaleLabel: e.currentTarget.value as ViewSettings['scaleLabel'] })}>
          <option value="name">Note name</option>
          <option value="interval">Interval</option>
          <option value="degree">Degree</option>
        </select>
      )}
      {!drums && (
        <button type="button" class={view.showMode === 'scale' ? 'tb on' : 'tb'} title="Scales tool" onClick={() => appState().openDialog('scales')}>
          Scales…
        </button>
      )}
      {!drums && view.scale && <ScaleSwitch scale={view.scale} />}
      {view.instrument === 'fretboard' && (
        <button type="button" class={view.leftHanded ? 'tb on' : 'tb'} title="Left-handed fretboard"
          onClick={() => setView({ leftHanded: !view.leftHanded })}>
          Left-handed
        </button>
      )}
      <span class="inst-hover">{hoverText}</span>
      <span class="inst-buttons">
        {instruments.map(([id, label]) => (
          <button type="button" key={id} class={view.instrument === id ? 'tb on' : 'tb'} onClick={() => setView({ instrument: id })}>{label}</button>
        ))}
      </span>
      <button type="button" class="tb" title="Close" onClick={() => setView({ instrument: 'none' })}>✕</button>
    </div>
  );
}

export function InstrumentPanel() {
  const view = useApp((s) => s.view);
  const doc = useEditorDoc(editorDoc, { movesAfterFrame: true });
  const playing = usePlayhead((s) => s.beats);
  const [hoverText, setHover] = useState('');
  if (view.instrument === 'none') return null;
  const notes = panelNotes(doc.score, doc.cursor, view, playing);
  const props: ViewProps = { doc, notes, view, hover: setHover };
  return (
    <div class="instrument" onMouseLeave={() => setHover('')}>
      <InstrumentHead doc={doc} view={view} hoverText={hoverText} />
      {view.instrument === 'fretboard' ? <Fretboard {...props} /> : view.instrument === 'drums' ? <DrumMap {...props} /> : <KeyboardView {...props} />}
    </div>
  );
}
