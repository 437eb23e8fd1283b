import type { AlphaTabApi } from '@coderline/alphatab';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { inputStore } from '../guitar/stores';
import { moveHeldPlace } from '../sound/engineSlot';
import { emitter } from '../testing/fakeEngine';
import { midiDelayMs, ScoreMidi } from './scoreMidi';

const resumeAt = vi.hoisted(() => vi.fn());
const applyPlayerState = vi.hoisted(() => vi.fn());
vi.mock('../sound/backingTrack', () => ({ resumeAt }));
vi.mock('../sound/player', () => ({ applyPlayerState }));

// the real engine's MIDI load is a method of its class, which a held-back
// load covers for one drawing and then uncovers
class Engine {
  playerState = 0;
  tickPosition = 0;
  masterVolume = 1;
  score = { tracks: [] };
  midiLoaded = emitter<unknown>();
  loads = 0;
  loadMidiForScore(): void {
    this.loads++;
  }
}

function setup() {
  const e = new Engine();
  const holder = { engine: e as unknown as AlphaTabApi | null };
  return { e, api: e as unknown as AlphaTabApi, holder, midi: new ScoreMidi(holder) };
}

beforeEach(() => {
  vi.useFakeTimers();
  inputStore.setState({ recording: false });
  resumeAt.mockClear();
  applyPlayerState.mockClear();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('debounced regeneration', () => {
  it('loads once, a moment after the last of several requests', () => {
    const { e, midi } = setup();
    midi.schedule();
    vi.advanceTimersByTime(midiDelayMs - 100);
    midi.schedule();
    vi.advanceTimersByTime(midiDelayMs - 1);
    expect(e.loads).toBe(0);
    vi.advanceTimersByTime(1);
    expect(e.loads).toBe(1);
    vi.advanceTimersByTime(midiDelayMs * 2);
    expect(e.loads).toBe(1);
  });

  it.each([
    ['a take records when asked', (s: ReturnType<typeof setup>) => {
      inputStore.setState({ recording: true });
      s.midi.schedule();
    }],
    ['a take begins before the delay ends', (s: ReturnType<typeof setup>) => {
      s.midi.schedule();
      inputStore.setState({ recording: true });
    }],
    ['the view is torn down first', (s: ReturnType<typeof setup>) => {
      s.midi.schedule();
      s.midi.cancel();
    }],
    ['the engine has gone', (s: ReturnType<typeof setup>) => {
      s.midi.schedule();
      s.holder.engine = null;
    }],
  ])('loads nothing when %s', (_, act) => {
    const s = setup();
    act(s);
    vi.advanceTimersByTime(midiDelayMs * 2);
    expect(s.e.loads).toBe(0);
  });

  it('resumes a playing score where it was once the new MIDI is in', () => {
    const { e, api, midi } = setup();
    e.playerState = 1;
    e.tickPosition = 1920;
    midi.schedule();
    vi.advanceTimersByTime(midiDelayMs);
    expect(e.loads).toBe(1);
    expect(resumeAt).not.toHaveBeenCalled();
    e.midiLoaded.fire({});
    expect(resumeAt).toHaveBeenCalledExactlyOnceWith(api, 1920, true);
  });

  it('resumes where a seek made while the new MIDI was being made moved it, and a later seek moves nothing', () => {
    const { e, api, midi } = setup();
    e.playerState = 1;
    e.tickPosition = 1920;
    midi.schedule();
    vi.advanceTimersByTime(midiDelayMs);
    moveHeldPlace(72960);
    e.midiLoaded.fire({});
    expect(resumeAt).toHaveBeenCalledExactlyOnceWith(api, 72960, true);
    resumeAt.mockClear();
    moveHeldPlace(100);
    midi.schedule();
    vi.advanceTimersByTime(midiDelayMs);
    e.midiLoaded.fire({});
    expect(resumeAt).toHaveBeenCalledExactlyOnceWith(api, 1920, true);
  });

  it('leaves a stopped score stopped', () => {
    const { e, midi } = setup();
    midi.schedule();
    vi.advanceTimersByTime(midiDelayMs);
    e.midiLoaded.fire({});
    expect(resumeAt).not.toHaveBeenCalled();
  });
});

describe('a newly shown score', () => {
  it('holds the engine’s own load back during its drawing and makes it on a flush, once', () => {
    const { e, api, midi } = setup();
    midi.drawFirst(api, () => api.loadMidiForScore());
    expect(e.loads).toBe(0);
    expect(Object.hasOwn(e, 'loadMidiForScore')).toBe(false);
    midi.flush();
    midi.flush();
    expect(e.loads).toBe(1);
  });

  it('uncovers the engine’s load even when the drawing throws', () => {
    const { e, api, midi } = setup();
    expect(() => midi.drawFirst(api, () => {
      throw new Error('drawing failed');
    })).toThrow('drawing failed');
    api.loadMidiForScore();
    expect(e.loads).toBe(1);
  });

  it.each([
    ['the drawing asked for no MIDI', (s: ReturnType<typeof setup>) => s.midi.drawFirst(s.api, () => {})],
    ['the player made the MIDI meanwhile', (s: ReturnType<typeof setup>) => {
      s.midi.drawFirst(s.api, () => s.api.loadMidiForScore());
      s.midi.loaded();
    }],
    ['the player’s start made it', (s: ReturnType<typeof setup>) => {
      s.midi.drawFirst(s.api, () => s.api.loadMidiForScore());
      s.midi.passOver();
    }],
  ])('flushes nothing when %s', (_, act) => {
    const s = setup();
    act(s);
    s.midi.flush();
    expect(s.e.loads).toBe(0);
  });

  it('applies the player’s state to each loaded MIDI', () => {
    const { api, midi } = setup();
    midi.loaded();
    expect(applyPlayerState).toHaveBeenCalledExactlyOnceWith(api);
  });
});
