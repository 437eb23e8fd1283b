// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { midi, synth } from '@coderline/alphatab';
import { attachedMidiPage, fakeMidiEngine, fakeMidiHost, midiPage, settle } from '../testing/midiPage';
import { LISTS_APART_MS } from './dueOrder';

const T = midi.MidiEventType;

// every page below loads its modules afresh, which takes a while on a busy machine
vi.setConfig({ testTimeout: 30000 });

afterEach(() => {
  delete (window as unknown as { __QUORVALIN__?: unknown }).__QUORVALIN__;
  vi.restoreAllMocks();
});

describe('forwarding played batches', () => {
  const note = (tick: number, channel: number, key: number, on = true) => ({
    tick, channel, noteKey: key, noteVelocity: 90, type: on ? T.NoteOn : T.NoteOff,
  });
  /** A quarter note of each key, one after another at 120 bpm, loaded, and the player playing. */
  const playQuarters = (engine: Awaited<ReturnType<typeof attachedMidiPage>>['engine'], keys: number[]) => {
    engine.midiLoad.fire({ division: 960, tracks: [{ events: [
      { tick: 0, type: T.TimeSignature, numerator: 4, denominatorIndex: 2 },
      { tick: 0, type: T.TempoChange, beatsPerMinute: 120 },
      ...keys.map((key, i) => note(960 * i, 0, key)),
    ] }] });
    engine.playerState = synth.PlayerState.Playing;
    engine.playerStateChanged.fire({ state: synth.PlayerState.Playing });
  };

  it('before the first position report every event waits the flat lead, in played order', async () => {
    const { choice, host, engine } = await attachedMidiPage();
    engine.tickPosition = 0;
    // newest first, as the engine hands them over
    engine.midiEventsPlayed.fire({ events: [note(960, 0, 64), note(480, 0, 62), note(480, 0, 60, false), note(0, 0, 60)] });
    expect(host.sent()).toEqual([[[110, [0x90, 60, 90]], [110, [0x80, 60, 0]], [110, [0x90, 62, 90]], [110, [0x90, 64, 90]]]]);
    expect(choice.externalActive()).toBe(true);
  });

  it('after a position report, delays follow the tick distance at the reported tempo', async () => {
    const { host, engine } = await attachedMidiPage();
    engine.playerPositionChanged.fire({ currentTick: 3840, modifiedTempo: 120, originalTempo: 100 });
    engine.tickPosition = 3840;
    engine.midiEventsPlayed.fire({ events: [note(3840 + 480, 0, 60), note(3840, 0, 61), note(3840 - 480, 0, 62)] });
    const [list] = host.sent();
    expect(list.map(([d, b]) => [Math.round(d * 1000) / 1000, b[1]])).toEqual([[0, 62], [110, 61], [360, 60]]);
  });

  it('a late batch, the position jumped ahead, does not overtake what is already queued', async () => {
    const { host, engine } = await attachedMidiPage();
    let now = 5000;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    engine.playerPositionChanged.fire({ currentTick: 3840, modifiedTempo: 120, originalTempo: 120 });
    engine.tickPosition = 3840;
    engine.midiEventsPlayed.fire({ events: [note(4032, 0, 60)] });
    now += 10;
    engine.tickPosition = 4400;
    engine.midiEventsPlayed.fire({ events: [note(4100, 0, 62), note(3000, 0, 59, false)] });
    const [[first], second] = host.sent();
    expect(first[0]).toBeCloseTo(210, 6);
    // 4100 would be due at once; it goes just after 4032, due 200 ms from now; the older note-off does not wait
    expect(second.map(([d, b]) => [Math.round(d), b[1]])).toEqual([[0, 59], [200 + LISTS_APART_MS, 62]]);
  });

  // Each note-on sent, with when it is due on the wall clock the page was given.
  const noteOnsDue = (host: ReturnType<typeof fakeMidiHost>) => host.calls.filter((c) => c.cmd === 'midi_send').flatMap((c) => (c.args.events as [number, number[]][])
    .filter(([, b]) => b[0] === 0x90).map(([d, b]) => [d + (c.args.at as number) - 1765880000000, b[1]]));
  // the engine's worklet output, as the page sees it, its fill watched and playing
  const watchedOutput = (engine: ReturnType<typeof fakeMidiEngine>, order: typeof import('./outputOrder'), rate: number) => {
    const output = { _worklet: {}, play() {}, pause() {}, destroy() {}, onSamplesPlayed(_n: number) {}, addSamples(_f: Float32Array) {}, resetSamples() {}, context: { sampleRate: rate } };
    (engine as unknown as { player: unknown }).player = { instance: { output } };
    expect(order.watchFill(output)).toBe(true);
    output.play();
    return output;
  };

  // The player reports every 128 samples; at 120 bpm a tick is 0.5208 ms.
  const reportRun = (engine: ReturnType<typeof fakeMidiEngine>, setNow: (t: number) => void, from: number, to: number, lag: (t: number) => number) => {
    for (let ms = from; ms <= to; ms += 128 / 44.1) {
      setNow(2000 + ms + lag(ms));
      engine.playerPositionChanged.fire({ currentTick: Math.round(ms / (60000 / (120 * 960))), currentTime: ms, modifiedTempo: 120, originalTempo: 120, isSeek: false } as never);
    }
  };

  it('a batch is due by the audible timeline, however late it reaches the page, and the host learns when it was sent', async () => {
    const { choice, host, engine } = await attachedMidiPage();
    let now = 0;
    const origin = 1765880000000;
    choice.setOutputClocks(() => now, () => origin);
    const msPerTick = 60000 / (120 * 960);
    // the reports came 3 ms after the output played, one of them stalled by 40 ms
    reportRun(engine, (t) => (now = t), 0, 1000, (ms) => (ms > 500 && ms < 520 ? 43 : 3));
    const due = (tick: number) => 2000 + 3 + tick * msPerTick + 110;
    const results: number[][] = [];
    for (const stall of [0, 25, 80]) {
      now = 2000 + 1000 + 3 + stall;
      engine.midiEventsPlayed.fire({ events: [note(1900, 0, 62), note(1880, 0, 60)] });
      const list = host.sent().at(-1)!;
      const call = host.calls.filter((c) => c.cmd === 'midi_send').at(-1)!;
      // delays count from the page's reading, which `at` gives on the wall clock
      expect(call.args.at).toBe(origin + now);
      results.push(list.map(([d]) => d + now));
    }
    // within the half tick that the reports' whole ticks leave
    for (const r of results) {
      expect(Math.abs(r[0] - due(1880))).toBeLessThan(0.3);
      expect(Math.abs(r[1] - due(1900))).toBeLessThan(0.3);
    }
    expect(results[2][0]).toBeCloseTo(results[0][0], 6);
  });

  it('the timeline starts anew at a seek report and after a stop, so old reports do not time the new place', async () => {
    const { host, engine } = await attachedMidiPage();
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    reportRun(engine, (t) => (now = t), 0, 500, () => 2);
    engine.playerPositionChanged.fire({ currentTick: 0, currentTime: 0, modifiedTempo: 120, originalTempo: 120, isSeek: true } as never);
    // the player restarts from the top 300 ms later: its reports lag 302 ms behind the old origin
    reportRun(engine, (t) => (now = t + 300), 0, 200, () => 2);
    engine.midiEventsPlayed.fire({ events: [note(300, 0, 60)] });
    const [list] = host.sent();
    const heard = 2000 + 300 + 2 + 300 * (60000 / (120 * 960));
    expect(Math.abs(list[0][0] + now - (heard + 110))).toBeLessThan(0.3);
  });

  it('events go to the host as the synthesiser renders them, each due by its own time, and are not sent again when heard', async () => {
    const { choice, host, engine } = await attachedMidiPage();
    let now = 0;
    choice.setOutputClocks(() => now, () => 1765880000000);
    const queue: unknown[] = [];
    const sequencer = { isPlayingMain: true };
    (engine as unknown as { player: unknown }).player = { instance: { sequencer, playedEventsQueue: { enqueue: (x: unknown) => queue.push(x) } } };
    engine.playerState = synth.PlayerState.Playing;
    engine.playerStateChanged.fire({ state: synth.PlayerState.Playing });
    host.calls.length = 0;
    const q = (engine as unknown as { player: { instance: { playedEventsQueue: { enqueue(x: unknown): void } } } }).player.instance.playedEventsQueue;
    // rendered before anything was heard: held until the first report
    const first = { time: 0, event: note(0, 0, 60) };
    q.enqueue(first);
    await settle();
    expect(host.sent()).toEqual([]);
    now = 40;
    engine.playerPositionChanged.fire({ currentTick: 5, currentTime: 3, modifiedTempo: 120, originalTempo: 120, isSeek: false } as never);
    // heard at 40 - 3 + 0, due 110 ms later
    expect(host.sent().map((l) => l.map(([d, b]) => [d + now, b[1]]))).toEqual([[[147, 60]]]);
    now = 50;
    const later = [{ time: 400, event: note(768, 0, 62) }, { time: 400, event: note(768, 0, 64, false) }];
    for (const r of later) q.enqueue(r);
    await settle();
    // in rendering order; the note-off first at the same instant
    expect(host.sent().at(-1)!.map(([d, b]) => [d + now, b[0], b[1]])).toEqual([[547, 0x80, 64], [547, 0x90, 62]]);
    expect(queue).toHaveLength(3);
    // heard later: already sent
    engine.midiEventsPlayed.fire({ events: [later[1].event, later[0].event, first.event] });
    expect(host.sent()).toHaveLength(2);
    // the count-in is not rendered ahead: it goes when heard
    sequencer.isPlayingMain = false;
    const click = { time: 10, event: { tick: 0, type: T.AlphaTabMetronome, metronomeNumerator: 0 } };
    q.enqueue(click);
    await settle();
    expect(host.sent()).toHaveLength(2);
  });

  it("the song's own events go ahead of the player, each due by its time on the audible timeline, and are not sent again when heard", async () => {
    const { choice, host, engine, appState } = await attachedMidiPage();
    appState().setPlayer({ metronome: true });
    let now = 0;
    choice.setOutputClocks(() => now, () => 1765880000000);
    const msPerTick = 60000 / (120 * 960);
    const on = (tick: number, key: number) => note(tick, 0, key);
    const file = { division: 960, tracks: [{ events: [
      { tick: 0, type: T.TimeSignature, numerator: 4, denominatorIndex: 2 },
      { tick: 0, type: T.TempoChange, beatsPerMinute: 120 },
      on(0, 60), on(960, 62), on(1920, 64), on(2880, 65),
    ] }] };
    engine.midiLoad.fire(file);
    engine.playerState = synth.PlayerState.Playing;
    engine.playerStateChanged.fire({ state: synth.PlayerState.Playing });
    host.calls.length = 0;
    // reports 5 ms after the output played, from 100 ms of the song: the first marks where the run begins
    reportRun(engine, (t) => (now = t), 100, 260, () => 5);
    const due = (tick: number) => 2000 + 5 + tick * msPerTick + 110;
    // each list's delays count from its sending, which `at` gives on the wall clock
    const notes = () => noteOnsDue(host);
    const near = (got: number[][], want: number[][]) => {
      expect(got.map(([, k]) => k)).toEqual(want.map(([, k]) => k));
      got.forEach(([t], i) => expect(Math.abs(t - want[i][0])).toBeLessThan(1.5));
    };
    // 62 (500 ms) fell within 250 ms of the player at 250 ms, long before it is heard
    near(notes(), [[due(960), 62]]);
    // and the second beat's click with it
    expect(host.sent().flat().filter(([, b]) => b[0] === 0x99).map(([, b]) => b[1])).toEqual([77]);
    const sentAt = now;
    expect(due(960) - sentAt).toBeGreaterThan(300);
    // heard later, late on a busy page: already on its way
    now = 2000 + 700;
    engine.midiEventsPlayed.fire({ events: [on(960, 62)] });
    near(notes(), [[due(960), 62]]);
    // a seek: the next run starts where its first report says, and a note heard at once goes when heard
    engine.playerPositionChanged.fire({ currentTick: 1900, currentTime: 990, modifiedTempo: 120, originalTempo: 120, isSeek: true } as never);
    host.calls.length = 0;
    reportRun(engine, (t) => (now = t + 3000), 1010, 1300, () => 5);
    near(notes(), [[due(2880) + 3000, 65]]);
    // a report that reaches the page after a stop sends nothing on
    engine.midiLoad.fire(file);
    engine.playerState = synth.PlayerState.Paused;
    engine.playerStateChanged.fire({ state: synth.PlayerState.Paused });
    host.calls.length = 0;
    reportRun(engine, (t) => (now = t + 5000), 300, 600, () => 5);
    expect(notes()).toEqual([]);
  });

  it("after a seek the old place's reports still on their way send none of the old place's song", async () => {
    const { choice, forward, host, engine } = await attachedMidiPage();
    let now = 0;
    choice.setOutputClocks(() => now, () => 1765880000000);
    const on = (tick: number, key: number) => note(tick, 0, key);
    const file = { division: 960, tracks: [{ events: [
      { tick: 0, type: T.TempoChange, beatsPerMinute: 120 },
      on(0, 60), on(960, 62), on(1920, 64), on(7680, 70), on(8640, 72),
    ] }] };
    engine.midiLoad.fire(file);
    engine.playerState = synth.PlayerState.Playing;
    engine.playerStateChanged.fire({ state: synth.PlayerState.Playing });
    reportRun(engine, (t) => (now = t), 100, 400, () => 5);
    forward.externalSeek(7680);
    host.calls.length = 0;
    const keys = () => host.sent().flat().filter(([, b]) => b[0] === 0x90).map(([, b]) => b[1]);
    // the old place's reports from 760 ms on would send 64 (at 1000 ms) ahead
    reportRun(engine, (t) => (now = t), 760, 840, () => 5);
    expect(keys()).toEqual([]);
    // the new place's run sends its own song ahead
    engine.playerPositionChanged.fire({ currentTick: 7680, currentTime: 4000, modifiedTempo: 120, originalTempo: 120, isSeek: true } as never);
    reportRun(engine, (t) => (now = t - 3000 + 850), 4000, 4300, () => 5);
    expect(keys()).toEqual([72]);
  });

  it("the song goes ahead only as far as the page's output holds it, and an underrun of that output moves what goes after it", async () => {
    const { choice, host, engine } = await attachedMidiPage();
    const order = await import('./outputOrder');
    let now = 0;
    choice.setOutputClocks(() => now, () => 1765880000000);
    const rate = 44100;
    const output = watchedOutput(engine, order, rate);
    const hold = (ms: number) => output.addSamples(new Float32Array(2 * Math.round((rate * ms) / 1000)));
    const msPerTick = 60000 / (120 * 960);
    playQuarters(engine, [60, 62, 64, 65]);
    host.calls.length = 0;
    const notes = () => noteOnsDue(host);
    const due = (tick: number) => 2000 + 5 + tick * msPerTick + 110;
    // the output holds 100 ms: 62 (at 500 ms) is not in it at 260 ms
    hold(100);
    reportRun(engine, (t) => (now = t), 100, 260, () => 5);
    expect(order.bufferedMs(engine as never)).toBeCloseTo(100, 1);
    expect(notes()).toEqual([]);
    // with 350 ms held it goes, due at its place
    hold(250);
    reportRun(engine, (t) => (now = t), 263, 600, () => 5);
    expect(notes().map(([, k]) => k)).toEqual([62]);
    expect(Math.abs(notes()[0][0] - due(960))).toBeLessThan(1.5);
    // the output runs dry for 28 quanta (81.3 ms): everything after it is heard that much later
    for (let i = 0; i < 28; i++) output.onSamplesPlayed(0);
    const dry = (28 * 128 * 1000) / rate;
    hold(400);
    reportRun(engine, (t) => (now = t), 603, 760, () => 5 + dry);
    expect(notes().map(([, k]) => k)).toEqual([62, 64]);
    expect(Math.abs(notes()[1][0] - (due(1920) + dry))).toBeLessThan(1.5);
  });

  it('a note the run passed at its first report, heard after an underrun moved the timeline, still goes before the next that went ahead', async () => {
    const { choice, host, engine } = await attachedMidiPage();
    const order = await import('./outputOrder');
    let now = 0;
    choice.setOutputClocks(() => now, () => 1765880000000);
    const rate = 44100;
    const output = watchedOutput(engine, order, rate);
    output.addSamples(new Float32Array(2 * Math.round(rate / 2)));
    const msPerTick = 60000 / (120 * 960);
    // a strum: 62 at 500 ms, 64 at 562 ms
    engine.midiLoad.fire({ division: 960, tracks: [{ events: [
      { tick: 0, type: T.TempoChange, beatsPerMinute: 120 }, note(0, 0, 60), note(960, 0, 62), note(1080, 0, 64),
    ] }] });
    engine.playerState = synth.PlayerState.Playing;
    engine.playerStateChanged.fire({ state: synth.PlayerState.Playing });
    host.calls.length = 0;
    const notes = () => noteOnsDue(host);
    // the run's first report comes at 520 ms: 62 is passed and goes when heard, 64 goes ahead
    reportRun(engine, (t) => (now = t), 520, 540, () => 5);
    expect(notes().map(([, k]) => k)).toEqual([64]);
    const due64 = notes()[0][0];
    expect(Math.abs(due64 - (2000 + 5 + 1080 * msPerTick + 110))).toBeLessThan(1.5);
    // the output runs dry for 81 ms, then 62's report comes: by the moved timeline it would follow 64
    for (let i = 0; i < 28; i++) output.onSamplesPlayed(0);
    reportRun(engine, (t) => (now = t), 543, 546, () => 5 + (28 * 128 * 1000) / rate);
    engine.tickPosition = Math.round(546 / msPerTick);
    engine.midiEventsPlayed.fire({ events: [note(960, 0, 62)] });
    const [, [due62, key]] = notes();
    expect(key).toBe(62);
    expect(due62).toBeLessThan(due64 - 1);
    expect(due62).toBeGreaterThan(now);
  });

  it('with the player keeping time by the audio clock, the song goes its whole way ahead however little the output holds', async () => {
    const { choice, host, engine } = await attachedMidiPage();
    const order = await import('./outputOrder');
    let now = 0;
    choice.setOutputClocks(() => now, () => 1765880000000);
    const rate = 44100;
    const told: unknown[] = [];
    const output = {
      _worklet: null as unknown, play() {}, pause() {}, destroy() {}, onSamplesPlayed(_n: number) {}, addSamples(_f: Float32Array) {}, resetSamples() {},
      context: { sampleRate: rate, audioWorklet: { addModule: () => Promise.resolve() } },
    };
    (engine as unknown as { player: unknown }).player = { instance: { output } };
    expect(order.orderEngineOutput(engine as never, '/assets/own.js')).toBe(true);
    // the choice of the probe told the page's sound to keep time; its worklet hears of it when made
    choice.applyOutputRouting();
    output._worklet = { port: { postMessage: (m: unknown) => told.push(m) } };
    expect(told).toEqual([{ cmd: 'quorvalin.output.keepTime', on: true }]);
    expect(order.keepsOutputTime(engine as never)).toBe(true);
    output.addSamples(new Float32Array(2 * Math.round(rate / 10)));
    playQuarters(engine, [60, 62, 64]);
    host.calls.length = 0;
    const notes = () => noteOnsDue(host);
    // 100 ms held, yet 62 (at 500 ms) goes at once, and 64 (1000 ms) within a second of the player: due at their places
    reportRun(engine, (t) => (now = t), 100, 320, () => 5);
    expect(order.bufferedMs(engine as never)).toBeCloseTo(100, 1);
    expect(notes().map(([, k]) => k)).toEqual([62, 64]);
    expect(Math.abs(notes()[0][0] - (2000 + 5 + 500 + 110))).toBeLessThan(1.5);
    expect(Math.abs(notes()[1][0] - (2000 + 5 + 1000 + 110))).toBeLessThan(1.5);
    // back to the built-in output: the worklet is told, and the output's fill rules again
    await choice.selectOutput('builtin');
    expect(told[told.length - 1]).toEqual({ cmd: 'quorvalin.output.keepTime', on: false });
    expect(order.keepsOutputTime(engine as never)).toBe(false);
  });

  it('with the player keeping time by the audio clock, each note is due by that clock, not by the reports that come back through the worker later', async () => {
    const { choice, host, engine } = await attachedMidiPage();
    const order = await import('./outputOrder');
    let now = 0;
    choice.setOutputClocks(() => now, () => 1765880000000);
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    const rate = 44100;
    const output = {
      _worklet: { port: { postMessage() {} } }, play() {}, pause() {}, destroy() {}, addSamples(_f: Float32Array) {}, resetSamples() {},
      onSamplesPlayed(_n: number) {},
      _handleMessage(e: MessageEvent) {
        const d = e.data as { cmd: string; samples: number };
        if (d.cmd === 'alphaSynth.output.samplesPlayed') this.onSamplesPlayed(d.samples);
      },
      context: { sampleRate: rate, currentTime: 0, audioWorklet: { addModule: () => Promise.resolve() } },
    };
    (engine as unknown as { player: unknown }).player = { instance: { output } };
    expect(order.orderEngineOutput(engine as never, '/assets/own.js')).toBe(true);
    choice.applyOutputRouting();
    expect(order.keepsOutputTime(engine as never)).toBe(true);
    playQuarters(engine, [60, 62, 64]);
    host.calls.length = 0;
    // the page hears of each quantum 2 ms after the audio thread played it; the
    // player's report of four quanta comes back 4 ms after that
    const start = 3000;
    const msPerTick = 60000 / (120 * 960);
    let played = 0;
    for (let k = 0; k < 110; k++) {
      const end = ((k + 1) * 128 * 1000) / rate;
      now = start + end + 2;
      output.context.currentTime = end / 1000;
      output._handleMessage({ data: { cmd: 'alphaSynth.output.samplesPlayed', samples: 128, frame: k * 128 } } as MessageEvent);
      // the player hears of the frames passed on to it, four quanta at a time
      const passed = order.engineClock(engine as never)?.forwarded ?? 0;
      if (passed > played) {
        played = passed;
        now += 4;
        const ms = (played * 1000) / rate;
        engine.playerPositionChanged.fire({ currentTick: Math.round(ms / msPerTick), currentTime: ms, modifiedTempo: 120, originalTempo: 120, isSeek: false } as never);
      }
    }
    const notes = noteOnsDue(host);
    expect(notes.map(([, k]) => k)).toEqual([62, 64]);
    // the host counts from the end of the millisecond the list was sent in
    for (const [at, key] of notes) expect(Math.abs(at - (start + 2 + (key === 62 ? 500 : 1000) + 110))).toBeLessThan(1);
  });

  describe('a change while the song is queued ahead', () => {
    // the page keeping time by the audio clock, the song a second ahead: track 0
    // (channel 0) plays a note every 240 ticks (125 ms), track 1 (channel 2) every 480
    async function queuedSong() {
      const page = await attachedMidiPage();
      const { choice, engine } = page;
      const order = await import('./outputOrder');
      let now = 0;
      choice.setOutputClocks(() => now, () => 1765880000000);
      const output = {
        _worklet: { port: { postMessage() {} } }, play() {}, pause() {}, destroy() {}, onSamplesPlayed(_n: number) {}, addSamples(_f: Float32Array) {}, resetSamples() {},
        context: { sampleRate: 44100, audioWorklet: { addModule: () => Promise.resolve() } },
      };
      (engine as unknown as { player: unknown }).player = { instance: { output } };
      order.orderEngineOutput(engine as never, '/assets/own.js');
      choice.applyOutputRouting();
      const events: object[] = [{ tick: 0, type: T.TimeSignature, numerator: 4, denominatorIndex: 2 }, { tick: 0, type: T.TempoChange, beatsPerMinute: 120 }];
      for (let k = 0; k < 24; k++) events.push(note(k * 240, 0, 40 + k), note(k * 240 + 200, 0, 40 + k, false));
      for (let k = 0; k < 12; k++) events.push(note(k * 480, 2, 80 + k), note(k * 480 + 400, 2, 80 + k, false));
      engine.midiLoad.fire({ division: 960, tracks: [{ events }] });
      engine.playerState = synth.PlayerState.Playing;
      engine.playerStateChanged.fire({ state: synth.PlayerState.Playing });
      page.host.calls.length = 0;
      return { ...page, setNow: (t: number) => (now = t), now: () => now };
    }
    // what the host's queue sends, in order: a list with `from` takes the queue from that
    // instant, but for the note-offs of notes sounding then that it does not end itself
    function played(calls: { cmd: string; args: Record<string, unknown> }[]) {
      let queue: { due: number; b: number[] }[] = [];
      const on = (b: number[]) => (b[0] & 0xf0) === 0x90;
      const off = (b: number[]) => (b[0] & 0xf0) === 0x80;
      const note = (b: number[]) => (b[0] & 15) * 128 + b[1];
      const cutoffs: number[] = [];
      for (const c of calls.filter((x) => x.cmd === 'midi_send')) {
        const base = (c.args.at as number) - 1765880000000;
        const list = (c.args.events as [number, number[]][]).map(([d, b]) => ({ due: base + d, b }));
        if (c.args.from !== undefined) {
          const from = base + (c.args.from as number);
          cutoffs.push(from);
          const ended = new Set(list.filter((m) => m.due >= from && off(m.b)).map((m) => note(m.b)));
          const open = new Map<number, number>();
          const count = (b: number[], by: number) => open.set(note(b), Math.max(0, (open.get(note(b)) ?? 0) + by));
          queue = queue.sort((a, b) => a.due - b.due).filter((m) => {
            if (m.due < from) {
              if (on(m.b)) count(m.b, 1);
              if (off(m.b)) count(m.b, -1);
              return true;
            }
            if (!off(m.b) || ended.has(note(m.b)) || !open.get(note(m.b))) return false;
            count(m.b, -1);
            return true;
          });
        }
        queue.push(...list);
      }
      return { heard: queue.sort((a, b) => a.due - b.due), cutoffs };
    }
    const run = (engine: ReturnType<typeof fakeMidiEngine>, setNow: (t: number) => void, from: number, to: number, at: (ms: number) => { t: number; time: number; speed: number }) => {
      for (let ms = from; ms <= to; ms += 128 / 44.1) {
        const r = at(ms);
        setNow(r.t);
        engine.playerPositionChanged.fire({ currentTick: Math.round((r.time * r.speed) / (60000 / (120 * 960))), currentTime: r.time, modifiedTempo: 120 * r.speed, originalTempo: 120, isSeek: false } as never);
      }
    };
    const msPerTick = 60000 / (120 * 960);
    const ons = (heard: { due: number; b: number[] }[], channel: number) => heard.filter((m) => m.b[0] === 0x90 + channel);
    const offsOf = (heard: { due: number; b: number[] }[], channel: number) => heard.filter((m) => m.b[0] === 0x80 + channel);

    it('a mute silences the queued notes of its channel from a moment on: what sounds ends once, no other note moves or doubles', async () => {
      const { host, engine, forward, score, setNow, now } = await queuedSong();
      // reports 5 ms after the output played: song ms m is heard at 2005 + m, due the lead later
      run(engine, setNow, 100, 600, (ms) => ({ t: 2005 + ms, time: ms, speed: 1 }));
      const due = (tick: number) => 2005 + tick * msPerTick + 110;
      const changedAt = now();
      score.tracks[0].playbackInfo.isMute = true;
      forward.sendMixerState(0);
      run(engine, setNow, 603, 2500, (ms) => ({ t: 2005 + ms, time: ms, speed: 1 }));
      const { heard, cutoffs } = played(host.calls);
      expect(cutoffs).toHaveLength(1);
      const [cutoff] = cutoffs;
      expect(cutoff - changedAt).toBeGreaterThanOrEqual(forward.RESEND_AFTER_MS);
      // the song was queued far past the change, and only what was due before it stays
      expect(cutoff - changedAt).toBeLessThan(forward.RESEND_AFTER_MS + 125);
      const mutedOns = ons(heard, 0);
      expect(mutedOns.length).toBeGreaterThan(0);
      expect(mutedOns.every((m) => m.due < cutoff)).toBe(true);
      expect(mutedOns.map((m) => m.b[1])).toEqual(mutedOns.map((_m, k) => 41 + k));
      expect(heard.find((m) => m.b[0] === 0xb0 && m.b[1] === 123)?.due).toBeCloseTo(cutoff, 6);
      // every note-off of the muted channel once, at its own time
      expect(offsOf(heard, 0).map((m) => m.b[1])).toEqual([...Array(24).keys()].map((k) => 40 + k));
      offsOf(heard, 0).forEach((m, k) => expect(Math.abs(m.due - due(k * 240 + 200))).toBeLessThan(1.5));
      // the other track plays on as queued (its first note, passed at the first report, goes when heard)
      expect(ons(heard, 2).map((m) => m.b[1])).toEqual([...Array(11).keys()].map((k) => 81 + k));
      ons(heard, 2).forEach((m, k) => expect(Math.abs(m.due - due((k + 1) * 480))).toBeLessThan(1.5));
    });

    it('a new speed reaches the queued song once the player reports it: every note once, the later ones at the new pace', async () => {
      const { host, engine, forward, setNow } = await queuedSong();
      run(engine, setNow, 100, 600, (ms) => ({ t: 2005 + ms, time: ms, speed: 1 }));
      forward.externalSpeed(0.5);
      // the player rescales its time: song ms 600 + x/2 is heard x ms after 2605
      const slow = (x: number) => ({ t: 2605 + x, time: 1200 + x, speed: 0.5 });
      run(engine, setNow, 1, 5000, slow);
      const { heard, cutoffs } = played(host.calls);
      expect(cutoffs).toHaveLength(1);
      const [cutoff] = cutoffs;
      const heardAt = (ms: number) => (ms <= 600 ? 2005 + ms : 2605 + 2 * (ms - 600)) + 110;
      const all = ons(heard, 0);
      // (the first note, passed at the first report, goes when heard)
      expect(all.map((m) => m.b[1])).toEqual([...Array(23).keys()].map((k) => 41 + k));
      const before = all.filter((m) => m.due < cutoff);
      const after = all.filter((m) => m.due >= cutoff);
      expect(before.length).toBeGreaterThan(0);
      expect(after.length).toBeGreaterThan(0);
      // queued before the change: at the old pace; from the cutoff: at the new one
      before.forEach((m) => expect(Math.abs(m.due - (2005 + (m.b[1] - 40) * 125 + 110))).toBeLessThan(1.5));
      after.forEach((m) => expect(Math.abs(m.due - heardAt((m.b[1] - 40) * 125))).toBeLessThan(1.5));
      expect(offsOf(heard, 0).map((m) => m.b[1])).toEqual([...Array(24).keys()].map((k) => 40 + k));
      expect(ons(heard, 2).map((m) => m.b[1])).toEqual([...Array(11).keys()].map((k) => 81 + k));
    });

    it('with nothing queued past the moment, a mixer change goes at once and replaces nothing', async () => {
      const { host, forward, score } = await queuedSong();
      score.tracks[0].playbackInfo.isMute = true;
      forward.sendMixerState(0);
      const sends = host.calls.filter((c) => c.cmd === 'midi_send');
      expect(sends).toHaveLength(1);
      expect(sends[0].args.from).toBeUndefined();
      expect((sends[0].args.events as [number, number[]][]).every(([d]) => d === 0)).toBe(true);
    });
  });

  it('the tick shift of the engine is taken into the position', async () => {
    const { host, engine } = await attachedMidiPage();
    engine.playerPositionChanged.fire({ currentTick: 100, modifiedTempo: 120, originalTempo: 120 });
    engine.tickPosition = 1000;
    engine.midiTickShift = 480;
    engine.midiEventsPlayed.fire({ events: [note(1480, 0, 60)] });
    expect(host.sent()[0][0][0]).toBe(110);
  });

  it('a solo track leaves the others silent: their note-ons are dropped, note-offs and controllers pass', async () => {
    const { host, engine, score } = await attachedMidiPage();
    score.tracks[1].playbackInfo.isSolo = true;
    engine.midiEventsPlayed.fire({
      events: [note(0, 1, 60), note(0, 0, 61, false), { tick: 0, type: T.ControlChange, channel: 0, controller: 7, value: 1 }, note(0, 2, 62), note(0, 3, 63)],
    });
    expect(host.sent()[0].map(([, b]) => b[0])).toEqual([0xb0, 0x80, 0x93, 0x92]);
  });

  it('a muted track without solo loses only its note-ons', async () => {
    const { host, engine, score } = await attachedMidiPage();
    score.tracks[0].playbackInfo.isMute = true;
    engine.midiEventsPlayed.fire({ events: [note(0, 1, 60), note(0, 0, 60, false), note(0, 2, 62)] });
    expect(host.sent()[0].map(([, b]) => b[0])).toEqual([0x80, 0x92]);
  });

  it.each([
    ['metronome on, first beat of a bar', { metronome: true, countIn: false }, false, 0, [[110, [0x99, 76, 120]], [170, [0x89, 76, 0]]]],
    ['metronome on, another beat', { metronome: true, countIn: false }, true, 2, [[110, [0x99, 77, 95]], [170, [0x89, 77, 0]]]],
    ['count-in clicks before the first position', { metronome: false, countIn: true }, false, 1, [[110, [0x99, 77, 95]], [170, [0x89, 77, 0]]]],
    ['no clicks with count-in once the position is known', { metronome: false, countIn: true }, true, 0, []],
    ['no clicks with both off', { metronome: false, countIn: false }, false, 0, []],
  ])('%s', async (_name, player, known, numerator, expected) => {
    const { host, engine, appState } = await attachedMidiPage();
    appState().setPlayer(player);
    if (known) {
      engine.playerPositionChanged.fire({ currentTick: 480, modifiedTempo: 120, originalTempo: 120 });
      engine.tickPosition = 480;
    }
    engine.midiEventsPlayed.fire({ events: [{ tick: 480, type: T.AlphaTabMetronome, metronomeNumerator: numerator }] });
    expect(host.sent()).toEqual(expected.length ? [expected] : []);
  });

  it('a seek passes for 600 ms only events from one tick before it to one second after, and tells the host', async () => {
    const { forward, host, engine } = await attachedMidiPage();
    let now = 1000;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    engine.playerPositionChanged.fire({ currentTick: 9600, modifiedTempo: 120, originalTempo: 120 });
    engine.tickPosition = 9600;
    forward.externalSeek(9600);
    expect(host.names()).toEqual(['midi_panic']);
    const batch = { events: [9598, 9599, 11520, 11521, 500].map((t) => note(t, 0, 60, false)) };
    engine.midiEventsPlayed.fire(batch);
    now += 600;
    engine.midiEventsPlayed.fire(batch);
    now += 1;
    engine.midiEventsPlayed.fire(batch);
    const ticks = host.sent().map((l) => l.length);
    expect(ticks).toEqual([2, 2, 5]);
  });

  it('with the built-in output nothing is forwarded and the engine sounds itself', async () => {
    const host = fakeMidiHost({ midi_outputs: () => ({ system: true, ports: [] }) });
    const { choice, forward, slot } = await midiPage(host, 'builtin');
    const engine = fakeMidiEngine();
    slot.setScoreEngine(engine as never);
    await settle();
    engine.midiEventsPlayed.fire({ events: [note(0, 0, 60)] });
    expect(host.sent()).toEqual([]);
    expect([engine.masterVolume, engine.midiEventsPlayedFilter]).toEqual([1, []]);
    forward.externalSeek(100);
    choice.externalPanic();
    forward.sendMixerState(0);
    expect(host.names()).toEqual(['midi_outputs', 'midi_select']);
  });
});

describe('set-up and mixer messages', () => {
  it('start of play sends program, volume, pan and the bend range per channel, none of program on drums; leaving play panics', async () => {
    const { host, engine, score } = await attachedMidiPage();
    score.tracks[0].playbackInfo.program = 29;
    score.tracks[0].playbackInfo.volume = 16;
    score.tracks[0].playbackInfo.balance = 8;
    score.tracks[2].playbackInfo.volume = 0;
    engine.playerStateChanged.fire({ state: synth.PlayerState.Playing });
    const [burst] = host.sent();
    const rpn = (c: number) => [[0xb0 + c, 101, 0], [0xb0 + c, 100, 0], [0xb0 + c, 6, 16], [0xb0 + c, 38, 0], [0xb0 + c, 101, 127], [0xb0 + c, 100, 127]];
    expect(burst.every(([d]) => d === 0)).toBe(true);
    const bytes = burst.map(([, b]) => b);
    expect(bytes.slice(0, 9)).toEqual([[0xc0, 29], [0xb0, 7, 127], [0xb0, 10, 63], ...rpn(0)]);
    expect(bytes.slice(9, 18)).toEqual([[0xc1, 29], [0xb1, 7, 127], [0xb1, 10, 63], ...rpn(1)]);
    expect(bytes.slice(36)).toEqual([[0xb9, 7, 0], [0xb9, 10, ccLevelOf(score.tracks[2].playbackInfo.balance)], ...rpn(9)]);
    expect(bytes).toHaveLength(9 * 4 + 8);
    engine.playerStateChanged.fire({ state: synth.PlayerState.Paused });
    expect(host.names()).toEqual(['midi_send', 'midi_panic']);
  });

  it('a mixer change sends the track state at once and silences every muted channel', async () => {
    const { forward, bytes, host, score } = await attachedMidiPage();
    score.tracks[1].playbackInfo.isMute = true;
    score.tracks[1].playbackInfo.volume = 4;
    score.tracks[1].playbackInfo.balance = 16;
    score.tracks[1].playbackInfo.program = 33;
    forward.sendMixerState(1);
    forward.sendMixerState(2);
    forward.sendMixerState(7);
    // a track on channels past 15 sends only what MIDI can address
    score.tracks[1].playbackInfo.isMute = false;
    score.tracks[0].playbackInfo.primaryChannel = 17;
    score.tracks[0].playbackInfo.secondaryChannel = 16;
    forward.sendMixerState(0);
    expect(bytes.setupBurst().some(([, b]) => (b[0] & 15) < 2)).toBe(false);
    expect(host.sent()).toEqual([
      [[0, [0xc2, 33]], [0, [0xb2, 7, 31]], [0, [0xb2, 10, 127]], [0, [0xc3, 33]], [0, [0xb3, 7, 31]], [0, [0xb3, 10, 127]], [0, [0xb2, 123, 0]], [0, [0xb3, 123, 0]]],
      [[0, [0xb9, 7, bytes.ccLevel(score.tracks[2].playbackInfo.volume)]], [0, [0xb9, 10, bytes.ccLevel(score.tracks[2].playbackInfo.balance)]], [0, [0xb2, 123, 0]], [0, [0xb3, 123, 0]]],
    ]);
  });
});

function ccLevelOf(x: number) {
  return Math.max(0, Math.min(127, 8 * x - 1));
}
