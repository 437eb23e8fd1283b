import { model } from '@coderline/alphatab';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { editorDoc } from '../editor/editorDoc';
import { at, noteAt, linkedTex } from '../testing/opsTestKit';
import { stringsDiffer } from '../editor/clipboard';
import { loadingText, setLooping } from '../sound/player';
import { commandById, commands, runCommand } from './commands';
import { defaultKeymap } from '../base/keymap';
import { barMenuItems, menuBar, selectionMenuItems } from './menus';
import { appState, appStore, defaultPlayer, defaultView } from '../base/store';

const bridge = vi.hoisted(() => ({
  askConfirm: vi.fn(async () => true),
  showError: vi.fn(async () => {}),
}));
vi.mock('../base/bridge', async (original) => ({ ...(await original<object>()), ...bridge }));

const flows = vi.hoisted(() => ({ openWithDialog: vi.fn(async () => {}), newDocument: vi.fn(async () => {}), quitApp: vi.fn(async () => {}) }));
vi.mock('../files/flows', async (original) => ({ ...(await original<object>()), ...flows }));

function reset(score: model.Score): void {
  editorDoc.load(score);
  editorDoc.clip = null;
  editorDoc.beatClip = null;
  appStore.setState({ dialog: null, message: '', menu: null, view: { ...defaultView }, player: { ...defaultPlayer } });
  vi.clearAllMocks();
}

const say = () => appState().message;
const undoDepth = () => editorDoc.history.undoStack.length;

// id and label of every command, in registry order
const table: [string, string][] = [
  ['file.new', 'New'], ['file.newFromTemplate', 'New from Template…'], ['file.open', 'Open…'],
  ['file.recent', 'Open Recent…'], ['file.save', 'Save'], ['file.saveAs', 'Save As…'],
  ['file.saveTemplate', 'Save as Template…'], ['file.scoreInfo', 'Score Information…'],
  ['file.importMidi', 'Import MIDI…'], ['file.exportMidi', 'Export MIDI…'], ['file.print', 'Print…'],
  ['file.quit', 'Quit'],
  ['edit.undo', 'Undo'], ['edit.redo', 'Redo'], ['edit.cut', 'Cut'], ['edit.copy', 'Copy'], ['edit.paste', 'Paste'],
  ['edit.deleteSelection', 'Delete Selection'], ['edit.selectAll', 'Select All'],
  ['nav.right', 'Next Beat'], ['nav.left', 'Previous Beat'], ['nav.up', 'String Up'], ['nav.down', 'String Down'],
  ['nav.barStart', 'First Beat of the Bar'], ['nav.barEnd', 'Last Beat of the Bar'], ['nav.trackEnd', 'End of the Track'],
  ['track.first', 'First Track'], ['track.prev', 'Previous Track'], ['track.next', 'Next Track'],
  ['track.last', 'Last Track'], ['track.properties', 'Track Properties…'], ['track.add', 'Add Track…'],
  ['track.delete', 'Delete Track'],
  ['bar.first', 'First Bar (Start of the Track)'], ['bar.prev', 'Previous Bar'], ['bar.next', 'Next Bar'],
  ['bar.last', 'Last Bar'], ['bar.insert', 'Insert Bar'], ['bar.delete', 'Delete Bar'], ['bar.cut', 'Cut Bars…'],
  ['bar.copy', 'Copy Bars…'], ['bar.paste', 'Paste Bars…'], ['bar.clear', 'Clear Bars…'],
  ['bar.keySig', 'Key Signature…'], ['bar.timeSig', 'Time Signature…'], ['bar.repeatOpen', 'Repeat Open'],
  ['bar.altEndings', 'Alternate Endings…'], ['bar.repeatClose', 'Repeat Close…'], ['bar.doubleBar', 'Double Bar'],
  ['bar.tempo', 'Tempo…'],
  ['note.insertBeat', 'Insert a Beat'], ['note.deleteBeat', 'Delete the Beat'],
  ['note.deleteNote', 'Delete the Note (on a Rest: the Rest)'], ['note.backspace', 'Delete the Beat and Go Left'],
  ['note.copyBeatToEnd', 'Copy Beat at the End'], ['note.tieBeat', 'Tie Beat'], ['note.tieNote', 'Tie Note'],
  ['note.rest', 'Rest'], ['note.durShorter', 'Beat Duration ÷ 2'], ['note.durLonger', 'Beat Duration × 2'],
  ['note.dot', 'Dotted'], ['note.triplet', 'Triplet'], ['note.chord', 'Chord…'], ['note.text', 'Text…'],
  ['note.mixTable', 'Mix Table Change (Tempo)…'], ['note.semitoneUp', 'Up one Semitone'],
  ['note.semitoneDown', 'Down one Semitone'], ['note.stringUp', 'Shift Up (string above)'],
  ['note.stringDown', 'Shift Down (string below)'],
  ['fx.brushUp', 'Upstroke'], ['fx.brushDown', 'Downstroke'], ['fx.pickUp', 'Pickstroke Up'],
  ['fx.pickDown', 'Pickstroke Down'], ['fx.dead', 'Dead Note'], ['fx.grace', 'Grace Note'], ['fx.ghost', 'Ghost Note'],
  ['fx.accent', 'Accentuated Note'], ['fx.letRing', 'Let Ring'], ['fx.harmonic', 'Natural Harmonic'],
  ['fx.harmonicDialog', 'Harmonics…'], ['fx.bendDialog', 'Bend…'], ['fx.hammer', 'Hammer On / Pull Off'],
  ['fx.bend', 'Bend (Full Tone)'], ['fx.slide', 'Shift Slide'], ['fx.legatoSlide', 'Legato Slide'],
  ['fx.vibrato', 'Vibrato'], ['fx.wideVibrato', 'Wide Vibrato'], ['fx.palmMute', 'Palm Mute'],
  ['fx.staccato', 'Staccato'], ['fx.tapping', 'Tapping'], ['fx.slap', 'Slapping (Bass)'], ['fx.pop', 'Popping (Bass)'],
  ['fx.fadeIn', 'Fade In'],
  ['marker.insert', 'Marker…'], ['marker.prev', 'Previous Marker'], ['marker.next', 'Next Marker'],
  ['select.left', 'Extend Selection Left'], ['select.right', 'Extend Selection Right'],
  ['sound.playStop', 'Play / Stop'], ['sound.modeCursor', 'Play from the Current Position'],
  ['sound.modeStart', 'Play from the Beginning'], ['sound.modeBar', 'Play the Current Bar'],
  ['sound.loop', 'Play Looped'], ['sound.metronome', 'Metronome'], ['sound.countIn', 'Count Down'],
  ['sound.outSystem', 'Output: System MIDI Synthesizer'], ['sound.outBuiltin', 'Output: Built-in Synthesizer (SoundFont)'],
  ['sound.audioTrack', 'Audio Track…'], ['sound.playRecording', 'Play the Recording'],
  ['sound.guitarInput', 'Guitar Input…'], ['sound.recordGuitar', 'Record from Guitar'],
  ['sound.playEdited', 'Playback during Editing'], ['sound.speedTrainer', 'Loop Current Bar (Trainer)'],
  ['view.multitrack', 'Multitrack View'], ['view.vertical', 'Vertical Scrolling'],
  ['view.horizontal', 'Horizontal Scrolling'], ['view.standard', 'Standard Notation'], ['view.zoomIn', 'Zoom In'],
  ['view.zoomOut', 'Zoom Out'], ['view.letRing', 'Show Let Ring Notes'], ['view.fretboard', 'Fretboard'],
  ['view.keyboard', 'Keyboard'], ['view.drums', 'Drum Map'],
  ['options.preferences', 'Preferences…'],
  ['tools.scales', 'Scales…'], ['tools.transpose', 'Transpose…'], ['tools.barCheck', 'Check Bar Duration'],
  ['help.shortcuts', 'Keyboard Shortcuts'], ['help.about', 'About Quorvalin'],
];

const groups = ['file', 'edit', 'nav', 'track', 'bar', 'note', 'fx', 'marker', 'select', 'sound', 'view', 'options', 'tools', 'help'];

describe('the registry', () => {
  it('holds the 129 commands with their ids and labels in order', () => {
    expect(commands.map((c) => [c.id, c.label])).toEqual(table);
    expect(table).toHaveLength(129);
    expect(commandById.size).toBe(129);
  });

  it('runs the 14 groups in their order, each group in one run', () => {
    const runs = commands.map((c) => c.id.split('.')[0]).filter((g, i, all) => g !== all[i - 1]);
    expect(runs).toEqual(groups);
    for (const c of commands) expect(c.id).toMatch(/^[a-z]+\.[a-z][a-zA-Z]*$/);
  });

  it('gives check marks to the switches and to nothing that only acts', () => {
    const checked = commands.filter((c) => c.checked).map((c) => c.id);
    expect(checked).toHaveLength(46);
    for (const id of ['edit.undo', 'fx.grace', 'sound.playStop', 'view.zoomIn', 'note.mixTable']) expect(checked).not.toContain(id);
  });
});

describe('menus and key map refer to registered commands', () => {
  it.each([
    ['File', 12, 4], ['Edit', 10, 2], ['Track', 7, 1], ['Bar', 19, 3], ['Note', 23, 5], ['Effects', 20, 2],
    ['Markers', 3, 0], ['Sound', 15, 6], ['View', 9, 3], ['Tools', 3, 0], ['Options', 1, 0], ['Help', 2, 0],
  ])('%s holds %i items and %i separators', (title, items, separators) => {
    const menu = menuBar.find((m) => m.title === title)!;
    expect(menu.items.filter((i) => i !== '-')).toHaveLength(items);
    expect(menu.items.filter((i) => i === '-')).toHaveLength(separators);
  });

  it('lists every command but the eight key-only ones, and nothing unknown', () => {
    const listed = new Set(menuBar.flatMap((m) => m.items).filter((i) => i !== '-'));
    for (const id of [...listed, ...barMenuItems, ...selectionMenuItems]) if (id !== '-') expect(commandById.has(id), id).toBe(true);
    const unlisted = commands.map((c) => c.id).filter((id) => !listed.has(id));
    expect(unlisted).toEqual(['nav.right', 'nav.left', 'nav.up', 'nav.down', 'nav.barStart', 'select.left', 'select.right', 'view.letRing']);
    expect(listed.size).toBe(121);
  });

  it('binds 79 commands with 102 combos, none twice', () => {
    const ids = Object.keys(defaultKeymap);
    const combos = Object.values(defaultKeymap).flat();
    expect(ids).toHaveLength(79);
    expect(combos).toHaveLength(102);
    expect(new Set(combos).size).toBe(102);
    for (const id of ids) expect(commandById.has(id), id).toBe(true);
  });
});

describe('command actions', () => {
  beforeEach(() => reset(linkedTex('5.3.4 7.3.4 r.4 r.4 | 3.2.4 r.2 | r.1 | r.1')));

  it('an unknown id does nothing', () => {
    const version = editorDoc.version;
    runCommand('no.suchCommand');
    expect(editorDoc.version).toBe(version);
    expect(say()).toBe('');
  });

  it('a note effect off a note says so and records nothing; a beat effect on a rest still acts', () => {
    editorDoc.setCursor(at(0, 2, 4));
    runCommand('fx.dead');
    expect(say()).toBe('Put the cursor on a note first.');
    expect(undoDepth()).toBe(0);
    runCommand('fx.brushUp');
    expect(editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats[2].brushType).toBe(model.BrushType.BrushUp);
    expect(commandById.get('fx.brushUp')!.checked!()).toBe(true);
    expect(commandById.get('fx.dead')!.checked!()).toBe(false);
  });

  it('hammer-on: set and removed silently before a later note, refused on the last note', () => {
    editorDoc.setCursor(at(0, 0, 4));
    runCommand('fx.hammer');
    expect(noteAt(editorDoc.score, at(0, 0, 4))!.isHammerPullOrigin).toBe(true);
    expect(say()).toBe('');
    runCommand('fx.hammer');
    expect(noteAt(editorDoc.score, at(0, 0, 4))!.isHammerPullOrigin).toBe(false);
    expect(say()).toBe('');
    editorDoc.setCursor(at(1, 0, 5));
    runCommand('fx.hammer');
    expect(say()).toBe('A hammer-on / pull-off needs a following note on the same string.');
    expect(noteAt(editorDoc.score, at(1, 0, 5))!.isHammerPullOrigin).toBe(false);
  });

  it('Copy with selection mode off opens Copy Bars even over a selection; on, without selection, too', () => {
    editorDoc.extendTo(at(0, 1, 4));
    runCommand('edit.copy');
    expect(appState().dialog).toBe('copyBars');
    appState().openDialog(null);
    appState().setView({ selection: true });
    editorDoc.clearSelection();
    runCommand('edit.copy');
    expect(appState().dialog).toBe('copyBars');
  });

  it('Copy and Paste of selected beats with selection mode on', () => {
    appState().setView({ selection: true });
    editorDoc.setCursor(at(0, 0, 4));
    editorDoc.extendTo(at(0, 1, 4));
    runCommand('edit.copy');
    expect(say()).toBe('Copied the selected beats.');
    editorDoc.setCursor(at(2, 0, 4));
    runCommand('edit.paste');
    expect(bridge.showError).not.toHaveBeenCalled();
    expect(editorDoc.score.tracks[0].staves[0].bars[2].voices[0].beats.map((b) => b.notes[0]?.fret)).toEqual([5, 7, undefined]);
  });

  it('pasting six-string beats on a seven-string track shows the error box and changes nothing', () => {
    const score = linkedTex('\\track "A" 5.3.4 7.3.4 r.2 \\track "B" \\staff \\tuning (E4 B3 G3 D3 A2 E2 B1) r.1');
    reset(score);
    appState().setView({ selection: true });
    editorDoc.extendTo(at(0, 1, 4));
    editorDoc.copySelection();
    editorDoc.gotoTrack(1);
    const version = editorDoc.revision;
    runCommand('edit.paste');
    expect(bridge.showError).toHaveBeenCalledWith(stringsDiffer);
    expect(editorDoc.revision).toBe(version);
  });

  it.each([
    ['bar.paste', 'Nothing to paste: copy bars first.'],
    ['edit.paste', 'Nothing to paste: copy bars first.'],
    ['edit.deleteSelection', 'Nothing is selected.'],
    ['edit.selectAll', 'Turn on selection in Options → Preferences → Editing.'],
    ['view.letRing', 'Let ring notes are always shown.'],
  ])('%s answers "%s" and opens nothing', (id, text) => {
    runCommand(id);
    expect(say()).toBe(text);
    expect(appState().dialog).toBeNull();
  });

  it('Extend Selection Left with selection mode off goes to the previous marker bar, or stays', () => {
    reset(linkedTex('\\section "A" r.1 | r.1 | \\section "B" r.1 | r.1'));
    editorDoc.gotoBar(3);
    runCommand('select.left');
    expect(editorDoc.cursor.bar).toBe(2);
    expect(editorDoc.selection).toBeNull();
    editorDoc.gotoBar(0);
    runCommand('select.left');
    expect(editorDoc.cursor.bar).toBe(0);
  });

  it.each([
    ['view.zoomIn', 2, 2],
    ['view.zoomOut', 0.5, 0.5],
    ['view.zoomIn', 0.7, 0.8],
    ['view.zoomOut', 1.3, 1.2],
    ['view.zoomIn', 'abc', 1.1],
    ['view.zoomOut', null, 0.9],
  ])('%s from %s gives %s', (id, from, to) => {
    appState().setView({ zoom: from as number });
    runCommand(id);
    expect(appState().view.zoom).toBe(to);
  });

  it('instrument commands show, hide and switch the panel', () => {
    runCommand('view.fretboard');
    expect(appState().view.instrument).toBe('fretboard');
    expect(commandById.get('view.fretboard')!.checked!()).toBe(true);
    runCommand('view.fretboard');
    expect(appState().view.instrument).toBe('none');
    runCommand('view.fretboard');
    runCommand('view.keyboard');
    expect(appState().view.instrument).toBe('keyboard');
  });

  it('Play the Recording without a recording opens the Audio Track dialog', () => {
    runCommand('sound.playRecording');
    expect(appState().dialog).toBe('audioTrack');
  });

  it('the trainer switches to bar mode and looping, then plays (here: no sound yet)', () => {
    runCommand('sound.speedTrainer');
    expect(appState().player.mode).toBe('bar');
    expect(appState().player.looping).toBe(true);
    expect(say()).toBe(loadingText);
  });

  it.each([
    ['cursor', false],
    ['start', true],
  ] as const)('after the trainer has played, the stop puts back mode %s and looping %s', (mode, looping) => {
    appState().setPlayer({ mode });
    setLooping(looping);
    runCommand('sound.speedTrainer');
    appState().setPlayer({ playing: true });
    expect([appState().player.mode, appState().player.looping]).toEqual(['bar', true]);
    appState().setPlayer({ playing: false });
    expect([appState().player.mode, appState().player.looping]).toEqual([mode, looping]);
    // a later stop of plain playback changes nothing
    appState().setPlayer({ mode: 'bar', playing: true });
    appState().setPlayer({ playing: false });
    expect(appState().player.mode).toBe('bar');
  });

  it('Import MIDI runs the flow of Open', () => {
    runCommand('file.open');
    runCommand('file.importMidi');
    expect(flows.openWithDialog).toHaveBeenCalledTimes(2);
  });

  it('Quit and Ctrl+Q go through the quit flow of the close button', () => {
    runCommand('file.quit');
    expect(flows.quitApp).toHaveBeenCalledTimes(1);
    expect(defaultKeymap['file.quit']).toEqual(['Mod+KeyQ']);
    expect(menuBar[0].items.at(-1)).toBe('file.quit');
  });

  it('note dialogs open on a note only', () => {
    editorDoc.setCursor(at(0, 2, 4));
    runCommand('fx.bendDialog');
    expect(appState().dialog).toBeNull();
    expect(say()).toBe('Put the cursor on a note first.');
    editorDoc.setCursor(at(0, 0, 4));
    runCommand('fx.bendDialog');
    expect(appState().dialog).toBe('bend');
  });

  it('bar marks show their check marks', () => {
    const marks = ['bar.repeatOpen', 'bar.doubleBar'];
    for (const id of marks) expect(commandById.get(id)!.checked!()).toBe(false);
    for (const id of marks) runCommand(id);
    for (const id of marks) expect(commandById.get(id)!.checked!()).toBe(true);
    expect(commandById.get('bar.repeatClose')!.checked!()).toBe(false);
  });
});

describe('Delete Track', () => {
  const twoTracks = () => linkedTex('\\track "Lead" 5.3.4 r.2. \\track "Rhythm" 3.2.4 r.2. \\track "Bass" r.1');

  it('refuses on a one-track score without asking', () => {
    reset(linkedTex('r.1'));
    runCommand('track.delete');
    expect(say()).toBe('A score needs at least one track.');
    expect(bridge.askConfirm).not.toHaveBeenCalled();
  });

  it('Cancel leaves score and undo history as they were', async () => {
    reset(twoTracks());
    bridge.askConfirm.mockResolvedValueOnce(false);
    runCommand('track.delete');
    await vi.waitFor(() => expect(bridge.askConfirm).toHaveBeenCalledWith('Delete track "Lead"?', 'Delete', 'Cancel'));
    await Promise.resolve();
    expect(editorDoc.score.tracks.map((t) => t.name)).toEqual(['Lead', 'Rhythm', 'Bass']);
    expect(undoDepth()).toBe(0);
  });

  it('deletes the track it asked about, although the cursor moved meanwhile', async () => {
    reset(twoTracks());
    let answer!: (ok: boolean) => void;
    bridge.askConfirm.mockImplementationOnce(() => new Promise((r) => (answer = r)));
    editorDoc.gotoTrack(1);
    runCommand('track.delete');
    expect(bridge.askConfirm).toHaveBeenCalledWith('Delete track "Rhythm"?', 'Delete', 'Cancel');
    editorDoc.gotoTrack(2);
    answer(true);
    await vi.waitFor(() => expect(editorDoc.score.tracks.map((t) => t.name)).toEqual(['Lead', 'Bass']));
    // the cursor stays on the track it was on
    expect(editorDoc.score.tracks[editorDoc.cursor.track].name).toBe('Bass');
    expect(undoDepth()).toBe(1);
  });

  it('deletes nothing when the asked track is gone by the time of the answer', async () => {
    reset(twoTracks());
    let answer!: (ok: boolean) => void;
    bridge.askConfirm.mockImplementationOnce(() => new Promise((r) => (answer = r)));
    runCommand('track.delete');
    editorDoc.load(twoTracks());
    answer(true);
    await new Promise((r) => setTimeout(r, 0));
    expect(editorDoc.score.tracks).toHaveLength(3);
    expect(undoDepth()).toBe(0);
  });
});
