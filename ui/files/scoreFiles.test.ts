// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { model } from '@coderline/alphatab';
import { editorDoc } from '../editor/editorDoc';
import { newScore } from '../editor/scoreParts';
import { corpusBytes, letRingCases, ringing, tex } from '../testing/editorTesting';
import { appState } from '../base/store';
import { audioTrackBytes, audioTrackStore } from '../sound/audioTrackState';
import { autosaveTick } from './autosave';
import { RECOVERY_KEY, clearRecovery } from './recovery';
import { fake } from '../testing/fakeServices';
import { importMidi } from './midiImport';
import { RECENT_KEY } from './recent';
import { exportBaseName, exportGp, exportMidiFile, fileExtension, lossText, openBytes, openFile, saveDocument } from './scoreFiles';
import { note, program, smf } from '../testing/smfTesting';
import { setBend } from '../editor/effectOps';
import { at, noteAt, run, linkedTex } from '../testing/opsTestKit';
import { type GpLoss } from '../editor/gpLimits';

vi.setConfig({ testTimeout: 30000 });

vi.mock('../base/bridge', async () => (await import('../testing/fakeServices')).bridge);
vi.mock('../base/host', async () => (await import('../testing/fakeServices')).host);
vi.mock('../base/services/fs', async () => (await import('../testing/fakeServices')).fs);
vi.mock('../base/services/path', async () => (await import('../testing/fakeServices')).path);

const gp5 = corpusBytes('guitarpro5/score-info.gp5');
const gp = corpusBytes('guitarpro7/notes.gp');
// a small score carrying the corpus recording and a sync point the file stores in audio frames
const withAudio = await (async () => {
  const s = openBytes('notes.gp', corpusBytes('guitarpro7/notes.gp'));
  s.backingTrack = new model.BackingTrack();
  s.backingTrack.rawAudioFile = corpusBytes('misc/Short.ogg');
  s.applyFlatSyncPoints([{ barIndex: 0, barOccurence: 0, barPosition: 0, millisecondOffset: 1234 }]);
  return exportGp(s);
})();
const recent = () => JSON.parse(localStorage.getItem(RECENT_KEY) ?? '[]').map((e: { path: string }) => e.path);

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  clearRecovery();
  editorDoc.load(newScore());
  appState().setFile('Untitled', null);
  appState().say('');
  audioTrackStore.setState({ name: null, enabled: false });
});

function edit(): void {
  editorDoc.typeDigit(5);
}

describe('reading', () => {
  it.each([
    ['Song.GP5', 'gp5'],
    ['a.b.mid', 'mid'],
    ['README', ''],
  ])('fileExtension(%s) = %s', (name, ext) => expect(fileExtension(name)).toBe(ext));

  it('reads .mid through the MIDI import and gives its tracks clefs by program', () => {
    const bytes = smf([[program(0, 0, 33), ...note(0, 960, 40)], [program(0, 1, 25), ...note(0, 960, 64, 1)]]);
    const s = openBytes('take.mid', bytes);
    expect(s.tracks.map((t) => t.staves[0].bars[0].clef)).toEqual([model.Clef.F4, model.Clef.G2]);
    // the same bytes under another name go to the engine, which has no reader for them
    expect(() => openBytes('take.gp', bytes)).toThrow();
  });

  it('reads any other name by content', () => {
    expect(openBytes('notes.txt', gp).tracks.length).toBeGreaterThan(0);
    expect(() => openBytes('x.gp', new TextEncoder().encode('\0\0garbage that no importer takes\0'))).toThrow(
      'the file is damaged or is not a score file.',
    );
  });
});

describe('openFile', () => {
  it('installs the file, remembering a path only for .gp, and says what it opened', async () => {
    await openFile({ name: 'song.gp5', path: '/m/song.gp5', data: gp5 });
    const s = editorDoc.score;
    expect(appState().message).toBe(`Opened song.gp5: ${s.tracks.length} tracks, ${s.masterBars.length} bars`);
    expect([appState().fileName, appState().filePath, editorDoc.dirty]).toEqual(['song.gp5', null, false]);
    await openFile({ name: 'notes.gp', path: '/m/notes.gp', data: gp });
    expect([appState().fileName, appState().filePath]).toEqual(['notes.gp', '/m/notes.gp']);
    expect(recent()).toEqual(['/m/notes.gp', '/m/song.gp5']);
    expect(appState().message).toBe('Opened notes.gp: 1 tracks, ' + editorDoc.score.masterBars.length + ' bars');
  });

  it.each([
    ['bad.gp', new Uint8Array([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32]), /^Cannot open bad\.gp: \S/],
    ['bad.mid', new TextEncoder().encode('not a MIDI file, only text'), /^Cannot open bad\.mid: the file is damaged or is not a score file\.$/],
  ])('a failed open of %s leaves score, dirty flag, autosave and recording as they were', async (name, data, text) => {
    await openFile({ name: 'song.gp', path: '/m/song.gp', data: withAudio });
    const audio = audioTrackBytes();
    edit();
    await autosaveTick();
    const before = { score: editorDoc.score, record: localStorage.getItem(RECOVERY_KEY), revision: editorDoc.revision };
    expect(before.record).not.toBeNull();
    await openFile({ name, path: null, data });
    expect(fake.errors).toHaveLength(1);
    expect(fake.errors[0]).toMatch(text);
    expect(fake.errors[0]).not.toContain('[object');
    expect(editorDoc.score).toBe(before.score);
    expect(editorDoc.dirty).toBe(true);
    expect(localStorage.getItem(RECOVERY_KEY)).toBe(before.record);
    expect(audioTrackBytes()).toBe(audio);
    expect(appState().fileName).toBe('song.gp');
  });
});

describe('saving', () => {
  it('asks for a new .gp file after a .gp5, proposing the title or the file name', async () => {
    await openFile({ name: 'song.gp5', path: '/m/song.gp5', data: gp5 });
    editorDoc.score.title = '';
    fake.inHost = true;
    fake.saveDialog.push('/m/song.gp');
    edit();
    await saveDocument();
    expect(fake.saves[0]).toMatchObject({ defaultName: 'song.gp', extension: 'gp', path: null });
    expect([appState().fileName, appState().filePath, editorDoc.dirty]).toEqual(['song.gp', '/m/song.gp', false]);
    expect(appState().message).toBe('Saved song.gp');
    expect(recent()[0]).toBe('/m/song.gp');
    // now Save writes over it at once, Save As asks again
    edit();
    await saveDocument();
    expect(fake.saves[1].path).toBe('/m/song.gp');
    editorDoc.score.title = 'Live';
    fake.saveDialog.push(null);
    await saveDocument(true);
    expect(fake.saves[2]).toMatchObject({ defaultName: 'Live.gp', path: null });
    const back = openBytes('song.gp', fake.disk.get('/m/song.gp')!);
    expect(back.masterBars.length).toBe(editorDoc.score.masterBars.length);
  });

  it('keeps the document dirty when the write fails, and changes nothing when the dialog is cancelled', async () => {
    fake.inHost = true;
    edit();
    fake.saveDialog.push('/m/x.gp');
    fake.saveFailure = 'Permission denied';
    await saveDocument();
    expect(fake.errors).toEqual(['Cannot save x.gp: Permission denied']);
    expect([editorDoc.dirty, appState().fileName, appState().filePath]).toEqual([true, 'Untitled', null]);
    fake.saveFailure = null;
    appState().say('');
    fake.saveDialog.push(null);
    await saveDocument();
    expect([editorDoc.dirty, appState().message, fake.errors.length]).toEqual([true, '', 1]);
  });

  it.each([
    ['Save over the open file', false, [], '/m/take 2.gp'],
    ['Save As to a new file', true, ['/other/Final mix.gp'], '/other/Final mix.gp'],
  ])('a failed %s names the file written, in the box and the status line', async (_, saveAs, dialog, written) => {
    fake.inHost = true;
    await openFile({ name: 'take 2.gp', path: '/m/take 2.gp', data: gp });
    editorDoc.score.title = 'Song Title';
    edit();
    fake.saveDialog.push(...dialog);
    fake.saveFailure = 'No space left on device';
    await saveDocument(saveAs);
    const text = `Cannot save ${written.split('/').pop()}: No space left on device`;
    expect([fake.errors, appState().message]).toEqual([[text], text]);
    expect(fake.disk.has(written)).toBe(false);
  });

  it('a browser download leaves no path and no recent entry, and the document clean', async () => {
    edit();
    await saveDocument();
    expect([appState().fileName, appState().filePath, editorDoc.dirty, recent()]).toEqual(['Untitled.gp', null, false, []]);
  });

  it('edits made while the file was written stay unsaved, and the autosave record stays', async () => {
    fake.inHost = true;
    appState().setFile('a.gp', '/m/a.gp');
    edit();
    await autosaveTick();
    let release!: () => void;
    fake.writeGate = new Promise((r) => (release = r));
    const saving = saveDocument();
    await new Promise((r) => setTimeout(r, 0));
    edit();
    release();
    await saving;
    expect(editorDoc.dirty).toBe(true);
    expect(localStorage.getItem(RECOVERY_KEY)).not.toBeNull();
    expect(appState().message).toBe('Saved a.gp');
  });

  it('saves the held recording inside the .gp file, and it comes back switched off', async () => {
    await openFile({ name: 'take.gp', path: '/m/take.gp', data: withAudio });
    const audio = audioTrackBytes();
    expect(audio?.length).toBeGreaterThan(1000);
    expect(audioTrackStore.getState()).toMatchObject({ name: 'Audio track', enabled: false });
    const points = editorDoc.score.exportFlatSyncPoints();
    expect(points.map((p) => p.millisecondOffset)).toEqual([1234]);
    edit();
    await saveDocument();
    const saved = fake.disk.get('/m/take.gp')!;
    const back = openBytes('take.gp', saved);
    expect(back.backingTrack?.rawAudioFile).toEqual(audio);
    expect(back.exportFlatSyncPoints().map((p) => Math.round(p.millisecondOffset))).toEqual(points.map((p) => p.millisecondOffset));
    await openFile({ name: 'notes.gp', path: '/m/notes.gp', data: gp });
    expect([audioTrackBytes(), audioTrackStore.getState().name]).toEqual([null, null]);
  });

  it('draws a score with its own recording before taking the recording over, which comes after the frame', async () => {
    await openFile({ name: 'take.gp', path: '/m/take.gp', data: withAudio });
    const held = audioTrackBytes();
    const atDrawing: unknown[] = [];
    const off = editorDoc.subscribe(() => atDrawing.push(audioTrackBytes(), audioTrackStore.getState().name));
    const opening = openFile({ name: 'notes.gp', path: '/m/notes.gp', data: gp });
    off();
    // the old recording is never drawn with the new score; its name goes once the frame is on the screen
    expect(atDrawing).toEqual([null, 'Audio track']);
    expect(audioTrackStore.getState().name).toBe('Audio track');
    await opening;
    expect([audioTrackBytes(), audioTrackStore.getState().name]).toEqual([null, null]);
    expect(held).not.toBeNull();
  });
});

describe('what a .gp file cannot hold', () => {
  // text strings 3 and 2 are model strings 4 and 5
  const bars = 'r.1 | 5.3.4 7.2.4 r.2 | 5.3.1 | (5.3 7.2).1 | r.1';
  const saved = async (bends: [bar: number, string: number, kind: 'bend' | 'bendReleaseBend'][]) => {
    const score = linkedTex(bars);
    for (const [bar, string, kind] of bends) run(score, setBend(kind, 4), at(bar - 1, 0, string));
    editorDoc.load(score);
    fake.inHost = true;
    appState().setFile('a.gp', '/m/a.gp');
    edit();
    await saveDocument();
    return openBytes('a.gp', fake.disk.get('/m/a.gp')!);
  };

  it.each([
    ['a seven-point bend', [[3, 4, 'bendReleaseBend']], 'Saved a.gp. The bend on bar 3 has more points than a .gp file keeps; it was saved with 4.'],
    ['two in one chord and one more', [[4, 4, 'bendReleaseBend'], [4, 5, 'bendReleaseBend'], [2, 4, 'bendReleaseBend']],
      'Saved a.gp. The bends on bars 2 and 4 have more points than a .gp file keeps; they were saved with 4.'],
    ['a four-point bend', [[3, 4, 'bend']], 'Saved a.gp'],
  ] as const)('%s: the status line says what was cut', async (_, bends, message) => {
    const back = await saved(bends.map((b) => [...b]));
    expect(appState().message).toBe(message);
    for (const [bar, string] of bends) {
      const points = noteAt(back, at(bar - 1, 0, string))!.bendPoints!;
      expect(points.length).toBeLessThanOrEqual(4);
      expect(Math.max(...points.map((p) => p.value))).toBe(4);
    }
    // the open score keeps its own shape
    const long = bends.filter(([, , kind]) => kind === 'bendReleaseBend');
    expect(long.map(([bar, string]) => noteAt(editorDoc.score, at(bar - 1, 0, string))!.bendPoints!.length)).toEqual(long.map(() => 7));
  });

  it.each([
    [[3], 'The bend on bar 3 has more points than a .gp file keeps; it was saved with 4.'],
    [[3, 3], 'The bends on bar 3 have more points than a .gp file keeps; they were saved with 4.'],
    [[9, 2, 5], 'The bends on bars 2, 5 and 9 have more points than a .gp file keeps; they were saved with 4.'],
    [[1, 2, 3, 4, 5, 6], 'The bends on bars 1, 2, 3, 4, 5 and 6 have more points than a .gp file keeps; they were saved with 4.'],
    [[7, 1, 2, 3, 4, 5, 6], 'The bends on bars 1, 2, 3, 4, 5 and 2 more have more points than a .gp file keeps; they were saved with 4.'],
    [[], ''],
  ])('bars %j read: %s', (barList, text) => {
    expect(lossText(barList.map((bar): GpLoss => ({ bar, track: 0, points: 7 })))).toBe(text);
  });

  it('a stringed track that the reader gave a drum kit stays stringed', async () => {
    await openFile({ name: 'tie.musicxml', path: '/m/tie.musicxml', data: corpusBytes('musicxml3/tie-destination.musicxml') });
    const open = editorDoc.score.tracks[0];
    expect([open.staves[0].isPercussion, open.percussionArticulations.length > 0]).toEqual([false, true]);
    const frets = (s: model.Score) => s.tracks[0].staves[0].bars.flatMap((b) => b.voices[0].beats.flatMap((bt) => bt.notes.map((n) => `${n.string}:${n.fret}`)));
    fake.inHost = true;
    fake.saveDialog.push('/m/tie.gp');
    await saveDocument();
    const back = openBytes('tie.gp', fake.disk.get('/m/tie.gp')!);
    expect([back.tracks[0].staves[0].isPercussion, back.tracks[0].staves[0].tuning]).toEqual([false, open.staves[0].tuning]);
    expect(frets(back)).toEqual(frets(editorDoc.score));
    expect(editorDoc.score.tracks[0].percussionArticulations.length).toBeGreaterThan(0);
  });
});

describe('exporting MIDI', () => {
  it('writes format 0 at 960 ticks through the dialog and leaves the document as it was', async () => {
    await openFile({ name: 'song.gp5', path: '/m/song.gp5', data: gp5 });
    edit();
    fake.inHost = true;
    fake.saveDialog.push('/out/Song.mid');
    await exportMidiFile();
    const call = fake.saves[0];
    expect(call).toMatchObject({ extension: 'mid', path: null });
    expect(call.defaultName).toBe(exportBaseName() + '.mid');
    const d = call.data;
    expect(new TextDecoder().decode(d.subarray(0, 4))).toBe('MThd');
    expect([d[8] * 256 + d[9], d[10] * 256 + d[11], d[12] * 256 + d[13]]).toEqual([0, 1, 960]);
    expect(appState().message).toBe('Exported /out/Song.mid');
    expect([editorDoc.dirty, appState().fileName]).toEqual([true, 'song.gp5']);
    const back = importMidi(d);
    const notes = back.tracks[0].staves[0].bars.flatMap((b) => b.voices[0].beats).filter((b) => b.notes.length);
    expect(notes.length).toBeGreaterThan(0);
  });
});

describe('exportBaseName', () => {
  it.each([
    ['Live', 'take.gp', 'Live'],
    ['', 'song.gp5', 'song'],
    ['', 'a.b.gp', 'a.b'],
    ['', 'Untitled', 'Untitled'],
    ['', '', 'Untitled'],
    ['', '.gp', 'Untitled'],
    ['AC/DC: Live', 'x.gp', 'AC/DC: Live'],
  ])('title %j and file %j give %j', (title, fileName, want) => {
    editorDoc.score.title = title;
    appState().setFile(fileName, null);
    expect(exportBaseName()).toBe(want);
  });
});

describe('a file opened', () => {
  it.each(letRingCases)('ends the let-ring line with its notes: %s', async (_, source, want) => {
    expect(ringing(openBytes('riff.gp', await exportGp(tex(source))))).toBe(want);
  });
});
