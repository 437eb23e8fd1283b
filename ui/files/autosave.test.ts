// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { editorDoc } from '../editor/editorDoc';
import { newScore, newScoreFor } from '../editor/scoreParts';
import { appState } from '../base/store';
import { setTrackVolume } from '../sound/player';
import { autosaveMaxWaitMs, autosaveTick, offerRecovery, timeAgo } from './autosave';
import { RECOVERY_DATA_KEY, RECOVERY_KEY, clearRecovery, fromBase64, lastAutosavedRevision, toBase64 } from './recovery';
import { fake } from '../testing/fakeServices';
import { openBytes, openFile } from './scoreFiles';
import { corpusBytes } from '../testing/editorTesting';
import { TEMPLATES_KEY, deleteTemplate, loadTemplates, scoreFromTemplate, templateFromScore } from './templates';

vi.setConfig({ testTimeout: 20000 });
vi.mock('../base/bridge', async () => (await import('../testing/fakeServices')).bridge);
vi.mock('../base/host', async () => (await import('../testing/fakeServices')).host);
vi.mock('../base/services/fs', async () => (await import('../testing/fakeServices')).fs);
vi.mock('../base/services/path', async () => (await import('../testing/fakeServices')).path);

const recoveryFile = '/data/quorvalin/recovery.gp';
const record = () => JSON.parse(localStorage.getItem(RECOVERY_KEY) ?? 'null');
const dirty = () => editorDoc.typeDigit(3);

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  clearRecovery();
  editorDoc.load(newScore());
  appState().setFile('Untitled', null);
  appState().say('');
  appState().setStart(true);
});

describe('autosaveTick', () => {
  it('writes nothing for a clean document or an unchanged revision', async () => {
    fake.inHost = true;
    await autosaveTick();
    expect(fake.writes).toEqual([]);
    dirty();
    await autosaveTick();
    await autosaveTick();
    expect(fake.writes).toEqual([recoveryFile]);
  });

  it('writes recovery.gp and the record inside the host; the file opens again', async () => {
    fake.inHost = true;
    appState().setFile('song.gp', '/m/song.gp');
    dirty();
    await autosaveTick();
    expect(record()).toMatchObject({ fileName: 'song.gp', filePath: '/m/song.gp' });
    expect(lastAutosavedRevision()).toBe(editorDoc.revision);
    const back = openBytes('recovery.gp', fake.disk.get(recoveryFile)!);
    expect(back.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0].fret).toBe(3);
  });

  it('keeps the data as Base64 in a browser', async () => {
    dirty();
    await autosaveTick();
    const data = fromBase64(localStorage.getItem(RECOVERY_DATA_KEY)!);
    expect(openBytes('recovery.gp', data).masterBars.length).toBe(4);
    const big = new Uint8Array(100000).map((_, i) => (i * 31) & 255);
    expect(fromBase64(toBase64(big))).toEqual(big);
  });

  it('runs one write at a time, and a write still running when the record is cleared leaves no record', async () => {
    fake.inHost = true;
    dirty();
    let release!: () => void;
    fake.writeGate = new Promise((r) => (release = r));
    const first = autosaveTick();
    // the first write is under way once it reaches the disk
    await vi.waitFor(() => expect(fake.writes).toEqual([recoveryFile]));
    dirty();
    await autosaveTick();
    expect(fake.writes).toEqual([recoveryFile]);
    clearRecovery();
    release();
    await first;
    expect(record()).toBeNull();
    fake.writeGate = null;
    await autosaveTick();
    expect(fake.writes.length).toBe(2);
    expect(record()).not.toBeNull();
  });

  it('a failed write is tried again at the next tick', async () => {
    fake.inHost = true;
    dirty();
    fake.saveFailure = 'No space left on device';
    await expect(autosaveTick()).rejects.toBe('No space left on device');
    expect(record()).toBeNull();
    fake.saveFailure = null;
    await autosaveTick();
    expect(record()).not.toBeNull();
  });

  it('waits while the player plays, at most five minutes', async () => {
    fake.inHost = true;
    dirty();
    await autosaveTick(0, true);
    await autosaveTick(autosaveMaxWaitMs - 1, true);
    expect(fake.writes).toEqual([]);
    await autosaveTick(autosaveMaxWaitMs, true);
    expect(fake.writes).toEqual([recoveryFile]);
    // a new wait starts from the next change; once stopped, it goes at the next tick
    dirty();
    await autosaveTick(autosaveMaxWaitMs + 1, true);
    expect(fake.writes).toEqual([recoveryFile]);
    await autosaveTick(autosaveMaxWaitMs + 2, false);
    expect(fake.writes).toEqual([recoveryFile, recoveryFile]);
  });

  it('sees a change made only in the mixer', async () => {
    dirty();
    await autosaveTick();
    const first = localStorage.getItem(RECOVERY_DATA_KEY);
    setTrackVolume(0, 5);
    await autosaveTick();
    const again = openBytes('recovery.gp', fromBase64(localStorage.getItem(RECOVERY_DATA_KEY)!));
    expect(localStorage.getItem(RECOVERY_DATA_KEY)).not.toBe(first);
    expect(again.tracks[0].playbackInfo.volume).toBe(5);
  });
});

describe('the restore offer', () => {
  it.each([
    [0, 'less than a minute ago'],
    [29_000, 'less than a minute ago'],
    [30_000, '1 min ago'],
    [59 * 60_000, '59 min ago'],
  ])('%i ms ago reads %s', (ago, text) => expect(timeAgo(1_000_000_000 - ago, 1_000_000_000)).toBe(text));

  it('after two hours shows a date and time', () => {
    const t = Date.UTC(2026, 0, 2, 3, 4);
    expect(timeAgo(t, t + 2 * 3600_000)).toBe(new Date(t).toLocaleString());
  });

  it('asks nothing without a record', async () => {
    expect(await offerRecovery()).toBe(false);
    expect(fake.confirms).toEqual([]);
  });

  // "song.gp" with unsaved work recorded, then a new score in its place
  const recordSongThenStartOver = async () => {
    fake.inHost = true;
    appState().setFile('song.gp', '/m/song.gp');
    dirty();
    await autosaveTick();
    editorDoc.load(newScore());
    appState().setFile('Untitled', null);
  };

  it('tells the start-up once its question is out, before the answer, and at once with nothing to ask', async () => {
    const none = vi.fn();
    expect(await offerRecovery(none)).toBe(false);
    expect(none).toHaveBeenCalledTimes(1);
    await recordSongThenStartOver();
    let answer: (restore: boolean) => void = () => {};
    fake.confirmAnswers.push(new Promise<boolean>((res) => (answer = res)));
    const asked = vi.fn();
    const offer = offerRecovery(asked);
    await vi.waitFor(() => expect(asked).toHaveBeenCalledTimes(1));
    expect(fake.confirms).toHaveLength(1);
    answer(false);
    expect(await offer).toBe(false);
    expect(asked).toHaveBeenCalledTimes(1);
  });

  it('restores the work with its file name and path, still unsaved', async () => {
    await recordSongThenStartOver();
    fake.confirmAnswers.push(true);
    expect(await offerRecovery()).toBe(true);
    expect(fake.confirms[0]).toBe(
      'Quorvalin was closed with unsaved changes to “song.gp” (saved less than a minute ago). Restore them?',
    );
    const app = appState();
    expect([app.fileName, app.filePath, app.start, editorDoc.dirty]).toEqual(['song.gp', '/m/song.gp', false, true]);
    expect(app.message).toBe('Unsaved changes restored. Save them to keep them.');
    expect(editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0].fret).toBe(3);
  });

  it('Discard forgets the record; data that no longer opens is dropped without a message', async () => {
    localStorage.setItem(RECOVERY_KEY, JSON.stringify({ fileName: '', filePath: null, time: Date.now() }));
    fake.confirmAnswers.push(false);
    expect(await offerRecovery()).toBe(false);
    expect(fake.confirms[0]).toContain('“Untitled”');
    expect(record()).toBeNull();
    localStorage.setItem(RECOVERY_KEY, JSON.stringify({ fileName: 'x.gp', filePath: null, time: Date.now() }));
    localStorage.setItem(RECOVERY_DATA_KEY, toBase64(new TextEncoder().encode('\0 not a score at all \0 not at all')));
    const before = editorDoc.score;
    fake.confirmAnswers.push(true);
    expect(await offerRecovery()).toBe(false);
    expect([editorDoc.score, record(), fake.errors]).toEqual([before, null, []]);
  });

  describe('never replaces a score opened or edited after the question came', () => {
    const song = corpusBytes('guitarpro5/score-info.gp5');
    const notRestored = 'The unsaved changes to “song.gp” were not restored: another score was opened or edited meanwhile.';
    const openSong = () => openFile({ name: 'other.gp5', path: '/m/other.gp5', data: song });
    const edit = async () => {
      editorDoc.typeDigit(7);
    };

    beforeEach(recordSongThenStartOver);

    it.each([
      ['opened while the question is up, then Restore', openSong, 'answer', true, notRestored],
      ['opened while the question is up, then Discard', openSong, 'answer', false, null],
      ['edited while the question is up, then Restore', edit, 'answer', true, notRestored],
      ['opened while the recovery file is read', openSong, 'read', true, notRestored],
      ['edited while the recovery file is read', edit, 'read', true, notRestored],
    ] as const)('%s', async (_, meanwhile, during, answer, message) => {
      let answerNow!: (v: boolean) => void;
      let readNow!: () => void;
      if (during === 'answer') fake.confirmAnswers.push(new Promise<boolean>((r) => (answerNow = r)));
      else {
        fake.confirmAnswers.push(answer);
        fake.readGate = new Promise<void>((r) => (readNow = r));
      }
      const offer = offerRecovery();
      await new Promise((r) => setTimeout(r, 0));
      await meanwhile();
      const open = { score: editorDoc.score, revision: editorDoc.revision, name: appState().fileName, message: appState().message };
      expect(open.score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0]?.fret).not.toBe(3);
      if (during === 'answer') answerNow(answer);
      else readNow();
      expect(await offer).toBe(false);
      expect([editorDoc.score, editorDoc.revision, appState().fileName]).toEqual([open.score, open.revision, open.name]);
      // Discard has nothing to report
      expect(appState().message).toBe(message ?? open.message);
    });

    it('restores when nothing happened meanwhile, after a slow read', async () => {
      let readNow!: () => void;
      fake.confirmAnswers.push(true);
      fake.readGate = new Promise<void>((r) => (readNow = r));
      const offer = offerRecovery();
      await new Promise((r) => setTimeout(r, 0));
      readNow();
      expect(await offer).toBe(true);
      expect(editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0].fret).toBe(3);
    });
  });

  it.each(['not json', '[]', '{"fileName":"a"}', 'null'])('a record %s is no record', async (text) => {
    localStorage.setItem(RECOVERY_KEY, text);
    expect(await offerRecovery()).toBe(false);
    expect(fake.confirms).toEqual([]);
  });
});

describe('templates', () => {
  it('saves the instruments, replacing a template of the same name at the end of the list', () => {
    editorDoc.load(newScoreFor('band'));
    templateFromScore('Band');
    templateFromScore('Other');
    const t = templateFromScore('Band');
    expect(loadTemplates().map((x) => x.name)).toEqual(['Other', 'Band']);
    expect([t.num, t.den, t.tempo]).toEqual([4, 4, 120]);
    expect(t.tracks.map((x) => [x.name, x.percussion, x.tuning])).toEqual([
      ['Guitar', false, [64, 59, 55, 50, 45, 40]],
      ['Bass', false, [43, 38, 33, 28]],
      ['Drums', true, [0, 0, 0, 0, 0, 0]],
    ]);
    const s = scoreFromTemplate(t, 95);
    expect(s.tracks.map((x) => x.staves[0].isPercussion)).toEqual([false, false, true]);
    expect(s.tracks[1].staves[0].stringTuning.tunings).toEqual([43, 38, 33, 28]);
    expect(s.masterBars[0].tempoAutomations[0].value).toBe(95);
    deleteTemplate('Band');
    expect(loadTemplates().map((x) => x.name)).toEqual(['Other']);
  });

  it('keeps time signature, capo and mix', () => {
    const src = newScore();
    src.masterBars[0].timeSignatureNumerator = 6;
    src.masterBars[0].timeSignatureDenominator = 8;
    src.tracks[0].staves[0].capo = 3;
    src.tracks[0].playbackInfo.volume = 9;
    src.tracks[0].playbackInfo.balance = 2;
    const t = templateFromScore('Six', src);
    const s = scoreFromTemplate(t, 60);
    expect(s.masterBars.map((m) => `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`)).toEqual(['6/8', '6/8', '6/8', '6/8']);
    expect([s.tracks[0].staves[0].capo, s.tracks[0].playbackInfo.volume, s.tracks[0].playbackInfo.balance]).toEqual([3, 9, 2]);
  });

  it.each(['not json', '{}', '[null, 5, {"name": 1}]'])('stored %s reads as no templates', (text) => {
    localStorage.setItem(TEMPLATES_KEY, text);
    expect(loadTemplates()).toEqual([]);
  });
});
