// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeEngine } from '../testing/fakeEngine';
import { fakeHost, type FakeHost } from '../testing/fakeHost';

let host: FakeHost;
let engine: ReturnType<typeof fakeEngine>;
let M: {
  take: typeof import('./take');
  position: typeof import('./takePosition');
  live: typeof import('./takeLive');
  takePlayer: typeof import('./takePlayer');
  link: typeof import('./link');
  stores: typeof import('./stores');
  doc: typeof import('../editor/editorDoc');
  app: typeof import('../base/store');
  kit: typeof import('../testing/opsTestKit');
  player: typeof import('../sound/player');
  slot: typeof import('../sound/engineSlot');
  cursor: typeof import('../editor/cursor');
  write: typeof import('./writeBars');
  order: typeof import('../sound/outputOrder');
};
let clock = 0;

beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  host = fakeHost();
  host.install();
  M = {
    take: await import('./take'),
    position: await import('./takePosition'),
    live: await import('./takeLive'),
    takePlayer: await import('./takePlayer'),
    link: await import('./link'),
    stores: await import('./stores'),
    doc: await import('../editor/editorDoc'),
    app: await import('../base/store'),
    kit: await import('../testing/opsTestKit'),
    player: await import('../sound/player'),
    slot: await import('../sound/engineSlot'),
    cursor: await import('../editor/cursor'),
    write: await import('./writeBars'),
    order: await import('../sound/outputOrder'),
  };
  engine = fakeEngine();
  M.slot.setScoreEngine(engine as never);
  M.app.appState().setPlayer({ ready: true });
  clock = 0;
  M.take.setTakeClock(() => clock);
});

afterEach(() => {
  delete (window as unknown as { __QUORVALIN__?: unknown }).__QUORVALIN__;
});

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};
const bars = () => M.write.describeBars(M.cursor.editStaff(M.doc.editorDoc.score, 0).bars, 0, M.doc.editorDoc.score.masterBars.length - 1);
const eightBars = '\\tempo 120 . \\ts 4 4 ' + Array.from({ length: 8 }, () => '0.6.4 0.6.4 r.2').join(' | ');

/** Plays positions up to a page time: one sample every 50 ms at 1.92 ticks per ms. */
function playTo(until: number, startTick: number) {
  for (; clock <= until; clock += 50) engine.playerPositionChanged.fire({ currentTick: startTick + 1.92 * clock, isSeek: false });
}
const wall = (pageMs: number) => pageMs - M.link.pageTime(0);

describe('a take', () => {
  it('records from the cursor after the count-in, writes the heard notes and is one undo step', async () => {
    M.doc.editorDoc.load(M.kit.linkedTex(eightBars));
    M.doc.editorDoc.setCursor({ track: 0, bar: 4, beat: 2, string: 1 });
    const before = bars();
    M.take.toggleTake();
    await settle();
    const take = M.take.runningTake()!;
    expect(take).toMatchObject({ fromBar: 4, offset: 1920, leadBars: 0, startTick: 4 * 3840 + 1920 - 3840 });
    expect(M.doc.editorDoc.score.masterBars).toHaveLength(21);
    expect(M.stores.inputStore.getState().recording).toBe(true);
    expect(M.app.appState().message).toBe('Recording after 4 clicks…');
    expect(M.doc.editorDoc.score.tracks[0].playbackInfo.isMute).toBe(true);
    expect(M.app.appState().player.metronome).toBe(true);
    // notes on score ticks: the start point, an eighth later, then one id run again after new settings
    const at = (tick: number) => wall((tick - take.startTick) / 1.92);
    const notes = [
      { id: 1, tick: 17280 + 20, midi: 57 },
      { id: 2, tick: 17760 - 15, midi: 59 },
      { id: 1, tick: 18240 + 10, midi: 60 },
      { id: 2, tick: 19200 + 5, midi: 62 },
    ];
    playTo((20200 - take.startTick) / 1.92, take.startTick);
    for (const n of notes)
      host.emit({ kind: 'note', id: n.id, t: at(n.tick), midi: n.midi, power: false, cents: 0, clarity: 0.9, strength: 8, level: -20 });
    host.emit({ kind: 'off', id: 2, t: at(19200 + 900) });
    engine.tickPosition = 20200;
    M.live.liveRewrite(take);
    expect(bars()).toContain('|4:1/0 4:1/0 8:4/2 8:4/4 4:5/1 |4:5/3');
    // nothing new heard: the same bars are not written again
    const patch = vi.spyOn(M.doc.editorDoc, 'patch');
    playTo((20300 - take.startTick) / 1.92, take.startTick);
    engine.tickPosition = 20300;
    M.live.liveRewrite(take);
    expect(patch).not.toHaveBeenCalled();
    patch.mockRestore();
    engine.pause();
    expect(M.take.runningTake()).toBeNull();
    expect(M.stores.inputStore.getState().recording).toBe(false);
    expect(host.calls.map((c) => c.cmd)).toContain('input_stop');
    expect(M.doc.editorDoc.score.tracks[0].playbackInfo.isMute).toBe(false);
    expect(M.app.appState().player.metronome).toBe(false);
    expect(M.doc.editorDoc.score.masterBars).toHaveLength(8);
    const written = M.write.describeBars(M.cursor.editStaff(M.doc.editorDoc.score, 0).bars, 4, 5);
    expect(written).toBe('|4:1/0 4:1/0 8:4/2 8:4/4 4:5/1 |4:5/3 2.r');
    expect(M.app.appState().message).toBe('Recorded 4 notes in bars 5–6. Ctrl+Z removes the take.');
    M.doc.editorDoc.undo();
    expect(bars()).toBe(before);
    expect(M.doc.editorDoc.score.masterBars).toHaveLength(8);
  });

  it.each([
    ['reports held up 240 ms around the notes', (t: number) => (t >= 1000 && t < 1240 ? 1240 : t)],
    ['every report up to 45 ms late, caught up once in 50 ms', (t: number) => t + Math.max(0, 45 - (t % 50))],
  ])('the notes land on their ticks however late the position reports reach the page: %s', async (_name, arrive) => {
    M.doc.editorDoc.load(M.kit.linkedTex(eightBars));
    M.doc.editorDoc.setCursor({ track: 0, bar: 4, beat: 0, string: 1 });
    M.take.toggleTake();
    await settle();
    const take = M.take.runningTake()!;
    // the player's reports every 5 ms of its sound, each with its own milliseconds
    let last = 0;
    for (let ms = 0; ms <= 3000; ms += 5) {
      clock = Math.max(last, arrive(ms));
      last = clock;
      engine.playerPositionChanged.fire({ currentTick: take.startTick + Math.round(1.92 * ms), currentTime: ms, isSeek: false });
    }
    // eighths heard while the reports were held up, and after
    const ticks = [15360, 15360 + 480, 15360 + 960, 15360 + 2880];
    ticks.forEach((tick, i) =>
      host.emit({ kind: 'note', id: i + 1, t: wall((tick - take.startTick) / 1.92), midi: 57 + i, power: false, cents: 0, clarity: 0.9, strength: 8, level: -20 }),
    );
    const heard = M.position.heardScoreNotes(take).map((n) => Math.round(n.tick));
    expect(heard).toEqual(ticks);
    M.take.stopTake();
  });

  it('writes a heard note a moment after it sounds, within its bar, and plays the take with a fuller buffer', async () => {
    vi.useFakeTimers();
    try {
      M.doc.editorDoc.load(M.kit.linkedTex(eightBars));
      M.doc.editorDoc.setCursor({ track: 0, bar: 4, beat: 0, string: 1 });
      M.take.toggleTake();
      await vi.advanceTimersByTimeAsync(10);
      const take = M.take.runningTake()!;
      expect(engine.buffersAtPlay).toEqual([M.takePlayer.takeBufferMs]);
      // into bar 5 (score tick 15360 on), a quarter heard on its first beat, the player still in that bar
      const mid = (15360 + 1920 - take.startTick) / 1.92;
      playTo(mid - 400, take.startTick);
      engine.tickPosition = take.startTick + 1.92 * clock;
      // the rewrite for entering the bar has run before anything was heard in it
      await vi.advanceTimersByTimeAsync(10);
      host.emit({ kind: 'note', id: 1, t: wall((15360 - take.startTick) / 1.92), midi: 57, power: false, cents: 0, clarity: 0.9, strength: 8, level: -20 });
      host.emit({ kind: 'note', id: 2, t: wall((15360 + 960 - take.startTick) / 1.92), midi: 59, power: false, cents: 0, clarity: 0.9, strength: 8, level: -20 });
      engine.tickPosition = take.startTick + 1.92 * clock;
      const shown = () => M.write.describeBars(M.cursor.editStaff(M.doc.editorDoc.score, 0).bars, 4, 4);
      const before = shown();
      await vi.advanceTimersByTimeAsync(300);
      // the first note a quarter at the bar's start, the second still ringing
      expect(before).not.toMatch(/^\|4:4\/2 /);
      expect(shown()).toMatch(/^\|4:4\/2 [^|]*:4\/4$/);
      engine.pause();
      // the next playing, a take's or not, has the player's own buffer
      M.player.playStop();
      expect(engine.buffersAtPlay.slice(1)).toEqual([500]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps the player on the audio clock while it records, and redraws only once the output holds enough sound', async () => {
    vi.useFakeTimers();
    try {
      // the engine's worklet output as the page watches it: what it holds, and what its processor is told
      const told: { cmd: string; on?: boolean }[] = [];
      const output = {
        _bufferTimeInMilliseconds: 500,
        _worklet: { port: { postMessage: (m: { cmd: string; on?: boolean }) => told.push(m) } },
        context: { sampleRate: 48000 },
        play() {},
        pause() {},
        destroy() {},
        onSamplesPlayed(_n: number) {},
        addSamples(_f: Float32Array) {},
      };
      engine.player.instance.output = output;
      M.order.watchFill(output);
      M.order.orderOutput(output);
      const keeps = () => told.filter((m) => m.cmd === 'quorvalin.output.keepTime').map((m) => m.on);
      const hold = (ms: number) => output.addSamples(new Float32Array(2 * 48 * ms));
      M.doc.editorDoc.load(M.kit.linkedTex(eightBars));
      M.doc.editorDoc.setCursor({ track: 0, bar: 4, beat: 0, string: 1 });
      M.take.toggleTake();
      await vi.advanceTimersByTimeAsync(10);
      const take = M.take.runningTake()!;
      expect(keeps().at(-1)).toBe(true);
      // half a second held: the worklet has asked for more, and the answer passes through the page's thread
      hold(500);
      playTo((15360 + 1920 - take.startTick) / 1.92, take.startTick);
      engine.tickPosition = take.startTick + 1.92 * clock;
      await vi.advanceTimersByTimeAsync(10);
      host.emit({ kind: 'note', id: 1, t: wall((15360 - take.startTick) / 1.92), midi: 57, power: false, cents: 0, clarity: 0.9, strength: 8, level: -20 });
      const shown = () => M.write.describeBars(M.cursor.editStaff(M.doc.editorDoc.score, 0).bars, 4, 4);
      const before = shown();
      await vi.advanceTimersByTimeAsync(400);
      expect(shown()).toBe(before);
      hold(1500);
      await vi.advanceTimersByTimeAsync(50);
      expect(before).not.toMatch(/:4\/2/);
      expect(shown()).toMatch(/^\|\d+:4\/2/);
      // an output that is never fed again still gets the tab, later
      host.emit({ kind: 'note', id: 2, t: wall((15360 + 960 - take.startTick) / 1.92), midi: 59, power: false, cents: 0, clarity: 0.9, strength: 8, level: -20 });
      output.onSamplesPlayed(48 * 2000);
      const one = shown();
      await vi.advanceTimersByTimeAsync(M.live.liveDelayMs + M.live.liveWaitMs + 100);
      expect(shown()).not.toBe(one);
      engine.pause();
      expect(keeps().at(-1)).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('from the first beat inserts a lead bar for the count-in and removes it again', async () => {
    M.doc.editorDoc.load(M.kit.linkedTex(eightBars));
    M.take.toggleTake();
    await settle();
    const take = M.take.runningTake()!;
    expect(take).toMatchObject({ fromBar: 1, leadBars: 1, startTick: 0 });
    playTo(3000, 0);
    host.emit({ kind: 'note', id: 1, t: wall((3840 + 5 - take.startTick) / 1.92), midi: 40, level: -20 });
    M.take.stopTake();
    expect(M.doc.editorDoc.score.masterBars).toHaveLength(8);
    expect(M.app.appState().message).toBe('Recorded 1 note in bars 1–1. Ctrl+Z removes the take.');
    expect(M.write.describeBars(M.cursor.editStaff(M.doc.editorDoc.score, 0).bars, 0, 0)).toBe('|1:1/0');
  });

  it('a second toggle while the take is starting cancels it', async () => {
    let open!: () => void;
    host.answers.input_start = () => new Promise<void>((r) => (open = r));
    M.doc.editorDoc.load(M.kit.linkedTex(eightBars));
    M.take.toggleTake();
    M.take.toggleTake();
    await settle();
    open();
    await settle();
    expect(M.take.runningTake()).toBeNull();
    expect(host.calls.filter((c) => c.cmd === 'input_start')).toHaveLength(1);
    expect(host.calls.map((c) => c.cmd)).toContain('input_stop');
    expect(M.stores.inputStore.getState().recording).toBe(false);
    expect(M.doc.editorDoc.score.masterBars).toHaveLength(8);
    expect(M.doc.editorDoc.history.undoStack).toHaveLength(0);
  });

  it('refuses a drum track and tells why the input did not start', async () => {
    M.doc.editorDoc.score.tracks[0].staves[0].isPercussion = true;
    await M.take.startTake(false);
    expect(M.app.appState().message).toBe('Recording from a guitar needs a guitar or bass track.');
    M.doc.editorDoc.score.tracks[0].staves[0].isPercussion = false;
    host.answers.input_start = () => {
      throw 'No such device';
    };
    await M.take.startTake(false);
    expect(M.app.appState().message).toBe('No such device');
    expect(M.stores.inputStore.getState().recording).toBe(false);
  });

  it('gives up when playback never starts', async () => {
    vi.useFakeTimers();
    try {
      engine.play = () => {
        engine.plays++;
      };
      M.doc.editorDoc.load(M.kit.linkedTex(eightBars));
      M.take.toggleTake();
      await vi.advanceTimersByTimeAsync(100);
      expect(M.take.runningTake()).not.toBeNull();
      await vi.advanceTimersByTimeAsync(3100);
      expect(engine.plays).toBe(2);
      expect(M.take.runningTake()).toBeNull();
      expect(M.app.appState().message).toBe('The playback did not start. Press Record again.');
      expect(M.doc.editorDoc.score.masterBars).toHaveLength(8);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('calibration', () => {
  it('measures hits after the clicks and stores the latency for the current output', async () => {
    M.doc.editorDoc.load(M.kit.linkedTex(eightBars));
    M.take.toggleCalibration();
    await settle();
    const take = M.take.runningTake()!;
    expect(take).toMatchObject({ calibrate: true, fromBar: 0, startTick: 0 });
    expect(M.doc.editorDoc.score.masterBars).toHaveLength(8);
    expect(M.app.appState().message).toBe('Calibrating: hit a muted string on every click.');
    engine.tickCache = {
      masterBars: M.doc.editorDoc.score.masterBars.slice(0, 4).map((mb) => ({ start: mb.start, end: mb.start + 3840, masterBar: mb })),
      getMasterBarStart: (mb: { start: number }) => mb.start,
    };
    playTo(8000, 0);
    for (let k = 1; k <= 8; k++) host.emit({ kind: 'note', id: k, t: wall(k * 500 + 30), midi: null, level: -20 });
    engine.pause();
    expect(M.app.appState().message).toBe('Latency set to 30 ms from 8 hits.');
    expect(M.stores.inputStore.getState().prefs.latency).toEqual({ builtin: 30 });
    expect(M.doc.editorDoc.history.undoStack).toHaveLength(0);
  });
});
