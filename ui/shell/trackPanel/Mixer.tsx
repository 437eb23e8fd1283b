// The mixer column: one row per track with mute, solo, volume, pan and the
// General MIDI instrument. The controls change the track's playback settings
// through the player; a press on the row itself moves the cursor there.
import { memo } from 'preact/compat';
import type { Track } from '../../editor/model';
import type { EditorDocument } from '../../editor/editorDoc';
import { setTrackMute, setTrackPan, setTrackProgram, setTrackSolo, setTrackVolume } from '../../sound/player';
import { gmProgramNames, programLabel } from '../../base/gmPrograms';
import { appState } from '../../base/store';

/** "Track 3" for an unnamed third track. */
export function trackLabel(track: Track, index: number): string {
  return track.name === '' ? `Track ${index + 1}` : track.name;
}

export function panTip(balance: number): string {
  return `Pan ${balance - 8}`;
}

// Presses on the controls stay off the row, so they never move the cursor.
const keep = (e: Event) => e.stopPropagation();
// A button that took the focus would answer the next Space itself.
const keepButton = (e: Event) => {
  e.stopPropagation();
  e.preventDefault();
};

const programOptions = () =>
  gmProgramNames.map((_, p) => (
    <option key={p} value={p}>
      {programLabel(p)}
    </option>
  ));

interface RowProps {
  doc: EditorDocument;
  track: Track;
  index: number;
  active: boolean;
  // the playback values, so a row redraws exactly when one of them changed
  mute: boolean;
  solo: boolean;
  volume: number;
  balance: number;
  program: number;
  name: string;
  colour: string;
  drums: boolean;
  changed: () => void;
}

/** A mixer slider over the engine's 0-16 steps. */
function Slider(p: { cls: string; tip: string; label: string; value: number; set: (v: number) => void }) {
  return (
    <div class={p.cls} data-tip={p.tip}>
      <input
        type="range"
        min={0}
        max={16}
        step={1}
        value={p.value}
        aria-label={p.label}
        onMouseDown={keep}
        onInput={(e) => p.set(Number(e.currentTarget.value))}
      />
    </div>
  );
}

const MixRow = memo(function MixRow(p: RowProps) {
  const run = (action: () => void) => {
    action();
    p.changed();
  };
  const label = trackLabel(p.track, p.index);
  return (
    <div class={p.active ? 'mix-row active' : 'mix-row'} data-track={p.index} onMouseDown={() => p.doc.gotoTrack(p.index)}>
      <div class="c-num">{p.index + 1}</div>
      <div class="c-name" data-tip={label} onDblClick={() => appState().openDialog('trackProps')}>
        <span class="swatch" style={{ background: p.colour }} />
        <span class="name">{label}</span>
      </div>
      <button
        type="button"
        class={p.mute ? 'c-ms toggle mix-toggle on mute' : 'c-ms toggle mix-toggle'}
        data-tip="Mute"
        onMouseDown={keepButton}
        onClick={() => run(() => setTrackMute(p.index, !p.mute))}
      >
        M
      </button>
      <button
        type="button"
        class={p.solo ? 'c-ms toggle mix-toggle on solo' : 'c-ms toggle mix-toggle'}
        data-tip="Solo"
        onMouseDown={keepButton}
        onClick={() => run(() => setTrackSolo(p.index, !p.solo))}
      >
        S
      </button>
      <Slider cls="c-vol" tip={`Volume ${p.volume}`} label="Volume" value={p.volume} set={(v) => run(() => setTrackVolume(p.index, v))} />
      <Slider cls="c-pan" tip={panTip(p.balance)} label="Pan" value={p.balance} set={(v) => run(() => setTrackPan(p.index, v))} />
      {p.drums ? (
        <div class="c-ins muted">Percussion</div>
      ) : (
        <div class="c-ins">
          <select
            value={p.program}
            aria-label="Instrument"
            onMouseDown={keep}
            onChange={(e) => run(() => setTrackProgram(p.index, Number(e.currentTarget.value)))}
          >
            {programOptions()}
          </select>
        </div>
      )}
    </div>
  );
});

export function Mixer({ doc, changed }: { doc: EditorDocument; changed: () => void }) {
  const { score, cursor } = doc;
  return (
    <div class="mix">
      <div class="mix-top">
        <div class="mix-markers">Markers</div>
        <div class="mix-head">
          <div class="c-num">#</div>
          <div class="c-name">Track</div>
          <div class="c-ms">M</div>
          <div class="c-ms">S</div>
          <div class="c-vol">Volume</div>
          <div class="c-pan">Pan</div>
          <div class="c-ins">Instrument</div>
        </div>
      </div>
      {score.tracks.map((track, i) => {
        const info = track.playbackInfo;
        return (
          <MixRow
            key={i}
            doc={doc}
            track={track}
            index={i}
            active={i === cursor.track}
            mute={info.isMute}
            solo={info.isSolo}
            volume={info.volume}
            balance={info.balance}
            program={info.program}
            name={track.name}
            colour={track.color.rgba}
            drums={!!track.staves[0]?.isPercussion}
            changed={changed}
          />
        );
      })}
    </div>
  );
}
