// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { editorDoc } from '../editor/editorDoc';
import { newScore } from '../editor/scoreParts';
import { corpusBytes } from '../testing/editorTesting';
import { appState } from '../base/store';
import { autosaveTick } from './autosave';
import { RECOVERY_KEY, clearRecovery } from './recovery';
import { fake } from '../testing/fakeServices';
import { confirmDiscard, createFromTemplate, newDocument, newDocumentFor, openFromPath, openWithDialog, quitApp } from './flows';
import type { Template } from './templates';

vi.setConfig({ testTimeout: 20000 });
vi.mock('../base/bridge', async () => (await import('../testing/fakeServices')).bridge);
vi.mock('../base/host', async () => (await import('../testing/fakeServices')).host);
vi.mock('../base/services/fs', async () => (await import('../testing/fakeServices')).fs);
vi.mock('../base/services/path', async () => (await import('../testing/fakeServices')).path);

const gp = corpusBytes('guitarpro7/notes.gp');
const gp5 = corpusBytes('guitarpro5/score-info.gp5');
const question = (name: string) => `Do you want to save the changes you made to “${name}”?`;

beforeEach(async () => {
  fake.reset();
  localStorage.clear();
  clearRecovery();
  editorDoc.load(newScore());
  const app = appState();
  app.setFile('Untitled', null);
  app.say('');
  app.openDialog(null);
  app.setStart(true);
  fake.disk.set('/m/notes.gp', gp);
  fake.disk.set('/m/song.gp5', gp5);
});

const dirty = () => editorDoc.typeDigit(7);

describe('the save question', () => {
  it('is not asked for a clean document', async () => {
    expect(await confirmDiscard()).toBe(true);
    expect(fake.questions).toEqual([]);
  });

  it.each([
    ['cancel', [], false, true],
    ['no', [], true, true],
    ['yes', ['/m/a.gp'], true, false],
    ['yes', [null], false, true],
  ] as const)('%s (save dialog %j) answers %s and leaves dirty %s', async (answer, dialog, allowed, stillDirty) => {
    fake.inHost = true;
    dirty();
    fake.answers.push(answer);
    fake.saveDialog.push(...dialog);
    expect(await confirmDiscard()).toBe(allowed);
    expect(fake.questions).toEqual([question('Untitled')]);
    expect(editorDoc.dirty).toBe(stillDirty);
  });

  it('a failed save stops the flow with its own message only', async () => {
    fake.inHost = true;
    appState().setFile('a.gp', '/m/a.gp');
    dirty();
    fake.answers.push('yes');
    fake.saveFailure = 'Disk full';
    const before = editorDoc.score;
    await openFromPath('/m/notes.gp');
    expect(editorDoc.score).toBe(before);
    expect(fake.errors).toEqual(['Cannot save a.gp: Disk full']);
    expect(appState().message).toBe('Cannot save a.gp: Disk full');
  });
});

describe('replacing the score', () => {
  it('New asks, forgets the autosave, installs four bars and opens Score Information', async () => {
    appState().setFile('a.gp', '/m/a.gp');
    dirty();
    await autosaveTick();
    expect(localStorage.getItem(RECOVERY_KEY)).not.toBeNull();
    fake.answers.push('no');
    await newDocument();
    expect(fake.questions).toEqual([question('a.gp')]);
    expect(localStorage.getItem(RECOVERY_KEY)).toBeNull();
    const app = appState();
    expect([app.fileName, app.filePath, app.start, app.dialog, editorDoc.dirty]).toEqual(['Untitled', null, false, 'scoreInfo', false]);
    expect(editorDoc.score.masterBars.length).toBe(4);
  });

  it('a start tile gives an untitled bass score without the dialog; Cancel keeps the score', async () => {
    await newDocumentFor('bass');
    expect(editorDoc.score.tracks.map((t) => t.staves[0].stringTuning.tunings.length)).toEqual([4]);
    expect([appState().dialog, appState().start]).toEqual([null, false]);
    dirty();
    const before = editorDoc.score;
    fake.answers.push('cancel');
    await newDocumentFor('guitar');
    expect(editorDoc.score).toBe(before);
  });

  it('the open dialog comes after the question; a cancelled dialog changes nothing', async () => {
    dirty();
    fake.answers.push('no');
    fake.picks.push(null);
    const before = editorDoc.score;
    await openWithDialog();
    expect([editorDoc.score, editorDoc.dirty]).toEqual([before, true]);
    fake.answers.push('cancel');
    fake.picks.push({ name: 'notes.gp', path: '/m/notes.gp', data: gp });
    await openWithDialog();
    expect(fake.picks.length).toBe(1);
  });

  it('opens a path, and an unreadable path is reported with the full path', async () => {
    await openFromPath('/m/notes.gp');
    expect([appState().fileName, appState().filePath]).toEqual(['notes.gp', '/m/notes.gp']);
    await openFromPath('/m/gone.gp');
    expect(fake.errors).toEqual(['Cannot open /m/gone.gp: No such file or directory']);
    expect(appState().fileName).toBe('notes.gp');
  });

  it('a template makes its score; one that cannot be built leaves the open score', async () => {
    const t: Template = {
      name: 'Duo',
      num: 3,
      den: 4,
      tempo: 90,
      tracks: [
        { name: 'Gtr', percussion: false, tuning: [62, 57, 53, 48, 43, 38], capo: 2, program: 27, volume: 10, balance: 4 },
        { name: 'Kit', percussion: true, tuning: [0, 0, 0, 0, 0, 0], capo: 0, program: 0, volume: 12, balance: 8 },
      ],
    };
    await createFromTemplate(t, 140);
    const s = editorDoc.score;
    expect(s.tracks.map((x) => x.name)).toEqual(['Gtr', 'Kit']);
    expect(s.masterBars[0].tempoAutomations[0].value).toBe(140);
    expect(appState().fileName).toBe('Untitled');
    const broken = { ...t, name: 'Bad', tracks: null } as unknown as Template;
    await createFromTemplate(broken, 120);
    expect(editorDoc.score).toBe(s);
    expect(fake.errors[0]).toMatch(/^Cannot create a score from the template “Bad”: /);
  });
});

describe('quitting', () => {
  it('does nothing outside the host', async () => {
    await quitApp();
    expect(fake.invoked).toEqual([]);
  });

  it('a clean document quits at once after forgetting the autosave', async () => {
    fake.inHost = true;
    localStorage.setItem(RECOVERY_KEY, JSON.stringify({ fileName: 'x', filePath: null, time: 1 }));
    await quitApp();
    expect(fake.invoked).toEqual(['quit_app']);
    expect(localStorage.getItem(RECOVERY_KEY)).toBeNull();
  });

  it('ignores a second request while the question is open, and asks again after Cancel', async () => {
    fake.inHost = true;
    dirty();
    let answer!: (a: 'cancel') => void;
    fake.answers.push(new Promise((r) => (answer = r)));
    const first = quitApp();
    await quitApp();
    answer('cancel');
    await first;
    expect(fake.questions.length).toBe(1);
    expect(fake.invoked).toEqual([]);
    fake.answers.push('no');
    await quitApp();
    expect(fake.questions.length).toBe(2);
    expect(fake.invoked).toEqual(['quit_app']);
  });

  it('"Yes" on an untitled score with a cancelled save dialog does not quit', async () => {
    fake.inHost = true;
    dirty();
    fake.answers.push('yes');
    fake.saveDialog.push(null);
    await quitApp();
    expect(fake.invoked).toEqual([]);
    expect(editorDoc.dirty).toBe(true);
  });
});
