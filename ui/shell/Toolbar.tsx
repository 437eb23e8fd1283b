// The strip between the menu bar and the score: what stands at the cursor and
// in the player, and one click to the matching command.
import { editorDoc } from '../editor/editorDoc';
import { setDuration } from '../editor/durationOps';
import { playStop, setSpeed, stopPlayback } from '../sound/player';
import { shortcutLabel } from './menuItems';
import { type PlayerState, appState, useApp } from '../base/store';
import { useEditorDoc } from '../base/useEditorDoc';
import { CommandButton } from './toolbar/CommandButton';
import { barState, durationButtons, playModes, shownDuration, speeds, tempoAt, writtenBeat, zoomText } from './toolbar/derive';
import { Icon } from './toolbar/icons';
import { OpenSplitButton } from './toolbar/OpenSplit';
import { OutputSelect, PlayRecordingButton, RecordControls } from './toolbar/sound';

export { Icon, icons, type IconName } from './toolbar/icons';
export { CommandButton } from './toolbar/CommandButton';

function Durations() {
  const { score, cursor, ctx } = editorDoc;
  const shown = shownDuration(score, cursor, ctx.duration);
  const beat = writtenBeat(score, cursor);
  return (
    <div class="group durations">
      {durationButtons.map((row) => {
        const on = row.duration === shown;
        return (
          <button
            key={row.text}
            type="button"
            class={on ? 'tb note on' : 'tb note'}
            data-tip={`${row.name} note`}
            data-kbd="= / −"
            aria-label={row.name}
            aria-pressed={on}
            onClick={() => editorDoc.run(setDuration(row.duration))}
          >
            {row.text}
          </button>
        );
      })}
      <CommandButton id="note.dot" label="•" title="Dotted" on={!!beat && beat.dots > 0} className="mark" />
      <CommandButton id="note.triplet" label="³" title="Triplet" on={!!beat && beat.tupletNumerator === 3} className="mark" />
      <CommandButton id="note.rest" label="Rest" title="Rest" on={!!beat && beat.isRest} />
    </div>
  );
}

function BarGroup() {
  const bar = barState(editorDoc.score, editorDoc.cursor);
  if (!bar) return null;
  return (
    <div class="group bar-group">
      <CommandButton id="bar.timeSig" label={bar.time} title="Time signature" className="text" />
      <CommandButton id="bar.keySig" label={bar.key} title="Key signature" className="text" />
      <CommandButton id="bar.repeatOpen" label={<Icon name="repeatOpen" />} title="Repeat open" on={bar.repeatOpen} />
      <CommandButton
        id="bar.repeatClose"
        label={
          <>
            <Icon name="repeatClose" />
            {bar.repeatCount > 0 && <small>×{bar.repeatCount}</small>}
          </>
        }
        title="Repeat close"
        on={bar.repeatCount > 0}
      />
      <CommandButton
        id="bar.altEndings"
        label={
          <>
            <Icon name="ending" />
            <small>{bar.endings}</small>
          </>
        }
        title="Alternate endings"
        on={bar.endingsOn}
      />
      <CommandButton id="bar.doubleBar" label={<Icon name="doubleBar" />} title="Double bar" on={bar.doubleBar} />
      <CommandButton id="marker.insert" label={<Icon name="marker" />} title={bar.markerTip} on={bar.markerOn} />
    </div>
  );
}

function Playback({ player, tempo }: { player: PlayerState; tempo: string }) {
  return (
    <div class="group playback">
      <CommandButton id="bar.first" label={<Icon name="toStart" />} title="Go to the first bar" />
      <CommandButton id="nav.trackEnd" label={<Icon name="toEnd" />} title="Go to the end of the track" />
      <button
        type="button"
        class={player.playing ? 'tb play on' : 'tb play'}
        data-tip={player.playing ? 'Pause' : 'Play'}
        data-kbd={shortcutLabel('sound.playStop')}
        aria-label={player.playing ? 'Pause' : 'Play'}
        aria-pressed={player.playing}
        disabled={!player.ready}
        onClick={playStop}
      >
        <Icon name={player.playing ? 'pause' : 'play'} />
      </button>
      <button type="button" class="tb stop" data-tip="Stop and rewind" aria-label="Stop and rewind" onClick={stopPlayback}>
        <Icon name="stop" />
      </button>
      <select
        class="tb-select play-mode"
        data-tip="Play mode"
        aria-label="Play mode"
        value={player.mode}
        onChange={(e) => appState().setPlayer({ mode: (e.currentTarget as HTMLSelectElement).value as PlayerState['mode'] })}
      >
        {playModes.map((m) => (
          <option key={m.value} value={m.value}>
            {m.text}
          </option>
        ))}
      </select>
      <CommandButton id="sound.loop" label={<Icon name="loop" />} title="Play looped" on={player.looping} />
      <CommandButton id="sound.metronome" label={<Icon name="metronome" />} title="Metronome" on={player.metronome} />
      <CommandButton id="sound.countIn" label={<Icon name="countIn" />} title="Count down" on={player.countIn} />
      <label class="speed" data-tip="Playback speed">
        ×
        <select
          class="tb-select"
          aria-label="Playback speed"
          value={String(player.speed)}
          onChange={(e) => setSpeed(Number((e.currentTarget as HTMLSelectElement).value))}
        >
          {speeds.map((s) => (
            <option key={s} value={String(s)}>
              {s}
            </option>
          ))}
        </select>
      </label>
      <CommandButton id="bar.tempo" label={tempo} title="Tempo from this bar" className="text num" />
      <OutputSelect />
      <PlayRecordingButton />
      <RecordControls />
    </div>
  );
}

export function Toolbar() {
  const doc = useEditorDoc(editorDoc, { movesAfterFrame: true });
  const player = useApp((s) => s.player);
  const view = useApp((s) => s.view);
  const page = view.layout === 'page';
  return (
    <div class="toolbar" role="toolbar">
      <div class="group files">
        <CommandButton id="file.new" label={<Icon name="newFile" />} title="New" />
        <OpenSplitButton />
        <CommandButton id="file.save" label={<Icon name="save" />} title="Save" />
      </div>
      <div class="group history">
        <CommandButton id="edit.undo" label={<Icon name="undo" />} title="Undo" />
        <CommandButton id="edit.redo" label={<Icon name="redo" />} title="Redo" />
      </div>
      <Durations />
      <BarGroup />
      <Playback player={player} tempo={`♩= ${tempoAt(doc.score, doc.cursor.bar)}`} />
      <div class="group right">
        <CommandButton id="view.fretboard" label={<Icon name="fretboard" />} title="Show the fretboard" on={view.instrument === 'fretboard'} />
        <CommandButton id="view.keyboard" label={<Icon name="keyboard" />} title="Show the keyboard" on={view.instrument === 'keyboard'} />
        <CommandButton id="view.drums" label={<Icon name="drums" />} title="Show the drum map" on={view.instrument === 'drums'} />
        <CommandButton id="view.multitrack" label={<Icon name="tracks" />} title="Multitrack view" on={view.multitrack} />
        <CommandButton id="view.standard" label={<Icon name="notation" />} title="Standard notation" on={view.standardNotation} />
        <CommandButton
          id={page ? 'view.horizontal' : 'view.vertical'}
          label={page ? '⇅' : '⇆'}
          title="Vertical / horizontal scrolling"
          className="scroll-toggle"
        />
        <CommandButton id="view.zoomOut" label={<Icon name="zoomOut" />} title="Zoom Out" />
        <span class="zoom">{zoomText(view.zoom)}</span>
        <CommandButton id="view.zoomIn" label={<Icon name="zoomIn" />} title="Zoom In" />
        <CommandButton id="options.preferences" label={<Icon name="settings" />} title="Preferences: themes, sound, display" />
      </div>
    </div>
  );
}
