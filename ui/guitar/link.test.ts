// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeHost, type FakeHost } from '../testing/fakeHost';

let host: FakeHost;
let link: typeof import('./link');
let stores: typeof import('./stores');
let doc: typeof import('../editor/editorDoc');
let app: typeof import('../base/store');

beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  host = fakeHost();
  host.install();
  link = await import('./link');
  stores = await import('./stores');
  doc = await import('../editor/editorDoc');
  app = await import('../base/store');
});

afterEach(() => {
  delete (window as unknown as { __QUORVALIN__?: unknown }).__QUORVALIN__;
});

const names = () => host.calls.map((c) => c.cmd);
const tick = () => new Promise((r) => setTimeout(r, 0));

describe('preferences', () => {
  it('lays a stored object over the defaults key by key and keeps unknown keys', () => {
    localStorage.setItem('quorvalin.input', JSON.stringify({ maxFret: 19, extra: 'kept' }));
    const prefs = stores.loadInputPrefs(localStorage);
    expect(prefs).toEqual({ ...stores.defaultInputPrefs, maxFret: 19, extra: 'kept' });
    localStorage.setItem('quorvalin.input', '{broken');
    expect(stores.loadInputPrefs(localStorage)).toEqual(stores.defaultInputPrefs);
  });

  it('tells the host only what a change needs', async () => {
    expect(await link.holdInput('dialog')).toBe(true);
    await tick();
    host.calls.length = 0;
    link.setInputPrefs({ countIn: 8 });
    expect(names()).toEqual([]);
    link.setInputPrefs({ maxFret: 24 });
    expect(names()).toEqual(['input_settings']);
    expect((host.calls[0].args.settings as { highMidi: number }).highMidi).toBe(64 + 24);
    host.calls.length = 0;
    link.setInputPrefs({ monitorDb: -6 });
    expect(names()).toEqual(['monitor_set']);
    expect(JSON.parse(localStorage.getItem('quorvalin.input')!).monitorDb).toBe(-6);
  });

  it('only stores a device change while not listening', () => {
    link.setInputPrefs({ device: 'pulse:x' });
    expect(names()).toEqual([]);
    expect(stores.inputStore.getState().prefs.device).toBe('pulse:x');
  });
});

describe('detection settings', () => {
  it('follow the cursor track: standard tuning, capo, and a drum track as no strings', async () => {
    expect(link.detectionSettings()).toMatchObject({ lowMidi: 40, highMidi: 86 });
    doc.editorDoc.score.tracks[0].staves[0].capo = 2;
    expect(link.detectionSettings()).toMatchObject({ lowMidi: 42, highMidi: 88 });
    const staff = doc.editorDoc.score.tracks[0].staves[0];
    staff.capo = 0;
    staff.isPercussion = true;
    staff.stringTuning.tunings = [0, 0, 0, 0, 0, 0];
    expect(link.detectionSettings()).toMatchObject({ lowMidi: 40, highMidi: 88 });
    expect(Object.keys(link.detectionSettings())).toEqual(
      ['lowMidi', 'highMidi', 'gateDb', 'power', 'pickDb', 'retriggerDb', 'clarity', 'dead', 'deadDb']);
  });

  it('are sent again on a document change only when their text changed', async () => {
    await link.holdInput('take');
    host.calls.length = 0;
    doc.editorDoc.emit();
    expect(names()).toEqual([]);
    doc.editorDoc.score.tracks[0].staves[0].capo = 3;
    doc.editorDoc.emit();
    expect(names()).toEqual(['input_settings']);
  });
});

describe('holds and starts', () => {
  it('shares one start between concurrent holds and stops once after the last release', async () => {
    let release!: () => void;
    host.answers.input_start = () => new Promise<void>((r) => (release = r));
    const a = link.holdInput('dialog');
    const b = link.holdInput('check');
    await tick();
    release();
    expect(await a).toBe(true);
    expect(await b).toBe(true);
    expect(names().filter((n) => n === 'input_start')).toHaveLength(1);
    link.releaseInput('dialog');
    expect(names()).not.toContain('input_stop');
    link.releaseInput('check');
    link.releaseInput('check');
    expect(names().filter((n) => n === 'input_stop')).toHaveLength(1);
    expect(stores.inputStore.getState()).toMatchObject({ listening: false, db: -120, hz: 0 });
  });

  it('after an error the last release still stops the capture', async () => {
    await link.holdInput('dialog');
    host.emit({ kind: 'error', message: 'device lost' });
    expect(stores.inputStore.getState()).toMatchObject({ listening: false, error: 'device lost' });
    expect(app.appState().message).toBe('Guitar input stopped: device lost');
    link.releaseInput('dialog');
    expect(names()).toContain('input_stop');
  });

  it('a failed hold drops its reason and keeps the host text', async () => {
    host.answers.input_start = () => {
      throw 'No input device';
    };
    expect(await link.holdInput('take')).toBe(false);
    expect(stores.inputStore.getState().error).toBe('No input device');
    host.answers.input_start = () => null;
    await link.holdInput('dialog');
    link.releaseInput('dialog');
    expect(names()).toContain('input_stop');
  });

  it('a replayed file takes over the run on a channel of its own until the last release', async () => {
    await link.holdInput('take');
    const heard: number[] = [];
    link.onInputEvent((e) => {
      if (e.kind === 'note') heard.push(e.id);
    });
    expect(await link.replayInputFile('/tmp/take.wav')).toBe(true);
    const live = host.calls.find((c) => c.cmd === 'input_start')!;
    const file = host.calls.find((c) => c.cmd === 'input_start_file')!;
    expect(file.args).toMatchObject({ path: '/tmp/take.wav', channel: 0, settings: link.detectionSettings() });
    expect(file.args.onEvent).not.toBe(live.args.onEvent);
    expect(stores.inputStore.getState().listening).toBe(true);
    host.emit({ kind: 'note', id: 7, t: 1, midi: 40 }, 0);
    host.emit({ kind: 'note', id: 1, t: 2, midi: 45 });
    expect(heard).toEqual([1]);
    link.releaseInput('take');
    expect(names().filter((n) => n === 'input_stop')).toHaveLength(1);
  });

  it('a file that cannot be replayed closes the input with the host text', async () => {
    await link.holdInput('dialog');
    host.answers.input_start_file = () => {
      throw 'No such file or directory';
    };
    expect(await link.replayInputFile('/nowhere.wav')).toBe(false);
    expect(stores.inputStore.getState()).toMatchObject({ listening: false, error: 'No such file or directory' });
  });

  it('outside the host nothing starts', async () => {
    delete (window as unknown as { __QUORVALIN__?: unknown }).__QUORVALIN__;
    vi.resetModules();
    const l = await import('./link');
    const s = await import('./stores');
    expect(await l.holdInput('dialog')).toBe(false);
    expect(s.inputStore.getState().error).toBe('Recording from a guitar needs the desktop app.');
    expect(await l.listInputDevices()).toEqual([]);
  });
});

describe('events', () => {
  it('fill the heard list newest first, at most 40, with their verdicts', async () => {
    await link.holdInput('dialog');
    const seen: string[] = [];
    link.onInputEvent((e) => seen.push(e.kind));
    host.emit({ kind: 'started', device: 'Null Sink' });
    host.emit({ kind: 'level', db: -30, hz: 110 });
    host.emit({ kind: 'note', id: 1, t: 5, midi: null, power: false, cents: 0, clarity: 0.2, strength: 9, level: -20 });
    host.emit({ kind: 'rejected', t: 6, reason: 'sameNote', midi: 40, clarity: 0.9, strength: 2, level: -25 });
    const s = stores.inputStore.getState();
    expect(s).toMatchObject({ deviceName: 'Null Sink', db: -30, hz: 110 });
    expect(s.heard.map((h) => [h.verdict, h.power])).toEqual([['sameNote', false], ['dead', false]]);
    for (let i = 0; i < 40; i++) host.emit({ kind: 'note', id: i + 2, t: 10 + i, midi: 40, power: true, level: -10 });
    expect(stores.inputStore.getState().heard).toHaveLength(40);
    expect(stores.inputStore.getState().heard[39].t).toBe(10);
    expect(seen.slice(0, 4)).toEqual(['started', 'level', 'note', 'rejected']);
  });
});
