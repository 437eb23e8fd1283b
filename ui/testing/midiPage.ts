// A page for the MIDI output's tests: a scripted host that records its
// calls, a stand-in engine whose events fire when the test says, and the
// sound modules loaded afresh over a score of two tracks and a drum track.
import { vi } from 'vitest';
import { synth } from '@coderline/alphatab';
import { emitter } from './fakeEngine';

type Call = { cmd: string; args: Record<string, unknown> };

// The host as the page sees it: answers by command, and a record of the calls.
export function fakeMidiHost(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: Call[] = [];
  const listeners = new Map<string, ((payload: unknown) => void)[]>();
  return {
    calls,
    emit: (event: string, payload: unknown) => (listeners.get(event) ?? []).forEach((h) => h(payload)),
    sent: () => calls.filter((c) => c.cmd === 'midi_send').map((c) => c.args.events as [number, number[]][]),
    names: () => calls.map((c) => c.cmd),
    invoke: (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      try {
        const answer = answers[cmd];
        return Promise.resolve(answer ? answer(args) : null);
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen: (event: string, handler: (payload: unknown) => void) => {
      listeners.set(event, [...(listeners.get(event) ?? []), handler]);
      return () => listeners.set(event, (listeners.get(event) ?? []).filter((h) => h !== handler));
    },
    channel: () => ({}),
  };
}

export function fakeMidiEngine() {
  return {
    playerState: synth.PlayerState.Paused,
    tickPosition: 0,
    midiTickShift: 0,
    masterVolume: 1,
    midiEventsPlayedFilter: [] as number[],
    midiEventsPlayed: emitter<{ events: unknown[] }>(),
    playerPositionChanged: emitter<{ currentTick: number; modifiedTempo: number; originalTempo: number }>(),
    playerStateChanged: emitter<{ state: number }>(),
    midiLoad: emitter<unknown>(),
  };
}

// A fresh page: the modules loaded anew with or without a host, the score
// with two tracks (channels 0+1 and 2+3) and a drum track (channel 9).
export async function midiPage(host: ReturnType<typeof fakeMidiHost> | null, storedOutput: string | null = null) {
  vi.resetModules();
  const w = window as unknown as { __QUORVALIN__?: unknown };
  if (host) w.__QUORVALIN__ = host;
  else delete w.__QUORVALIN__;
  localStorage.clear();
  if (storedOutput !== null) localStorage.setItem('quorvalin.output', storedOutput);
  const choice = await import('../sound/outputChoice');
  const forward = await import('../sound/midiForward');
  const bytes = await import('../sound/midiBytes');
  const slot = await import('../sound/engineSlot');
  const { editorDoc } = await import('../editor/editorDoc');
  const { appState } = await import('../base/store');
  const { tex } = await import('./editorTesting');
  const score = tex('\\track "Guitar" 3.3.4 | 5.2.4 \\track "Bass" 1.4.1 | 2.4.1 \\track "Drums" 1.1.4 | 1.1.4');
  const setChannels = (t: number, a: number, b: number) => {
    score.tracks[t].playbackInfo.primaryChannel = a;
    score.tracks[t].playbackInfo.secondaryChannel = b;
  };
  setChannels(0, 0, 1);
  setChannels(1, 2, 3);
  setChannels(2, 9, 9);
  score.tracks[2].staves[0].isPercussion = true;
  editorDoc.load(score);
  return { choice, forward, bytes, slot, editorDoc, appState, score };
}

export const settle = () => new Promise((r) => setTimeout(r, 0));

// A page in the host with `output` chosen and an engine attached.
export async function attachedMidiPage(output = 'qv-probe:in') {
  const host = fakeMidiHost({ midi_outputs: () => ({ system: true, ports: [output] }) });
  const p = await midiPage(host, output);
  const engine = fakeMidiEngine();
  p.slot.setScoreEngine(engine as never);
  await settle();
  await settle();
  host.calls.length = 0;
  return { ...p, host, engine };
}

