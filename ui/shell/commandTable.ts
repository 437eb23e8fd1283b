// Every named action of the editor, one row per command, in menu-table order.
// The key map, menus, toolbar and context menu refer to these by id.
import { model } from '@coderline/alphatab';
import { editorDoc } from '../editor/editorDoc';
import { deleteBarRange, insertBar, toggleDoubleBar, toggleRepeatOpen } from '../editor/barOps';
import { backspaceBeat, copyBeatToEnd, deleteBeat, deleteNoteOrRest, insertBeat, toggleGrace } from '../editor/beatOps';
import { stepDuration, toggleDot, toggleTriplet } from '../editor/durationOps';
import { beatEffects, noteEffects } from '../editor/effectOps';
import { makeRest, shiftSemitone, shiftString, tieBeat, tieNote } from '../editor/noteOps';
import { newDocument, openWithDialog, quitApp } from '../files/flows';
import { printScore } from '../score/print';
import { exportMidiFile, saveDocument } from '../files/scoreFiles';
import { inputStore } from '../guitar/stores';
import { toggleTake } from '../guitar/take';
import { selectOutput } from '../sound/outputChoice';
import { enableAudioTrack } from '../sound/backingTrack';
import { audioTrackBytes, audioTrackPlaying } from '../sound/audioTrackState';
import { playStop, setCountIn, setLooping, setMetronome } from '../sound/player';
import {
  type Command,
  beatIs,
  copiedMessage,
  deleteTrackCommand,
  dialogCommand,
  flipView,
  hammerCommand,
  letRingText,
  masterBarIs,
  noteDialog,
  noteIs,
  noteOp,
  nothingSelectedText,
  copyBarsFirstText,
  pasteCommand,
  playerIs,
  registerCommands,
  runCommand,
  runOp,
  selectionActive,
  selectionOffText,
  setPlayer,
  toggleInstrument,
  viewIs,
  zoomBy,
} from './commandKit';
import { type PlayerState, appState, appStore } from '../base/store';

const { BrushType, PickStroke, AccentuationType, HarmonicType, SlideOutType, VibratoType, FadeType } = model;
const doc = editorDoc;
const say = (text: string) => appState().say(text);
const lastBar = () => doc.score.masterBars.length - 1;

// The trainer's bar mode and looping last while it plays; once playback ends
// the mode and looping set before it come back.
let beforeTrainer: { mode: PlayerState['mode']; looping: boolean } | null = null;
appStore.subscribe((s, prev) => {
  if (!beforeTrainer || !prev.player.playing || s.player.playing) return;
  const { mode, looping } = beforeTrainer;
  beforeTrainer = null;
  appState().setPlayer({ mode });
  setLooping(looping);
});
const selectionOn = () => appState().view.selection === true;

export const commands: readonly Command[] = [
  { id: 'file.new', label: 'New', run: () => newDocument() },
  { id: 'file.newFromTemplate', label: 'New from Template…', run: () => appState().setStart(true, true) },
  { id: 'file.open', label: 'Open…', run: () => openWithDialog() },
  { id: 'file.recent', label: 'Open Recent…', run: dialogCommand('recent') },
  { id: 'file.save', label: 'Save', run: () => saveDocument() },
  { id: 'file.saveAs', label: 'Save As…', run: () => saveDocument(true) },
  { id: 'file.saveTemplate', label: 'Save as Template…', run: dialogCommand('saveTemplate') },
  { id: 'file.scoreInfo', label: 'Score Information…', run: dialogCommand('scoreInfo') },
  { id: 'file.importMidi', label: 'Import MIDI…', run: () => openWithDialog() },
  { id: 'file.exportMidi', label: 'Export MIDI…', run: () => exportMidiFile() },
  { id: 'file.print', label: 'Print…', run: () => printScore() },
  { id: 'file.quit', label: 'Quit', run: () => quitApp() },

  { id: 'edit.undo', label: 'Undo', run: () => doc.undo() },
  { id: 'edit.redo', label: 'Redo', run: () => doc.redo() },
  { id: 'edit.cut', label: 'Cut', run: () => (selectionActive() ? doc.cutSelection() : runCommand('bar.cut')) },
  {
    id: 'edit.copy',
    label: 'Copy',
    run: () => {
      if (!selectionActive()) return runCommand('bar.copy');
      doc.copySelection();
      say(copiedMessage());
    },
  },
  { id: 'edit.paste', label: 'Paste', run: pasteCommand },
  {
    id: 'edit.deleteSelection',
    label: 'Delete Selection',
    run: () => (selectionActive() ? doc.deleteSelection() : say(nothingSelectedText)),
  },
  { id: 'edit.selectAll', label: 'Select All', run: () => (selectionOn() ? doc.selectAll() : say(selectionOffText)) },

  { id: 'nav.right', label: 'Next Beat', run: () => doc.right() },
  { id: 'nav.left', label: 'Previous Beat', run: () => doc.left() },
  { id: 'nav.up', label: 'String Up', run: () => doc.up() },
  { id: 'nav.down', label: 'String Down', run: () => doc.down() },
  { id: 'nav.barStart', label: 'First Beat of the Bar', run: () => doc.barStart() },
  { id: 'nav.barEnd', label: 'Last Beat of the Bar', run: () => doc.barEnd() },
  {
    id: 'nav.trackEnd',
    label: 'End of the Track',
    run: () => {
      doc.gotoBar(lastBar());
      doc.barEnd();
    },
  },

  { id: 'track.first', label: 'First Track', run: () => doc.gotoTrack(0) },
  { id: 'track.prev', label: 'Previous Track', run: () => doc.gotoTrack(doc.cursor.track - 1) },
  { id: 'track.next', label: 'Next Track', run: () => doc.gotoTrack(doc.cursor.track + 1) },
  { id: 'track.last', label: 'Last Track', run: () => doc.gotoTrack(doc.score.tracks.length - 1) },
  { id: 'track.properties', label: 'Track Properties…', run: dialogCommand('trackProps') },
  { id: 'track.add', label: 'Add Track…', run: dialogCommand('addTrack') },
  { id: 'track.delete', label: 'Delete Track', run: deleteTrackCommand },

  { id: 'bar.first', label: 'First Bar (Start of the Track)', run: () => doc.gotoBar(0) },
  { id: 'bar.prev', label: 'Previous Bar', run: () => doc.gotoBar(doc.cursor.bar - 1) },
  { id: 'bar.next', label: 'Next Bar', run: () => doc.gotoBar(doc.cursor.bar + 1) },
  { id: 'bar.last', label: 'Last Bar', run: () => doc.gotoBar(lastBar()) },
  { id: 'bar.insert', label: 'Insert Bar', run: () => runOp(insertBar) },
  { id: 'bar.delete', label: 'Delete Bar', run: () => runOp(deleteBarRange(doc.cursor.bar, doc.cursor.bar)) },
  { id: 'bar.cut', label: 'Cut Bars…', run: dialogCommand('cutBars') },
  { id: 'bar.copy', label: 'Copy Bars…', run: dialogCommand('copyBars') },
  {
    id: 'bar.paste',
    label: 'Paste Bars…',
    run: () => (doc.clip ? appState().openDialog('pasteBars') : say(copyBarsFirstText)),
  },
  { id: 'bar.clear', label: 'Clear Bars…', run: dialogCommand('clearBars') },
  { id: 'bar.keySig', label: 'Key Signature…', run: dialogCommand('keySig') },
  { id: 'bar.timeSig', label: 'Time Signature…', run: dialogCommand('timeSig') },
  {
    id: 'bar.repeatOpen',
    label: 'Repeat Open',
    run: () => runOp(toggleRepeatOpen),
    checked: masterBarIs((mb) => mb.isRepeatStart),
  },
  { id: 'bar.altEndings', label: 'Alternate Endings…', run: dialogCommand('altEndings') },
  {
    id: 'bar.repeatClose',
    label: 'Repeat Close…',
    run: dialogCommand('repeatClose'),
    checked: masterBarIs((mb) => mb.isRepeatEnd),
  },
  {
    id: 'bar.doubleBar',
    label: 'Double Bar',
    run: () => runOp(toggleDoubleBar),
    checked: masterBarIs((mb) => mb.isDoubleBar),
  },
  { id: 'bar.tempo', label: 'Tempo…', run: dialogCommand('tempo') },

  { id: 'note.insertBeat', label: 'Insert a Beat', run: () => runOp(insertBeat) },
  { id: 'note.deleteBeat', label: 'Delete the Beat', run: () => runOp(deleteBeat) },
  {
    id: 'note.deleteNote',
    label: 'Delete the Note (on a Rest: the Rest)',
    run: () => (selectionActive() ? doc.deleteSelection() : runOp(deleteNoteOrRest)),
  },
  {
    id: 'note.backspace',
    label: 'Delete the Beat and Go Left',
    run: () => (selectionActive() ? doc.deleteSelection() : runOp(backspaceBeat)),
  },
  { id: 'note.copyBeatToEnd', label: 'Copy Beat at the End', run: () => runOp(copyBeatToEnd) },
  { id: 'note.tieBeat', label: 'Tie Beat', run: () => runOp(tieBeat) },
  { id: 'note.tieNote', label: 'Tie Note', run: () => runOp(tieNote), toggle: true },
  { id: 'note.rest', label: 'Rest', run: () => runOp(makeRest) },
  { id: 'note.durShorter', label: 'Beat Duration ÷ 2', run: () => runOp(stepDuration(true)) },
  { id: 'note.durLonger', label: 'Beat Duration × 2', run: () => runOp(stepDuration(false)) },
  { id: 'note.dot', label: 'Dotted', run: () => runOp(toggleDot), checked: beatIs((b) => b.dots > 0) },
  {
    id: 'note.triplet',
    label: 'Triplet',
    run: () => runOp(toggleTriplet),
    checked: beatIs((b) => b.tupletNumerator === 3),
  },
  { id: 'note.chord', label: 'Chord…', run: dialogCommand('chord') },
  { id: 'note.text', label: 'Text…', run: dialogCommand('text') },
  { id: 'note.mixTable', label: 'Mix Table Change (Tempo)…', run: dialogCommand('tempo') },
  { id: 'note.semitoneUp', label: 'Up one Semitone', run: noteOp(shiftSemitone(1)) },
  { id: 'note.semitoneDown', label: 'Down one Semitone', run: noteOp(shiftSemitone(-1)) },
  { id: 'note.stringUp', label: 'Shift Up (string above)', run: noteOp(shiftString(1)) },
  { id: 'note.stringDown', label: 'Shift Down (string below)', run: noteOp(shiftString(-1)) },

  {
    id: 'fx.brushUp',
    label: 'Upstroke',
    run: noteOp(beatEffects.brushUp, false),
    checked: beatIs((b) => b.brushType === BrushType.BrushUp),
  },
  {
    id: 'fx.brushDown',
    label: 'Downstroke',
    run: noteOp(beatEffects.brushDown, false),
    checked: beatIs((b) => b.brushType === BrushType.BrushDown),
  },
  {
    id: 'fx.pickUp',
    label: 'Pickstroke Up',
    run: noteOp(beatEffects.pickUp, false),
    checked: beatIs((b) => b.pickStroke === PickStroke.Up),
  },
  {
    id: 'fx.pickDown',
    label: 'Pickstroke Down',
    run: noteOp(beatEffects.pickDown, false),
    checked: beatIs((b) => b.pickStroke === PickStroke.Down),
  },
  { id: 'fx.dead', label: 'Dead Note', run: noteOp(noteEffects.dead), checked: noteIs((n) => n.isDead) },
  { id: 'fx.grace', label: 'Grace Note', run: noteOp(toggleGrace), toggle: true },
  { id: 'fx.ghost', label: 'Ghost Note', run: noteOp(noteEffects.ghost), checked: noteIs((n) => n.isGhost) },
  {
    id: 'fx.accent',
    label: 'Accentuated Note',
    run: noteOp(noteEffects.accent),
    checked: noteIs((n) => n.accentuated === AccentuationType.Normal),
  },
  { id: 'fx.letRing', label: 'Let Ring', run: noteOp(noteEffects.letRing), checked: noteIs((n) => n.isLetRing) },
  {
    id: 'fx.harmonic',
    label: 'Natural Harmonic',
    run: noteOp(noteEffects.harmonic),
    checked: noteIs((n) => n.harmonicType === HarmonicType.Natural),
  },
  { id: 'fx.harmonicDialog', label: 'Harmonics…', run: noteDialog('harmonic'), checked: noteIs((n) => n.isHarmonic) },
  { id: 'fx.bendDialog', label: 'Bend…', run: noteDialog('bend'), checked: noteIs((n) => n.hasBend) },
  { id: 'fx.hammer', label: 'Hammer On / Pull Off', run: hammerCommand, checked: noteIs((n) => n.isHammerPullOrigin) },
  { id: 'fx.bend', label: 'Bend (Full Tone)', run: noteOp(noteEffects.bend), checked: noteIs((n) => n.hasBend) },
  {
    id: 'fx.slide',
    label: 'Shift Slide',
    run: noteOp(noteEffects.slide),
    checked: noteIs((n) => n.slideOutType === SlideOutType.Shift),
  },
  {
    id: 'fx.legatoSlide',
    label: 'Legato Slide',
    run: noteOp(noteEffects.legatoSlide),
    checked: noteIs((n) => n.slideOutType === SlideOutType.Legato),
  },
  {
    id: 'fx.vibrato',
    label: 'Vibrato',
    run: noteOp(noteEffects.vibrato),
    checked: noteIs((n) => n.vibrato === VibratoType.Slight),
  },
  {
    id: 'fx.wideVibrato',
    label: 'Wide Vibrato',
    run: noteOp(noteEffects.wideVibrato),
    checked: noteIs((n) => n.vibrato === VibratoType.Wide),
  },
  { id: 'fx.palmMute', label: 'Palm Mute', run: noteOp(noteEffects.palmMute), checked: noteIs((n) => n.isPalmMute) },
  { id: 'fx.staccato', label: 'Staccato', run: noteOp(noteEffects.staccato), checked: noteIs((n) => n.isStaccato) },
  { id: 'fx.tapping', label: 'Tapping', run: noteOp(beatEffects.tap, false), checked: beatIs((b) => b.tap) },
  { id: 'fx.slap', label: 'Slapping (Bass)', run: noteOp(beatEffects.slap, false), checked: beatIs((b) => b.slap) },
  { id: 'fx.pop', label: 'Popping (Bass)', run: noteOp(beatEffects.pop, false), checked: beatIs((b) => b.pop) },
  {
    id: 'fx.fadeIn',
    label: 'Fade In',
    run: noteOp(beatEffects.fadeIn, false),
    checked: beatIs((b) => b.fade === FadeType.FadeIn),
  },

  { id: 'marker.insert', label: 'Marker…', run: dialogCommand('marker') },
  { id: 'marker.prev', label: 'Previous Marker', run: () => doc.prevMarker() },
  { id: 'marker.next', label: 'Next Marker', run: () => doc.nextMarker() },

  {
    id: 'select.left',
    label: 'Extend Selection Left',
    run: () => (selectionOn() ? doc.selectLeft() : doc.prevMarker()),
  },
  {
    id: 'select.right',
    label: 'Extend Selection Right',
    run: () => (selectionOn() ? doc.selectRight() : doc.nextMarker()),
  },

  { id: 'sound.playStop', label: 'Play / Stop', run: playStop, toggle: true },
  {
    id: 'sound.modeCursor',
    label: 'Play from the Current Position',
    run: setPlayer({ mode: 'cursor' }),
    checked: playerIs('mode', 'cursor'),
  },
  { id: 'sound.modeStart', label: 'Play from the Beginning', run: setPlayer({ mode: 'start' }), checked: playerIs('mode', 'start') },
  { id: 'sound.modeBar', label: 'Play the Current Bar', run: setPlayer({ mode: 'bar' }), checked: playerIs('mode', 'bar') },
  { id: 'sound.loop', label: 'Play Looped', run: () => setLooping(!appState().player.looping), checked: playerIs('looping') },
  {
    id: 'sound.metronome',
    label: 'Metronome',
    run: () => setMetronome(!appState().player.metronome),
    checked: playerIs('metronome'),
  },
  { id: 'sound.countIn', label: 'Count Down', run: () => setCountIn(!appState().player.countIn), checked: playerIs('countIn') },
  {
    id: 'sound.outSystem',
    label: 'Output: System MIDI Synthesizer',
    run: () => selectOutput('system'),
    checked: playerIs('output', 'system'),
  },
  {
    id: 'sound.outBuiltin',
    label: 'Output: Built-in Synthesizer (SoundFont)',
    run: () => selectOutput('builtin'),
    checked: playerIs('output', 'builtin'),
  },
  { id: 'sound.audioTrack', label: 'Audio Track…', run: dialogCommand('audioTrack') },
  {
    id: 'sound.playRecording',
    label: 'Play the Recording',
    run: () => (audioTrackBytes() ? enableAudioTrack(!audioTrackPlaying()) : appState().openDialog('audioTrack')),
    checked: audioTrackPlaying,
  },
  { id: 'sound.guitarInput', label: 'Guitar Input…', run: dialogCommand('guitarInput') },
  {
    id: 'sound.recordGuitar',
    label: 'Record from Guitar',
    run: toggleTake,
    checked: () => inputStore.getState().recording,
  },
  {
    id: 'sound.playEdited',
    label: 'Playback during Editing',
    run: () => appState().setPlayer({ playEdited: !appState().player.playEdited }),
    checked: playerIs('playEdited'),
  },
  {
    id: 'sound.speedTrainer',
    label: 'Loop Current Bar (Trainer)',
    run: () => {
      const p = appState().player;
      if (!p.playing && !beforeTrainer) beforeTrainer = { mode: p.mode, looping: p.looping };
      appState().setPlayer({ mode: 'bar' });
      setLooping(true);
      playStop();
    },
    toggle: true,
  },

  { id: 'view.multitrack', label: 'Multitrack View', run: flipView('multitrack'), checked: viewIs('multitrack') },
  {
    id: 'view.vertical',
    label: 'Vertical Scrolling',
    run: () => appState().setView({ layout: 'page' }),
    checked: viewIs('layout', 'page'),
  },
  {
    id: 'view.horizontal',
    label: 'Horizontal Scrolling',
    run: () => appState().setView({ layout: 'horizontal' }),
    checked: viewIs('layout', 'horizontal'),
  },
  { id: 'view.standard', label: 'Standard Notation', run: flipView('standardNotation'), checked: viewIs('standardNotation') },
  { id: 'view.zoomIn', label: 'Zoom In', run: zoomBy(0.1) },
  { id: 'view.zoomOut', label: 'Zoom Out', run: zoomBy(-0.1) },
  { id: 'view.letRing', label: 'Show Let Ring Notes', run: () => say(letRingText) },
  {
    id: 'view.fretboard',
    label: 'Fretboard',
    run: toggleInstrument('fretboard'),
    checked: viewIs('instrument', 'fretboard'),
  },
  { id: 'view.keyboard', label: 'Keyboard', run: toggleInstrument('keyboard'), checked: viewIs('instrument', 'keyboard') },
  { id: 'view.drums', label: 'Drum Map', run: toggleInstrument('drums'), checked: viewIs('instrument', 'drums') },

  { id: 'options.preferences', label: 'Preferences…', run: dialogCommand('preferences') },

  { id: 'tools.scales', label: 'Scales…', run: dialogCommand('scales') },
  { id: 'tools.transpose', label: 'Transpose…', run: dialogCommand('transpose') },
  { id: 'tools.barCheck', label: 'Check Bar Duration', run: dialogCommand('barCheck') },

  { id: 'help.shortcuts', label: 'Keyboard Shortcuts', run: dialogCommand('shortcuts') },
  { id: 'help.about', label: 'About Quorvalin', run: dialogCommand('about') },
];

registerCommands(commands);
