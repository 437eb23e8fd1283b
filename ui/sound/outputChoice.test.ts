// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { midi, synth } from '@coderline/alphatab';
import { attachedMidiPage, fakeMidiEngine, fakeMidiHost, midiPage, settle } from '../testing/midiPage';

const T = midi.MidiEventType;

// every page below loads its modules afresh, which takes a while on a busy machine
vi.setConfig({ testTimeout: 30000 });

afterEach(() => {
  delete (window as unknown as { __QUORVALIN__?: unknown }).__QUORVALIN__;
  vi.restoreAllMocks();
});

describe('the page\'s own audio while another output sounds', () => {
  it('is suspended once the player has stood idle a moment, and kept running for the built-in output', async () => {
    const { choice, engine } = await attachedMidiPage();
    vi.useFakeTimers();
    try {
      const ctx = {
        state: 'running',
        calls: [] as string[],
        suspend() { this.calls.push('suspend'); this.state = 'suspended'; return Promise.resolve(); },
        resume() { this.calls.push('resume'); this.state = 'running'; return Promise.resolve(); },
      };
      (engine as unknown as { player: unknown }).player = { output: { context: ctx } };
      engine.playerState = synth.PlayerState.Playing;
      engine.playerStateChanged.fire({ state: synth.PlayerState.Playing });
      vi.advanceTimersByTime(choice.PAGE_AUDIO_REST_MS * 2);
      expect(ctx.calls).toEqual([]);
      engine.playerState = synth.PlayerState.Paused;
      engine.playerStateChanged.fire({ state: synth.PlayerState.Paused });
      vi.advanceTimersByTime(choice.PAGE_AUDIO_REST_MS - 1);
      expect(ctx.calls).toEqual([]);
      vi.advanceTimersByTime(1);
      expect(ctx.calls).toEqual(['suspend']);
      // playing again in time cancels a pending rest
      engine.playerStateChanged.fire({ state: synth.PlayerState.Paused });
      engine.playerState = synth.PlayerState.Playing;
      ctx.state = 'running';
      engine.playerStateChanged.fire({ state: synth.PlayerState.Playing });
      vi.advanceTimersByTime(choice.PAGE_AUDIO_REST_MS * 2);
      expect(ctx.calls).toEqual(['suspend']);
      engine.playerState = synth.PlayerState.Paused;
      ctx.state = 'suspended';
      await choice.selectOutput('builtin');
      expect(ctx.calls).toEqual(['suspend', 'resume']);
      vi.advanceTimersByTime(choice.PAGE_AUDIO_REST_MS * 2);
      expect(ctx.calls).toEqual(['suspend', 'resume']);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the page's own output buffer", () => {
  it('is fuller while another output sounds, and the one it had comes back with the built-in', async () => {
    const { choice, engine } = await attachedMidiPage();
    const output = { _bufferTimeInMilliseconds: 500 };
    (engine as unknown as { player: unknown }).player = { instance: { output } };
    choice.applyOutputRouting();
    expect(output._bufferTimeInMilliseconds).toBe(choice.EXTERNAL_BUFFER_MS);
    // chosen again (a reopen, a second routing): what it had is still known
    choice.applyOutputRouting();
    await choice.selectOutput('builtin');
    expect(output._bufferTimeInMilliseconds).toBe(500);
  });
});

describe('choosing the output', () => {
  it.each([
    ['nothing stored: the system synthesiser', null, { system: true, ports: ['a:b'] }, 'system'],
    ['a stored port that is gone: the system synthesiser', 'gone:port', { system: true, ports: ['a:b'] }, 'system'],
    ['a stored port that is there, even a GS Wavetable one', 'Microsoft GS Wavetable Synth', { system: true, ports: ['Microsoft GS Wavetable Synth'] }, 'Microsoft GS Wavetable Synth'],
    ['a stored built-in', 'builtin', { system: true, ports: [] }, 'builtin'],
    ['nothing stored and no system synthesiser', '', { system: false, ports: ['a:b'] }, 'builtin'],
  ])('%s', async (_name, stored, outputs, chosen) => {
    const host = fakeMidiHost({ midi_outputs: () => outputs });
    const { choice, slot, appState } = await midiPage(host, stored);
    const engine = fakeMidiEngine();
    slot.setScoreEngine(engine as never);
    await settle();
    await settle();
    expect(host.calls.find((c) => c.cmd === 'midi_select')?.args).toEqual({ name: chosen });
    expect([choice.currentOutputName(), localStorage.getItem('quorvalin.output'), appState().player.output]).toEqual([chosen, chosen, chosen]);
    expect(engine.masterVolume).toBe(chosen === 'builtin' ? 1 : 0);
    expect(engine.midiEventsPlayedFilter.length).toBe(chosen === 'builtin' ? 0 : 7);
  });

  it('an output that cannot be opened falls back to the built-in in page and host, with the reason', async () => {
    const host = fakeMidiHost({
      midi_select: (a) => {
        if (a.name !== 'builtin') throw 'no synthesizer here';
        return null;
      },
    });
    const { choice, slot, appState } = await midiPage(host);
    await choice.selectOutput('system');
    expect(appState().message).toBe('Cannot open the system synthesizer: no synthesizer here. Using the built-in synthesizer.');
    expect(host.calls.map((c) => c.args.name)).toEqual(['system', 'builtin']);
    expect([choice.currentOutputName(), localStorage.getItem('quorvalin.output'), appState().player.output]).toEqual(['builtin', 'builtin', 'builtin']);
    await choice.selectOutput('qv:port');
    expect(appState().message).toBe('Cannot open qv:port: no synthesizer here. Using the built-in synthesizer.');
  });

  it('choosing while playing sends the set-up at once', async () => {
    const { choice, bytes, host, engine } = await attachedMidiPage('builtin');
    engine.playerState = synth.PlayerState.Playing;
    await choice.selectOutput('system');
    expect(host.names()).toEqual(['midi_select', 'midi_send']);
    expect(host.sent()[0]).toEqual(bytes.setupBurst());
  });

  it('in a browser only the built-in exists: another name falls back with the message, and no host is called', async () => {
    const { choice, slot, appState } = await midiPage(null);
    const engine = fakeMidiEngine();
    slot.setScoreEngine(engine as never);
    await settle();
    expect(await choice.listSoundOutputs()).toEqual({ system: false, ports: [] });
    await choice.selectOutput('system');
    expect(appState().message).toBe('Cannot open the system synthesizer: Not running inside the desktop host. Using the built-in synthesizer.');
    expect([choice.currentOutputName(), appState().player.output, engine.masterVolume]).toEqual(['builtin', 'builtin', 1]);
    expect(choice.externalActive()).toBe(false);
  });

  it('the offered list: built-in, system when there, the ports without GS Wavetable', async () => {
    const { choice, slot } = await midiPage(null);
    expect(choice.offeredOutputs({ system: true, ports: ['x:1', 'Microsoft GS Wavetable Synth', 'y:2'] })).toEqual(['builtin', 'system', 'x:1', 'y:2']);
    expect(choice.offeredOutputs({ system: false, ports: [] })).toEqual(['builtin']);
  });
});

describe('an output the host lost', () => {
  const lostText = 'The MIDI port qv-probe:in is gone; playing through the built-in synthesizer.';
  it.each([
    ['the current port: the built-in takes over, and the choice stays stored', 'qv-probe:in', 'builtin', lostText],
    ['another name: nothing changes', 'other:port', 'qv-probe:in', ''],
  ])('%s', async (_name, lost, output, message) => {
    const { choice, host, engine, appState } = await attachedMidiPage();
    appState().say('');
    host.emit('midi-output-lost', lost);
    expect([choice.currentOutputName(), appState().player.output, appState().message]).toEqual([output, output, message]);
    expect(localStorage.getItem('quorvalin.output')).toBe('qv-probe:in');
    const builtin = output === 'builtin';
    expect([engine.masterVolume, engine.midiEventsPlayedFilter.length]).toEqual(builtin ? [1, 0] : [0, 7]);
    engine.midiEventsPlayed.fire({ events: [{ tick: 0, channel: 0, noteKey: 60, noteVelocity: 90, type: T.NoteOn }] });
    expect(host.sent()).toHaveLength(builtin ? 0 : 1);
  });
});

describe('reopening after a take', () => {
  it('selects the output again and logs it; a failure says so and changes nothing', async () => {
    const { choice, host } = await attachedMidiPage('qv:port');
    choice.reopenOutput();
    await settle();
    expect(host.calls.filter((c) => c.cmd === 'midi_select').map((c) => c.args)).toEqual([{ name: 'qv:port' }]);
    await new Promise((r) => setTimeout(r, 350));
    expect(host.calls.some((c) => c.cmd === 'diag_log' && String(c.args.lines).includes('[midi] reopen qv:port'))).toBe(true);

    const failing = fakeMidiHost({ midi_outputs: () => ({ system: true, ports: [] }) });
    const p = await midiPage(failing, 'system');
    const engine = fakeMidiEngine();
    p.slot.setScoreEngine(engine as never);
    await settle();
    await settle();
    failing.invoke = ((cmd: string, args: Record<string, unknown> = {}) => {
      failing.calls.push({ cmd, args });
      return cmd === 'midi_select' ? Promise.reject('device busy') : Promise.resolve(null);
    }) as typeof failing.invoke;
    p.choice.reopenOutput();
    await settle();
    expect(p.appState().message).toBe('Cannot open the system synthesizer: device busy');
    expect(p.choice.currentOutputName()).toBe('system');
  });

  it('does nothing while playing or with the built-in output', async () => {
    const { choice, host, engine } = await attachedMidiPage('qv:port');
    engine.playerState = synth.PlayerState.Playing;
    choice.reopenOutput();
    expect(host.calls).toEqual([]);
    engine.playerState = synth.PlayerState.Paused;
    await choice.selectOutput('builtin');
    host.calls.length = 0;
    choice.reopenOutput();
    expect(host.calls).toEqual([]);
  });
});
